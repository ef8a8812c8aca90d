#include "Facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace qbgfx {

namespace {

// The length of the valid UTF-8 sequence at `s[i]`, 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  size_t n;
  char32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// "bitDepth" as "bit depth".
std::string Label(std::string_view key) {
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
  if (!std::isfinite(v)) {
    out << "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  out << text;
}

void WriteJsonValue(std::ostream& out, const FactValue& value);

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
          v.One.front().WriteJson(out);
        }
      },
      value.V);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (n == 0) {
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
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const auto& [key, value] : FItems) {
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
