/*
 * Turns the words of a command line into a run of one command from a tree. Dispatch descends from
 * the root by command name, extending the program prefix at each step, then gives the remaining
 * words to Invocation::Parse and the result to the command's Run. A problem found in either of
 * those travels as a UsageError back to Dispatch, which prints it and answers 2. Options are
 * stored under their long name whichever form was typed, so the accessors must be asked by that
 * name, without dashes.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "platform/rtl/Conversions.h"

#ifndef QBGFX_VERSION
// Fallback for a build that defines no version; VersionLine then yields "qbgfx 0".
#define QBGFX_VERSION "0"
#endif

namespace qbgfx {

namespace {

const Option* FindLong(const Command& command, std::string_view name) {
  // The match is exact, so an abbreviated name counts as unknown. The pointer returned points into
  // the command's own table.
  for (const Option& o : command.Options)
    if (o.Name == name) return &o;
  return nullptr;
}

const Option* FindShort(const Command& command, char letter) {
  // Short is 0 for an option without a letter; the first test keeps a zero character in a word
  // from matching such an option.
  for (const Option& o : command.Options)
    if (o.Short != 0 && o.Short == letter) return &o;
  return nullptr;
}

bool IsHelp(std::string_view w) { return w == "-h" || w == "--help"; }
bool IsVersion(std::string_view w) { return w == "-V" || w == "--version"; }

std::string OperandCountError(const Command& command, size_t given) {
  // Call this only with a count outside the command's range: whatever is not below the minimum is
  // reported as too many. With MinOperands 2, 0 gives "missing operands" and 1 gives "missing
  // operand".
  if (given < command.MinOperands) return given == 0 ? "missing operands" : "missing operand";
  return "too many operands";
}

int ReportUsage(const std::string& program, const std::string& reason, std::ostream& err) {
  err << program << ": " << reason << " (see '" << program << " --help')\n";
  return 2;
}

}  // namespace

bool Invocation::Flag(std::string_view name) const {
  return std::any_of(FOptions.begin(), FOptions.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> Invocation::Value(std::string_view name) const {
  // FOptions keeps command line order, so the search from the back finds the last occurrence, even
  // when one was typed short and the other long. A flag that was given yields an empty string, not
  // nullopt.
  for (auto it = FOptions.rbegin(); it != FOptions.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

std::optional<double> Invocation::PositiveNumber(std::string_view name) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  double v = 0;
  // Written as !(v > 0) so that NaN, which fails every comparison, is refused along with zero and
  // negatives; isfinite then refuses infinity.
  if (!qb::TryStrToFloat(*text, v) || !(v > 0) || !std::isfinite(v))
    throw UsageError("--" + std::string(name) + " needs a positive number, not '" + *text + "'");
  return v;
}

std::optional<long> Invocation::Integer(std::string_view name, long min, long max) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  long v = 0;
  const char* end = text->data() + text->size();
  // from_chars skips no spaces and stops at the first character that does not fit, so "12px"
  // parses 12 but leaves ptr short of end and is refused. A number too large for long comes back
  // as an error in ec.
  const auto [ptr, ec] = std::from_chars(text->data(), end, v);
  if (text->empty() || ec != std::errc() || ptr != end || v < min || v > max)
    throw UsageError("--" + std::string(name) + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + *text + "'");
  return v;
}

Invocation Invocation::Parse(const Command& command, std::string program, const std::vector<std::string>& words) {
  Invocation inv;
  inv.FProgram = std::move(program);
  std::string error;  // the first problem; help asked anywhere wins over it
  // Records the problem instead of throwing, because the loop must go on to find a later request
  // for help.
  auto fail = [&](std::string reason) {
    if (error.empty()) error = std::move(reason);
  };
  bool onlyOperands = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The size test makes an empty word and a lone "-" operands. It also guarantees that w[1]
    // exists below.
    if (onlyOperands || w.size() < 2 || w[0] != '-') {
      inv.FOperands.push_back(w);
      continue;
    }
    if (w == "--") {
      onlyOperands = true;
      continue;
    }
    if (w[1] == '-') {
      const size_t eq = w.find('=');
      // For "--w=10" eq is 3, so the name is the 1 character from index 2 and the value starts at
      // index 4. Only the first '=' splits, so a value may contain more of them.
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      if (name == "help") {
        inv.FHelp = true;
        continue;
      }
      const Option* option = FindLong(command, name);
      if (!option) {
        fail("unknown option '--" + name + "'");
      } else if (option->Value.empty()) {
        if (eq != std::string::npos)
          fail("option --" + name + " takes no value");
        else
          inv.FOptions.emplace_back(name, std::string());
      } else if (eq != std::string::npos) {
        inv.FOptions.emplace_back(name, w.substr(eq + 1));
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, so "-5" can be a value. The increment
        // keeps the outer loop from reading it again as an option or operand.
        inv.FOptions.emplace_back(name, words[++i]);
      } else {
        fail("option --" + name + " needs a value (" + std::string(option->Value) + ")");
      }
      continue;
    }
    // One or more short options: flags may be bundled, a valued one takes
    // the rest of the word or the next word.
    for (size_t j = 1; j < w.size(); ++j) {
      if (w[j] == 'h') {
        inv.FHelp = true;
        continue;
      }
      const Option* option = FindShort(command, w[j]);
      if (!option) {
        fail(std::string("unknown option '-") + w[j] + "'");
        break;
      }
      // Stored under the long name, so that lookups and repeats treat both forms as one option.
      const std::string name(option->Name);
      if (option->Value.empty()) {
        inv.FOptions.emplace_back(name, std::string());
        continue;
      }
      // In "-qw20", with q a flag and w valued, q is stored first and w then takes "20". A valued
      // option ends the bundle, hence the break below.
      if (j + 1 < w.size())
        inv.FOptions.emplace_back(name, w.substr(j + 1));
      else if (i + 1 < words.size())
        inv.FOptions.emplace_back(name, words[++i]);
      else
        fail(std::string("option -") + w[j] + " needs a value (" + std::string(option->Value) + ")");
      break;
    }
  }
  // Help returns before the error and operand checks, so "--help" works without the required
  // operands. The result may then be incomplete and is fit only for HelpAsked.
  if (inv.FHelp) return inv;
  if (!error.empty()) throw UsageError(error);
  const size_t n = inv.FOperands.size();
  if (n < command.MinOperands || n > command.MaxOperands) throw UsageError(OperandCountError(command, n));
  return inv;
}

void PrintHelp(const Command& command, const std::string& program, std::ostream& out) {
  const bool group = command.Run == nullptr;
  out << "usage: " << program;
  if (group)
    out << " COMMAND [ARGS...]";
  else if (!command.Operands.empty())
    out << ' ' << command.Operands;
  if (!command.Options.empty()) out << " [OPTIONS]";
  out << '\n' << command.Summary << "\n";

  // Rows of "  -x, --name VALUE" and their help, aligned in two columns.
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const Option& o : command.Options) {
    // Both prefixes are 8 characters wide, so the long names line up whether or not there is a
    // letter.
    std::string left = o.Short ? std::string("  -") + o.Short + ", --" : std::string("      --");
    left += o.Name;
    if (!o.Value.empty()) left += ' ' + std::string(o.Value);
    rows.emplace_back(std::move(left), o.Help);
  }
  rows.emplace_back("  -h, --help", "show this help and exit");
  // Dispatch adds a space and a name for each level it descends, so a program without a space is
  // the root, the one level that answers --version.
  if (program.find(' ') == std::string::npos) rows.emplace_back("  -V, --version", "show the version and exit");

  std::vector<std::pair<std::string, std::string_view>> commands;
  for (const Command* sub : command.Subcommands) {
    std::string left = "  " + std::string(sub->Name);
    if (sub->Run && !sub->Operands.empty()) left += ' ' + std::string(sub->Operands);
    commands.emplace_back(std::move(left), sub->Summary);
  }
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  for (const auto& r : commands) width = std::max(width, r.first.size());
  // Two spaces of gap after the longest entry, but the help column starts no further right than
  // 40.
  width = std::min<size_t>(width + 2, 40);
  auto print = [&](const auto& table) {
    for (const auto& [left, help] : table) {
      out << left;
      // Keeps at least one space before the help and the subtraction below from wrapping. At width
      // 40, an entry of 39 characters gets one space and one of 40 puts its help on the next line.
      if (left.size() + 1 > width)
        out << '\n' << std::string(width, ' ');
      else
        out << std::string(width - left.size(), ' ');
      out << help << '\n';
    }
  };
  if (!commands.empty()) {
    out << "\ncommands:\n";
    print(commands);
  }
  out << "\noptions:\n";
  print(rows);
  if (!command.Details.empty()) out << '\n' << command.Details << (command.Details.back() == '\n' ? "" : "\n");
  if (group) out << "\n'" << program << " COMMAND --help' describes a command.\n";
}

std::string VersionLine() { return std::string("qbgfx ") + QBGFX_VERSION; }

int Dispatch(const Command& root, const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  const Command* command = &root;
  std::string program(root.Name);
  size_t at = 0;
  // For "gif frames a.gif" the loop moves from the root to gif to frames, leaving at = 2, the
  // program ending in "gif frames" and one word for Parse.
  while (!command->Run) {
    // A group takes only help (and, at the top, version) before its command.
    for (; at < words.size() && words[at].size() > 1 && words[at][0] == '-'; ++at) {
      // Each path from here returns, so the first dashed word settles the outcome. A lone "-" does
      // not enter the loop and is looked up as a command name.
      if (IsHelp(words[at])) {
        PrintHelp(*command, program, out);
        return 0;
      }
      if (command == &root && IsVersion(words[at])) {
        out << VersionLine() << '\n';
        return 0;
      }
      return ReportUsage(program, "unknown option '" + words[at] + "'", err);
    }
    if (at == words.size()) return ReportUsage(program, "missing command", err);
    // "qbgfx help [COMMAND...]" is "qbgfx [COMMAND...] --help".
    if (command == &root && words[at] == "help") {
      // "help gif frames" becomes "gif frames --help", and a bare "help" becomes "--help" at the
      // root. Each round drops a leading "help", so the recursion ends.
      std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
      rest.push_back("--help");
      return Dispatch(root, rest, out, err);
    }
    const Command* next = nullptr;
    for (const Command* sub : command->Subcommands)
      if (sub->Name == words[at]) next = sub;
    if (!next) return ReportUsage(program, "unknown command '" + words[at] + "'", err);
    command = next;
    program += ' ' + std::string(next->Name);
    ++at;
  }
  const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  try {
    const Invocation inv = Invocation::Parse(*command, program, rest);
    if (inv.HelpAsked()) {
      PrintHelp(*command, program, out);
      return 0;
    }
    // Run stays inside the try so that a bad value found by PositiveNumber or Integer is reported
    // like a parsing error. Exceptions of other types pass through to the caller.
    return command->Run(inv);
  } catch (const UsageError& e) {
    return ReportUsage(program, e.what(), err);
  }
}

}  // namespace qbgfx
