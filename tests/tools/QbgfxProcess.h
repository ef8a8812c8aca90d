// Runs the built qbgfx as a separate process, as a user would from a shell:
// arguments, standard input from a string, standard output and error caught.
#pragma once

#include <string>
#include <vector>

namespace qb::test {

struct ProcessResult {
  int Status = -1;  // the exit status, or 128 + signal when killed
  std::string Out;
  std::string Err;
};

// Runs qbgfx with `args`, feeding `input` on its standard input (empty: an
// empty input). Optional `cwd` is the working directory of the child; a
// `fileSizeLimit` of 0 or more bytes caps every file the child writes (as a
// full disk would: writes beyond it fail with EFBIG).
ProcessResult RunQbgfx(const std::vector<std::string>& args, const std::string& input = {},
                       const std::string& cwd = {}, long fileSizeLimit = -1);

}  // namespace qb::test
