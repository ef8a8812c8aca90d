/*
 * Turns the text of an SVG paint or colour into its parts: a keyword, four channels, or a
 * reference to another element with an optional fallback. ParsePaint, ParseColor and ParseColorSW
 * all go through ReadPaint, which tries keywords, hex digits, references and functional forms, and
 * looks the text up as a colour name last. Text that isn't recognised leaves the caller's value as
 * it was, so a default stored beforehand survives bad input. The colour names live in one table
 * shared by all threads, built on first use and usable until qbSVGColorFinalize frees it.
 */
#include "svg/style/qbSVGColor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGHelpers.h"

namespace qb {

namespace {

// One row of the constant table below. CreateColorList copies the rows into the searchable list,
// and lookups go to that list rather than to these rows.
struct TNamedColor {
  std::string_view Name;
  uint8_t R, G, B;
};

// The colour keywords of SVG 1.1 (the extended colour keywords of CSS Color
// Level 3), in alphabetical order. rebeccapurple came later and is not here.
constexpr TNamedColor NamedColors[] = {
    {"aliceblue",             240, 248, 255},
    {"antiquewhite",          250, 235, 215},
    {"aqua",                    0, 255, 255},
    {"aquamarine",            127, 255, 212},
    {"azure",                 240, 255, 255},
    {"beige",                 245, 245, 220},
    {"bisque",                255, 228, 196},
    {"black",                   0,   0,   0},
    {"blanchedalmond",        255, 235, 205},
    {"blue",                    0,   0, 255},
    {"blueviolet",            138,  43, 226},
    {"brown",                 165,  42,  42},
    {"burlywood",             222, 184, 135},
    {"cadetblue",              95, 158, 160},
    {"chartreuse",            127, 255,   0},
    {"chocolate",             210, 105,  30},
    {"coral",                 255, 127,  80},
    {"cornflowerblue",        100, 149, 237},
    {"cornsilk",              255, 248, 220},
    {"crimson",               220,  20,  60},
    {"cyan",                    0, 255, 255},
    {"darkblue",                0,   0, 139},
    {"darkcyan",                0, 139, 139},
    {"darkgoldenrod",         184, 134,  11},
    {"darkgray",              169, 169, 169},
    {"darkgreen",               0, 100,   0},
    {"darkgrey",              169, 169, 169},
    {"darkkhaki",             189, 183, 107},
    {"darkmagenta",           139,   0, 139},
    {"darkolivegreen",         85, 107,  47},
    {"darkorange",            255, 140,   0},
    {"darkorchid",            153,  50, 204},
    {"darkred",               139,   0,   0},
    {"darksalmon",            233, 150, 122},
    {"darkseagreen",          143, 188, 143},
    {"darkslateblue",          72,  61, 139},
    {"darkslategray",          47,  79,  79},
    {"darkslategrey",          47,  79,  79},
    {"darkturquoise",           0, 206, 209},
    {"darkviolet",            148,   0, 211},
    {"deeppink",              255,  20, 147},
    {"deepskyblue",             0, 191, 255},
    {"dimgray",               105, 105, 105},
    {"dimgrey",               105, 105, 105},
    {"dodgerblue",             30, 144, 255},
    {"firebrick",             178,  34,  34},
    {"floralwhite",           255, 250, 240},
    {"forestgreen",            34, 139,  34},
    {"fuchsia",               255,   0, 255},
    {"gainsboro",             220, 220, 220},
    {"ghostwhite",            248, 248, 255},
    {"gold",                  255, 215,   0},
    {"goldenrod",             218, 165,  32},
    {"gray",                  128, 128, 128},
    {"green",                   0, 128,   0},
    {"greenyellow",           173, 255,  47},
    {"grey",                  128, 128, 128},
    {"honeydew",              240, 255, 240},
    {"hotpink",               255, 105, 180},
    {"indianred",             205,  92,  92},
    {"indigo",                 75,   0, 130},
    {"ivory",                 255, 255, 240},
    {"khaki",                 240, 230, 140},
    {"lavender",              230, 230, 250},
    {"lavenderblush",         255, 240, 245},
    {"lawngreen",             124, 252,   0},
    {"lemonchiffon",          255, 250, 205},
    {"lightblue",             173, 216, 230},
    {"lightcoral",            240, 128, 128},
    {"lightcyan",             224, 255, 255},
    {"lightgoldenrodyellow",  250, 250, 210},
    {"lightgray",             211, 211, 211},
    {"lightgreen",            144, 238, 144},
    {"lightgrey",             211, 211, 211},
    {"lightpink",             255, 182, 193},
    {"lightsalmon",           255, 160, 122},
    {"lightseagreen",          32, 178, 170},
    {"lightskyblue",          135, 206, 250},
    {"lightslategray",        119, 136, 153},
    {"lightslategrey",        119, 136, 153},
    {"lightsteelblue",        176, 196, 222},
    {"lightyellow",           255, 255, 224},
    {"lime",                    0, 255,   0},
    {"limegreen",              50, 205,  50},
    {"linen",                 250, 240, 230},
    {"magenta",               255,   0, 255},
    {"maroon",                128,   0,   0},
    {"mediumaquamarine",      102, 205, 170},
    {"mediumblue",              0,   0, 205},
    {"mediumorchid",          186,  85, 211},
    {"mediumpurple",          147, 112, 219},
    {"mediumseagreen",         60, 179, 113},
    {"mediumslateblue",       123, 104, 238},
    {"mediumspringgreen",       0, 250, 154},
    {"mediumturquoise",        72, 209, 204},
    {"mediumvioletred",       199,  21, 133},
    {"midnightblue",           25,  25, 112},
    {"mintcream",             245, 255, 250},
    {"mistyrose",             255, 228, 225},
    {"moccasin",              255, 228, 181},
    {"navajowhite",           255, 222, 173},
    {"navy",                    0,   0, 128},
    {"oldlace",               253, 245, 230},
    {"olive",                 128, 128,   0},
    {"olivedrab",             107, 142,  35},
    {"orange",                255, 165,   0},
    {"orangered",             255,  69,   0},
    {"orchid",                218, 112, 214},
    {"palegoldenrod",         238, 232, 170},
    {"palegreen",             152, 251, 152},
    {"paleturquoise",         175, 238, 238},
    {"palevioletred",         219, 112, 147},
    {"papayawhip",            255, 239, 213},
    {"peachpuff",             255, 218, 185},
    {"peru",                  205, 133,  63},
    {"pink",                  255, 192, 203},
    {"plum",                  221, 160, 221},
    {"powderblue",            176, 224, 230},
    {"purple",                128,   0, 128},
    {"red",                   255,   0,   0},
    {"rosybrown",             188, 143, 143},
    {"royalblue",              65, 105, 225},
    {"saddlebrown",           139,  69,  19},
    {"salmon",                250, 128, 114},
    {"sandybrown",            244, 164,  96},
    {"seagreen",               46, 139,  87},
    {"seashell",              255, 245, 238},
    {"sienna",                160,  82,  45},
    {"silver",                192, 192, 192},
    {"skyblue",               135, 206, 235},
    {"slateblue",             106,  90, 205},
    {"slategray",             112, 128, 144},
    {"slategrey",             112, 128, 144},
    {"snow",                  255, 250, 250},
    {"springgreen",             0, 255, 127},
    {"steelblue",              70, 130, 180},
    {"tan",                   210, 180, 140},
    {"teal",                    0, 128, 128},
    {"thistle",               216, 191, 216},
    {"tomato",                255,  99,  71},
    {"turquoise",              64, 224, 208},
    {"violet",                238, 130, 238},
    {"wheat",                 245, 222, 179},
    {"white",                 255, 255, 255},
    {"whitesmoke",            245, 245, 245},
    {"yellow",                255, 255,   0},
    {"yellowgreen",           154, 205,  50},
};
// Catches a row lost or doubled while editing. A misspelt name or a wrong channel still compiles.
static_assert(std::size(NamedColors) == 147);

// ---------------------------------------------------------------- the shared table

// Created on first use or by qbSVGColorInitialize, freed by qbSVGColorFinalize.
// Readers take the pointer without a lock; only creation and freeing lock.
std::mutex GColorListLock;
// Owns the list. It is read and changed only while GColorListLock is held.
std::unique_ptr<TColorNameRGBList> GColorListOwner;
// The same list as a borrowed pointer for readers that don't lock; null before the list is built
// and after it is freed.
std::atomic<const TColorNameRGBList*> GColorList{nullptr};

// Builds the list unless it exists. Two threads may both have found GColorList null and come here;
// the second waits for the lock, finds the owner set and returns the same list.
const TColorNameRGBList& CreateColorList() {
  std::lock_guard<std::mutex> guard(GColorListLock);
  if (!GColorListOwner) {
    // Filled through a local pointer, so no reader can meet a half-filled list. If adding a name
    // throws, the owner stays null and the next call starts afresh.
    auto list = std::make_unique<TColorNameRGBList>();
    for (const TNamedColor& c : NamedColors) list->AddColor(c.Name, c.R, c.G, c.B);
    GColorListOwner = std::move(list);
    // Release order pairs with the acquire load in ColorNameRGBList: a thread that sees this
    // pointer also sees the names added before it.
    GColorList.store(GColorListOwner.get(), std::memory_order_release);
  }
  return *GColorListOwner;
}

// ---------------------------------------------------------------- helpers

constexpr uint8_t PackedRed(uint32_t c) { return static_cast<uint8_t>(c); }
// Red is the lowest byte, green the second and blue the third. These shifts have to agree with the
// layout PackRGB produces, since both the colour list and HSL2Color pack with it.
constexpr uint8_t PackedGreen(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t PackedBlue(uint32_t c) { return static_cast<uint8_t>(c >> 16); }

// Marks the paint as a plain colour. URI and the fallback members keep what they held, so SW has
// to be checked before they are read.
void SetRGBA(TSVGPaint& paint, uint8_t r, uint8_t g, uint8_t b, float alpha) {
  paint.SW = kq_RGBA;
  paint.R = r;
  paint.G = g;
  paint.B = b;
  paint.Alpha = alpha;
}

// A channel value 0..255, rounded to nearest with halves to even.
uint8_t RoundChannel(double v) {
  if (!(v > 0)) return 0;  // also NaN
  // Both limits are tested before the cast, because converting a double outside the range of
  // uint8_t is undefined.
  if (v >= 255) return 255;
  // Halves go to even under the default rounding mode: 127.5 gives 128 and 126.5 gives 126.
  return static_cast<uint8_t>(std::nearbyint(v));
}

// The digit's value 0..15, or -1 for any other character, which callers must test before shifting.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rgb" or "#rrggbb".
bool ReadHexColor(std::string_view text, TSVGPaint& paint) {
  // The lengths count the '#', so 4 is the short form and 7 the long one. Forms with alpha digits,
  // of length 5 or 9, are rejected.
  if (text.size() != 4 && text.size() != 7) return false;
  int digits[6];
  for (size_t i = 0; i < 6; ++i) {
    // The short form doubles each digit: #f80 reads as #ff8800.
    const size_t at = text.size() == 4 ? 1 + i / 2 : 1 + i;
    // In the short form i = 0..5 reads positions 1, 1, 2, 2, 3, 3; in the long form it reads
    // positions 1 to 6.
    digits[i] = HexDigit(text[at]);
    if (digits[i] < 0) return false;
  }
  // Each pair makes one byte, high digit first: #f80 gives the digits 15, 15, 8, 8, 0, 0 and so
  // the channels 255, 136, 0.
  SetRGBA(paint, static_cast<uint8_t>(digits[0] << 4 | digits[1]), static_cast<uint8_t>(digits[2] << 4 | digits[3]),
          static_cast<uint8_t>(digits[4] << 4 | digits[5]), 1);
  return true;
}

// The argument text of a functional form, consumed one component at a time:
// each is the trimmed text before the next ',' (or all that remains).
class TComponentReader {
public:
  // Keeps its own copy of the text, so the reader doesn't depend on the lifetime of args.
  explicit TComponentReader(std::string_view args) : FRest(args) {}

  // False when nothing but blanks remains (a missing component).
  bool Next(std::string& component) {
    // Only a comma separates components: "1 2 3" comes out as one. For "1,,3" the second call
    // answers true with an empty component, and judging that is left to the caller's number
    // reader.
    std::string rest = Trim(FRest);
    if (rest.empty()) return false;
    const size_t comma = rest.find(',');
    component = Trim(std::string_view(rest).substr(0, comma));
    // Without a comma everything has been handed out, and emptying the rest makes the next call
    // answer false.
    FRest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    return true;
  }

private:
  // The text after the last comma consumed; it may still have blanks around it, which Next trims.
  std::string FRest;
};

// Infinities and NaN count as failures, so the clamps and the fmod in the callers work on finite
// numbers. The value may have been written even when the answer is false.
bool ReadFloat(std::string_view s, float& value) { return TryStrToSingle(s, value) && std::isfinite(value); }

// "50%": the number before a '%' that is the component's last character and
// its first '%'. The number is clamped to 0..100.
bool ReadPercent(std::string_view component, float& value) {
  // Finding the first '%' and requiring it to be the last character rejects both "50%%" and
  // "50%x".
  const size_t percent = component.find('%');
  if (percent == std::string_view::npos || percent + 1 != component.size()) return false;
  if (!ReadFloat(component.substr(0, percent), value)) return false;
  // Out-of-range percentages are accepted and clamped, so 120% reads as 100.
  value = qbLimit(value, 0.0f, 100.0f);
  return true;
}

// An rgb channel: a percentage of 255, or an integer clamped to 0..255.
bool ReadChannel(TComponentReader& reader, uint8_t& channel) {
  std::string component;
  if (!reader.Next(component)) return false;
  // Each channel decides for itself whether it is a percentage, so "50%, 0, 255" with mixed
  // notations is accepted.
  if (component.find('%') != std::string::npos) {
    float percent = 0;
    if (!ReadPercent(component, percent)) return false;
    // 50% gives 127.5, which RoundChannel turns into 128.
    channel = RoundChannel(percent * 255.0 / 100.0);
    return true;
  }
  int value = 0;
  if (!TryStrToInt(component, value)) return false;
  // Clamping has to come before the cast: 300 becomes 255 here, whereas the cast alone would wrap
  // it to 44.
  channel = static_cast<uint8_t>(qbLimit(value, 0, 255));
  return true;
}

// An alpha value: a plain number clamped to 0..1.
bool ReadAlpha(TComponentReader& reader, float& alpha) {
  std::string component;
  if (!reader.Next(component) || !ReadFloat(component, alpha)) return false;
  // Too large or negative alpha is clamped rather than refused: 1.5 reads as 1 and -0.2 as 0.
  alpha = qbLimit(alpha, 0.0f, 1.0f);
  return true;
}

// A hue in degrees, brought into 0..360.
bool ReadHue(TComponentReader& reader, float& hue) {
  std::string component;
  if (!reader.Next(component) || !ReadFloat(component, hue)) return false;
  // The remainder keeps the sign of the hue, which is why a negative one gets a full turn added:
  // -30 becomes 330, while 750 becomes 30.
  hue = std::fmod(hue, 360.0f);
  if (hue < 0) hue += 360;
  return true;
}

// Used for saturation and lightness, which must carry the '%'; a bare number fails.
bool ReadPercentComponent(TComponentReader& reader, float& value) {
  std::string component;
  return reader.Next(component) && ReadPercent(component, value);
}

// Reads into locals and writes paint at the end, so a failure at a late component leaves it
// untouched. Components beyond those needed are not looked at: without alpha, "1,2,3,4" reads as
// 1, 2, 3.
bool ReadRGB(std::string_view args, bool withAlpha, TSVGPaint& paint) {
  TComponentReader reader(args);
  uint8_t r = 0, g = 0, b = 0;
  float alpha = 1;
  // The short-circuit order matters, since each call consumes the next component: red, green, then
  // blue.
  if (!ReadChannel(reader, r) || !ReadChannel(reader, g) || !ReadChannel(reader, b)) return false;
  if (withAlpha && !ReadAlpha(reader, alpha)) return false;
  SetRGBA(paint, r, g, b, alpha);
  return true;
}

// Same scheme as ReadRGB, with the three components converted to channels by HSL2Color before
// anything is stored.
bool ReadHSL(std::string_view args, bool withAlpha, TSVGPaint& paint) {
  TComponentReader reader(args);
  float hue = 0, saturation = 0, lightness = 0, alpha = 1;
  if (!ReadHue(reader, hue) || !ReadPercentComponent(reader, saturation) ||
      !ReadPercentComponent(reader, lightness))
    return false;
  if (withAlpha && !ReadAlpha(reader, alpha)) return false;
  const uint32_t c = HSL2Color(hue, saturation, lightness);
  SetRGBA(paint, PackedRed(c), PackedGreen(c), PackedBlue(c), alpha);
  return true;
}

// url(#id), the id optionally between quotes.
bool ReadURL(std::string_view args, TSVGPaint& paint) {
  const std::string ref = Dequote(args);
  // Only references within the document, starting with '#', are accepted; another file's address
  // counts as unrecognised text.
  if (ref.empty() || ref.front() != '#') return false;
  paint.SW = kq_URI;
  paint.URI.Assign(std::string_view(ref).substr(1));
  // Clears a fallback left in a reused paint. ReadPaint fills it in afterwards if the text names a
  // usable one.
  paint.FallbackSW = kq_noMater;
  return true;
}

// The functional forms, tried in this order; each needs its prefix at the
// start and ')' as the last character of the text.
enum class TColorFunction { rgb, rgba, hsl, hsla, url };
struct TColorFunctionPrefix {
  std::string_view Prefix;
  TColorFunction Function;
};
// The '(' belongs to the prefix, so "rgba(" doesn't match the "rgb(" entry and no entry hides
// another. The comparison is case-sensitive.
constexpr TColorFunctionPrefix ColorFunctions[] = {
    {"rgb(", TColorFunction::rgb},   {"rgba(", TColorFunction::rgba}, {"hsl(", TColorFunction::hsl},
    {"hsla(", TColorFunction::hsla}, {"url(", TColorFunction::url},
};

bool ReadFunction(TColorFunction function, std::string_view args, TSVGPaint& paint) {
  switch (function) {
    case TColorFunction::rgb: return ReadRGB(args, false, paint);
    case TColorFunction::rgba: return ReadRGB(args, true, paint);
    case TColorFunction::hsl: return ReadHSL(args, false, paint);
    case TColorFunction::hsla: return ReadHSL(args, true, paint);
    case TColorFunction::url: return ReadURL(args, paint);
  }
  // Reached only if function holds a value outside the enumeration.
  return false;
}

// The keywords a paint may be, in the order they are tested.
struct TPaintKeyword {
  std::string_view Text;
  TSVGSpecificWord SW;
};
// These are compared exactly, case included, unlike currentColor above them in ReadPaint and the
// colour names after them.
constexpr TPaintKeyword PaintKeywords[] = {
    {"none", svg_none},
    {"transparent", svg_none},  // no paint, as none
    {"inherit", svg_inherit},
    {"context-stroke", svg_context_stroke},
    {"context-fill", svg_context_fill},
};

// The paint reader proper; answers whether the text was recognised (and
// Paint set). Failing inside a form never falls through to a later one.
bool ReadPaint(std::string_view text, TSVGPaint& paint) {
  // Also guards the front() and back() calls below, which need at least one character. The text is
  // taken as it stands; blanks around it are not trimmed here.
  if (text.empty()) return false;
  // Real files write "currentColor"; the keyword is matched in any case.
  if (SameText(text, SVGSpecificWord[svg_currentcolor])) {
    // For a keyword only SW changes; the channels keep their previous values and carry no meaning.
    paint.SW = svg_currentcolor;
    return true;
  }
  for (const TPaintKeyword& k : PaintKeywords)
    if (text == k.Text) {
      paint.SW = k.SW;
      return true;
    }
  // A leading '#' settles the form: if the digits are bad, the text is not tried as a name.
  if (text.front() == '#') return ReadHexColor(text, paint);
  // A reference with a fallback: 'url(#a) red', 'url(#a) none'.
  if (text.starts_with("url(") && text.back() != ')') {
    // Splits reference from fallback: in 'url(#a) red' the ')' is at 6, so the reference is the
    // first 7 characters and the rest trims to 'red'.
    const size_t close = text.find(')');
    if (close == std::string_view::npos) return false;
    const std::string rest = Trim(text.substr(close + 1));
    TSVGPaint fallback;
    // The part passed on ends with ')', so the inner call skips this branch and reaches ReadURL
    // through the table of functions.
    if (!ReadPaint(text.substr(0, close + 1), paint)) return false;
    // Refusing a second "url(" keeps the recursion one level deep. A fallback that is unknown or
    // another keyword, such as inherit, is dropped, and the reference itself still counts as read.
    if (!std::string_view(rest).starts_with("url(") && ReadPaint(rest, fallback) &&
        (fallback.SW == kq_RGBA || fallback.SW == svg_none)) {
      paint.FallbackSW = fallback.SW;
      // For none these channels are merely what a fresh TSVGPaint holds; FallbackSW tells whether
      // they matter.
      paint.Fallback = {fallback.R, fallback.G, fallback.B, fallback.Alpha};
    }
    return true;
  }
  // The prefix ends in '(' and the text in ')', so the text is longer than the prefix and the
  // length can't underflow. In "rgb(1,2,3)" it is 10 - 4 - 1 = 5, giving "1,2,3".
  for (const TColorFunctionPrefix& f : ColorFunctions)
    if (text.starts_with(f.Prefix) && text.back() == ')')
      return ReadFunction(f.Function, text.substr(f.Prefix.size(), text.size() - f.Prefix.size() - 1), paint);
  return ColorNameRGBList().DecodeColorName(text, paint);
}

}  // namespace

// ---------------------------------------------------------------- TSVGShortString

void TSVGShortString::Assign(std::string_view s) {
  // The limit counts bytes, not characters. If it falls on the last byte of a three-byte character
  // that begins at byte 2, the step back goes from 4 to 2 and the whole character is dropped.
  size_t n = std::min(s.size(), MaxLength);
  // Step back over continuation bytes (10xxxxxx) when the cut falls inside a
  // multi-byte sequence, so the kept text stays valid UTF-8.
  if (n < s.size())
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  // Empty text is stored as a null pointer rather than an empty string, and an existing string is
  // reused for new text.
  if (n == 0)
    FText.reset();
  else if (FText)
    FText->assign(s.data(), n);
  else
    FText = std::make_unique<std::string>(s.data(), n);
}

// ---------------------------------------------------------------- TColorNameRGBList

TColorNameRGBList::TColorNameRGBList() {
  // Set before the first name is added, so that the whole list is built in the order Find relies
  // on and "Red" is found as well as "red".
  SetCaseSensitive(false);
  SetSorted(true);
}

// The object slot of the entry carries the packed colour as an integer, not a pointer. It must not
// be dereferenced or freed as an object.
void TColorNameRGBList::AddColor(std::string_view Name, uint8_t R, uint8_t G, uint8_t B) {
  AddObject(Name, IntToObject(static_cast<intptr_t>(PackRGB(R, G, B))));
}

// An unknown or empty name answers false before Paint is touched. A found name is fully opaque,
// with alpha 1.
bool TColorNameRGBList::DecodeColorName(std::string_view Name, TSVGPaint& Paint) const {
  int index = 0;
  if (Name.empty() || !Find(Name, index)) return false;
  const auto c = static_cast<uint32_t>(ObjectToInt(Objects(index)));
  SetRGBA(Paint, PackedRed(c), PackedGreen(c), PackedBlue(c), 1);
  return true;
}

// The usual path is one atomic load; the lock is taken only when no list is published. The
// reference holds until qbSVGColorFinalize.
const TColorNameRGBList& ColorNameRGBList() {
  if (const TColorNameRGBList* list = GColorList.load(std::memory_order_acquire)) return *list;
  return CreateColorList();
}

// Optional: it moves the cost of building the list to a chosen moment. Calling it again changes
// nothing while the list exists.
void qbSVGColorInitialize() { CreateColorList(); }

// Frees the list under the lock. The lock doesn't hold back threads already using a reference from
// ColorNameRGBList, so lookups must have ended before this is called. A later lookup builds the
// list anew.
void qbSVGColorFinalize() {
  std::lock_guard<std::mutex> guard(GColorListLock);
  // Withdrawn before the list is destroyed, so a reader arriving now gets null and waits for the
  // lock in CreateColorList.
  GColorList.store(nullptr, std::memory_order_release);
  GColorListOwner.reset();
}

// ---------------------------------------------------------------- readers

void ParsePaint(std::string_view Text, TSVGPaint& Paint) { ReadPaint(Text, Paint); }

// Takes only text that yields actual channels. For none, currentColor, inherit or a reference,
// Color keeps its value.
void ParseColor(std::string_view Text, TSVGColor& Color) {
  TSVGPaint paint;
  if (ReadPaint(Text, paint) && paint.SW == kq_RGBA) Color = {paint.R, paint.G, paint.B, paint.Alpha};
}

// SW is the one keyword accepted besides a colour. With svg_inherit, "inherit" sets Color.SW and
// leaves the channels alone, while "none" changes nothing.
void ParseColorSW(std::string_view Text, TSVGSpecificWord SW, TSVGColorSW& Color) {
  TSVGPaint paint;
  if (!ReadPaint(Text, paint)) return;
  if (paint.SW == kq_RGBA)
    Color = {kq_RGBA, paint.R, paint.G, paint.B, paint.Alpha};
  else if (paint.SW == SW)
    Color.SW = SW;
}

// Expects Hue in 0..360 and the other two in 0..100, and returns a colour packed by PackRGB. For
// 120, 100, 50, q is 1 and p is 0, which gives green 255 and the other channels 0.
uint32_t HSL2Color(float Hue, float Saturation, float Lightness) {
  const double h = Hue / 360.0;
  const double s = Saturation / 100.0;
  const double l = Lightness / 100.0;
  // q is the highest and p the lowest level a channel can take. Both formulas agree at l = 0.5.
  // With zero saturation p and q both equal l, so the hue drops out and the result is grey.
  const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  // The level of a channel at position t on the colour circle, where a full turn is 1: it climbs
  // from p to q in the first sixth, stays at q up to one half, falls back until two thirds and
  // then stays at p.
  const auto channel = [p, q](double t) {
    // With h in 0..1, t lies between -1/3 and 4/3, so a single step brings it back into the
    // circle.
    if (t < 0)
      t += 1;
    else if (t > 1)
      t -= 1;
    double v = p;
    if (6 * t < 1)
      v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
      v = q;
    else if (3 * t < 2)
      v = p + (q - p) * (2.0 / 3.0 - t) * 6;
    return RoundChannel(v * 255);
  };
  // The three channels follow the same curve a third of a turn apart: red ahead of the hue, green
  // at it, blue behind it.
  return PackRGB(channel(h + 1.0 / 3.0), channel(h), channel(h - 1.0 / 3.0));
}

// ---------------------------------------------------------------- conversions

TSVGPaint ToSVGPaint(const TSVGColor& Color) {
  TSVGPaint paint;
  SetRGBA(paint, Color.R, Color.G, Color.B, Color.Alpha);
  return paint;
}

// Drops the keyword, so inherit or currentColor has to be resolved before this; otherwise the
// channels mean nothing.
TSVGColor ToSVGColor(const TSVGColorSW& Color) { return {Color.R, Color.G, Color.B, Color.Alpha}; }

// Multiplies the two transparencies: alpha 0.5 with opacity 0.5 gives 0.25. The product isn't
// clamped, and Paint.SW isn't looked at, so the caller must know that Paint holds a colour.
TSVGColor ToSVGColor(const TSVGPaint& Paint, float Opacity) {
  return {Paint.R, Paint.G, Paint.B, Paint.Alpha * Opacity};
}

TSVGColor ToSVGColor(uint8_t R, uint8_t G, uint8_t B, float Alpha) { return {R, G, B, Alpha}; }

}  // namespace qb
