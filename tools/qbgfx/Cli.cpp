/*
 * Writes what the commands show besides their results: a progress bar and error lines on standard
 * error, and text quoted for JSON. The bar redraws a single terminal line, so Clear has to come
 * before any message printed while it is up. ReportError passes each message through Cause, and
 * JsonString steps through its text by the sequence lengths Utf8Length finds.
 */
#include "Cli.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace qbgfx {

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t Utf8Length(std::string_view s, size_t i) {
  // Reads s[i] before any length check, so i must lie inside the text.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  size_t n;
  char32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, which is overlong, and ED
  // A0 80 to the surrogate D800.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace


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
  // Integer division rounds down, so the bar is full only at the end: 7 of 20 gives 210 / 20, or
  // 10 marks.
  const int filled = FTotal ? static_cast<int>(width * FDone / FTotal) : width;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(width, '.');
  // Keeps the last 37 characters, which with the dots makes 40, so that the file name survives a
  // long path.
  std::string name = item.size() > 40 ? "..." + item.substr(item.size() - 37) : item;
  std::fprintf(stderr, "\r\033[K%s [%s] %zu/%zu %s", FLabel.c_str(), bar.c_str(), FDone, FTotal, name.c_str());
  std::fflush(stderr);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
      // Skips a single byte, so each invalid byte gets its own replacement and a valid sequence
      // right after it is kept.
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + '"';
}

std::string Cause(const std::string& message) {
  // The stream classes say 'Cannot open file "NAME". REASON'; the name is
  // already at the head of the line.
  for (const char* verb : {"open", "create"}) {
    const std::string head = std::string("Cannot ") + verb + " file \"";
    if (message.rfind(head, 0) != 0) continue;
    const size_t end = message.find("\". ", head.size());
    if (end == std::string::npos) continue;
    // Skips the quote, dot and space: 'Cannot open file "a.gif". No access' becomes 'cannot open
    // file (No access)'. The small c keeps a second pass from changing it again.
    return std::string("cannot ") + verb + " file (" + message.substr(end + 3) + ")";
  }
  return message;
}

void ReportError(const std::string& file, const std::string& message) {
  std::cerr << "qbgfx: " << file << ": " << Cause(message) << '\n';
}

}  // namespace qbgfx
