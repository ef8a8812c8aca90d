// The drawable element classes: TSVGBaseObj (the base of everything that
// can be painted, with the painting pipeline: clip outlines, matrix, fill and
// stroke paint, stroke settings, outline), the svg element and the document
// root (loading, saving, natural size, viewport matrix, paint traversal), the
// containers (g, a, switch, defs, use), the basic shapes, image, clipPath and
// the text classes (whose layout comes with the text code).
//
// The paint traversal walks the tree with an explicit stack and resolves the
// inherited painting properties of each element once, from its parent's
// (TSVGPaintState), so painting stays linear in the depth of a document.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/qbSVGCanvas.h"
#include "svg/document/qbSVGElement.h"

namespace qb {

class TkqSVGXMLItem;
class TMemoryStream;
class TStream;

// The painting properties of one element after inheritance: what the
// element's own values give, with "inherit" (and currentColor) taken from the
// parent's state. The paint traversal keeps one per element on its stack.
struct TSVGPaintState {
  TSVGPaint Fill;
  TSVGPaint Stroke;
  TSVGColor Color;
  TSVGSpecificWord FillRule = kq_noMater;
  TSVGSpecificWord Visibility = kq_noMater;
  TSVGStrokeData StrokeData;
  TSVGSpecificWord Display = kq_noMater;
  float FillOpacity = 1;    // the products of the opacity chains
  float StrokeOpacity = 1;
  // The elements whose "clip-path" applies (the element and its ancestors
  // up to the nearest svg, outermost first): ClipStack[ClipBegin, ClipEnd),
  // kept by the traversal; null outside one.
  const std::vector<TSVGElementObj*>* ClipStack = nullptr;
  size_t ClipBegin = 0, ClipEnd = 0;
};

// ---------------------------------------------------------------- drawable base

class TSVGBaseObj : public TSVGElementObj {
public:
  ~TSVGBaseObj() override;
  // Frees the outline (drawing classes build a new one after calling it).
  void ConstructPath() override;
  // The bounds of the outline, or EmptySingleBounds without one.
  TSingleBounds CalcSelfBounds() override;
  TSVGCanvasPath* Path() const noexcept { return FPath.get(); }

  // Fills, then strokes the outline with the fill rule.
  virtual void DoPaintToGraphics(TSVGCanvas& Graphics);
  // Appends the outline (when present) to Path as separate figures.
  virtual void PaintToPath(TSVGCanvasPath& Path);
  // The painting pipeline: clip outlines, complete matrix, fill and stroke
  // paints, stroke settings, outline; transform and clip are reset after it,
  // also when a step raises. Nothing without an outline, nor when the
  // complete matrix is degenerate (it would show nothing).
  virtual void PaintToGraphics(TSVGCanvas& Graphics);

  // Refills the clip outlines: the clip paths of this element and of its
  // ancestors up to the nearest svg, outermost first.
  void CalcClipPathList();
  const std::vector<std::unique_ptr<TSVGCanvasPath>>& CanvasClipList() const noexcept { return FCanvasClipList; }
  // Hands Paint to the canvas for DrawType: a gradient or pattern found by
  // a reference, the reference's fallback colour when it names neither, a
  // colour with its alpha multiplied by Opacity.
  void SetFiller(TSVGDrawType DrawType, const TSVGPaint& Paint, TSVGCanvas& Canvas, float Opacity);
  // The stroke settings. A dash list with a negative entry or a sum of 0
  // gives a solid line.
  TSVGStrokeData GetStrokeData();
  // The painting properties after inheritance: during the paint traversal
  // those it resolved for this element, otherwise resolved now.
  const TSVGPaintState& PaintState();

protected:
  TSVGBaseObj() = default;
  // Steps 1 to 3 of the pipeline: clip outlines and the complete matrix.
  void SetClipAndMatrix(TSVGCanvas& Graphics);

  std::unique_ptr<TSVGCanvasPath> FPath;  // the outline in own user units
  std::vector<std::unique_ptr<TSVGCanvasPath>> FCanvasClipList;

private:
  std::unique_ptr<TSVGPaintState> FOwnPaintState;  // resolved outside a traversal
};

// Resolves the painting properties of Element from its parent's state (null:
// resolved through the element's ancestors).
void ResolvePaintState(TSVGElementObj& Element, const TSVGPaintState* Parent, TSVGPaintState& State);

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
  // A given view box with a side that is not positive disables drawing of
  // the viewport.
  bool IsViewBoxEmpty();

  // Paints this element and its subtree in pre-order (elements that need
  // no painting are skipped with their subtrees).
  void Paint(TSVGCanvas& Canvas);
  // Creates a canvas of the root's canvas class on DC, computes the matrices,
  // paints and frees the canvas (also when painting raises).
  virtual void PaintTo(gdi::HDC DC);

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
  // "svg" (otherwise the tree stays empty; the source is kept so that saving
  // gives the bytes back), then prepares. A document whose elements would
  // need more than the memory budget is refused: EOutOfMemory, empty tree.
  void LoadFromText(std::string_view Text);
  // The rest of the stream as UTF-8 lines, each ended by CR LF.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // The source as UTF-8 with a byte-order mark, each line ended by CR LF.
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;
  // Completes the size, then runs the preparation passes once.
  void Prepare();
  void PaintTo(gdi::HDC DC) override;
  // The natural size of the picture.
  float GetOuterWidth();
  float GetOuterHeight();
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
  void SetExternalScale(TSinglePoint Scale);
  void SetExternalAngle(float Angle);
  void SetExternalCentered(bool Value);
  void SetExternalFontSize(float Size);
  void SetExternalFontName(std::string_view Name);
  void SetExternalOpacity(float Opacity);
  void SetCanvasClass(const TSVGCanvasClass* SVGCanvasClass) noexcept { FSVGCanvasClass = SVGCanvasClass; }
  const TSingleBounds& ExternalBounds() const noexcept { return FExternalBounds; }
  TSinglePoint ExternalScale() const noexcept { return FExternalScale; }
  float ExternalAngle() const noexcept { return FExternalAngle; }
  bool ExternalCentered() const noexcept { return FExternalCentered; }
  const std::string& FileName() const noexcept { return FFileName; }

  // Which image files outside the document its image elements may read.
  // efDocumentFolder (the default): files inside the document's folder
  // (ExternalFilesFolder; LoadFromFile sets it to the file's folder, the
  // current directory stands for it while none is set), found by relative
  // names that do not climb out of it; efNone: no file at all (data: URIs
  // only); efAny: any file the process may read.
  enum class TExternalFiles : uint8_t { efNone, efDocumentFolder, efAny };
  void SetExternalFiles(TExternalFiles Value) noexcept { FExternalFiles = Value; }
  TExternalFiles ExternalFiles() const noexcept { return FExternalFiles; }
  void SetExternalFilesFolder(std::string_view Folder) { FExternalFilesFolder = std::string(Folder); }
  const std::string& ExternalFilesFolder() const noexcept { return FExternalFilesFolder; }
  // The file an image reference may be read from, or empty when the
  // setting refuses it.
  std::string ResolveExternalFile(std::string_view Ref) const;

  // The memory a document's elements may take (bytes, estimated from what
  // each element holds; 0: no limit). Loading refuses a document beyond it,
  // and use copies stop where they would pass it.
  static constexpr size_t DefaultMemoryBudget = size_t{1} << 30;
  void SetMemoryBudget(size_t Bytes) noexcept { FMemoryBudget = Bytes; }
  size_t MemoryBudget() const noexcept { return FMemoryBudget; }
  float ExternalFontSize() const noexcept { return FExternalFontSize; }
  const std::string& ExternalFontName() const noexcept { return FExternalFontName; }
  float ExternalOpacity() const noexcept { return FExternalOpacity; }

  // The first element in document order with the id, among the elements
  // that are not inside a use's copy; built on first request and dropped
  // at the start and the end of every use pass.
  TSVGElementObj* FindOriginalByID(std::string_view ID);
  void InvalidateIDIndex() noexcept { FIDIndexValid = false, FIDIndex.clear(); }

  // The memory (bytes, as ApproxMemory counts it) that use copies may still
  // take in this preparation; a use whose copy would exceed it stays empty,
  // and so do all uses after it.
  size_t& UseCopyBudget() noexcept { return FUseCopyBudget; }
  // By default each preparation may copy UseCopyFactor times what the
  // document's own elements take, and at least MinUseCopyBytes, within
  // what the memory budget leaves.
  static constexpr size_t MinUseCopyBytes = size_t{64} << 20;
  static constexpr size_t UseCopyFactor = 16;
  // A fixed budget in bytes for every preparation instead (0: the default rule).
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

  // The paint state of the element the traversal is painting (null when
  // none): how the accessors of the pipeline find their resolved values.
  const TSVGPaintState* PaintStateOf(const TSVGElementObj& Element) const noexcept {
    return FPaintingElement == &Element ? FPaintingState : nullptr;
  }
  void SetPainting(const TSVGElementObj* Element, const TSVGPaintState* State) noexcept {
    FPaintingElement = Element, FPaintingState = State;
  }

protected:
  float OpacityChainEnd() const override { return FExternalOpacity; }
  bool IsOpacityChainEnd() const override { return true; }

public:
  // The number of the viewport pass in progress, 0 outside one.
  uint32_t ViewportPass() const noexcept { return FViewportPass; }

private:
  friend class TSVGViewportPass;
  void Changed() noexcept { FIsPrepared = false; }
  void ExternalGeometryChanged() noexcept { ResetRootMatrix(), Changed(); }
  // Every nested svg computes its viewport matrix again.
  void ResetNestedRootMatrices();
  void RunPreparationPasses();

  const TSVGElementObj* FPaintingElement = nullptr;
  const TSVGPaintState* FPaintingState = nullptr;
  TExternalFiles FExternalFiles = TExternalFiles::efDocumentFolder;
  std::string FExternalFilesFolder;
  size_t FMemoryBudget = DefaultMemoryBudget;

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
QB_SVG_SHELL(Tel_defs, TSVGElementObj)

// Switches on exactly one child: the first whose "systemLanguage" lists the
// system's full locale name, else the first that lists its primary
// language, else the first that has no "systemLanguage" or lists
// "catch-all"; none when no child passes.
class Tel_switch : public TSVGBaseObj {
public:
  Tel_switch();
  QB_SVG_ELEMENT_NEW(Tel_switch)

  void SwitchChildren() override;
  // The system's locale name in lower case ("en-us") and its language ("en").
  static void GetLanguage(std::string& Lang, std::string& Primary);
  bool IsAnyChildHaveSystemLanguage();
};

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

  // The group of the copy paints nothing itself; the traversal paints the
  // copy. Without a copy (reference missing or refused) nothing.
  void PaintToGraphics(TSVGCanvas& Graphics) override;
  // The copy is collected by whoever walks into it (clip paths do), so the
  // use adds nothing of its own.
  void PaintToPath(TSVGCanvasPath&) override {}

protected:
  void BuildUseCopy() override;

private:
  bool IsCyclicTarget(const TSVGElementObj& Target) const noexcept;

  TSVGElementObj* FHrefObj = nullptr;  // the target (not owned)
};

// ---------------------------------------------------------------- shapes, image, clip path

#define QB_SVG_SHAPE(Class)          \
  class Class : public TSVGBaseObj { \
  public:                            \
    Class();                         \
    QB_SVG_ELEMENT_NEW(Class)        \
    void ConstructPath() override;   \
  };

// A rect with a width or height that is not positive has no outline;
// negative radii count as not given.
QB_SVG_SHAPE(Tel_rect)
QB_SVG_SHAPE(Tel_line)
QB_SVG_SHAPE(Tel_circle)
QB_SVG_SHAPE(Tel_ellipse)
#undef QB_SVG_SHAPE

class Tel_polyline : public TSVGBaseObj {
public:
  Tel_polyline();
  QB_SVG_ELEMENT_NEW(Tel_polyline)
  void ConstructPath() override;
  bool IsHasPoints() const noexcept { return !FPoints.empty(); }

protected:
  explicit Tel_polyline(TSVGElement Kind);
  TSinglePointDynArray FPoints;
};

class Tel_polygon : public Tel_polyline {
public:
  Tel_polygon();
  QB_SVG_ELEMENT_NEW(Tel_polygon)
  void ConstructPath() override;
};

// A raster image from a data: URI (base64) or a file the root's external
// file setting allows, placed in its viewport as "preserveAspectRatio" says.
class Tel_image : public TSVGBaseObj {
public:
  Tel_image();
  ~Tel_image() override;
  QB_SVG_ELEMENT_NEW(Tel_image)

  // Loads the image named by Ref unless one is loaded; whether one exists.
  bool IsFoundImage(std::string_view Ref);
  const TSVGCanvasImage* Image() const noexcept { return FImage.get(); }
  void ConstructPath() override;
  TSingleBounds CalcSelfBounds() override;
  void PaintToGraphics(TSVGCanvas& Graphics) override;

private:
  std::unique_ptr<TMemoryStream> FStream;  // the encoded image; FImage reads it
  std::unique_ptr<TSVGCanvasImage> FImage;
};

// A clip path: the union of its content's outlines, each child with its own
// transform and fill ("clip-rule"), collected once.
class Tel_clipPath : public TSVGBaseObj {
public:
  Tel_clipPath();
  ~Tel_clipPath() override;
  QB_SVG_ELEMENT_NEW(Tel_clipPath)

  void ConstructClipPath();
  // The content mapped by the bounding box (objectBoundingBox units) and
  // then by the clip path's own transform; kept while Bounds stays the same.
  // Owned by the clip path.
  TSVGCanvasPath* GetInnerClipPath(const TSingleBounds& BoundingBox);
  void ConstructPath() override;

private:
  std::unique_ptr<TSVGCanvasPath> FInnerClipPath;
  std::unique_ptr<TSVGCanvasPath> FTransformedPath;
  TSVGTransform FLastMatrix{};
};

#undef QB_SVG_SHELL

}  // namespace qb
