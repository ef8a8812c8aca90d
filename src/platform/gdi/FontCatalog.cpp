// The font catalogue on fontconfig: family list, "same" alias links read
// from the loaded configuration files, and face lookup.
#include "platform/gdi/FontCatalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace qb::gdi {

namespace {

// Folds ASCII letters only, independent of the locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so accented capitals are not folded.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  // Names that differ only in case are ordered by their raw bytes, "Arial" before "arial", which
  // keeps the sort order definite.
  std::string la = Lower(a), lb = Lower(b);
  return la != lb ? la < lb : a < b;
}

// Generic names are never installed families, whatever the aliases say.
bool IsGeneric(std::string_view lowerName) {
  static constexpr std::string_view kGeneric[] = {"serif",   "sans-serif", "monospace", "cursive", "fantasy",
                                                  "emoji",   "math",       "system-ui", "sans",    "mono"};
  // The table is in lower case, so callers must pass a name that has been through Lower().
  return std::find(std::begin(kGeneric), std::end(kGeneric), lowerName) != std::end(kGeneric);
}

std::string DecodeXmlText(std::string_view s) {
  std::string out;
  // Text is decoded in a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again. Numeric
  // references and unknown entities stay as written.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (auto [name, ch] : kEntities)
      if (s.substr(i, name.size()) == name) {
        out += ch;
        // The loop's own ++i adds the last step: for "&amp;" i moves on by 4 here and 1 there.
        i += name.size() - 1;
        done = true;
        break;
      }
    if (!done) out += '&';
  }
  // Trim the whitespace of the element's text.
  size_t a = out.find_first_not_of(" \t\r\n"), b = out.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

// Every <alias binding="same"> block of a configuration file: its head family
// followed by the families it accepts, prefers or defaults to.
std::vector<std::vector<std::string>> SameAliasBlocks(const std::string& text) {
  std::string t;
  t.reserve(text.size());
  // Comments go first so that aliases commented out are not taken for live ones. An unterminated
  // comment drops the rest of the text.
  for (size_t i = 0; i < text.size();) {  // drop comments
    if (text.compare(i, 4, "<!--") == 0) {
      size_t e = text.find("-->", i + 4);
      if (e == std::string::npos) break;
      i = e + 3;
    } else {
      t += text[i++];
    }
  }
  std::vector<std::vector<std::string>> blocks;
  // This is a plain text scan, not an XML parser; the 6 is the length of "<alias", and 8 below
  // that of "<family>".
  for (size_t pos = t.find("<alias"); pos != std::string::npos; pos = t.find("<alias", pos + 6)) {
    size_t tagEnd = t.find('>', pos);
    size_t end = t.find("</alias>", pos);
    // A missing end, or a tag that closes only after the block's end, stops the scan; blocks
    // already collected are kept.
    if (tagEnd == std::string::npos || end == std::string::npos || tagEnd > end) break;
    std::string_view tag(t.data() + pos, tagEnd - pos);
    if (tag.find("binding=\"same\"") == std::string_view::npos && tag.find("binding='same'") == std::string_view::npos)
      continue;
    std::vector<std::string> names;
    for (size_t f = t.find("<family>", tagEnd); f != std::string::npos && f < end; f = t.find("<family>", f + 8)) {
      size_t fe = t.find("</family>", f);
      if (fe == std::string::npos || fe > end) break;
      std::string name = DecodeXmlText(std::string_view(t).substr(f + 8, fe - f - 8));
      if (!name.empty()) names.push_back(std::move(name));
    }
    // A link needs a head and at least one other family, so a shorter block says nothing useful.
    if (names.size() >= 2) blocks.push_back(std::move(names));
  }
  return blocks;
}

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // Missing, empty and over 4 MiB (4 << 20 bytes) files all give an empty string, in which no
  // alias is found.
  if (size <= 0 || size > (4 << 20)) return {};
  in.seekg(0);
  std::string s(static_cast<size_t>(size), '\0');
  in.read(s.data(), size);
  return s;
}

// Goes from fontconfig's weight scale to the 1 to 1000 scale used by callers: FC_WEIGHT_BOLD (200)
// becomes 700.
int Win32WeightOf(int fcWeight) { return static_cast<int>(FcWeightToOpenTypeDouble(fcWeight)); }

}  // namespace

FontCatalog& FontCatalog::Instance() {
  static FontCatalog* catalog = new FontCatalog();  // used until the process ends
  return *catalog;
}

// The caller must hold FLock. The flag is set before the work, so a missing configuration is not
// tried again and the catalogue stays empty.
void FontCatalog::Load() {
  if (FLoaded) return;
  FLoaded = true;
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return;

  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches every font, and the object set limits the answer to family names.
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  std::set<std::string> seen;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      // One font can carry several family names, for instance in different languages; each is
      // listed as a family of its own.
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        std::string family(reinterpret_cast<const char*>(name));
        std::string lower = Lower(family);
        // The first spelling met is kept, and later ones differing only in ASCII case are skipped.
        if (seen.insert(lower).second) {
          FFamilies.push_back(family);
          FInstalledByLower.emplace(lower, family);
        }
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);

  if (FcStrList* files = FcConfigGetConfigFiles(config)) {
    while (FcChar8* file = FcStrListNext(files)) {
      for (const auto& block : SameAliasBlocks(ReadSmallFile(reinterpret_cast<const char*>(file)))) {
        const std::string& head = block.front();
        for (size_t k = 1; k < block.size(); ++k) {
          // Links are stored both ways. A block A, B, C gives A to B, A to C, B to A and C to A,
          // but no link between B and C.
          FSameLinks[Lower(head)].push_back(block[k]);
          FSameLinks[Lower(block[k])].push_back(head);
        }
      }
    }
    FcStrListDone(files);
  }

  std::set<std::string> all(seen);
  FAll = FFamilies;
  for (const auto& [lower, links] : FSameLinks) {
    if (IsGeneric(lower) || all.count(lower)) continue;
    // An alias is listed if at least one of its direct links is installed. Since each link has its
    // reverse, the lookup of Lower(l) below finds an existing entry and does not insert into the
    // map being iterated.
    for (const std::string& l : links)
      if (FInstalledByLower.count(Lower(l))) {
        // Keep the spelling of the configuration file's alias name.
        for (const std::string& other : FSameLinks[Lower(l)])
          if (Lower(other) == lower) {
            FAll.push_back(other);
            break;
          }
        all.insert(lower);
        break;
      }
  }
  std::sort(FAll.begin(), FAll.end(), LessNoCase);
}

std::vector<std::string> FontCatalog::InstalledFamilies() {
  std::lock_guard<std::mutex> guard(FLock);
  Load();
  return FAll;
}

std::string FontCatalog::ResolveFamily(std::string_view family) {
  std::lock_guard<std::mutex> guard(FLock);
  Load();
  std::string lower = Lower(family);
  // An installed family wins over everything else, even if its name is also a generic one. Aliases
  // come last, in the order their links were read, and are followed for one step only. An empty
  // result means not found.
  if (auto it = FInstalledByLower.find(lower); it != FInstalledByLower.end()) return it->second;
  if (IsGeneric(lower)) return {};
  if (auto it = FSameLinks.find(lower); it != FSameLinks.end())
    for (const std::string& l : it->second)
      if (auto inst = FInstalledByLower.find(Lower(l)); inst != FInstalledByLower.end()) return inst->second;
  return {};
}

bool FontCatalog::IsInstalled(std::string_view family) { return !ResolveFamily(family).empty(); }

std::optional<FaceLocation> FontCatalog::FindFace(std::string_view family, int weight, bool italic) {
  // Must run before the lock is taken: ResolveFamily locks FLock itself, and a std::mutex cannot
  // be locked twice by one thread.
  std::string resolved = ResolveFamily(family);
  // An unknown name is still passed on, so that fontconfig's substitution can choose a
  // replacement.
  std::string request = resolved.empty() ? std::string(family) : resolved;
  // Zero or negative means no preference and becomes 400; 1200 is cut to 1000.
  int w = weight <= 0 ? 400 : std::clamp(weight, 1, 1000);
  std::lock_guard<std::mutex> guard(FLock);
  // The separator keeps the parts of the key apart: family, weight, then i or r, as in Arial, 700,
  // i.
  const std::string key = request + '\x1f' + std::to_string(w) + (italic ? "\x1fi" : "\x1fr");
  if (const auto known = FFaces.find(key); known != FFaces.end()) return known->second;
  std::optional<FaceLocation> found = MatchFace(request, w, italic);
  // Hostile metafiles can name endless families: the memo stays bounded.
  if (FFaces.size() >= 4096) FFaces.clear();
  // Failed matches are remembered as well, so the same request does not search again.
  FFaces.emplace(key, found);
  return found;
}

std::string FontCatalog::FamilyForChar(char32_t c) {
  std::lock_guard<std::mutex> lock(FLock);
  if (auto it = FCharFamilies.find(c); it != FCharFamilies.end()) return it->second;
  std::string family;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern && wanted && FcCharSetAddChar(wanted, c)) {
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch, which expects a pattern completed with
    // the configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      // FcFontMatch returns the nearest font even if it lacks the character, so coverage is
      // checked before its family is accepted. `has` and `name` belong to `match`; the name is
      // copied before that is destroyed.
      FcCharSet* has = nullptr;
      FcChar8* name = nullptr;
      if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c) &&
          FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char*>(name);
      FcPatternDestroy(match);
    }
  }
  if (wanted) FcCharSetDestroy(wanted);
  if (pattern) FcPatternDestroy(pattern);
  // Text of hostile metafiles can name every character: the memo stays bounded.
  if (FCharFamilies.size() >= 4096) FCharFamilies.clear();
  // An empty family is stored too and records that no font was found for the character.
  FCharFamilies.emplace(c, family);
  return family;
}

std::optional<FaceLocation> FontCatalog::MatchFace(const std::string& request, int w, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  // Without a family the pattern asks by weight, slant and scalability alone.
  if (!request.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(w));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  FaceLocation loc;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  int index = 0, fcWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  // A face without a file cannot be located, so it counts as no match; the other properties are
  // optional and leave the defaults of `loc` in place.
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    FcPatternDestroy(match);
    return std::nullopt;
  }
  loc.File = reinterpret_cast<const char*>(file);
  if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) loc.Family = reinterpret_cast<const char*>(fam);
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) loc.Index = index;
  // This is the weight of the face found, which can differ from the one requested, so a caller can
  // compare the two. The family and slant are likewise those of the match.
  if (FcPatternGetInteger(match, FC_WEIGHT, 0, &fcWeight) == FcResultMatch) loc.Weight = Win32WeightOf(fcWeight);
  // Oblique faces count as italic, because any slant other than roman does.
  if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch) loc.Italic = slant != FC_SLANT_ROMAN;
  FcPatternDestroy(match);
  return loc;
}

}  // namespace qb::gdi

// fontconfig keeps its configuration for the life of the process and drops
// the last pointer to part of it while loading (the leak is inside
// FcConfigGetCurrent itself); LeakSanitizer is told so, and only about that
// library, in sanitizer builds of anything that uses the catalogue.
#if defined(__SANITIZE_ADDRESS__)
#define QB_LSAN_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse it in the same condition.
#define QB_LSAN_HOOK 1
#endif
#endif
#ifdef QB_LSAN_HOOK
// The sanitizer runtime finds these hooks by their exact names, which is why they have C linkage
// and are not called here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Stops the runtime from printing a summary of matched suppressions at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
