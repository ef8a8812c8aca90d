#include "Commands.h"

#include <fstream>
#include <iostream>

#include "Cli.h"

namespace qbgfx {

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"render", RunRender},
      {"info", RunInfo},
      {"gif", RunGif},
  };
  return commands;
}

}  // namespace qbgfx
