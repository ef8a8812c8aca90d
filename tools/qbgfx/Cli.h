// Shared plumbing of the qbgfx commands: progress display on terminals and
// error reporting (options are read by Options.h, JSON written by Facts.h).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qbgfx {

// A one-line progress bar on standard error, shown only when it is a terminal.
class Progress {
public:
  Progress(std::string label, size_t total);
  ~Progress();
  void Step(const std::string& item);
  // Takes the bar off the line, so that a message can be printed; the next
  // Step draws it again.
  void Clear();

private:
  std::string FLabel;
  size_t FTotal;
  size_t FDone = 0;
  bool FShow;
};

// `text` as a quoted JSON string, always valid UTF-8: bytes that are not
// UTF-8 become U+FFFD; quotes, backslashes and control characters are escaped.
std::string JsonString(std::string_view text);

// The cause in a message for "qbgfx: FILE: CAUSE": the library's file-stream
// messages ('Cannot open file "NAME". REASON') in the tool's one wording,
// "cannot open file (REASON)"; other messages as they are.
std::string Cause(const std::string& message);

// Prints "qbgfx: FILE: CAUSE" to standard error.
void ReportError(const std::string& file, const std::string& message);

}  // namespace qbgfx
