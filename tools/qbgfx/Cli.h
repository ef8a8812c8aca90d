// Shared plumbing of the qbgfx commands: argument access, option parsing,
// progress display on terminals and error reporting.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace qbgfx {

// The words after the command name, with "--name value" and "--flag" options
// taken out and kept by name.
class Args {
public:
  // `valued` lists the options that take a value; every other "--x" is a flag.
  Args(const std::vector<std::string>& words, const std::vector<std::string>& valued);

  const std::vector<std::string>& Positional() const { return FPositional; }
  bool Flag(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;
  // The first unknown or malformed option, empty when all were fine.
  const std::string& Error() const { return FError; }

private:
  std::vector<std::string> FPositional;
  std::vector<std::pair<std::string, std::string>> FOptions;
  std::string FError;
};

// A one-line progress bar on standard error, shown only when it is a terminal.
class Progress {
public:
  Progress(std::string label, size_t total);
  ~Progress();
  void Step(const std::string& item);

private:
  std::string FLabel;
  size_t FTotal;
  size_t FDone = 0;
  bool FShow;
};

// `text` as a quoted JSON string.
std::string JsonString(const std::string& text);

// Prints "qbgfx: FILE: MESSAGE" to standard error.
void ReportError(const std::string& file, const std::string& message);

}  // namespace qbgfx
