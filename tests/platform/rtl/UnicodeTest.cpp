#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"

namespace qb {
namespace {

TEST(Unicode, Utf8AndUtf16CarryEveryPlaneBothWays) {
  const struct {
    std::string Utf8;
    std::u16string Utf16;
  } cases[] = {
      {"", u""},
      {"Arial", u"Arial"},
      {"caf\xC3\xA9", u"caf\u00E9"},                 // two bytes
      {"\xE2\x98\xBA", u"\u263A"},                   // three bytes
      {"\xF0\x9F\x98\x80", u"\U0001F600"},           // four bytes, a surrogate pair
      {"a\xF4\x8F\xBF\xBFz", u"a\U0010FFFFz"},       // the last code point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16) << c.Utf8;
    EXPECT_EQ(Utf16ToUtf8(c.Utf16), c.Utf8) << c.Utf8;
  }
}

TEST(Unicode, BrokenSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x98"), u"a\uFFFD\uFFFD");  // cut off by the end
  EXPECT_EQ(Utf8ToUtf16("\x80x"), u"\uFFFDx");            // a stray continuation byte
  // A lone surrogate has no pair to join: it is written as it stands.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xED\xA0\x80");
}

}  // namespace
}  // namespace qb
