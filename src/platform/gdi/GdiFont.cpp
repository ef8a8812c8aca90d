// Fonts of the GDI stand-in: LOGFONTW requests served by FreeType faces that
// fontconfig finds, with text metrics, outline metrics, glyph metrics and
// kerning pairs read from the same face. All FreeType use is serialised by
// one lock; faces and their kerning pairs are kept in a small cache.
#include "platform/gdi/FontCatalog.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiKerning.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/rtl/Unicode.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace qb::gdi {

// ================================================================ UTF-16 names
std::string FaceNameOf(const LOGFONTW& lf) {
  // The length limit keeps the scan inside the array when all LF_FACESIZE units are used and no
  // terminator is present.
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  return Utf16ToUtf8(std::u16string_view(lf.lfFaceName, n));
}

void SetFaceName(LOGFONTW& lf, const std::string& utf8) {
  std::u16string w = Utf8ToUtf16(utf8);
  // At most LF_FACESIZE - 1 units are copied, so a longer name is cut and at least one zero always
  // follows it. The fill below also wipes what is left of a longer earlier name.
  size_t n = std::min<size_t>(w.size(), LF_FACESIZE - 1);
  std::copy_n(w.begin(), n, lf.lfFaceName);
  std::fill(lf.lfFaceName + n, lf.lfFaceName + LF_FACESIZE, u'\0');
}

// ================================================================ faces
namespace {

// One open FreeType face with the kerning data derived from it. An entry is identified by file and
// index, not by size, so requests for different sizes share it. Anything size dependent must be
// set again or checked against ScaledPpem before use.
struct FaceEntry {
  FaceLocation Location;
  FT_Face Face = nullptr;
  bool PairsLoaded = false;
  // Pairs by glyph index, in font units. They do not depend on the size, so they are read once per
  // entry.
  std::vector<kerning::GlyphPair> GlyphPairs;
  std::vector<std::vector<WORD>> CharsOfGlyph;  // BMP characters of each glyph
  // Starts at -1, which no realised size can equal because Realize clamps to 1 or more. The first
  // kerning request therefore builds the list.
  int ScaledPpem = -1;                          // the pairs of the last size asked for
  std::vector<KERNINGPAIR> ScaledPairs;

  // Runs when the cache evicts the entry and also when Open gives up on a face. The null check
  // covers a face that never opened.
  ~FaceEntry() {
    if (Face) FT_Done_Face(Face);
  }
};

// One realised font: a face and its pixel size.
struct Realized {
  // Borrowed from the engine's cache. A later Open may evict the entry, so a Realized must not be
  // used after the engine lock is released.
  FaceEntry* Entry = nullptr;
  int Ppem = 16;
  double Scale = 0;  // logical units per font unit
  // Points at the caller's LOGFONTW, which must outlive this value. FillTextMetrics reads the
  // requested weight, styles, family and charset through it.
  const LOGFONTW* Log = nullptr;
};

// Owns the FreeType library, the open faces and the remembered catalog answers. A request goes
// through Realize, which first maps name, weight and slant to a file location and then maps that
// location to an open face. Both steps change shared state, so the caller must already hold Lock.
class FontEngine {
public:
  static FontEngine& Instance() {
    static FontEngine* engine = new FontEngine();  // faces live until the process ends
    return *engine;
  }

  // Not recursive: the public font functions take it once and keep it until they have finished
  // with the face, and the helpers below them must not take it again.
  std::mutex Lock;

  // The face for a request; null when no font can be loaded. Caller holds Lock.
  std::optional<Realized> Realize(const LOGFONTW& lf) {
    if (!FLibrary) return std::nullopt;
    std::string face = FaceNameOf(lf);
    // Only the lookup key is lower-cased, so requests differing in case share an entry, while the
    // catalog is given the name as it was spelled.
    std::string key = face;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : static_cast<int>(lf.lfWeight);
    bool italic = lf.lfItalic != 0;
    auto reqKey = std::make_tuple(key, weight, italic);
    auto found = FLocations.find(reqKey);
    if (found == FLocations.end()) {
      if (FLocations.size() >= kCachedRequests) FLocations.clear();  // names come from documents: stay bounded
      std::optional<FaceLocation> loc = FontCatalog::Instance().FindFace(face, weight, italic);
      found = FLocations.emplace(reqKey, loc).first;
    }
    // A failed search is stored as an empty optional, so repeating an unknown request does not
    // search the catalog again while the entry remains.
    if (!found->second) return std::nullopt;
    FaceEntry* entry = Open(*found->second);
    if (!entry) return std::nullopt;
    Realized r;
    r.Entry = entry;
    r.Log = &lf;
    FT_Face f = entry->Face;
    // The fallback of 2048 keeps the divisions below valid when the face reports no em size.
    const int upem = f->units_per_EM > 0 ? f->units_per_EM : 2048;
    // A negative height gives the em size directly: -18 means 18 pixels per em. INT32_MIN has no
    // positive counterpart in an int, so it goes straight to the upper limit.
    if (lf.lfHeight < 0) {
      r.Ppem = lf.lfHeight == INT32_MIN ? 0x7FFF : -lf.lfHeight;
    } else {
      // A positive height is that of the whole cell, so the em size is worked back from it. With
      // 2048 units per em, ascent 1854 and descent 434, a height of 20 gives 20 * 2048 / 2288 =
      // 17.9, hence 18 pixels. Zero is treated as a cell of 16.
      int cell = lf.lfHeight == 0 ? 16 : lf.lfHeight;
      auto [asc, desc] = WinAscentDescent(f);
      r.Ppem = static_cast<int>(std::lround(static_cast<double>(cell) * upem / std::max(asc + desc, 1)));
    }
    r.Ppem = std::clamp(r.Ppem, 1, 0x7FFF);
    r.Scale = static_cast<double>(r.Ppem) / upem;
    return r;
  }

  // The cell ascent and descent (font units): OS/2 win metrics, else hhea.
  static std::pair<int, int> WinAscentDescent(FT_Face f) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone is not
    // enough. A table whose two win values are both zero is passed over as well.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent))
      return {os2->usWinAscent, os2->usWinDescent};
    // FreeType's descender is normally negative, below the baseline; the sign is flipped so that
    // both results have the same sense as the win metrics.
    return {f->ascender, -f->descender};
  }

  // Fills GlyphPairs and CharsOfGlyph together on first use. GetKerningPairsW must call this
  // before it indexes CharsOfGlyph, which is empty until then.
  const std::vector<kerning::GlyphPair>& Pairs(FaceEntry& e) {
    if (e.PairsLoaded) return e.GlyphPairs;
    // Set before the work starts, so a font without kerning is also read only once.
    e.PairsLoaded = true;
    FT_Face f = e.Face;
    e.CharsOfGlyph.assign(static_cast<size_t>(std::max<FT_Long>(f->num_glyphs, 0)), {});
    std::vector<bool> wanted(e.CharsOfGlyph.size(), false);
    FT_UInt glyph = 0;
    // FreeType walks the character map in ascending order and reports glyph 0 at its end. Stopping
    // above 0xFFFF keeps each code within the WORD that a KERNINGPAIR can hold.
    for (FT_ULong c = FT_Get_First_Char(f, &glyph); glyph != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(f, c, &glyph)) {
      if (glyph < wanted.size()) {
        wanted[glyph] = true;
        // Several characters may share one glyph, so each glyph keeps a list rather than a single
        // character.
        e.CharsOfGlyph[glyph].push_back(static_cast<WORD>(c));
      }
    }
    e.GlyphPairs = kerning::ReadPairs(LoadTable(f, TTAG_GPOS), LoadTable(f, TTAG_kern), wanted);
    return e.GlyphPairs;
  }

private:
  FontEngine() {
    if (FT_Init_FreeType(&FLibrary) != 0) FLibrary = nullptr;
  }

  static std::vector<uint8_t> LoadTable(FT_Face f, FT_ULong tag) {
    FT_ULong len = 0;
    // With a null buffer and zero length FreeType only reports the table's size. A table that is
    // absent, empty or larger than 64 MiB yields an empty vector, so the size is checked before
    // memory is allocated for it.
    if (FT_Load_Sfnt_Table(f, tag, 0, nullptr, &len) != 0 || len == 0 || len > (64u << 20)) return {};
    std::vector<uint8_t> data(len);
    if (FT_Load_Sfnt_Table(f, tag, 0, data.data(), &len) != 0) return {};
    return data;
  }

  // Returns the cached face for a location or opens it. The pointer stays owned by the cache. A
  // failure is not remembered here, so the next request for the same location tries again.
  FaceEntry* Open(const FaceLocation& loc) {
    for (auto it = FFaces.begin(); it != FFaces.end(); ++it)
      if ((*it)->Location.File == loc.File && (*it)->Location.Index == loc.Index) {
        // Splicing relinks the list node without moving the entry, so its address does not change.
        FFaces.splice(FFaces.begin(), FFaces, it);  // most recently used first
        return FFaces.front().get();
      }
    auto e = std::make_unique<FaceEntry>();
    e->Location = loc;
    if (FT_New_Face(FLibrary, loc.File.c_str(), loc.Index, &e->Face) != 0) {
      // Cleared so that the destructor does not hand FreeType a face that was never opened.
      e->Face = nullptr;
      return nullptr;
    }
    // Metrics are scaled from font units to any size, so bitmap-only faces are refused. Returning
    // here destroys the entry, which closes the face.
    if (!FT_IS_SCALABLE(e->Face)) return nullptr;
    FFaces.push_front(std::move(e));
    // The new entry is at the front, so the one dropped is the least recently used, together with
    // its kerning lists.
    if (FFaces.size() > kCachedFaces) FFaces.pop_back();
    return FFaces.front().get();
  }

  static constexpr size_t kCachedFaces = 16;
  static constexpr size_t kCachedRequests = 1024;
  FT_Library FLibrary = nullptr;
  std::list<std::unique_ptr<FaceEntry>> FFaces;
  std::map<std::tuple<std::string, int, bool>, std::optional<FaceLocation>> FLocations;
};

// Rounds to the nearest integer with halves away from zero, so 12.5 becomes 13 and -12.5 becomes
// -13.
LONG Scaled(double units, double scale) { return static_cast<LONG>(std::lround(units * scale)); }

// The DC's font, realised; caller holds the engine lock.
std::optional<Realized> RealizeDCFont(HDC dc) {
  DeviceContext* d = LookupDC(dc);
  // An unknown DC and a DC with no selected font end the same way, and each public function turns
  // the empty result into its own failure value.
  if (!d || !d->State().SelFont) return std::nullopt;
  return FontEngine::Instance().Realize(d->State().SelFont->Log);
}

// Shared by GetTextMetricsW and GetOutlineTextMetricsW, so both report the same values. The whole
// structure is overwritten.
void FillTextMetrics(const Realized& r, TEXTMETRICW& tm) {
  FT_Face f = r.Entry->Face;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  auto [asc, desc] = FontEngine::WinAscentDescent(f);
  tm = TEXTMETRICW{};
  tm.tmAscent = Scaled(asc, r.Scale);
  tm.tmDescent = Scaled(desc, r.Scale);
  // The height is the sum of the rounded parts, not a rounded sum, so ascent plus descent always
  // matches it. At 18 pixels per em, 1854 and 434 units give 16 + 4 = 20.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  // The part of the cell beyond the em size: a height of 20 at 18 pixels per em leaves 2.
  tm.tmInternalLeading = std::max<LONG>(tm.tmHeight - r.Ppem, 0);
  if (hhea) {
    // The hhea line gap is reduced by however much the cell already exceeds the hhea ascent and
    // descent. With a gap of 67 units and a cell 100 units taller the result is -33, which the
    // next line turns into 0.
    double gap = hhea->Line_Gap - ((asc + desc) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max<LONG>(Scaled(gap, r.Scale), 0);
  }
  tm.tmAveCharWidth = os2 && os2->version != 0xFFFF ? Scaled(os2->xAvgCharWidth, r.Scale) : Scaled(f->max_advance_width / 2.0, r.Scale);
  tm.tmMaxCharWidth = Scaled(f->max_advance_width, r.Scale);
  int faceWeight = os2 && os2->version != 0xFFFF ? os2->usWeightClass : r.Entry->Location.Weight;
  // A bold request met by a lighter face reports the requested weight: 700 asked of a 400 face
  // gives 700. Otherwise the face's own weight is reported, so 700 asked of a 900 face gives 900.
  tm.tmWeight = r.Log->lfWeight >= FW_SEMIBOLD && faceWeight < FW_SEMIBOLD ? r.Log->lfWeight : faceWeight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  if (os2 && os2->version != 0xFFFF) {
    tm.tmFirstChar = static_cast<WCHAR>(os2->usFirstCharIndex);
    tm.tmLastChar = static_cast<WCHAR>(os2->usLastCharIndex);
    // The default and break characters exist only from OS/2 version 2 on. Older tables, and zero
    // values, use the same fallbacks as a font without the table.
    tm.tmDefaultChar = static_cast<WCHAR>(os2->version >= 2 && os2->usDefaultChar ? os2->usDefaultChar : 0x1F);
    tm.tmBreakChar = static_cast<WCHAR>(os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar : 0x20);
  } else {
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
  }
  tm.tmItalic = (r.Log->lfItalic || (f->style_flags & FT_STYLE_FLAG_ITALIC)) ? 255 : 0;
  tm.tmUnderlined = r.Log->lfUnderline ? 255 : 0;
  tm.tmStruckOut = r.Log->lfStrikeOut ? 255 : 0;
  // The high four bits hold the family. A family named in the request wins; only FF_DONTCARE leads
  // to a choice from the face itself.
  BYTE family = r.Log->lfPitchAndFamily & 0xF0;
  if (family == FF_DONTCARE) {
    if (FT_IS_FIXED_WIDTH(f))
      family = FF_MODERN;
    else if (os2 && os2->version != 0xFFFF && os2->panose[0] == 2 && os2->panose[1] >= 11 && os2->panose[1] <= 13)
      family = FF_SWISS;
    else
      family = FF_ROMAN;
  }
  // TMPF_FIXED_PITCH has the opposite sense to its name in GDI: a set bit means variable pitch. It
  // is therefore added when the face is not fixed width.
  tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_TRUETYPE | TMPF_VECTOR | (FT_IS_FIXED_WIDTH(f) ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = r.Log->lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : r.Log->lfCharSet;
}

// Returns the first record with this name id, the Microsoft platform and language 0x0409, or an
// empty string if there is none. GetOutlineTextMetricsW then builds a name from family and style.
std::string SfntName(FT_Face f, FT_UShort nameId) {
  FT_UInt count = FT_Get_Sfnt_Name_Count(f);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(f, i, &n) != 0 || n.name_id != nameId) continue;
    if (n.platform_id == TT_PLATFORM_MICROSOFT && n.language_id == 0x0409) {
      std::string out;
      // Names on this platform are big-endian 16-bit units. Requiring k + 1 to be in range ignores
      // an odd last byte, and units outside ASCII become a question mark.
      for (FT_UInt k = 0; k + 1 < n.string_len; k += 2) {
        char16_t c = static_cast<char16_t>((n.string[k] << 8) | n.string[k + 1]);
        out += c < 0x80 ? static_cast<char>(c) : '?';
      }
      return out;
    }
  }
  return {};
}

}  // namespace

// ================================================================ font functions
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  // Ownership of the new font passes to RegisterObject, and the caller gets only a handle.
  return static_cast<HFONT>(RegisterObject(std::make_unique<Font>(*lf)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const WCHAR* faceName) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Comparing with zero before narrowing matters: a value such as 256 would become 0 if cast
  // directly to BYTE.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // The structure starts zeroed, so stopping one unit early leaves the name terminated. A null
  // faceName leaves it empty.
  for (int i = 0; faceName && i < LF_FACESIZE - 1 && faceName[i]; ++i) lf.lfFaceName[i] = faceName[i];
  return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  if (!tm) return FALSE;
  // Held until the metrics are filled in, because another thread's request could otherwise evict
  // the face in use.
  std::lock_guard<std::mutex> guard(FontEngine::Instance().Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return FALSE;
  FillTextMetrics(*r, *tm);
  return TRUE;
}

// Works in the usual two calls: with a null otm it returns the bytes needed for the record and its
// four names, and with a buffer it returns the bytes used, at most size.
UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* otm) {
  std::lock_guard<std::mutex> guard(FontEngine::Instance().Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return 0;
  FT_Face f = r->Entry->Face;
  std::string family = f->family_name ? f->family_name : "";
  std::string style = f->style_name ? f->style_name : "";
  std::string full = SfntName(f, TT_NAME_ID_FULL_NAME);
  if (full.empty()) full = style.empty() || style == "Regular" ? family : family + " " + style;
  // The order must match kNameFields below: family, face, style, full name. The full name serves
  // as the face name too, and is stored twice.
  std::u16string names[4] = {Utf8ToUtf16(family), Utf8ToUtf16(full), Utf8ToUtf16(style), Utf8ToUtf16(full)};
  UINT total = sizeof(OUTLINETEXTMETRICW);
  UINT offsets[4];
  for (int i = 0; i < 4; ++i) {
    offsets[i] = total;
    // The names follow the record one after another, each with its terminator, so a five-letter
    // name takes 12 bytes.
    total += static_cast<UINT>((names[i].size() + 1) * sizeof(WCHAR));
  }
  if (!otm) return total;
  if (size < sizeof(OUTLINETEXTMETRICW)) return 0;

  OUTLINETEXTMETRICW m{};
  // The size needed for everything, even when the buffer is too small for some names.
  m.otmSize = total;
  FillTextMetrics(*r, m.otmTextMetrics);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(f, FT_SFNT_POST));
  auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(f, FT_SFNT_HEAD));
  const double s = r->Scale;
  bool hasOs2 = os2 && os2->version != 0xFFFF;
  if (hasOs2) {
    std::memcpy(&m.otmPanoseNumber, os2->panose, sizeof m.otmPanoseNumber);
    m.otmfsSelection = os2->fsSelection;
    m.otmfsType = os2->fsType;
    m.otmAscent = Scaled(os2->sTypoAscender, s);
    m.otmDescent = Scaled(os2->sTypoDescender, s);
    m.otmLineGap = static_cast<UINT>(std::max<LONG>(Scaled(os2->sTypoLineGap, s), 0));
    // Cap height and x-height are read only from OS/2 version 2 on, and are 0 for older tables.
    m.otmsCapEmHeight = static_cast<UINT>(std::max<LONG>(Scaled(os2->version >= 2 ? os2->sCapHeight : 0, s), 0));
    m.otmsXHeight = static_cast<UINT>(std::max<LONG>(Scaled(os2->version >= 2 ? os2->sxHeight : 0, s), 0));
    m.otmptSubscriptSize = POINT{Scaled(os2->ySubscriptXSize, s), Scaled(os2->ySubscriptYSize, s)};
    m.otmptSubscriptOffset = POINT{Scaled(os2->ySubscriptXOffset, s), Scaled(os2->ySubscriptYOffset, s)};
    m.otmptSuperscriptSize = POINT{Scaled(os2->ySuperscriptXSize, s), Scaled(os2->ySuperscriptYSize, s)};
    m.otmptSuperscriptOffset = POINT{Scaled(os2->ySuperscriptXOffset, s), Scaled(os2->ySuperscriptYOffset, s)};
    m.otmsStrikeoutSize = static_cast<UINT>(std::max<LONG>(Scaled(os2->yStrikeoutSize, s), 0));
    m.otmsStrikeoutPosition = Scaled(os2->yStrikeoutPosition, s);
  } else {
    m.otmAscent = Scaled(f->ascender, s);
    m.otmDescent = Scaled(f->descender, s);
  }
  if (hhea) {
    m.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    m.otmsCharSlopeRun = hhea->caret_Slope_Run;
    m.otmMacAscent = Scaled(hhea->Ascender, s);
    m.otmMacDescent = Scaled(hhea->Descender, s);
    m.otmMacLineGap = static_cast<UINT>(std::max<LONG>(Scaled(hhea->Line_Gap, s), 0));
  }
  if (post) {
    // The post table stores degrees as 16.16 fixed point, while this field wants tenths of a
    // degree: -786432 / 65536 is -12 degrees, reported as -120.
    m.otmItalicAngle = static_cast<int>(std::lround(static_cast<double>(post->italicAngle) / 65536.0 * 10.0));
    m.otmsUnderscoreSize = Scaled(post->underlineThickness, s);
    m.otmsUnderscorePosition = Scaled(post->underlinePosition, s);
  }
  m.otmEMSquare = f->units_per_EM;
  // Font coordinates grow upwards, so the top of the rectangle is yMax and the bottom is yMin.
  m.otmrcFontBox = RECT{Scaled(f->bbox.xMin, s), Scaled(f->bbox.yMax, s), Scaled(f->bbox.xMax, s), Scaled(f->bbox.yMin, s)};
  m.otmusMinimumPPEM = head ? head->Lowest_Rec_PPEM : 0;
  static constexpr size_t kNameFields[4] = {
      offsetof(OUTLINETEXTMETRICW, otmpFamilyName), offsetof(OUTLINETEXTMETRICW, otmpFaceName),
      offsetof(OUTLINETEXTMETRICW, otmpStyleName), offsetof(OUTLINETEXTMETRICW, otmpFullName)};
  // Copy what fits: the record, then each name that fits whole (a name that
  // does not fit gets a null offset).
  auto* out = reinterpret_cast<uint8_t*>(otm);
  std::memcpy(out, &m, sizeof m);
  for (int i = 0; i < 4; ++i) {
    size_t bytes = (names[i].size() + 1) * sizeof(WCHAR);
    // Offsets are fixed before copying, so once one name runs past the buffer, those after it do
    // too.
    bool fits = offsets[i] + bytes <= size;
    // These fields hold byte offsets from the start of the record, stored in pointer-typed
    // members, and must not be dereferenced as they are.
    PSTR field = fits ? reinterpret_cast<PSTR>(static_cast<uintptr_t>(offsets[i])) : nullptr;
    std::memcpy(out + kNameFields[i], &field, sizeof field);
    if (fits) std::memcpy(out + offsets[i], names[i].c_str(), bytes);
  }
  return std::min(total, size);
}

DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD, void*, const MAT2* mat) {
  if (!mat || !gm) return GDI_ERROR;
  // Only metrics requests are served. The two modifier flags are masked out first, so they may
  // accompany GGO_METRICS, while bitmap and outline formats fail.
  if ((format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED)) != GGO_METRICS) return GDI_ERROR;
  std::lock_guard<std::mutex> guard(FontEngine::Instance().Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return GDI_ERROR;
  FT_Face f = r->Entry->Face;
  // With GGO_GLYPH_INDEX the argument is already a glyph index. Otherwise a character the font
  // lacks maps to glyph 0, and that glyph is measured.
  FT_UInt glyph = (format & GGO_GLYPH_INDEX) ? ch : FT_Get_Char_Index(f, ch);
  if (static_cast<FT_Long>(glyph) >= f->num_glyphs) return GDI_ERROR;
  // The face is shared by requests of different sizes, so the size must be set before each use and
  // not assumed from an earlier call.
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(r->Ppem)) != 0) return GDI_ERROR;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return GDI_ERROR;
  FT_GlyphSlot slot = f->glyph;
  auto fixed = [](FIXED v) { return static_cast<FT_Fixed>(v.value) * 65536 + v.fract; };
  // FreeType lists its matrix as xx, xy, yx, yy, which is why eM21 comes before eM12. A FIXED
  // value of -1 with fraction 0x8000 becomes -65536 + 32768, that is -0.5.
  FT_Matrix m{fixed(mat->eM11), fixed(mat->eM21), fixed(mat->eM12), fixed(mat->eM22)};
  bool identity = m.xx == 0x10000 && m.yy == 0x10000 && m.xy == 0 && m.yx == 0;
  FT_Vector advance = slot->advance;
  if (!identity) {
    FT_Vector_Transform(&advance, &m);
    // This alters the outline in the face's glyph slot, which is harmless to later calls because
    // they load their glyph again.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Transform(&slot->outline, &m);
  }
  *gm = GLYPHMETRICS{};
  // Advances are in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel, so 650
  // gives 682 >> 6 = 10.
  gm->gmCellIncX = static_cast<short>(std::clamp<FT_Pos>((advance.x + 32) >> 6, -32768, 32767));
  gm->gmCellIncY = static_cast<short>(std::clamp<FT_Pos>((advance.y + 32) >> 6, -32768, 32767));
  FT_BBox box{0, 0, 0, 0};
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) FT_Outline_Get_CBox(&slot->outline, &box);
  // The box is widened to whole pixels, minimum down and maximum up. From 70 to 650 in 1/64 pixel
  // the edges are 1 and 11, a width of 10.
  LONG x0 = static_cast<LONG>(box.xMin >> 6), y0 = static_cast<LONG>(box.yMin >> 6);
  LONG x1 = static_cast<LONG>((box.xMax + 63) >> 6), y1 = static_cast<LONG>((box.yMax + 63) >> 6);
  if (x1 <= x0 || y1 <= y0) {  // an empty glyph reports a 1 x 1 box at the origin
    gm->gmBlackBoxX = 1;
    gm->gmBlackBoxY = 1;
    gm->gmptGlyphOrigin = POINT{0, 0};
  } else {
    gm->gmBlackBoxX = static_cast<UINT>(x1 - x0);
    gm->gmBlackBoxY = static_cast<UINT>(y1 - y0);
    // The origin is the upper left corner of the box with y pointing up, hence y1 and not y0.
    gm->gmptGlyphOrigin = POINT{x0, y1};
  }
  return 1;
}

DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  FontEngine& engine = FontEngine::Instance();
  std::lock_guard<std::mutex> guard(engine.Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return 0;
  FaceEntry& e = *r->Entry;
  // For one face the scale depends only on Ppem, so an equal Ppem means the stored list still
  // applies. Only the latest size is kept, and alternating between two sizes rebuilds it each
  // time.
  if (e.ScaledPpem != r->Ppem) {
    const std::vector<kerning::GlyphPair>& glyphPairs = engine.Pairs(e);
    std::vector<KERNINGPAIR> scaled;
    for (const kerning::GlyphPair& p : glyphPairs) {
      int amount = static_cast<int>(std::lround(p.Amount * r->Scale));
      // Pairs that round to nothing at this size are left out: -40 units of 2048 are -0.35 at 18
      // pixels and vanish, but at 36 pixels they are -0.70 and become -1.
      if (amount == 0 || p.First >= e.CharsOfGlyph.size() || p.Second >= e.CharsOfGlyph.size()) continue;
      // Glyph pairs become character pairs in every combination, so glyphs with two and three
      // characters yield six entries.
      for (WORD a : e.CharsOfGlyph[p.First])
        for (WORD b : e.CharsOfGlyph[p.Second]) scaled.push_back(KERNINGPAIR{a, b, amount});
    }
    std::sort(scaled.begin(), scaled.end(), [](const KERNINGPAIR& a, const KERNINGPAIR& b) {
      return a.wFirst != b.wFirst ? a.wFirst < b.wFirst : a.wSecond < b.wSecond;
    });
    e.ScaledPairs = std::move(scaled);
    e.ScaledPpem = r->Ppem;
  }
  const std::vector<KERNINGPAIR>& out = e.ScaledPairs;
  // A null buffer asks for the number of pairs. Otherwise at most count are copied, in order of
  // first and then second character.
  if (!pairs) return static_cast<DWORD>(out.size());
  DWORD n = std::min<DWORD>(count, static_cast<DWORD>(out.size()));
  std::copy_n(out.begin(), n, pairs);
  return n;
}

namespace {

// Calls f(advance) for each character, in logical units, and answers the
// cell height; nullopt when the font cannot be used.
template <typename F>
std::optional<int> ForEachAdvance(HDC dc, const WCHAR* text, int length, F f) {
  // The callback runs with the lock held, so it must not call a font function that takes the lock,
  // or it would deadlock.
  std::lock_guard<std::mutex> guard(FontEngine::Instance().Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return std::nullopt;
  FT_Face face = r->Entry->Face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(r->Ppem)) != 0) return std::nullopt;
  for (int i = 0; i < length; ++i) {
    FT_UInt glyph = FT_Get_Char_Index(face, text[i]);
    FT_Pos adv = 0;
    // A glyph that fails to load counts as 0 but still reaches the callback, so there is exactly
    // one call per character. GetCharWidth32W relies on this to keep its index in step.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) adv = (face->glyph->advance.x + 32) >> 6;
    f(static_cast<int>(adv));
  }
  auto [asc, desc] = FontEngine::WinAscentDescent(face);
  // Adds the parts after rounding, as FillTextMetrics does, so the result equals tmHeight for the
  // same font.
  return static_cast<int>(Scaled(asc, r->Scale) + Scaled(desc, r->Scale));
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int length, SIZE* size) {
  if (!size || length < 0 || (length > 0 && !text)) return FALSE;
  // Summed in 64 bits and clamped at the end, so a very long text cannot overflow. An empty text
  // has width 0 but still gets the cell height.
  int64_t width = 0;
  std::optional<int> cell = ForEachAdvance(dc, text, length, [&width](int adv) { width += adv; });
  if (!cell) return FALSE;
  *size = SIZE{static_cast<LONG>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX)), *cell};
  return TRUE;
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths) {
  if (!widths || last < first || last - first > 0xFFFF) return FALSE;
  std::vector<WCHAR> chars;
  for (UINT c = first; c <= last; ++c) chars.push_back(static_cast<WCHAR>(c));
  size_t i = 0;
  // ForEachAdvance fails only before its first callback, so widths is left untouched when FALSE is
  // returned.
  return ForEachAdvance(dc, chars.data(), static_cast<int>(chars.size()), [&](int adv) { widths[i++] = adv; })
             ? TRUE
             : FALSE;
}

int GetTextFaceW(HDC dc, int count, WCHAR* name) {
  std::lock_guard<std::mutex> guard(FontEngine::Instance().Lock);
  std::optional<Realized> r = RealizeDCFont(dc);
  if (!r) return 0;
  // The family of the face actually found, which may differ from the name in the request.
  std::u16string w = Utf8ToUtf16(r->Entry->Location.Family);
  if (!name) return static_cast<int>(w.size() + 1);
  if (count <= 0) return 0;
  // The count includes the terminator: with room for 5, a nine-unit name is cut to 4 units plus
  // the zero, and 5 is returned.
  size_t n = std::min<size_t>(w.size(), static_cast<size_t>(count - 1));
  std::copy_n(w.begin(), n, name);
  name[n] = u'\0';
  return static_cast<int>(n + 1);
}

}  // namespace qb::gdi
