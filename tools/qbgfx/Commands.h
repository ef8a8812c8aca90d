// The commands of qbgfx. Each takes the words after its name and answers the
// process exit status (0 success, 1 a file failed, 2 bad usage).
#pragma once

#include <string>
#include <vector>

namespace qbgfx {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command>& Commands();

int RunRender(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunGif(const std::vector<std::string>& args);

}  // namespace qbgfx
