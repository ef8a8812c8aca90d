// qbgfx: the command-line tool over the library.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qbgfx COMMAND ...\n");
    return 2;
  }
  std::fprintf(stderr, "qbgfx: unknown command '%s'\n", argv[1]);
  return 2;
}
