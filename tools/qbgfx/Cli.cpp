#include "Cli.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qbgfx {

Progress::Progress(std::string label, size_t total)
    : FLabel(std::move(label)), FTotal(total), FShow(isatty(STDERR_FILENO) != 0 && total > 1) {}

Progress::~Progress() { Clear(); }

void Progress::Clear() {
  if (FShow) std::fprintf(stderr, "\r\033[K");
}

void Progress::Step(const std::string& item) {
  ++FDone;
  if (!FShow) return;
  const int width = 30;
  const int filled = FTotal ? static_cast<int>(width * FDone / FTotal) : width;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(width, '.');
  std::string name = item.size() > 40 ? "..." + item.substr(item.size() - 37) : item;
  std::fprintf(stderr, "\r\033[K%s [%s] %zu/%zu %s", FLabel.c_str(), bar.c_str(), FDone, FTotal, name.c_str());
  std::fflush(stderr);
}

void ReportError(const std::string& file, const std::string& message) {
  std::cerr << "qbgfx: " << file << ": " << message << '\n';
}

}  // namespace qbgfx
