// Text layout with pair kerning on top of GDI+, which lays text out without
// it: TGPKerningText takes each glyph's advance and each pair's kerning from
// GDI at a reference height of 1000 logical units, scales them to the size
// asked for, and places the glyphs one by one as GDI+ text into a path or
// onto a graphics. The SVG canvas measures and outlines text with it; the
// text-on-a-path builder asks it for every advance.
//
// Text is a sequence of Unicode code points (char32_t): a character above
// U+FFFF is one character here, never two halves. Metrics are kept per face
// (name, weight, slant) for the life of the helper, so alternating faces
// costs no new measuring, and every size of a face shares them.
//
// Each thread has its own helper (KerningText): two threads laying out text
// at once never share a device context, a selected font or a cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/WinTypes.h"
#include "render/qbGDIPOBJ.h"

namespace qb {

struct TTextOrigin;

// One measured pair: the advance of the first character and the kerning of
// the pair, both at the reference height in GDI logical units.
struct TKerning {
  uint64_t Chars = 0;  // first code point << 32 | second code point
  int Cell = 0;
  int Kerning = 0;
};

using TKerningPairs = std::vector<gdi::KERNINGPAIR>;

// The UTF-8 text as code points; a malformed sequence gives U+FFFD.
std::u32string TextCodePoints(std::string_view text);

// One character as a 0-terminated GDI+ string (a surrogate pair above U+FFFF).
struct TGlyphString {
  explicit TGlyphString(char32_t c);
  char16_t Units[3] = {0, 0, 0};
};

// The format every glyph of a run is placed with: GDI+'s generic
// typographic format (no padding around the glyph) with trailing spaces
// measured. Made once and only read afterwards, so threads may share it.
const TGPStringFormat& GlyphFormat();

class TGPKerningText {
public:
  // The character height at which every metric is measured.
  static constexpr int kReferenceHeight = 1000;

  TGPKerningText();
  TGPKerningText(const TGPKerningText&) = delete;
  TGPKerningText& operator=(const TGPKerningText&) = delete;
  ~TGPKerningText();

  // Makes a font of Family, Size and Style (UnitPoint) the current one and
  // prepares its metrics; Format is not used. Balance with Unprepare.
  void Prepare(const TGPFontFamily* Family, int Style, float Size, const TGPStringFormat* Format);
  void Unprepare();

  // The advance from First to Second (0: the end of the text) in the units
  // of the prepared size: (cell * DistanceFactor + kerning * KerningFactor)
  // scaled to the size. -1 when GDI cannot measure First or no font is
  // prepared.
  float GetCellWidth(char32_t First, char32_t Second, float DistanceFactor, float KerningFactor);
  // The same, with no answer instead of -1.
  std::optional<float> CellWidth(char32_t First, char32_t Second, float DistanceFactor, float KerningFactor);

  // The kerned width of Text in Font's size units; 0 for an empty text and
  // for a font without a positive size. A character GDI cannot measure
  // counts 0.
  float MeasureText(std::u32string_view Text, const TGPFont* Font, float DistanceFactor, float KerningFactor);

  // Adds the glyph outlines of Text to Path, each glyph at the pen position
  // of TextOrigin (entry i for character i; kerned advances where X has no
  // entry), and the decoration bars to UPath (underline), LPath (line
  // through) and OPath (overline), each of which may be null. The vertical
  // origin is the top of the glyph cell. Answers Ok for an empty text or a
  // size <= 0 (nothing is added), else the status of the last glyph added.
  Status AddToPath(TGPGraphicsPath* Path, TGPGraphicsPath* UPath, TGPGraphicsPath* LPath, TGPGraphicsPath* OPath,
                   std::u32string_view Text, const TGPFontFamily* Family, int Style, float Size,
                   const TTextOrigin& TextOrigin, float DistanceFactor, float KerningFactor);

  // Draws Text glyph by glyph from Origin with Graphics.DrawString,
  // advancing by the kerned advances in the graphics' page units; stops at
  // the first failing glyph and answers its status.
  Status AddToGraphics(TGPGraphics* Graphics, std::u32string_view Text, const TGPFont* Font, TGPPointF Origin,
                       const TGPStringFormat* Format, const TGPBrush* Brush, float DistanceFactor,
                       float KerningFactor);
  Status AddToGraphics(TGPGraphics* Graphics, std::u32string_view Text, const TGPFont* Font, TGPPoint Origin,
                       const TGPStringFormat* Format, const TGPBrush* Brush, float DistanceFactor,
                       float KerningFactor);

  // The GDI+ font Prepare made (null when none is prepared).
  const TGPFont* PreparedFont() const { return FGPFont.get(); }
  // How many glyph metrics were asked of GDI since the helper was made.
  int64_t MetricQueries() const { return FMetricQueries; }

private:
  // Everything measured for one face, weight and slant.
  struct TFaceCache {
    gdi::HFONT Font = nullptr;
    bool PairsRead = false;
    // (first << 16 | second, amount) of GetKerningPairs, sorted by key; of a
    // pair listed twice the first entry.
    std::vector<std::pair<uint32_t, int>> PairAmounts;
    std::unordered_map<uint64_t, TKerning> Kernings; // measured pairs
  };

  // Selects the face of Font (on Graphics, or the screen in reference mode)
  // and sets the size factor; false when the font cannot be used.
  bool PrepareKerning(const TGPFont* Font, const TGPGraphics* Graphics, bool ReferenceMode);
  void ReleaseDC();
  void ClearFaces();
  // The advance with a failure counted as 0.
  float Advance(char32_t First, char32_t Second, float DistanceFactor, float KerningFactor);

  std::unordered_map<std::u16string, std::unique_ptr<TFaceCache>> FFaces;  // by face key
  TFaceCache* FFace = nullptr;  // the current face
  double FFontSizeFactor = 0;   // reference-height units to the requested size
  gdi::HDC FDC = nullptr;       // the screen device context while prepared
  gdi::HGDIOBJ FOldFont = nullptr;
  std::unique_ptr<TGPFont> FGPFont;
  int64_t FMetricQueries = 0;
};

// The calling thread's helper, made on first use and freed when the thread
// ends (or by KerningTextFinalize on that thread).
TGPKerningText& KerningText();
// Frees the calling thread's helper (module shut-down on the main thread).
void KerningTextFinalize();

}  // namespace qb
