// What `qbgfx info` reports about a file: an ordered tree of named facts,
// written either as JSON or as indented text. JSON strings are always valid
// UTF-8: bytes of a name that are not UTF-8 become U+FFFD.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Cli.h"  // JsonString

namespace qbgfx {

class Facts;
using FactList = std::vector<Facts>;

// A nested group (held in a one-element vector: Facts is incomplete here).
struct FactGroup {
  std::vector<Facts> One;
};

// One fact's value: nothing (JSON null), a flag, a number, a text, a list of
// texts, a list of fact groups or a nested group.
struct FactValue {
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, std::vector<std::string>, FactList, FactGroup> V;
};

class Facts {
public:
  Facts& Set(std::string key, std::nullptr_t) { return Put(std::move(key), {nullptr}); }
  Facts& Set(std::string key, bool v) { return Put(std::move(key), {v}); }
  Facts& Set(std::string key, int v) { return Put(std::move(key), {int64_t{v}}); }
  Facts& Set(std::string key, int64_t v) { return Put(std::move(key), {v}); }
  Facts& Set(std::string key, size_t v) { return Put(std::move(key), {static_cast<int64_t>(v)}); }
  Facts& Set(std::string key, double v) { return Put(std::move(key), {v}); }
  Facts& Set(std::string key, const char* v) { return Put(std::move(key), {std::string(v)}); }
  Facts& Set(std::string key, std::string v) { return Put(std::move(key), {std::move(v)}); }
  Facts& Set(std::string key, std::vector<std::string> v) { return Put(std::move(key), {std::move(v)}); }
  Facts& Set(std::string key, FactList v) { return Put(std::move(key), {std::move(v)}); }
  // A nested group (a JSON object).
  Facts& SetGroup(std::string key, Facts v);

  // Keys that are data (tag names, say) rather than field names: text output
  // shows them as they are instead of spelling camelCase out.
  Facts& DataKeys() {
    FDataKeys = true;
    return *this;
  }

  bool Has(std::string_view key) const;
  const std::vector<std::pair<std::string, FactValue>>& Items() const { return FItems; }

  void WriteJson(std::ostream& out) const;
  // "  key: value" lines at `indent`; lists as numbered sub-blocks. Keys in
  // `skip` are left out (those already said in a heading).
  void WriteText(std::ostream& out, int indent, const std::vector<std::string_view>& skip = {}) const;

private:
  Facts& Put(std::string key, FactValue value);
  std::vector<std::pair<std::string, FactValue>> FItems;
  bool FDataKeys = false;
};

}  // namespace qbgfx
