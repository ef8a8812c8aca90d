/*
 * Both lookups scan the constant tables from the start; IsInSWSet refuses an empty string first,
 * because the three value tags have empty spellings and a set holding one would match it.
 */
#include "svg/document/qbSVGComponents.h"

namespace qb {

bool IsElementByName(std::string_view name, TSVGElement& element) {
  for (size_t i = 0; i < SVGElementCount; ++i) {
    const auto kind = static_cast<TSVGElement>(i);
    if (SVGElement[kind].Name == name) {
      element = kind;
      return true;
    }
  }
  return false;
}

bool IsInSWSet(std::string_view s, const TSVGSpecificWordSet& words) {
  if (s.empty()) return false;
  for (size_t i = 0; i < SVGSpecificWordCount; ++i) {
    const auto word = static_cast<TSVGSpecificWord>(i);
    if (words.Contains(word) && SVGSpecificWord[word] == s) return true;
  }
  return false;
}

}  // namespace qb
