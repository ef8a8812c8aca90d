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

int RunInfo(const Invocation& inv) {
  const bool json = inv.Flag("json");
  int status = 0;
  for (const std::string& file : inv.Operands()) {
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

}  // namespace

constexpr Option kInfoOptions[] = {
    {"json", 'j', {}, "write one JSON document instead of text"},
};

constexpr Command kInfoCommand{
    .Name = "info",
    .Operands = "IN...",
    .Summary = "Tell what each picture file is and what it holds.",
    .Options = kInfoOptions,
    .MinOperands = 1,
    .MaxOperands = kAnyCount,
    .Run = RunInfo,
};

}  // namespace qbgfx
