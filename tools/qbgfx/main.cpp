// qbgfx: the command-line tool over the library. It renders, inspects and
// converts pictures and drives the picture cache; see Usage() for the commands.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "library/qbLibrary.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  qbgfx render IN OUT [--width W] [--height H] [--scale S] [--background COLOR]\n"
    "  qbgfx info IN... [--json]\n"
    "  qbgfx gif frames IN.gif OUTDIR\n"
    "  qbgfx gif resave IN.gif OUT.gif\n"
    "  qbgfx cache build DIR OUT.xml [--hash] [--thumbnails MODE] [--reduce P]\n"
    "  qbgfx cache extract IN.xml OUTDIR\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  try {
    const qb::TLibraryScope library;
    for (const qbgfx::Command& c : qbgfx::Commands())
      if (command == c.name) return c.run(rest);
  } catch (const std::exception& e) {
    std::cerr << "qbgfx: " << e.what() << '\n';
    return 1;
  }
  std::cerr << "qbgfx: unknown command '" << command << "'\n";
  return Usage();
}
