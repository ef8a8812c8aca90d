// The user locale name from the POSIX locale variables.
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qb::gdi {
namespace {

// Sets the three variables for one case and restores them afterwards.
class LocaleEnv {
public:
  // Null unsets a variable while "" sets it to an empty value, and the cases below need both. Each
  // old value is saved before anything is overwritten.
  LocaleEnv(const char* all, const char* messages, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      // The text is copied because a later setenv may invalidate the pointer that getenv returned.
      FSaved[i] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Set(kNames[0], all);
    Set(kNames[1], messages);
    Set(kNames[2], lang);
  }
  ~LocaleEnv() {
    for (int i = 0; i < 3; ++i) Set(kNames[i], FSaved[i] ? FSaved[i]->c_str() : nullptr);
  }

private:
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> FSaved[3];
};

// The first variable that is set and not empty decides alone: "C" in LC_ALL gives en-US even with
// LANG at de_DE. Encoding and @ suffixes are dropped, and C, POSIX or malformed names give en-US.
TEST(GdiLocale, NameComesFromTheFirstSetLocaleVariable) {
  struct Case {
    const char *all, *messages, *lang, *expected;
  } cases[] = {
      {"de_AT.UTF-8", "fr_FR", "it_IT", "de-AT"},
      {nullptr, "fr_FR.ISO-8859-1", "it_IT", "fr-FR"},
      {"", "", "pt_BR.utf8@variant", "pt-BR"},
      {nullptr, nullptr, "en_GB", "en-GB"},
      {nullptr, nullptr, "es", "es"},
      {"C", nullptr, "de_DE", "en-US"},
      {nullptr, nullptr, "POSIX", "en-US"},
      {nullptr, nullptr, "C.UTF-8", "en-US"},
      {nullptr, nullptr, "not a locale!", "en-US"},
      {nullptr, nullptr, nullptr, "en-US"},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each pass, so every case starts from the original environment.
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(UserDefaultLocaleName(), c.expected) << (c.lang ? c.lang : "(none)");
  }
}

TEST(GdiLocale, WideNameNeedsRoomForTheTerminator) {
  LocaleEnv env("nl_BE.UTF-8", nullptr, nullptr);
  WCHAR name[LOCALE_NAME_MAX_LENGTH];
  // The returned length counts the terminator: five characters plus one. That is why a buffer of 5
  // fails below.
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_EQ(std::u16string(name), u"nl-BE");
  EXPECT_EQ(GetUserDefaultLocaleName(name, 5), 0);
  EXPECT_EQ(GetUserDefaultLocaleName(nullptr, 10), 0);
  EXPECT_EQ(GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  // A null locale name stands for the user's locale, set by `env` above.
  EXPECT_EQ(GetLocaleInfoEx(nullptr, LOCALE_SISO639LANGNAME, name, 9), 3);
  EXPECT_EQ(std::u16string(name), u"nl");
  EXPECT_EQ(GetLocaleInfoEx(nullptr, LOCALE_SISO3166CTRYNAME, name, 9), 3);
  EXPECT_EQ(std::u16string(name), u"BE");
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SISO639LANGNAME, name, 9), 0);
}

}  // namespace
}  // namespace qb::gdi
