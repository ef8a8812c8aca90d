/*
 * Keeps named facts in the order they were first set and renders the same tree in two ways. The
 * setters end in Put, which holds each key once. WriteJson passes every value to WriteJsonValue,
 * which calls WriteJson again for lists and groups, so JSON nests to any depth. WriteText goes one
 * level down: the members of a group or list element are written by WriteScalarText on a single
 * line.
 */
#include "Facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace qbgfx {

namespace {

// "bitDepth" as "bit depth".
std::string Label(std::string_view key) {
  // Each ASCII capital becomes a space and its small letter, so "paletteSize" gives "palette
  // size"; other bytes pass unchanged.
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out += ' ';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

void WriteNumber(std::ostream& out, double v) {
  // JSON has no token for NaN or infinity, so null keeps the document parseable.
  if (!std::isfinite(v)) {
    out << "null";
    return;
  }
  char text[32];
  // Six significant digits with trailing zeros dropped: 72.0 gives 72 and 1234567.0 gives
  // 1.23457e+06, well within 32 bytes.
  std::snprintf(text, sizeof text, "%.6g", v);
  out << text;
}

void WriteJsonValue(std::ostream& out, const FactValue& value);

// There is no branch for FactList or FactGroup, which would write nothing, so callers test
// IsScalar first.
void WriteScalarText(std::ostream& out, const FactValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          out << "none";
        else if constexpr (std::is_same_v<T, bool>)
          out << (v ? "yes" : "no");
        else if constexpr (std::is_same_v<T, int64_t>)
          out << v;
        else if constexpr (std::is_same_v<T, double>)
          WriteNumber(out, v);
        else if constexpr (std::is_same_v<T, std::string>)
          out << v;
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          if (v.empty()) out << "none";
          for (size_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
        }
      },
      value.V);
}

// A list of strings counts as a scalar because its text form fits on one line.
bool IsScalar(const FactValue& value) {
  return !std::holds_alternative<FactList>(value.V) && !std::holds_alternative<FactGroup>(value.V);
}

void WriteJsonValue(std::ostream& out, const FactValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out << (v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out << v;
        } else if constexpr (std::is_same_v<T, double>) {
          WriteNumber(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out << JsonString(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          out << '[';
          for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << JsonString(v[i]);
          out << ']';
        } else if constexpr (std::is_same_v<T, FactList>) {
          out << '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i) out << ',';
            v[i].WriteJson(out);
          }
          out << ']';
        } else {
          // Only FactGroup is left for this branch. front() needs a non-empty One, which SetGroup
          // ensures.
          v.One.front().WriteJson(out);
        }
      },
      value.V);
}

}  // namespace

// A replaced value stays where its key was first put, so a caller can set "dpi" to null early and
// fill it in later without changing the order.
Facts& Facts::Put(std::string key, FactValue value) {
  for (auto& item : FItems)
    if (item.first == key) {
      item.second = std::move(value);
      return *this;
    }
  FItems.emplace_back(std::move(key), std::move(value));
  return *this;
}

Facts& Facts::SetGroup(std::string key, Facts v) {
  FactGroup group;
  group.One.push_back(std::move(v));
  return Put(std::move(key), {std::move(group)});
}

// A key whose value is null still counts as present.
bool Facts::Has(std::string_view key) const {
  return std::any_of(FItems.begin(), FItems.end(), [&](const auto& item) { return item.first == key; });
}

void Facts::WriteJson(std::ostream& out) const {
  out << '{';
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i) out << ',';
    out << JsonString(FItems[i].first) << ':';
    WriteJsonValue(out, FItems[i].second);
  }
  out << '}';
}

void Facts::WriteText(std::ostream& out, int indent, const std::vector<std::string_view>& skip) const {
  // The indent must not be negative, since the cast would turn it into a huge length.
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const auto& [key, value] : FItems) {
    // The skip list applies to this level only; keys inside groups and lists are not filtered.
    if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    if (IsScalar(value)) {
      out << pad << Label(key) << ": ";
      WriteScalarText(out, value);
      out << '\n';
    } else if (const auto* group = std::get_if<FactGroup>(&value.V)) {
      // A small group of scalars on one line, "key: a 1, b 2".
      out << pad << Label(key) << ':';
      bool first = true;
      const Facts& inner = group->One.front();
      for (const auto& [k, v] : inner.Items()) {
        out << (first ? " " : ", ") << (inner.FDataKeys ? k : Label(k)) << ' ';
        if (IsScalar(v)) WriteScalarText(out, v);
        first = false;
      }
      out << '\n';
    } else {
      const FactList& list = std::get<FactList>(value.V);
      out << pad << Label(key) << ": " << list.size() << '\n';
      for (size_t i = 0; i < list.size(); ++i) {
        // Elements are numbered from 0, as in "0: left 0, top 0".
        out << pad << "  " << i << ':';
        bool first = true;
        for (const auto& [k, v] : list[i].Items()) {
          out << (first ? " " : ", ") << Label(k) << ' ';
          if (IsScalar(v)) WriteScalarText(out, v);
          first = false;
        }
        out << '\n';
      }
    }
  }
}

}  // namespace qbgfx
