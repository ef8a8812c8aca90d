// Text along a guide outline: TGPPathText places every glyph where the
// previous one ended, turned onto the chord from its start to its end on the
// guide, with its baseline on the guide, and adds it as an outline to a
// target path. The SVG canvas wraps it for text-path elements and measures
// guide lengths with it; advances come from the kerning helper.
//
// The guide is kept as its figures' segments, flattened once: a figure's
// closing segment counts, the jump from one figure to the next does not,
// and zero-length segments are left out. Positions on the guide are
// fractional segment indexes: i + f is the point the fraction f along
// segment i. Arc lengths are looked up by bisection, so runs anywhere on a
// guide of any number of segments cost no walk from its start.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "render/qbGDIPOBJ.h"

namespace qb {

class TGPPathText {
public:
  // The flatness of the guide copy, and of every length measured.
  static constexpr REAL kFlatness = 0.25f;

  // Raises Exception "Path is invalid" for a null guide.
  explicit TGPPathText(const TGPGraphicsPath* GuidePath);
  TGPPathText(const TGPPathText&) = delete;
  TGPPathText& operator=(const TGPPathText&) = delete;
  ~TGPPathText();

  // Adds the glyph outlines of Text to Path from arc length Indent along the
  // guide and answers the arc length the run covers (0 when nothing fits).
  // Path's fill mode becomes winding. A character without an advance
  // (combining marks, joiners) is skipped; the run ends where the guide
  // ends. A Size <= 0 adds nothing.
  float AddPathText(TGPGraphicsPath* Path, std::u32string_view Text, float Indent, const TGPFontFamily* Family,
                    int Style, float Size, const TGPStringFormat* Format, float DistanceFactor,
                    float KerningFactor);

  // The length of Path as a guide (the same flattening and figures); 0 for
  // a null path or one without points.
  static float GetPathLength(const TGPGraphicsPath* Path);
  float Length() const { return FSegments.empty() ? 0.0f : static_cast<float>(FSegments.back().End()); }

  // Applied to each glyph outline before it is placed; null for none. The
  // helper keeps a copy.
  void SetAdditionalMatrix(const TGPMatrix* Matrix);

protected:
  struct TSegment {
    TGPPointF A, B;    // from A to B
    double Start = 0;  // arc length at A
    double Length = 0;
    int Figure = 0;
    double End() const { return Start + Length; }
  };

  // The fractional index at arc length L; -1 before the start, at or beyond
  // the end.
  double GetPathPosition(double L) const;
  // The point at fractional index x; (0, 0) outside the guide.
  TGPPointF GetPathPoint(double x) const;
  // The arc length at fractional index x; 0 outside the guide.
  double GetPathPointLength(double x) const;
  // The fractional index of the first point after x on x's figure whose
  // straight-line distance from the point at x is D; -1 when none.
  double FindRightPosition(double D, double x) const;
  // Places one glyph starting at x (or at the start of a later figure when
  // it does not fit on x's); answers where the next one starts, x itself for
  // a character without an advance, or -1 when the guide has no room.
  double AddCharacter(char32_t c, char32_t next, double x, TGPGraphicsPath* Path);

  float FRotation = 1;
  std::vector<TSegment> FSegments;
  const TGPFontFamily* FFamily = nullptr;
  int FStyle = 0;
  float FSize = 0;
  float FAscent = 0;  // of the run's font: glyphs hang this far above the guide
  const TGPStringFormat* FFormat = nullptr;
  float FDistanceFactor = 1, FKerningFactor = 1;
  std::unique_ptr<TGPMatrix> FAdditionalMatrix;
};

}  // namespace qb
