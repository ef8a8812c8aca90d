// The text operations of the GDI+ canvas: fonts from font data, measuring,
// runs laid into outlines with kerning, and text along a path (see
// qbSVGGDIPCanvas.h).
#include <cmath>
#include <unordered_map>

#include "platform/rtl/Unicode.h"
#include "platform/vcl/Canvas.h"
#include "render/qbGDIPKerning.h"
#include "render/qbGDIPPathText.h"
#include "render/qbSVGGDIPCanvas.h"

namespace qb {

namespace {

// The downcast is unchecked: Path must be a TSVGGDIGraphicsPath, since an outline of another back
// end would be undefined behaviour here. The text operations below reach their GDI+ paths through
// these two overloads.
TGPGraphicsPath& GPPathOf(TSVGCanvasPath& Path) { return static_cast<TSVGGDIGraphicsPath&>(Path).GPPath(); }
const TGPGraphicsPath& GPPathOf(const TSVGCanvasPath& Path) {
  return static_cast<const TSVGGDIGraphicsPath&>(Path).GPPath();
}

// Turns "no such family" into null, so GetFontFamily can chain its fallbacks with plain null
// tests.
std::unique_ptr<TGPFontFamily> FamilyNamed(std::string_view name) {
  const std::u16string wide = Utf8ToUtf16(name);
  auto family = std::make_unique<TGPFontFamily>(wide.c_str());
  return family->IsAvailable() ? std::move(family) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- fonts

std::unique_ptr<TGPFontFamily> TSVGGDIPCanvas::GetFontFamily(const std::string& FontName) {
  // The families resolved on this thread, by the name list asked for: a
  // document names few lists, and a family kept alive keeps its faces (and
  // their glyph caches) open between runs.
  thread_local std::unordered_map<std::string, std::unique_ptr<TGPFontFamily>> resolved;
  // Bounds the map per thread, because name lists come from documents and could otherwise pile up
  // without limit.
  constexpr size_t kMaxResolved = 256;
  auto found = resolved.find(FontName);
  if (found == resolved.end()) {
    // The result is stored under the list as requested, even when a fallback supplied it, so the
    // search runs once per list until the map is cleared.
    std::unique_ptr<TGPFontFamily> family = FamilyNamed(FontName);
    if (!family) family = FamilyNamed(SuitableFont(FontName));
    if (!family) family = FamilyNamed("Arial");
    // Not even Arial: the generic sans-serif family stands in.
    if (!family) family = TGPFontFamily::GenericSansSerif()->Clone();
    // Clearing comes before the insertion so that the new entry survives: the 257th distinct list
    // drops the 256 held and leaves a map of one.
    if (resolved.size() >= kMaxResolved) resolved.clear();
    found = resolved.emplace(FontName, std::move(family)).first;
  }
  // The caller owns a clone and never a pointer into the map, whose entries vanish when it is
  // cleared.
  return found->second->Clone();
}

// GDI+ has no overline style flag, so an overline cannot travel in this value; AddStringToPath
// hands it over as a separate outline.
int TSVGGDIPCanvas::GDIPFontStyle(const TSVGFontData& FontData) {
  int style = FontStyleRegular;
  if (FontData.Weight >= 600) style |= FontStyleBold;
  if (FontData.Style == svg_italic || FontData.Style == svg_oblique) style |= FontStyleItalic;
  if (FontData.Decoration.Contains(svg_underline)) style |= FontStyleUnderline;
  if (FontData.Decoration.Contains(svg_line_through)) style |= FontStyleStrikeout;
  return style;
}

std::unique_ptr<TGPFont> TSVGGDIPCanvas::GetGPFont(const TSVGFontData& FontData, float& FontHeight) {
  const std::unique_ptr<TGPFontFamily> family = GetFontFamily(FontData.Names);
  const int style = GDIPFontStyle(FontData);
  const uint16_t em = family->GetEmHeight(style);
  // Ascent and em height are in font design units, so their ratio scales the pixel size: ascent
  // 1854 of em 2048 at size 16 gives about 14.48. The cast must precede the division, as integer
  // division would cut 1854 / 2048 to 0. An em height of 0 yields 0 instead of a division by zero.
  FontHeight = em > 0 ? static_cast<float>(family->GetCellAscent(style)) / em * FontData.Size : 0;
  return std::make_unique<TGPFont>(family.get(), FontData.Size, style, UnitPixel);
}

TSingleSize TSVGGDIPCanvas::GetStringSize(const std::string& Text, const TGPFont& Font) {
  TSingleSize size;
  if (!Font.IsAvailable()) return size;
  // The width comes from the kerning helper, which also lays out the runs in AddStringToPath, both
  // with factors 1, so measured and drawn text agree. GDI+'s own box below supplies only the
  // height.
  size.Width = KerningText().MeasureText(TextCodePoints(Text), &Font, 1, 1);
  const std::u16string wide = Utf8ToUtf16(Text);
  TGPStringFormat format(StringFormatFlagsMeasureTrailingSpaces, 0);
  TGPRectF box{};
  // The length -1 makes GDI+ read up to the terminating null. If the call fails, the kerned width
  // is still returned and the height keeps its default.
  if (FGraphics->MeasureString(wide.c_str(), -1, &Font, MakePoint(0.0f, 0.0f), &format, box) == Ok)
    size.Height = box.Height;
  return size;
}

TSingleSize TSVGGDIPCanvas::MeasureString(const std::string& st, const TSVGFontData& FontData, float& FontHeight) {
  FontHeight = 0;
  // Written as a negated comparison so that a NaN size is turned away too. FontHeight is already 0
  // by then, so the caller gets a defined value on this path as well.
  if (!(FontData.Size > 0)) return {};  // no font to measure with
  const std::unique_ptr<TGPFont> font = GetGPFont(FontData, FontHeight);
  return GetStringSize(st, *font);
}

std::unique_ptr<TFont> TSVGGDIPCanvasClass::GetFont(const TSVGFontData& FontData) const {
  auto font = std::make_unique<TFont>();
  // With the default rounding mode halves go to the even neighbour: 12.5 becomes 12 and 13.5
  // becomes 14.
  font->SetSize(static_cast<int>(std::nearbyint(FontData.Size)));  // the pixel size serves as the point size
  char16_t name[gdiplus::LF_FACESIZE] = {};
  // The font receives the name of the family actually resolved, not the CSS list. GetFamilyName
  // expects a buffer of LF_FACESIZE characters, and language 0 asks for the neutral name.
  TSVGGDIPCanvas::GetFontFamily(FontData.Names)->GetFamilyName(name, 0);
  font->SetName(Utf16ToUtf8(name));
  const int style = TSVGGDIPCanvas::GDIPFontStyle(FontData);
  TFontStyles styles;
  auto add = [&](int flag, TFontStyle s) {
    // GDI+ styles are bit masks while TFontStyle values are ordinals, so each flag is translated
    // into the bit at its ordinal's position.
    if (style & flag) styles.Bits |= static_cast<uint8_t>(1u << static_cast<int>(s));
  };
  add(FontStyleBold, fsBold);
  add(FontStyleItalic, fsItalic);
  add(FontStyleUnderline, fsUnderline);
  add(FontStyleStrikeout, fsStrikeOut);
  font->SetStyle(styles);
  return font;
}

// ---------------------------------------------------------------- runs

void TSVGGDIPCanvasClass::AddStringToPath(const std::string& st, TSVGCanvasPath& Path,
                                          const TTextDecorations& Decorations, const TTextOrigin& TextOrigin,
                                          const TSVGFontData& FontData) const {
  if (st.empty() || !(FontData.Size > 0)) return;
  const std::unique_ptr<TGPFontFamily> family = TSVGGDIPCanvas::GetFontFamily(FontData.Names);
  // A null entry in Decorations means that bar is not wanted and is passed on as null.
  auto bar = [&](TTextDecoration d) {
    TSVGCanvasPath* p = Decorations[static_cast<size_t>(d)];
    return p ? &GPPathOf(*p) : nullptr;
  };
  // The bars go in the fixed order underline, line-through, overline, whatever the order of the
  // enum. The family pointer is only lent, so the local family must live until the call returns.
  KerningText().AddToPath(&GPPathOf(Path), bar(tdUnderline), bar(tdLineThrow), bar(tdOwerline), TextCodePoints(st),
                          family.get(), TSVGGDIPCanvas::GDIPFontStyle(FontData), FontData.Size, TextOrigin, 1, 1);
}

// ---------------------------------------------------------------- text on a path

float TSVGGDIPCanvasClass::GetPathLength(const TSVGCanvasPath& Path) const {
  return TGPPathText::GetPathLength(&GPPathOf(Path));
}

std::unique_ptr<TSVGCanvasPathText> TSVGGDIPCanvasClass::CreatePathText(const TSVGCanvasPath& Path) const {
  return std::make_unique<TSVGGDIPGraphicsPathText>(Path);
}

TSVGGDIPGraphicsPathText::TSVGGDIPGraphicsPathText(const TSVGCanvasPath& Path)
    : GPPathText(std::make_unique<TGPPathText>(&GPPathOf(Path))) {}

// Defined here because the header only forward-declares TGPPathText, and the unique_ptr needs the
// complete type to delete it.
TSVGGDIPGraphicsPathText::~TSVGGDIPGraphicsPathText() = default;

// Empty text or a size not above 0 adds nothing and returns 0. Underline and strike-out are masked
// out of the style, so a bold underlined run is passed on as plain bold.
float TSVGGDIPGraphicsPathText::AddPathText(TSVGCanvasPath& Path, const std::string& Text, float Indent,
                                            const TSVGFontData& FontData, float, float) {
  if (Text.empty() || !(FontData.Size > 0)) return 0;
  const std::unique_ptr<TGPFontFamily> family = TSVGGDIPCanvas::GetFontFamily(FontData.Names);
  // GPPathText persists between calls, so an identity matrix has to reset it explicitly; otherwise
  // the matrix of an earlier run would still apply.
  if (IsSameTransform(FAdditionalMatrix, tmIdentity())) {
    GPPathText->SetAdditionalMatrix(nullptr);
  } else {
    const TGPMatrix m(FAdditionalMatrix.a, FAdditionalMatrix.b, FAdditionalMatrix.c, FAdditionalMatrix.d,
                      FAdditionalMatrix.e, FAdditionalMatrix.f);
    GPPathText->SetAdditionalMatrix(&m);
  }
  // The typographic glyph format: a glyph starts where its advance starts,
  // without the padding of GDI+'s default format, as in horizontal runs.
  return GPPathText->AddPathText(&GPPathOf(Path), TextCodePoints(Text), Indent,
                                 family.get(), TSVGGDIPCanvas::GDIPFontStyle(FontData) &
                                                   ~(FontStyleUnderline | FontStyleStrikeout),
                                 FontData.Size, &GlyphFormat(), 1, 1);
}

}  // namespace qb
