// qbgfx: the command-line tool over the library. It renders, inspects and
// converts pictures; `qbgfx --help` lists the commands (Commands.h).
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "library/qbLibrary.h"
#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    const qb::TLibraryScope library;
    return qbgfx::Dispatch(qbgfx::kQbgfx, words, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "qbgfx: out of memory\n";
  } catch (const qb::Exception& e) {
    std::cerr << "qbgfx: " << e.Message() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "qbgfx: " << e.what() << '\n';
  }
  return 1;
}
