// Kerned text layout (see qbGDIPKerning.h).
#include "render/qbGDIPKerning.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"
#include "render/qbSVGCanvas.h"

namespace qb {

using namespace gdiplus;

// Above U+FFFF the code point splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// high bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00. Values past U+10FFFF become
// U+FFFD. The unit after the last one written stays 0 and ends the string.
TGlyphString::TGlyphString(char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    Units[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    Units[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    Units[0] = static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);
  }
}

std::u32string TextCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
  auto continuation = [&](size_t i, size_t n) {
    for (size_t k = 1; k < n; ++k)
      if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return false;
    return true;
  };
  for (size_t i = 0; i < s.size();) {
    const uint32_t b = byte(i);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
    // sequence, such as a stray continuation byte.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Only one byte is skipped, so decoding picks up again at the next possible lead: E2 82 41
    // gives U+FFFD, U+FFFD, then A.
    if (n == 0 || !continuation(i, n)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The shift leaves the lead's payload bits, 0x0F for three bytes. E2 82 AC starts as 2, grows
    // to 0x82 and ends as 0x20AC.
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    // A well-formed sequence that decodes to a surrogate or past U+10FFFF is consumed whole and
    // gives a single U+FFFD.
    out.push_back(c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c);
    i += n;
  }
  return out;
}

namespace {

// More faces than any document uses; past it the caches start over, so a
// document naming endless font variants cannot grow them without bound.
constexpr size_t kMaxFaces = 64;

// The face key of a LOGFONT: its 32-character face name, weight and slant.
std::u16string FaceKey(const gdi::LOGFONTW& lf) {
  std::u16string key(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + gdi::LF_FACESIZE, u'\0'));
  // The terminator keeps the end of the name apart from the weight. Height is left out of the key
  // because every cached font is created at the reference height.
  key.push_back(u'\0');
  key.push_back(static_cast<char16_t>(lf.lfWeight));
  key.push_back(static_cast<char16_t>(lf.lfItalic));
  return key;
}

// The LOGFONT of a GDI+ font at the reference height: only the face, the
// weight and the slant matter for the metrics.
bool ReferenceLogFont(const TGPFont& font, gdi::LOGFONTW& lf) {
  lf = gdi::LOGFONTW{};
  std::unique_ptr<TGPFontFamily> family = font.GetFamily();
  if (!family || !family->IsAvailable() || family->GetFamilyName(lf.lfFaceName) != Ok) return false;
  const int style = font.GetStyle();
  lf.lfWeight = (style & FontStyleBold) ? 700 : 400;
  lf.lfItalic = (style & FontStyleItalic) ? 1 : 0;
  lf.lfCharSet = gdi::DEFAULT_CHARSET;
  return true;
}

}  // namespace

const TGPStringFormat& GlyphFormat() {
  // The language runs this initialiser once even when several threads arrive together, so the
  // flags are set before any caller sees the format.
  static const std::unique_ptr<TGPStringFormat> format = [] {
    auto f = std::make_unique<TGPStringFormat>(TGPStringFormat::GenericTypographic());
    f->SetFormatFlags(f->GetFormatFlags() | StringFormatFlagsMeasureTrailingSpaces);
    return f;
  }();
  return *format;
}

namespace {

// A decoration bar at `position` of the em below the cell top at P.
void AddDecorationBar(TGPGraphicsPath* path, TGPPointF P, float size, float width, float position) {
  if (!path) return;
  // The bar is a twentieth of the size thick. At size 20 and position 0.95 it runs from 19.5 to
  // 20.5 below P.Y.
  const float t = size / 20;
  path->SetFillMode(FillModeWinding);
  path->AddRectangle(MakeRect(P.X, P.Y + size * position + t / 2, width, t));
}

template <class T>
bool Has(const std::vector<T>& v, size_t i) {
  return i < v.size();
}

}  // namespace

TGPKerningText::TGPKerningText() = default;

TGPKerningText::~TGPKerningText() {
  ReleaseDC();
  ClearFaces();
}

void TGPKerningText::ClearFaces() {
  // The device context goes first, since GDI does not delete a font that is still selected into
  // one. FFace points into the map, so it must be cleared along with it.
  ReleaseDC();
  for (auto& [key, face] : FFaces)
    if (face->Font) gdi::DeleteObject(face->Font);
  FFaces.clear();
  FFace = nullptr;
}

// Puts the context's original font back before giving the context up. Calling it again does
// nothing. FFace is left set, but CellWidth gives no answer while FDC is null.
void TGPKerningText::ReleaseDC() {
  if (!FDC) return;
  if (FOldFont) gdi::SelectObject(FDC, FOldFont);
  gdi::ReleaseDC(nullptr, FDC);
  FDC = nullptr;
  FOldFont = nullptr;
}

bool TGPKerningText::PrepareKerning(const TGPFont* Font, const TGPGraphics* Graphics, bool ReferenceMode) {
  // Cleared up front so that an early return never leaves the previous font's face current. The
  // negated size test also turns away NaN.
  FFace = nullptr;
  if (!Font || !Font->IsAvailable() || !(Font->GetSize() > 0)) return false;
  gdi::LOGFONTW lf;
  if (!ReferenceLogFont(*Font, lf)) return false;
  const Unit unit = Font->GetUnit();
  if (ReferenceMode || !Graphics || unit == UnitWorld || unit == UnitPixel) {
    // At size 12 the factor is 0.012, so a cell of 500 reference units becomes 6.
    FFontSizeFactor = static_cast<double>(Font->GetSize()) / kReferenceHeight;
  } else {
    // A physical unit on a device: the em in the graphics' page units, from
    // the line spacing GDI+ gives there (size x dpi / 72 for points).
    std::unique_ptr<TGPFontFamily> family = Font->GetFamily();
    const int style = Font->GetStyle();
    const double lineSpacing = family->GetLineSpacing(style);
    // Scales the measured line height by the family's em to line-spacing ratio: height 24, em 2000
    // and spacing 2400 give an em of 20 and a factor of 0.02.
    const double em = lineSpacing > 0 ? Font->GetHeight(Graphics) * family->GetEmHeight(style) / lineSpacing : 0;
    if (!(em > 0)) return false;
    FFontSizeFactor = em / kReferenceHeight;
  }
  // A negative height asks GDI for the character height (the em) instead of the cell height, which
  // matches how the factor is computed.
  lf.lfHeight = -kReferenceHeight;

  const std::u16string key = FaceKey(lf);
  auto found = FFaces.find(key);
  if (found == FFaces.end()) {
    // This also releases the device context, so FDC has to be tested after this block, not before
    // it.
    if (FFaces.size() >= kMaxFaces) ClearFaces();
    auto face = std::make_unique<TFaceCache>();
    face->Font = gdi::CreateFontIndirectW(&lf);
    if (!face->Font) return false;
    found = FFaces.emplace(key, std::move(face)).first;
  }
  TFaceCache& face = *found->second;
  if (!FDC) {
    FDC = gdi::GetDC(nullptr);
    if (!FDC) return false;
    // The context's own font is remembered only at this first selection. Later selections would
    // return one of the cached faces, which must not be restored in its place.
    FOldFont = gdi::SelectObject(FDC, face.Font);
  } else {
    gdi::SelectObject(FDC, face.Font);
  }
  if (!face.PairsRead) {
    // Set before reading, so a face without kerning pairs is not asked again.
    face.PairsRead = true;
    const gdi::DWORD count = gdi::GetKerningPairsW(FDC, 0, nullptr);
    if (count > 0) {
      TKerningPairs pairs(count);
      pairs.resize(gdi::GetKerningPairsW(FDC, count, pairs.data()));
      auto& amounts = face.PairAmounts;
      amounts.reserve(pairs.size());
      // The first character takes the high half of the key: A then V is 0x00410056. CellWidth
      // builds the same key and needs this list sorted for its binary search.
      for (const gdi::KERNINGPAIR& p : pairs) amounts.emplace_back((uint32_t{p.wFirst} << 16) | p.wSecond, p.iKernAmount);
      // The first entry of a pair wins (GDI lists them sorted already).
      auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
      if (!std::is_sorted(amounts.begin(), amounts.end(), byKey)) std::stable_sort(amounts.begin(), amounts.end(), byKey);
      amounts.erase(std::unique(amounts.begin(), amounts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                    amounts.end());
    }
  }
  // The faces are held by pointer, so this address survives growth of the map and ends only with
  // ClearFaces.
  FFace = &face;
  return true;
}

// The device context stays open until Unprepare. A failed preparation is not reported here; it
// shows as -1 from GetCellWidth. Measuring or adding a non-empty text on the same helper in
// between can release the context, after which Prepare is needed again.
void TGPKerningText::Prepare(const TGPFontFamily* Family, int Style, float Size, const TGPStringFormat*) {
  FGPFont = std::make_unique<TGPFont>(Family, Size, Style, UnitPoint);
  PrepareKerning(FGPFont.get(), nullptr, true);
}

void TGPKerningText::Unprepare() {
  ReleaseDC();
  FFace = nullptr;
  FGPFont.reset();
}

std::optional<float> TGPKerningText::CellWidth(char32_t First, char32_t Second, float DistanceFactor,
                                               float KerningFactor) {
  if (!FFace || !FDC) return std::nullopt;
  // Cached values are unscaled, so one entry serves every size and both factors. A failed
  // measurement is not stored and is tried again next time.
  const uint64_t chars = (uint64_t{First} << 32) | Second;
  auto found = FFace->Kernings.find(chars);
  if (found == FFace->Kernings.end()) {
    gdi::GLYPHMETRICS gm{};
    const gdi::MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    ++FMetricQueries;
    if (gdi::GetGlyphOutlineW(FDC, First, gdi::GGO_METRICS, &gm, 0, nullptr, &identity) == gdi::GDI_ERROR) return std::nullopt;
    TKerning k{chars, gm.gmCellIncX + gm.gmCellIncY, 0};
    // Kerning pairs are 16-bit: characters above U+FFFF have none.
    if (First <= 0xFFFF && Second <= 0xFFFF) {
      const uint32_t key = (First << 16) | Second;
      const auto& amounts = FFace->PairAmounts;
      auto pair = std::lower_bound(amounts.begin(), amounts.end(), key,
                                   [](const std::pair<uint32_t, int>& p, uint32_t k) { return p.first < k; });
      if (pair != amounts.end() && pair->first == key) k.Kerning = pair->second;
    }
    found = FFace->Kernings.emplace(chars, k).first;
  }
  const TKerning& k = found->second;
  // With cell 667, kerning -74, both factors 1 and size 12 the result is 593 * 0.012 = 7.116. A
  // DistanceFactor of 1.5 stretches the cell alone: (1000.5 - 74) * 0.012 = 11.118.
  return static_cast<float>((k.Cell * DistanceFactor + k.Kerning * KerningFactor) * FFontSizeFactor);
}

float TGPKerningText::GetCellWidth(char32_t First, char32_t Second, float DistanceFactor, float KerningFactor) {
  return CellWidth(First, Second, DistanceFactor, KerningFactor).value_or(-1.0f);
}

float TGPKerningText::Advance(char32_t First, char32_t Second, float DistanceFactor, float KerningFactor) {
  return CellWidth(First, Second, DistanceFactor, KerningFactor).value_or(0.0f);
}

float TGPKerningText::MeasureText(std::u32string_view Text, const TGPFont* Font, float DistanceFactor,
                                  float KerningFactor) {
  if (Text.empty()) return 0;
  float width = 0;
  // The last character is paired with 0, so it counts its own cell without a following neighbour.
  if (PrepareKerning(Font, nullptr, true))
    for (size_t i = 0; i < Text.size(); ++i)
      width += Advance(Text[i], i + 1 < Text.size() ? Text[i + 1] : 0, DistanceFactor, KerningFactor);
  ReleaseDC();
  return width;
}

Status TGPKerningText::AddToPath(TGPGraphicsPath* Path, TGPGraphicsPath* UPath, TGPGraphicsPath* LPath,
                                 TGPGraphicsPath* OPath, std::u32string_view Text, const TGPFontFamily* Family,
                                 int Style, float Size, const TTextOrigin& TextOrigin, float DistanceFactor,
                                 float KerningFactor) {
  if (Text.empty() || !(Size > 0)) return Ok;
  if (!Path || !Family) return InvalidParameter;
  Style &= ~(FontStyleUnderline | FontStyleStrikeout);  // decorations are bars of their own
  const TGPFont font(Family, Size, Style, UnitPoint);
  auto first = [](const TSingleDynArray& a) { return a.empty() ? 0.0f : a[0]; };
  TGPPointF P = MakePoint(first(TextOrigin.X) + first(TextOrigin.DX), first(TextOrigin.Y) + first(TextOrigin.DY));
  // Measuring releases the device context, so it has to finish before the loop's own
  // PrepareKerning. The loop then finds the pairs already cached.
  const float W = MeasureText(Text, &font, DistanceFactor, KerningFactor);
  AddDecorationBar(LPath, P, Size, W, 0.55f);

  Status status = Ok;
  if (PrepareKerning(&font, nullptr, true)) {
    const TGPStringFormat& format = GlyphFormat();
    TGPPointF C = P;
    for (size_t i = 0; i < Text.size(); ++i) {
      const TGlyphString glyph(Text[i]);
      status = Path->AddString(glyph.Units, -1, Family, Style, Size, C, &format);
      if (status != Ok) break;
      const size_t next = i + 1;
      // An X entry replaces the pen position and the advance with it, while DX shifts the pen for
      // this glyph and those after it. With X {10}, DX {0, 5} and an advance of 7, the second
      // glyph lands at 22.
      C.X = Has(TextOrigin.X, next) ? TextOrigin.X[next]
                                    : C.X + Advance(Text[i], next < Text.size() ? Text[next] : 0, DistanceFactor,
                                                    KerningFactor);
      if (Has(TextOrigin.DX, next)) C.X += TextOrigin.DX[next];
      if (Has(TextOrigin.Y, next)) C.Y = TextOrigin.Y[next];
      if (Has(TextOrigin.DY, next)) C.Y += TextOrigin.DY[next];
    }
  } else {
    status = font.IsAvailable() ? GenericError : InvalidParameter;
  }
  // These bars are added even when a glyph failed. They start at P and span the measured width W,
  // whatever later TextOrigin entries say.
  AddDecorationBar(UPath, P, Size, W, 0.95f);
  AddDecorationBar(OPath, P, Size, W, 0.05f);
  ReleaseDC();
  return status;
}

Status TGPKerningText::AddToGraphics(TGPGraphics* Graphics, std::u32string_view Text, const TGPFont* Font,
                                     TGPPointF Origin, const TGPStringFormat* Format, const TGPBrush* Brush,
                                     float DistanceFactor, float KerningFactor) {
  if (Text.empty()) return Ok;
  if (!Graphics || !Font) return InvalidParameter;
  Status status = Ok;
  // Passing the graphics makes the factor follow its page units, so the advances agree with what
  // DrawString draws for fonts in physical units.
  if (PrepareKerning(Font, Graphics, false)) {
    for (size_t i = 0; i < Text.size(); ++i) {
      const TGlyphString glyph(Text[i]);
      status = Graphics->DrawString(glyph.Units, -1, Font, Origin, Format, Brush);
      if (status != Ok) break;
      Origin.X += Advance(Text[i], i + 1 < Text.size() ? Text[i + 1] : 0, DistanceFactor, KerningFactor);
    }
  } else {
    status = InvalidParameter;
  }
  ReleaseDC();
  return status;
}

Status TGPKerningText::AddToGraphics(TGPGraphics* Graphics, std::u32string_view Text, const TGPFont* Font,
                                     TGPPoint Origin, const TGPStringFormat* Format, const TGPBrush* Brush,
                                     float DistanceFactor, float KerningFactor) {
  return AddToGraphics(Graphics, Text, Font, MakePoint(static_cast<REAL>(Origin.X), static_cast<REAL>(Origin.Y)),
                       Format, Brush, DistanceFactor, KerningFactor);
}

namespace {
// Holds the one slot per thread that KerningText fills and KerningTextFinalize empties.
std::unique_ptr<TGPKerningText>& ThreadHelper() {
  thread_local std::unique_ptr<TGPKerningText> helper;
  return helper;
}
}  // namespace

TGPKerningText& KerningText() {
  std::unique_ptr<TGPKerningText>& helper = ThreadHelper();
  if (!helper) helper = std::make_unique<TGPKerningText>();
  return *helper;
}

// References obtained earlier from KerningText on this thread dangle after this; a later call
// there makes a new helper with empty caches.
void KerningTextFinalize() { ThreadHelper().reset(); }

}  // namespace qb
