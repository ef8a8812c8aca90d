// Font families, fonts and font collections of the flat API, on the GDI font
// catalogue (fontconfig: finding faces) and FreeType (metrics and glyph
// outlines). The glyph
// outlines and text layout that use them are in GdipText.cpp.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/gdi/FontCatalog.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/GdipFontFace.h"
#include "platform/rtl/SysUtils.h"

namespace qb::gdiplus {

namespace {

// Guards the face cache and the list of recently used faces, which every family and font in the
// process shares.
std::mutex gFontMutex;

// The library is set up once, on the first call, and kept for the life of the process. A failed
// start leaves a null handle that is not retried, which is why OpenFace tests it before each open.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Faces are shared by every family and font that names them.
std::map<std::tuple<std::string, int, bool, bool>, std::weak_ptr<FontFace>>& FaceCache() {
  // The entries are weak, so the cache alone keeps no face open. The key stays behind after its
  // face has gone, and the next request for it opens the file again and refills the entry.
  static std::map<std::tuple<std::string, int, bool, bool>, std::weak_ptr<FontFace>> cache;
  return cache;
}

// Returns the shared face for this file, index and pair of synthesis flags, opening it when no
// live one exists. The flags are part of the key, so a plain and a synthetic bold use of one file
// get separate FT_Face objects. Null means that the file could not be opened or has no usable
// outlines.
std::shared_ptr<FontFace> OpenFace(const std::string& file, int index, bool synthBold, bool synthItalic) {
  std::lock_guard<std::mutex> lock(gFontMutex);
  auto key = std::make_tuple(file, index, synthBold, synthItalic);
  // Indexing adds an empty entry for a new key, and locking it gives null just as for an expired
  // one, so both cases go on to open the file.
  if (auto existing = FaceCache()[key].lock()) return existing;
  FT_Face face = nullptr;
  if (!Library() || FT_New_Face(Library(), file.c_str(), index, &face) != 0 || !face) return nullptr;
  // Bitmap-only faces have no outlines to scale, and a zero em size would end up as a divisor in
  // the font height calculations.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto f = std::make_shared<FontFace>();
  // From here the FontFace owns the handle and its destructor closes it. The early exit above has
  // to close it by hand.
  f->face = face;
  f->file = file;
  f->synthBold = synthBold;
  f->synthItalic = synthItalic;
  f->emHeight = face->units_per_EM;
  // Null when the font has no OS/2 table. FreeType also marks a missing table with version 0xFFFF,
  // so both are tested before any field is used.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType gives the descender as a negative number, so it is negated here. The gap is what the
  // line height holds beyond the two: height 2355, ascender 1854 and descender -434 give 2355 -
  // 1854 - 434 = 67.
  const int hheaAscent = face->ascender, hheaDescent = -face->descender, hheaGap = face->height - face->ascender + face->descender;
  int ascent = hheaAscent, descent = hheaDescent;
  // The Windows ascent and descent take precedence over the hhea ones, unless both are zero, when
  // the hhea values set above stay.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  // Line spacing: the cell height plus the external leading that hhea
  // asks for beyond it.
  const int external = std::max(0, hheaGap - ((ascent + descent) - (hheaAscent + hheaDescent)));
  // The fields are 16 bits wide, so values are clamped first; a negative one would otherwise wrap
  // to a huge number. With Windows metrics 1854 and 434 that match hhea and a gap of 67, the
  // spacing is 2355. With 1900 and 500, the cell already exceeds hhea by 112, so nothing is added
  // and it is 2400.
  f->ascent = static_cast<UINT16>(std::clamp(ascent, 0, 65535));
  f->descent = static_cast<UINT16>(std::clamp(descent, 0, 65535));
  f->lineSpacing = static_cast<UINT16>(std::clamp(ascent + descent + external, 0, 65535));
  f->underlinePosition = face->underline_position;
  f->underlineThickness = std::max<int>(face->underline_thickness, 1);
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    f->strikeoutPosition = os2->yStrikeoutPosition;
    f->strikeoutThickness = os2->yStrikeoutSize;
  } else {
    // Without a usable strikeout size the line goes a quarter em above the baseline, 512 units for
    // an em of 2048, and is as thick as the underline.
    f->strikeoutPosition = face->units_per_EM / 4;
    f->strikeoutThickness = f->underlineThickness;
  }
  // Stored while the lock is still held, so two threads asking for the same face end up sharing
  // one object.
  FaceCache()[key] = f;
  return f;
}

// Families and faces come from the GDI font catalogue, so GDI+ families,
// GDI fonts and kerning all read the same face files.
std::string ResolveFamily(const std::string& name) {
  // An empty result is also how GdipCreateFontFamilyFromName learns that a family does not exist.
  if (name.empty()) return {};
  return gdi::FontCatalog::Instance().ResolveFamily(name);
}

// The face of `family` for a style, synthesising bold or italic when the
// family lacks it.
std::shared_ptr<FontFace> FaceFor(const std::string& family, int style) {
  // Only bold and italic choose a face; underline and strikeout bits have no effect here.
  const bool bold = (style & FontStyleBold) != 0, italic = (style & FontStyleItalic) != 0;
  const std::optional<gdi::FaceLocation> face = gdi::FontCatalog::Instance().FindFace(family, bold ? 700 : 400, italic);
  if (!face || face->File.empty()) return nullptr;
  // Synthesis applies only to what the found face lacks. A bold request answered with a weight 400
  // face is emboldened, while one answered with weight 600 or more is used as it is.
  std::shared_ptr<FontFace> f = OpenFace(face->File, face->Index, bold && face->Weight < 600, italic && !face->Italic);
  // The installed faces used last stay open: a metafile makes and deletes a
  // family for every text record, which would otherwise reopen the file.
  static std::vector<std::shared_ptr<FontFace>> recent;
  // Taken only after OpenFace has returned, because OpenFace locks the same mutex and it is not
  // recursive.
  std::lock_guard<std::mutex> lock(gFontMutex);
  if (f && std::find(recent.begin(), recent.end(), f) == recent.end()) {
    // The list holds at most 16 faces, and the one added first leaves first. Using a face that is
    // already listed does not move it back. A dropped face closes only if no family still holds
    // it.
    if (recent.size() >= 16) recent.erase(recent.begin());
    recent.push_back(f);
  }
  return f;
}

// Fills the four slots regular, bold, italic and bold italic, in the order of the style bits. One
// missing face fails the whole family, because FaceOf dereferences a slot without testing it.
std::unique_ptr<GpFontFamily> FamilyFromFaces(const std::string& shownName, const std::string& family) {
  auto f = std::make_unique<GpFontFamily>();
  f->name = shownName;
  for (int style = 0; style < 4; ++style) {
    f->faces[static_cast<size_t>(style)] = FaceFor(family, style);
    if (!f->faces[static_cast<size_t>(style)]) return nullptr;
  }
  return f;
}

// Opens the face once without synthesis to read its name and own style, then fills the four slots
// from the same file. For a file that is already bold, the bold slot is the plain face again and
// the italic slot is a slanted one. The regular slot stays bold, as the file has nothing lighter.
std::unique_ptr<GpFontFamily> FamilyFromFile(const std::string& file, int index) {
  auto face = OpenFace(file, index, false, false);
  if (!face) return nullptr;
  auto f = std::make_unique<GpFontFamily>();
  f->name = face->face->family_name ? face->face->family_name : "";
  const bool bold = face->face->style_flags & FT_STYLE_FLAG_BOLD, italic = face->face->style_flags & FT_STYLE_FLAG_ITALIC;
  for (int style = 0; style < 4; ++style)
    f->faces[static_cast<size_t>(style)] =
        OpenFace(file, index, (style & FontStyleBold) && !bold, (style & FontStyleItalic) && !italic);
  return f;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte. For E2 82 AC, two more bytes follow, the mask is
    // 0x0F and cp starts at 2; the loop below makes it 0x82 and then 0x20AC. The loop also stops
    // at the end of the string if a sequence is cut short.
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < s.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Values beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

GpFontFamily* Generic(const char* name) {
  // Kept for the life of the process: callers never free them.
  auto f = FamilyFromFaces(name, ResolveFamily(name));
  if (!f) return nullptr;
  // This flag makes GdipDeleteFontFamily leave the object alone, since every caller is given the
  // same pointer.
  f->generic = true;
  return f.release();
}

}  // namespace

FontFace::~FontFace() {
  if (face) FT_Done_Face(face);
}

// The mask drops underline and strikeout, so bold with underline, 5, picks slot 1. The reference
// is good only while the family, or another holder of the face, is alive.
const FontFace& FaceOf(const GpFontFamily& family, INT style) {
  return *family.faces[static_cast<size_t>(style & FontStyleBoldItalic)];
}

// OpenFace and FaceFor lock this same mutex, so a caller holding it must release it before making
// or looking up families.
std::mutex& FontMutex() { return gFontMutex; }

// ------------------------------------------------------------ families
Status GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* fontCollection, GpFontFamily** fontFamily) {
  GDIP_CHECK(name && fontFamily);
  const std::string wanted = Utf16ToUtf8(name, -1);
  // A private collection is searched on its own; a name it lacks is not looked up among the
  // installed fonts.
  if (fontCollection && !fontCollection->installed) {
    for (size_t i = 0; i < fontCollection->families.size(); ++i)
      if (SameText(fontCollection->families[i], wanted)) {
        // The two lists run in parallel: files[i] is the file that supplied families[i].
        auto f = FamilyFromFile(fontCollection->files[i], 0);
        if (!f) return FontFamilyNotFound;
        *fontFamily = f.release();
        return Ok;
      }
    return FontFamilyNotFound;
  }
  const std::string real = ResolveFamily(wanted);
  if (real.empty()) return FontFamilyNotFound;
  // The family answers with fontconfig's spelling of its own name, and with
  // the asked name when an alias stands for it.
  auto f = FamilyFromFaces(SameText(real, wanted) ? real : wanted, real);
  if (!f) return FontFamilyNotFound;
  *fontFamily = f.release();
  return Ok;
}

Status GdipDeleteFontFamily(GpFontFamily* fontFamily) {
  GDIP_CHECK(fontFamily);
  // A generic family is left alive and the call still succeeds.
  if (!fontFamily->generic) delete fontFamily;
  return Ok;
}

Status GdipCloneFontFamily(GpFontFamily* fontFamily, GpFontFamily** clonedFontFamily) {
  GDIP_CHECK(fontFamily && clonedFontFamily);
  // The copy shares the open faces with the original, so no file is read. Its generic flag is
  // cleared so that the caller can delete it.
  auto f = new GpFontFamily(*fontFamily);
  f->generic = false;
  *clonedFontFamily = f;
  return Ok;
}

Status GdipGetGenericFontFamilySansSerif(GpFontFamily** nativeFamily) {
  GDIP_CHECK(nativeFamily);
  // Runs once. A failure is remembered too, so later calls also answer FontFamilyNotFound.
  static GpFontFamily* family = Generic("Arial");
  if (!family) return FontFamilyNotFound;
  *nativeFamily = family;
  return Ok;
}

Status GdipGetGenericFontFamilySerif(GpFontFamily** nativeFamily) {
  GDIP_CHECK(nativeFamily);
  static GpFontFamily* family = Generic("Times New Roman");
  if (!family) return FontFamilyNotFound;
  *nativeFamily = family;
  return Ok;
}

Status GdipGetGenericFontFamilyMonospace(GpFontFamily** nativeFamily) {
  GDIP_CHECK(nativeFamily);
  static GpFontFamily* family = Generic("Courier New");
  if (!family) return FontFamilyNotFound;
  *nativeFamily = family;
  return Ok;
}

Status GdipGetFamilyName(const GpFontFamily* family, WCHAR name[LF_FACESIZE], LANGID) {
  GDIP_CHECK(family && name);
  const std::u16string n = Utf8ToUtf16(family->name);
  // Longer names are cut to leave room for the terminating zero.
  const size_t len = std::min<size_t>(n.size(), LF_FACESIZE - 1);
  std::copy(n.begin(), n.begin() + static_cast<ptrdiff_t>(len), name);
  name[len] = 0;
  return Ok;
}

Status GdipIsStyleAvailable(const GpFontFamily* family, INT style, BOOL* isStyleAvailable) {
  GDIP_CHECK(family && isStyleAvailable);
  // Bold and italic are synthesised when the family lacks them, as GDI+
  // does for TrueType families.
  *isStyleAvailable = TRUE;
  (void)style;
  return Ok;
}

// Defines one getter per metric. The values are in the font's design units, so a caller scales
// them by size over em height.
#define GDIP_FAMILY_METRIC(Name, field)                                          \
  Status GdipGet##Name(const GpFontFamily* family, INT style, UINT16* value) {  \
    GDIP_CHECK(family && value);                                                 \
    *value = FaceOf(*family, style).field;                                       \
    return Ok;                                                                   \
  }

GDIP_FAMILY_METRIC(EmHeight, emHeight)
GDIP_FAMILY_METRIC(CellAscent, ascent)
GDIP_FAMILY_METRIC(CellDescent, descent)
GDIP_FAMILY_METRIC(LineSpacing, lineSpacing)

// ------------------------------------------------------------ collections
Status GdipNewInstalledFontCollection(GpFontCollection** fontCollection) {
  GDIP_CHECK(fontCollection);
  auto c = std::make_unique<GpFontCollection>();
  // Only names are stored here; faces are opened when a family is listed or created.
  c->families = gdi::FontCatalog::Instance().InstalledFamilies();
  *fontCollection = c.release();
  return Ok;
}

Status GdipNewPrivateFontCollection(GpFontCollection** fontCollection) {
  GDIP_CHECK(fontCollection);
  auto c = new GpFontCollection;
  c->installed = false;
  *fontCollection = c;
  return Ok;
}

Status GdipDeletePrivateFontCollection(GpFontCollection** fontCollection) {
  GDIP_CHECK(fontCollection && *fontCollection && !(*fontCollection)->installed);
  delete *fontCollection;
  *fontCollection = nullptr;
  return Ok;
}

Status GdipGetFontCollectionFamilyCount(GpFontCollection* fontCollection, INT* numFound) {
  GDIP_CHECK(fontCollection && numFound);
  *numFound = static_cast<INT>(fontCollection->families.size());
  return Ok;
}

Status GdipGetFontCollectionFamilyList(GpFontCollection* fontCollection, INT numSought, GpFontFamily* gpfamilies[],
                                       INT* numFound) {
  GDIP_CHECK(fontCollection && gpfamilies && numFound && numSought > 0);
  INT found = 0;
  for (size_t i = 0; i < fontCollection->families.size() && found < numSought; ++i) {
    std::unique_ptr<GpFontFamily> f = fontCollection->installed
                                          ? FamilyFromFaces(fontCollection->families[i], fontCollection->families[i])
                                          : FamilyFromFile(fontCollection->files[i], 0);
    // The caller owns each family returned. One whose faces cannot be opened is skipped without
    // leaving a gap, so the number found can be below the family count.
    if (f) gpfamilies[found++] = f.release();
  }
  *numFound = found;
  return Ok;
}

Status GdipPrivateAddFontFile(GpFontCollection* fontCollection, const WCHAR* filename) {
  GDIP_CHECK(fontCollection && filename && !fontCollection->installed);
  const std::string file = Utf16ToUtf8(filename, -1);
  auto f = FamilyFromFile(file, 0);
  if (!f) return FileNotFound;
  // A second file with a family name already present is accepted but not added, so the first file
  // keeps supplying that name. Both lists must grow together to stay in step.
  if (std::none_of(fontCollection->families.begin(), fontCollection->families.end(),
                   [&](const std::string& n) { return SameText(n, f->name); })) {
    fontCollection->families.push_back(f->name);
    fontCollection->files.push_back(file);
  }
  return Ok;
}

Status GdipPrivateAddMemoryFont(GpFontCollection* fontCollection, const void* memory, INT length) {
  GDIP_CHECK(fontCollection && memory && length > 0 && !fontCollection->installed);
  return NotImplemented;
}

// ------------------------------------------------------------ fonts
Status GdipCreateFont(const GpFontFamily* fontFamily, REAL emSize, INT style, INT unit, GpFont** font) {
  GDIP_CHECK(fontFamily && font && IsFinite(emSize) && emSize > 0);
  GDIP_CHECK(unit >= UnitWorld && unit <= UnitMillimeter && unit != UnitDisplay);
  // The four style flags, bold, italic, underline and strikeout, add up to at most 15.
  GDIP_CHECK(style >= 0 && style <= 15);
  auto f = std::make_unique<GpFont>();
  // The font keeps its own copy of the family, so the caller may delete theirs straight
  // afterwards.
  f->family = std::make_unique<GpFontFamily>(*fontFamily);
  f->family->generic = false;
  f->emSize = emSize;
  f->style = style;
  f->unit = static_cast<Unit>(unit);
  *font = f.release();
  return Ok;
}

Status GdipCreateFontFromLogfontW(HDC hdc, const LOGFONTW* logfont, GpFont** font) {
  GDIP_CHECK(hdc && logfont && font);
  size_t len = 0;
  while (len < LF_FACESIZE && logfont->lfFaceName[len]) ++len;
  // A face name may fill the whole array with no terminator, so it is copied by length into a
  // string that supplies one.
  const std::u16string face(logfont->lfFaceName, logfont->lfFaceName + len);
  GpFontFamily* family = nullptr;
  if (GdipCreateFontFamilyFromName(face.c_str(), nullptr, &family) != Ok) {
    // GDI maps unknown faces to its default one; so does this.
    GpFontFamily* generic = nullptr;
    if (GdipGetGenericFontFamilySansSerif(&generic) != Ok) return FontFamilyNotFound;
    // Cloned rather than used directly, so that the family is deletable in both cases and the
    // owner below can free it.
    GdipCloneFontFamily(generic, &family);
  }
  std::unique_ptr<GpFontFamily> owned(family);
  INT style = FontStyleRegular;
  if (logfont->lfWeight >= 600) style |= FontStyleBold;
  if (logfont->lfItalic) style |= FontStyleItalic;
  if (logfont->lfUnderline) style |= FontStyleUnderline;
  if (logfont->lfStrikeOut) style |= FontStyleStrikeout;
  const FontFace& f = FaceOf(*owned, style);
  double em = 12;
  if (logfont->lfHeight < 0) em = -static_cast<double>(logfont->lfHeight);
  // A negative height is the em size itself, and zero keeps the default of 12. A positive one is
  // the cell height and is scaled down to the em: 32 with an em of 2048 and a cell of 2288 gives
  // about 28.6.
  if (logfont->lfHeight > 0) em = logfont->lfHeight * static_cast<double>(f.emHeight) / std::max(1, f.ascent + f.descent);
  return GdipCreateFont(owned.get(), static_cast<REAL>(em), style, UnitWorld, font);
}

Status GdipCreateFontFromDC(HDC hdc, GpFont** font) {
  GDIP_CHECK(hdc && font);
  gdi::HGDIOBJ current = gdi::GetCurrentObject(hdc, gdi::OBJ_FONT);
  LOGFONTW lf{};
  // Anything but a complete LOGFONTW is refused.
  if (!current || gdi::GetObjectW(current, sizeof lf, &lf) != static_cast<int>(sizeof lf)) return InvalidParameter;
  return GdipCreateFontFromLogfontW(hdc, &lf, font);
}

Status GdipCloneFont(GpFont* font, GpFont** cloneFont) {
  GDIP_CHECK(font && cloneFont);
  return GdipCreateFont(font->family.get(), font->emSize, font->style, font->unit, cloneFont);
}

Status GdipDeleteFont(GpFont* font) { return DeleteObject(font); }

Status GdipGetFamily(GpFont* font, GpFontFamily** family) {
  GDIP_CHECK(font && family);
  // Hands out a copy that the caller must delete, not the font's own family.
  return GdipCloneFontFamily(font->family.get(), family);
}

Status GdipGetFontStyle(GpFont* font, INT* style) {
  return Answer(font, style, [](const auto& o) { return o.style; });
}

Status GdipGetFontSize(GpFont* font, REAL* size) {
  return Answer(font, size, [](const auto& o) { return o.emSize; });
}

Status GdipGetFontUnit(GpFont* font, GpUnit* unit) {
  return Answer(font, unit, [](const auto& o) { return o.unit; });
}

// Size of the em in pixels. World sizes follow the page scale, so 10 with a factor of 2 is 20
// pixels; other units depend on the resolution alone.
double FontEmPixels(const GpFont& font, double dpi, double pageFactor) {
  if (font.unit == UnitWorld) return font.emSize * pageFactor;
  return font.emSize * UnitToPixels(font.unit, dpi);
}

Status GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height) {
  GDIP_CHECK(font && height && dpi > 0);
  // Line spacing scaled from design units to the font size: 16 pixels with a spacing of 2355 and
  // an em of 2048 gives about 18.4.
  const FontFace& f = FaceOf(*font->family, font->style);
  *height = static_cast<REAL>(FontEmPixels(*font, dpi, 1) * f.lineSpacing / f.emHeight);
  return Ok;
}

Status GdipGetFontHeight(const GpFont* font, const GpGraphics* graphics, REAL* height) {
  GDIP_CHECK(font && height);
  // With no graphics to ask, 96 dpi is assumed.
  if (!graphics) return GdipGetFontHeightGivenDPI(font, 96, height);
  // Dividing by the page factor at the end cancels it for world sizes, while sizes in other units
  // are turned from pixels into page units.
  const FontFace& f = FaceOf(*font->family, font->style);
  // In the graphics' page units.
  const double px = FontEmPixels(*font, graphics->dpiY, graphics->PageFactorY());
  *height = static_cast<REAL>(px * f.lineSpacing / f.emHeight / graphics->PageFactorY());
  return Ok;
}

Status GdipGetLogFontW(GpFont* font, GpGraphics* graphics, LOGFONTW* logfontW) {
  GDIP_CHECK(font && graphics && logfontW);
  *logfontW = LOGFONTW{};
  const double px = FontEmPixels(*font, graphics->dpiY, graphics->PageFactorY());
  // Negative because it states the em height, not the cell height, which is how
  // GdipCreateFontFromLogfontW reads it back. Sizes are rounded to whole pixels, so 13.5 becomes
  // -14.
  logfontW->lfHeight = -static_cast<gdi::LONG>(std::lround(px));
  logfontW->lfWeight = (font->style & FontStyleBold) ? 700 : 400;
  logfontW->lfItalic = (font->style & FontStyleItalic) ? 1 : 0;
  logfontW->lfUnderline = (font->style & FontStyleUnderline) ? 1 : 0;
  logfontW->lfStrikeOut = (font->style & FontStyleStrikeout) ? 1 : 0;
  logfontW->lfCharSet = gdi::DEFAULT_CHARSET;
  GdipGetFamilyName(font->family.get(), logfontW->lfFaceName, 0);
  return Ok;
}

}  // namespace qb::gdiplus
