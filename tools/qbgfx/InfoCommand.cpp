// `qbgfx info`: what each file is and what it holds.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"

namespace qbgfx {

namespace {

std::string SniffFormat(const std::string& head) {
  auto starts = [&](const char* magic, size_t n) { return head.size() >= n && head.compare(0, n, magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "PNG";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "GIF";
  if (starts("\xff\xd8\xff", 3)) return "JPEG";
  if (starts("BM", 2)) return "BMP";
  if (starts("\0\0\1\0", 4)) return "ICO";
  if (starts("\xd7\xcd\xc6\x9a", 4)) return "WMF";
  if (head.size() >= 44 && starts("\1\0\0\0", 4) && head.compare(40, 4, " EMF") == 0) return "EMF";
  if (head.find("<svg") != std::string::npos) return "SVG";
  return "";
}

}  // namespace

int RunInfo(const std::vector<std::string>& words) {
  const Args args(words, {});
  if (!args.Error().empty() || args.Positional().empty()) {
    std::cerr << "usage: qbgfx info IN... [--json]\n";
    return 2;
  }
  int status = 0;
  for (const std::string& file : args.Positional()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      ReportError(file, "cannot open file");
      status = 1;
      continue;
    }
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const std::string format = SniffFormat(head);
    if (format.empty()) {
      ReportError(file, "not a picture format that qbgfx knows");
      status = 1;
      continue;
    }
    std::cout << file << ": " << format << '\n';
  }
  return status;
}

int RunGif(const std::vector<std::string>& words) {
  (void)words;
  std::cerr << "qbgfx gif: not available in this build yet\n";
  return 2;
}

}  // namespace qbgfx
