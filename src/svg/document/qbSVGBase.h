// The drawable element classes: TSVGBaseObj (the base of everything that
// can be painted), the svg element and the document root, the containers
// (g, a, switch, defs, use), the basic shapes, image, clipPath and the text
// classes. Each class has its element kind, enables that kind's attributes
// and creates copies of itself (New). The use element builds its copy here;
// outlines, clipping, painting and text layout come with the drawing code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/qbSVGCanvas.h"
#include "svg/document/qbSVGElement.h"

namespace qb {

class TkqSVGXMLItem;

// ---------------------------------------------------------------- drawable base

class TSVGBaseObj : public TSVGElementObj {
public:
  // Frees the outline (drawing classes build a new one after calling it).
  void ConstructPath() override;
  // The bounds of the outline, or EmptySingleBounds without one.
  TSingleBounds CalcSelfBounds() override;
  TSVGCanvasPath* Path() const noexcept { return FPath.get(); }

protected:
  TSVGBaseObj() = default;

  std::unique_ptr<TSVGCanvasPath> FPath;  // the outline in own user units
};

// ---------------------------------------------------------------- svg and the root

class TSVGRootObj;

class Tel_svg : public TSVGBaseObj {
public:
  Tel_svg();
  QB_SVG_ELEMENT_NEW(Tel_svg)

  // The parsed "viewBox", or (0, 0, auto width, auto height) without one.
  virtual TSingleBounds GetViewBox();
  float GetViewBoxWidth() { return GetViewBoxSide(at_width); }
  float GetViewBoxHeight() { return GetViewBoxSide(at_height); }
  float GetViewBoxDiagonal();

  float GetWidth() override;
  float GetHeight() override;
  TSingleBounds CalcSelfBounds() override;
  // The viewport matrix, computed on first use.
  TSVGTransform GetTransform() override;
  void ResetRootMatrix() noexcept { FRootMatrix = EmptyTransform; }

  virtual TSVGTransform CalcXYTranslation(float X, float Y);
  virtual TSinglePoint CalcCenteredShift(TSinglePoint Shift);
  virtual TSVGTransform CalcExternalTranslateMatrix();
  virtual TSVGTransform CalcExternalScaleMatrix();
  virtual TSVGTransform CalcAngleMatrix();

protected:
  explicit Tel_svg(TSVGElement Kind);
  void CalcRootMatrix();
  // The view box's width (at_width) or height (at_height). A percentage
  // size without a view box refers to the host svg's side, which may do the
  // same: the chain of such hosts is walked in a loop, not by recursion.
  float GetViewBoxSide(TSVGAttribute Side);

  TSVGTransform FRootMatrix{};  // all zeros: not computed yet

private:
  // The sides GetViewBoxSide found during the viewport pass numbered
  // FSideMemoPass (0: none), so that a pass over nested svgs walks each
  // chain of hosts once.
  float FSideMemo[2] = {0, 0};
  uint32_t FSideMemoPass[2] = {0, 0};
};

// While alive, viewport sides and font sizes resolved in the document of
// Element are remembered; the passes over the whole tree (preparation, matrices) hold
// one, since no size changes within them. Nested scopes share the outer
// one's pass.
class TSVGViewportPass {
public:
  explicit TSVGViewportPass(TSVGElementObj& Element);
  TSVGViewportPass(const TSVGViewportPass&) = delete;
  TSVGViewportPass& operator=(const TSVGViewportPass&) = delete;
  ~TSVGViewportPass();

private:
  TSVGRootObj* FRoot = nullptr;
  bool FOwnsPass = false;
};

// The document: owns the tree and the style sheet, loads SVG text and runs
// the preparation passes.
class TSVGRootObj : public Tel_svg {
public:
  TSVGRootObj();
  explicit TSVGRootObj(const TSVGCanvasClass* SVGCanvasClass);
  ~TSVGRootObj() override;
  QB_SVG_ELEMENT_NEW(TSVGRootObj)

  // Clears, drops a byte-order mark read as the three characters U+00EF
  // U+00BB U+00BF, parses the text and reads it when its document element is
  // "svg" (otherwise the tree and the source stay empty), then prepares.
  void LoadFromText(std::string_view Text);
  // Completes the size, then runs the preparation passes once.
  void Prepare();
  void ReadStyle(TkqSVGXMLItem& Node);
  // The first sheet rule whose selector text is Name (exact), or null.
  const TkqCSSStyle* FindRule(std::string_view Name) const;

  const std::string& Source() const noexcept { return FSource; }
  TkqCSSList& StyleList() noexcept { return FStyleList; }
  bool IsPrepared() const noexcept { return FIsPrepared; }
  bool IsSizeless();
  void SureSizeAndViewBox();
  void atSetLengthSW(TSVGAttribute a, const TSVGLengthSW& LengthSW);

  void SetExternalBounds(const TSingleBounds& Bounds);
  void SetExternalFontSize(float Size);
  void SetExternalFontName(std::string_view Name);
  void SetExternalOpacity(float Opacity);
  void SetCanvasClass(const TSVGCanvasClass* SVGCanvasClass) noexcept { FSVGCanvasClass = SVGCanvasClass; }
  const TSingleBounds& ExternalBounds() const noexcept { return FExternalBounds; }
  float ExternalFontSize() const noexcept { return FExternalFontSize; }
  const std::string& ExternalFontName() const noexcept { return FExternalFontName; }
  float ExternalOpacity() const noexcept { return FExternalOpacity; }

  // The first element in document order with the id, among the elements
  // that are not inside a use's copy; built on first request and dropped
  // at the start and the end of every use pass.
  TSVGElementObj* FindOriginalByID(std::string_view ID);
  void InvalidateIDIndex() noexcept { FIDIndexValid = false, FIDIndex.clear(); }

  // Elements that use copies may still create in this preparation; a use
  // whose copy would exceed it stays empty, and so do all uses after it.
  size_t& UseCopyBudget() noexcept { return FUseCopyBudget; }
  // By default each preparation may copy UseCopyFactor times the document's
  // own elements, and at least MinUseCopyElements.
  static constexpr size_t MinUseCopyElements = size_t{1} << 17;
  static constexpr size_t UseCopyFactor = 16;
  // A fixed budget for every preparation instead (0: the default rule).
  void SetUseCopyLimit(size_t Limit) noexcept { FUseCopyLimit = Limit; }

  void AssignStylesApplyingSequenceTo(TSVGElementObj&) const override {}
  void ClarifyOwnShorthandProperties() override;
  const TSVGCanvasClass* GetCanvasClass() const override { return FSVGCanvasClass; }
  bool GetIsFullOpacity() const override { return FIsFullOpacity; }
  void SetIsFullOpacity(bool Value) override { FIsFullOpacity = Value; }
  void Clear() override;
  bool IsRoot() const override { return true; }
  float GetHostWidth() override { return FExternalBounds.Width; }
  float GetHostHeight() override { return FExternalBounds.Height; }
  float GetHostDiagonal() override;
  float GetWidth() override;
  float GetHeight() override;
  TSinglePoint CalcCenteredShift(TSinglePoint Shift) override;
  TSVGTransform CalcExternalTranslateMatrix() override;
  TSVGTransform CalcExternalScaleMatrix() override;
  TSVGTransform CalcAngleMatrix() override;

protected:
  float OpacityChainEnd() const override { return FExternalOpacity; }
  bool IsOpacityChainEnd() const override { return true; }

public:
  // The number of the viewport pass in progress, 0 outside one.
  uint32_t ViewportPass() const noexcept { return FViewportPass; }

private:
  friend class TSVGViewportPass;
  void Changed() noexcept { FIsPrepared = false; }

  uint32_t FViewportPass = 0;
  uint32_t FViewportPassCount = 0;

  std::string FSource;
  std::string FFileName;
  TkqCSSList FStyleList;
  float FExternalOpacity = 1;
  float FExternalAngle = 0;
  float FExternalFontSize = 16;
  std::string FExternalFontName = "times";
  TSingleBounds FExternalBounds{0, 0, 300, 150};
  TSinglePoint FExternalScale{1, 1};
  bool FExternalCentered = false;
  const TSVGCanvasClass* FSVGCanvasClass = nullptr;
  bool FIsPrepared = false;
  bool FIsFullOpacity = false;
  size_t FUseCopyLimit = 0;
  size_t FUseCopyBudget = 0;
  // Selector text to the first rule of that name, built on first lookup.
  mutable std::unordered_map<std::string, const TkqCSSStyle*> FRuleIndex;
  mutable bool FRuleIndexValid = false;
  std::unordered_map<std::string_view, TSVGElementObj*> FIDIndex;
  bool FIDIndexValid = false;
};

// ---------------------------------------------------------------- containers

#define QB_SVG_SHELL(Class, Base)  \
  class Class : public Base {      \
  public:                          \
    Class();                       \
    QB_SVG_ELEMENT_NEW(Class)      \
  };

QB_SVG_SHELL(Tel_g, TSVGBaseObj)
QB_SVG_SHELL(Tel_a, TSVGBaseObj)
QB_SVG_SHELL(Tel_switch, TSVGBaseObj)
QB_SVG_SHELL(Tel_defs, TSVGElementObj)

// A use element: its copy of the referenced element is a group child that
// holds a clone of the target, translated by x and y.
class Tel_use : public TSVGBaseObj {
public:
  Tel_use();
  QB_SVG_ELEMENT_NEW(Tel_use)

  // Frees the copy and builds it again, preparing the uses inside the copy.
  // A reference to nothing, to the use itself or an ancestor, or into a
  // chain of uses that comes back to the same target leaves the use empty.
  void Construct();
  // Resolves "href" ("#id" in the root); whether the target exists.
  bool IsHrefObjExists();
  TSVGElementObj* HrefObj() const noexcept { return FHrefObj; }

protected:
  void BuildUseCopy() override;

private:
  bool IsCyclicTarget(const TSVGElementObj& Target) const noexcept;

  TSVGElementObj* FHrefObj = nullptr;  // the target (not owned)
};

// ---------------------------------------------------------------- shapes, image, clip path

QB_SVG_SHELL(Tel_rect, TSVGBaseObj)
QB_SVG_SHELL(Tel_line, TSVGBaseObj)
QB_SVG_SHELL(Tel_circle, TSVGBaseObj)
QB_SVG_SHELL(Tel_ellipse, TSVGBaseObj)
QB_SVG_SHELL(Tel_image, TSVGBaseObj)
QB_SVG_SHELL(Tel_clipPath, TSVGBaseObj)

class Tel_polyline : public TSVGBaseObj {
public:
  Tel_polyline();
  QB_SVG_ELEMENT_NEW(Tel_polyline)

protected:
  explicit Tel_polyline(TSVGElement Kind);
  TSinglePointDynArray FPoints;
};

class Tel_polygon : public Tel_polyline {
public:
  Tel_polygon();
  QB_SVG_ELEMENT_NEW(Tel_polygon)
};

// ---------------------------------------------------------------- text

class TSVGCustomText : public TSVGBaseObj {
public:
  // Turns one character-data node into text under AParent. Text layout
  // comes with the text drawing code: until then the characters are not
  // kept and nothing is created.
  static TSVGElementObj* CreatePlainText(TSVGElementObj& AParent, std::string_view ChildNodeText,
                                         int ChildNodeIndex, int ChildNodeCount);

protected:
  TSVGCustomText() = default;
};

QB_SVG_SHELL(Tel_text, TSVGCustomText)
QB_SVG_SHELL(Tel_tspan, TSVGCustomText)
QB_SVG_SHELL(Tel_textPath, TSVGCustomText)

#undef QB_SVG_SHELL

}  // namespace qb
