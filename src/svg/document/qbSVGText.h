// The text elements: text, tspan and textPath (TSVGCustomText and its three
// classes). Text is not drawn as text: each run of characters becomes an
// outline (its glyphs, kerned, plus its decoration bars) while the document
// is prepared, and is then filled and stroked like any shape.
//
// A text element lays out its whole subtree at once when it is prepared:
// every run is measured, takes its positions from its own x, y, dx, dy or
// continues where the run before it ended, and is moved by the text-anchor
// of its text chunk (a run with its own x, or the text element, starts a
// chunk; the runs that continue it move with it) and by its own
// dominant-baseline. Runs inside a textPath are laid one after the other
// along the referenced path instead. The walks use explicit work lists and
// hand font data from parent to child, so a document of any depth costs
// time linear in its size.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "render/qbSVGCanvas.h"
#include "svg/document/qbSVGBase.h"

namespace qb {

class TFont;

// Font metrics in the units of the font size.
struct TSVGFontMetric {
  double Descent = 0, Ascent = 0, InternalLeading = 0, Capital = 0, ExternalLeading = 0;
};

class TSVGCustomText : public TSVGBaseObj {
public:
  ~TSVGCustomText() override;

  // Turns one character-data node into text under AParent: the parent's own
  // run when the node is its only child node, otherwise a new anonymous run
  // of the parent's class. Characters outside text elements are dropped.
  static TSVGElementObj* CreatePlainText(TSVGElementObj& AParent, std::string_view ChildNodeText,
                                         int ChildNodeIndex, int ChildNodeCount);

  // Lays out the text element's subtree (see above); a run inside another
  // text element was laid out with it and keeps what it got.
  void ConstructPath() override;
  void AssignTo(TPersistent& Dest) const override;
  // Underline, overline, the glyphs, line-through, each with the fill rule.
  void DoPaintToGraphics(TSVGCanvas& Graphics) override;

  TSVGFontData GetFontData();
  // Each line break (CR LF or LF) with the white space around it becomes
  // one space; a text without line breaks is left as it is.
  void DeleteCRLF();
  static std::string DeleteCRLF(std::string_view Text);
  // This run's width and the widths of all runs below it.
  float GetCompleteWidth() const;
  // The element or one of its ancestors is a textPath.
  bool IsInTextPath() const;
  // The outline metrics of the font's face at its size (a size in points,
  // or its pixel height when the size is not positive); false when the face
  // has none.
  static bool IsCalcSVGFontMetric(TFont& Font, TSVGFontMetric& Metric);
  void ClearDecorations();

  const std::string& Text() const noexcept { return FText; }
  float TextWidth() const noexcept { return FTextWidth; }
  float FontHeight() const noexcept { return FFontHeight; }
  const TTextOrigin& TextOrigin() const noexcept { return FTextOrigin; }
  TSVGCanvasPath* Decoration(TTextDecoration d) const noexcept { return FDecorations[static_cast<size_t>(d)].get(); }
  // The shifts the run's outline was built with: the anchor of its chunk and
  // its own baseline.
  float AnchorShift() const noexcept { return FAnchorShift; }
  float BaselineShift() const noexcept { return FBaselineShift; }

protected:
  TSVGCustomText() = default;

  friend class TSVGTextLayout;

  std::string FText;
  float FTextWidth = 0;
  std::array<std::unique_ptr<TSVGCanvasPath>, 3> FDecorations;
  TTextOrigin FTextOrigin;
  float FFontHeight = 0;
  // Resolved while the subtree is laid out.
  TSVGFontData FFontData;
  float FAnchorShift = 0, FBaselineShift = 0;
  bool FLaidOut = false;
  bool FAnonymous = false;  // a run made from character data beside other children  // laid out by the text element above it in this preparation
};

class Tel_text : public TSVGCustomText {
public:
  Tel_text();
  QB_SVG_ELEMENT_NEW(Tel_text)
};

class Tel_tspan : public TSVGCustomText {
public:
  Tel_tspan();
  QB_SVG_ELEMENT_NEW(Tel_tspan)
};

class Tel_textPath : public TSVGCustomText {
public:
  Tel_textPath();
  QB_SVG_ELEMENT_NEW(Tel_textPath)
};

}  // namespace qb
