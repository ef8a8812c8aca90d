// `qbgfx info`: what each file is and what it holds.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "GifCommands.h"
#include "GifFramesCommand.h"
#include "SvgSummary.h"
#include "platform/rtl/SysUtils.h"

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
  const bool json = args.Flag("json");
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
    try {
      if (format == "GIF") {
        status |= RunGifInfo({file}, json, std::cout, std::cerr);
        continue;
      }
      if (json) {
        std::cout << "{\"file\":" << JsonString(file) << ",\"format\":" << JsonString(format);
      } else {
        std::cout << file << ": " << format << '\n';
      }
      if (format == "SVG") {
        const SvgSummary summary = SummarizeSvg(file);
        if (json) std::cout << ',';
        PrintSvgSummary(summary, json, std::cout);
      }
      if (json) std::cout << "}\n";
    } catch (const qb::Exception& e) {
      if (json) std::cout << "}\n";
      ReportError(file, e.Message());
      status = 1;
    }
  }
  return status;
}

int RunGif(const std::vector<std::string>& words) {
  const Args args(words, {});
  const auto& p = args.Positional();
  if (!args.Error().empty() || p.empty()) {
    std::cerr << "usage: qbgfx gif frames IN.gif OUTDIR | qbgfx gif resave IN.gif OUT.gif\n";
    return 2;
  }
  if (p[0] == "resave" && p.size() == 3) return RunGifResave(p[1], p[2], std::cerr);
  if (p[0] == "frames" && p.size() == 3) return RunGifFrames(p[1], p[2], std::cerr);
  std::cerr << "usage: qbgfx gif frames IN.gif OUTDIR | qbgfx gif resave IN.gif OUT.gif\n";
  return 2;
}

}  // namespace qbgfx
