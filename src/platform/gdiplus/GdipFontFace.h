// The FreeType face behind a font family style, with the metrics GDI+
// reports in design units; shared by the font and text parts.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <mutex>
#include <unordered_map>

#include "platform/gdiplus/GdipInternal.h"

namespace qb::gdiplus {

// A glyph's outline in design units (y up from the baseline) and advance.
struct GlyphOutline {
  double advance = 0;
  std::vector<PointF> points;
  std::vector<BYTE> types;
};

struct FontFace {
  ~FontFace();
  FT_Face face = nullptr;
  std::string file;
  bool synthBold = false, synthItalic = false;
  UINT16 emHeight = 2048, ascent = 0, descent = 0, lineSpacing = 0;
  int underlinePosition = 0, underlineThickness = 0;  // design units, y up
  int strikeoutPosition = 0, strikeoutThickness = 0;
  // Glyph cache by code point; guarded by FontMutex() with the face.
  std::unordered_map<uint32_t, GlyphOutline> glyphs;
};

const FontFace& FaceOf(const GpFontFamily& family, INT style);
// The outline of the face's glyph `index` (an empty outline when the face
// has no such glyph), cached with the face.
const GlyphOutline& GlyphOfIndex(const FontFace& face, uint32_t index);
std::mutex& FontMutex();
// The em height of the font in device pixels, for a device of `dpi` and a
// page scaling of `pageFactor` pixels per page unit (fonts in world units).
double FontEmPixels(const GpFont& font, double dpi, double pageFactor);

}  // namespace qb::gdiplus
