// The user's locale name, from the POSIX locale variables.
#include "platform/gdi/Gdi.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace qb::gdi {

namespace {

constexpr const char* kDefaultLocale = "en-US";

bool AllAlpha(const std::string& s) {
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

bool AllAlnum(const std::string& s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// "de_AT.UTF-8@euro" -> "de-AT"; empty when the value names no language
// ("C", "POSIX", or not of the language[_REGION] form).
std::string FromPosix(const std::string& value) {
  std::string v = value.substr(0, value.find_first_of(".@"));
  std::string lang = v.substr(0, v.find('_'));
  std::string region = v.find('_') == std::string::npos ? std::string() : v.substr(v.find('_') + 1);
  if (lang.size() < 2 || lang.size() > 3 || !AllAlpha(lang)) return {};
  if (!region.empty() && (region.size() < 2 || region.size() > 3 || !AllAlnum(region))) return {};
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return region.empty() ? lang : lang + "-" + region;
}

}  // namespace

std::string UserDefaultLocaleName() {
  // The first variable that is set decides, as for LC_MESSAGES in POSIX.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string name = FromPosix(value);
    return name.empty() ? kDefaultLocale : name;
  }
  return kDefaultLocale;
}

namespace {

// Copies an ASCII text with its terminator; 0 when it does not fit.
int CopyOut(const std::string& text, WCHAR* out, int size) {
  if (!out || size <= static_cast<int>(text.size())) return 0;
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[text.size()] = u'\0';
  return static_cast<int>(text.size() + 1);
}

}  // namespace

int GetUserDefaultLocaleName(WCHAR* name, int size) { return CopyOut(UserDefaultLocaleName(), name, size); }
int GetSystemDefaultLocaleName(WCHAR* name, int size) { return GetUserDefaultLocaleName(name, size); }

int GetLocaleInfoEx(const WCHAR* locale, DWORD type, WCHAR* data, int size) {
  if (locale && locale[0]) return 0;
  std::string name = UserDefaultLocaleName();
  size_t dash = name.find('-');
  if (type == LOCALE_SISO639LANGNAME) return CopyOut(name.substr(0, dash), data, size);
  if (type == LOCALE_SISO3166CTRYNAME && dash != std::string::npos) return CopyOut(name.substr(dash + 1), data, size);
  return 0;
}

}  // namespace qb::gdi
