// How qbgfx reads its command line, in one place for every command.
//
// A command declares itself as a constexpr `Command`: its name, operands,
// one-line summary and a table of `Option`s, or a table of subcommands (gif,
// cache). `Dispatch` walks the tree, answers -h/--help at every level on
// standard output, --version/-V at the top, and parses the words after the
// command the way rsvg-convert and ImageMagick users expect:
//   --name value, --name=value, -x value, -xvalue, bundled short flags (-qv),
//   "--" ends the options, a lone "-" is an operand (standard input/output),
//   options and operands may be mixed, the last of a repeated option wins.
// Unknown options, a missing or unexpected value and a wrong operand count
// are usage errors: one line "qbgfx CMD: REASON (see 'qbgfx CMD --help')"
// on standard error, exit status 2.
//
// A new command: declare `extern const Command kFooCommand;` in Commands.h,
// define it constexpr beside its code with its option table, and list it
// in Commands.cpp. Its Run receives the parsed `Invocation`; a bad option
// value found there is reported by throwing UsageError.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbgfx {

struct Option {
  std::string_view Name;   // the long name, without "--"
  char Short;              // the one-letter form, 0 for none
  std::string_view Value;  // the value's placeholder ("W"), empty for a flag
  std::string_view Help;   // one line
};

class Invocation;

constexpr size_t kAnyCount = static_cast<size_t>(-1);

struct Command {
  std::string_view Name;
  std::string_view Operands;  // as shown in the usage line, e.g. "IN OUT"
  std::string_view Summary;   // one line
  std::span<const Option> Options;
  size_t MinOperands = 0;
  size_t MaxOperands = kAnyCount;
  int (*Run)(const Invocation&) = nullptr;  // null for a group of subcommands
  std::span<const Command* const> Subcommands = {};
  std::string_view Details = {};  // further help text, printed after the options
};

// A usage error: exit status 2, the message on one line.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A command's words after parsing.
class Invocation {
public:
  // "qbgfx gif frames": the prefix of this command's messages.
  const std::string& Program() const { return FProgram; }
  const std::vector<std::string>& Operands() const { return FOperands; }

  bool Flag(std::string_view name) const;
  // The value of the last occurrence, or nothing when not given.
  std::optional<std::string> Value(std::string_view name) const;

  // Typed values; a malformed value throws UsageError naming the option.
  std::optional<double> PositiveNumber(std::string_view name) const;
  std::optional<long> Integer(std::string_view name, long min, long max) const;

  // Parses `words` against `command`'s option table. Throws UsageError.
  static Invocation Parse(const Command& command, std::string program, const std::vector<std::string>& words);
  // Whether -h/--help was among the words (help wins over every error).
  bool HelpAsked() const { return FHelp; }

private:
  std::string FProgram;
  std::vector<std::string> FOperands;
  std::vector<std::pair<std::string, std::string>> FOptions;  // name -> value ("" for a flag)
  bool FHelp = false;
};

// Runs the command tree rooted at `root` (the tool itself) over the words
// after the program name; answers the exit status. Help and version go to
// `out`, usage errors to `err`.
int Dispatch(const Command& root, const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// The help text of a command reached as `program` (e.g. "qbgfx render").
void PrintHelp(const Command& command, const std::string& program, std::ostream& out);

// "qbgfx 0.1": the first line of --version.
std::string VersionLine();

}  // namespace qbgfx
