// The element tree of an SVG document. TSVGElementObj is the base of every
// element class: it owns its children, reads itself and its subtree from the
// SVG XML items through the element factory, stores its raw attributes and
// inline style, builds its cascade of declaration blocks, creates typed
// attribute objects on first request and resolves inheritance through the
// typed accessors, computes its matrices and bounds, and copies itself for
// `use`. Every pass over the tree walks it with an explicit work list, so
// documents of any depth are prepared without deep recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Persistence.h"
#include "svg/document/qbSVGComponents.h"
#include "svg/document/qbSVGHelpers.h"
#include "svg/style/qbCSSStyle.h"
#include "svg/style/qbSVGAttribute.h"
#include "svg/style/qbSVGColor.h"
#include "svg/style/qbSVGParse.h"

namespace qb {

class TkqSVGXMLItem;
class TSVGCanvasClass;

class TSVGElementObj : public TPersistent {
public:
  using TItemList = std::vector<std::unique_ptr<TSVGElementObj>>;

  TSVGElementObj(const TSVGElementObj&) = delete;
  TSVGElementObj& operator=(const TSVGElementObj&) = delete;
  // Frees the subtree without recursion. An element is freed by its parent
  // (DeleteItem, Clear) or, for a tree's top, by its owner.
  ~TSVGElementObj() override;

  // ---------------------------------------------------------------- tree
  TSVGElementObj* GetItem(int Index) const;
  TSVGElementObj* Items(int Index) const { return GetItem(Index); }
  int GetCount() const noexcept { return static_cast<int>(FItems.size()); }
  int Count() const noexcept { return GetCount(); }
  // The element's index among its parent's children (-1 without a parent).
  int SerialNumber() const noexcept;
  TSVGElementObj* Parent() const noexcept { return FParent; }
  TSVGElementObj* Root() const noexcept { return FRoot; }
  TSVGElementObj* HostSVG() const noexcept { return FHostSVG; }
  TSVGElementObj* Pattern() const noexcept { return FPattern; }
  TSVGElement Element() const noexcept { return FElement; }
  const std::string& ID() const noexcept { return FID; }
  const std::vector<std::string>& Classes() const noexcept { return FClasses; }
  TkqCSSStyle& InlineStyle() noexcept { return FInlineStyle; }
  TkqCSSStyle& AttributeStyle() noexcept { return FAttributeStyle; }
  const std::vector<const TkqCSSStyle*>& StylesApplyingSequence() const noexcept {
    return FStylesApplyingSequence;
  }
  bool SwitchedOn() const noexcept { return FSwitchedOn; }
  void SetSwitchedOn(bool Value) noexcept { FSwitchedOn = Value; }
  const TSVGTransform& CompleteMatrix() const noexcept { return FCompleteMatrix; }
  const TSVGTransform& InnerMatrix() const noexcept { return FInnerMatrix; }

  // Appends Child to the children and fixes its root, host and pattern
  // links; answers it (now owned by this element).
  TSVGElementObj* AddItem(std::unique_ptr<TSVGElementObj> Child);
  // Creates an element of class T under Parent, which owns it. (An element
  // without a parent is made with std::make_unique<T>().)
  template <typename T>
  static T* Create(TSVGElementObj& Parent) {
    return static_cast<T*>(Parent.AddItem(std::make_unique<T>()));
  }
  // Frees the child at Index with its subtree.
  void DeleteItem(int Index);
  // Frees all children (last to first).
  void ClearItems();

  std::string_view ElementName() const noexcept { return SVGElement[FElement].Name; }
  // Pre-order search from this element; null for an empty id or none found.
  TSVGElementObj* FindByID(std::string_view SoughtID);
  // A deep copy under Parent (attached and owned by it).
  TSVGElementObj* Clone(TSVGElementObj& Parent) const;
  // The number of elements of the subtree, this one included; counting
  // stops once it passes Limit.
  size_t SubtreeSize(size_t Limit = SIZE_MAX, bool SkipUseCopies = false) const;
  // An estimate of the memory the element holds (the object, its attribute
  // objects, declarations, names and lists), in bytes; and the same summed
  // over the subtree, stopping once it passes Limit.
  size_t ApproxMemory() const noexcept;
  size_t SubtreeMemory(size_t Limit = SIZE_MAX, bool SkipUseCopies = false) const;
  // A deep copy under Parent in which use elements come without their
  // copies (the use pass builds them again).
  TSVGElementObj* CloneForUse(TSVGElementObj& Parent) const;
  // A deep copy with no parent, owned by the caller.
  std::unique_ptr<TSVGElementObj> CloneDetached() const;
  bool IsInPattern() const noexcept { return FPattern != nullptr && FPattern != this; }
  bool IsOpt(TSVGElementOptions Option) const noexcept { return SVGElement[FElement].Options.Contains(Option); }
  // True when Ancestor is this element or one of its ancestors.
  bool IsSelfOrDescendantOf(const TSVGElementObj* Ancestor) const noexcept;

  // ---------------------------------------------------------------- reading
  // Reads the id, the attributes, the inline style and the classes of Item
  // and, for kinds that have children, builds the subtree below it.
  void ReadIn(TkqSVGXMLItem& Item);
  void ReadClasses(std::string_view Text);

  // ---------------------------------------------------------------- attributes
  bool GetIsAttrEnabled(TSVGAttribute a) const noexcept { return FIsAttrEnabled.Contains(a); }
  bool IsAttrEnabled(TSVGAttribute a) const noexcept { return GetIsAttrEnabled(a); }
  void SetIsAttrEnabled(TSVGAttribute a, bool Value);
  // The attribute object, created and read from the cascade on first request.
  // Raises "Unsupported: "<tag>.<attribute>"" when the kind lacks it.
  TSVGAttributeObj& GetAttrObj(TSVGAttribute a);
  TSVGAttributeObj& AttrObj(TSVGAttribute a) { return GetAttrObj(a); }
  // Whether an object exists for a, without creating one.
  TSVGAttributeObj* FindAttrObj(TSVGAttribute a) const noexcept;
  // No object, or its value was not given. Never creates one.
  bool IsAttrDefault(TSVGAttribute a) const noexcept;
  // Whether a value for a may be given: an object exists, or a block of the
  // cascade that a reads from names it. False means the attribute holds its
  // default, so a reader may skip creating its object. Never creates one.
  bool MayBeGiven(TSVGAttribute a) const noexcept;
  // How many attribute objects this element holds.
  int AttrObjCount() const noexcept { return static_cast<int>(FAttrObj.size()); }

  float atAlpha(TSVGAttribute a);
  bool atIsDefault(TSVGAttribute a);
  bool atIsPercent(TSVGAttribute a);
  float atLength(TSVGAttribute a, float Base = SVGNoBase);
  float atLengthAuto(TSVGAttribute a, float Base = SVGNoBase);
  void atSetLengthAuto(TSVGAttribute a, float Value);
  float atLengthInherit(TSVGAttribute a);
  TSingleDynArray atLengthList(TSVGAttribute a);
  TSingleDynArray atLengthListNoneInherit(TSVGAttribute a);
  float atNumber(TSVGAttribute a);
  float atNumberInherit(TSVGAttribute a);
  float atFontWeight();
  TSVGColor atColorCurrent(TSVGAttribute a);
  TSVGColor atColorInherit(TSVGAttribute a);
  TSVGPaint atPaint(TSVGAttribute a);
  TSVGSpecificWord atSpecificWord(TSVGAttribute a);
  TSVGSpecificWordSet atSpecificWordSet(TSVGAttribute a);
  std::string atString(TSVGAttribute a);
  std::string atURI(TSVGAttribute a);
  std::string atStringInherit(TSVGAttribute a);
  TSVGPreserveAspectRatio atPAR();
  TSinglePointDynArray atPoints();
  TSVGTransform atMatrix(TSVGAttribute a);
  // The parent step of an inheritance chain: the nearest ancestor that
  // supports a (null at the top).
  TSVGElementObj* InheritFrom(TSVGAttribute a) const noexcept;

  // ---------------------------------------------------------------- geometry
  // Raises "<tag>.GetBounds" for kinds without bounds options.
  TSingleBounds GetBounds() const;
  const TSingleBounds& ObjBounds() const noexcept { return FObjBounds; }
  float GetDiagonal();
  float GetDirectionalSize(TSVGDirection Direction);
  float GetDirectionalHostSize(TSVGDirection Direction);
  bool IsNeedsPainting();
  TSingleBounds CalcUnitedChildrenBounds() const;

  // ---------------------------------------------------------------- passes
  void ClarifyShorthandProperties();
  void ClarifyStyleSequences();
  void ClarifyUses();
  void ConstructPathes();
  void SwitchAll();
  void ClarifyBounds();
  void CalculateMatrices();
  void CalcMatrix();
  void ConstructStyleSequence();

  // ---------------------------------------------------------------- virtual operations
  virtual void AssignStylesApplyingSequenceTo(TSVGElementObj& Dest) const;
  // A new, empty element of this element's class under Parent (which owns it).
  TSVGElementObj* New(TSVGElementObj& Parent) const;
  virtual void ConstructPath() {}
  virtual void ClarifyOwnShorthandProperties();
  virtual void SwitchChildren() {}
  virtual const TSVGCanvasClass* GetCanvasClass() const;
  // Raises "<tag>.CalcSelfBounds" unless a class provides it.
  virtual TSingleBounds CalcSelfBounds();
  // Outside a pattern raises "GetPatternFactor outside <pattern>".
  virtual float GetPatternFactor();
  virtual bool GetIsFullOpacity() const;
  virtual void SetIsFullOpacity(bool) {}
  // Frees the children, the classes, both styles, the cascade and every
  // attribute object, and empties the id.
  virtual void Clear();
  virtual bool IsRoot() const { return false; }
  virtual float GetHostWidth();
  virtual float GetHostHeight();
  virtual float GetHostDiagonal();
  virtual float GetWidth();
  virtual float GetHeight();
  virtual TSVGTransform GetTransform();
  virtual float CalcFillOpacity();
  virtual float CalcStrokeOpacity();
  // This element's product of the opacity chain of Own ("fill-opacity" or
  // "stroke-opacity", times "opacity"), given the product of its parent's:
  // what CalcFillOpacity and CalcStrokeOpacity give, one level at a time.
  float OpacityFromParent(TSVGAttribute Own, float ParentProduct);
  virtual bool IsForceLengthToPercent();

  // Copies this element into Dest (a TSVGElementObj; other targets are ignored).
  void AssignTo(TPersistent& Dest) const override;

  // The resolved font size kept for the viewport pass numbered Pass
  // (TSVGViewportPass; 0 keeps nothing), so that a pass resolves each
  // element's size once.
  bool RememberedFontSize(uint32_t Pass, float& Size) const noexcept {
    if (Pass == 0 || FFontSizeMemoPass != Pass) return false;
    Size = FFontSizeMemo;
    return true;
  }
  void RememberFontSize(uint32_t Pass, float Size) noexcept {
    if (Pass != 0) FFontSizeMemo = Size, FFontSizeMemoPass = Pass;
  }

protected:
  TSVGElementObj();

  // Enables the attributes of Element (and BaseAttributes for eoBaseSet).
  void ConstructAttributes(TSVGElement Element);
  // An unattached element of the same class.
  virtual std::unique_ptr<TSVGElementObj> NewObj() const = 0;
  // The opacity chain: the factor of the levels above this one, and whether
  // the chain stops at this element (the root and patterns stop it).
  virtual float OpacityChainEnd() const { return 1; }
  virtual bool IsOpacityChainEnd() const { return false; }
  // What a use element does when the preparation pass reaches it: build its
  // copy (without preparing the copy's own uses; the pass walks into them).
  virtual void BuildUseCopy() {}
  // Reads the attribute object's value from the cascade.
  void GetValueFromStyles(TSVGAttributeObj& Attr) const;
  void SetPatternLink(TSVGElementObj* Pattern) noexcept { FPattern = Pattern; }
  void SetRootLink(TSVGElementObj* Root) noexcept { FRoot = Root; }

  TSVGElementObj* FParent = nullptr;
  TItemList FItems;
  TSVGElementObj* FHostSVG = nullptr;
  std::vector<const TkqCSSStyle*> FStylesApplyingSequence;
  // Attribute objects that exist, keyed by attribute (few per element).
  std::vector<std::pair<TSVGAttribute, std::unique_ptr<TSVGAttributeObj>>> FAttrObj;
  TSVGAttributeSet FIsAttrEnabled;
  std::string FID;
  TSVGElementObj* FRoot = nullptr;
  TSVGElementObj* FPattern = nullptr;
  TSVGElement FElement = el_PathElement;
  TkqCSSStyle FInlineStyle;
  TkqCSSStyle FAttributeStyle;
  std::vector<std::string> FClasses;
  bool FSwitchedOn = true;
  TSVGTransform FCompleteMatrix{};
  TSVGTransform FInnerMatrix{};
  TSingleBounds FObjBounds{};

private:
  float FFontSizeMemo = 0;
  uint32_t FFontSizeMemoPass = 0;

  template <typename F>
  void ForEachPreOrder(F&& Visit);
  void ReadOwnAttributes(TkqSVGXMLItem& Item);
  void ComputeMatrixFrom(const TSVGElementObj* Parent);
  float OpacityChain(TSVGAttribute Own);
  void FreeAttributeObjects() noexcept;
  // The nearest element from this one upwards that supports a (null when none).
  TSVGElementObj* SelfOrAncestorWith(TSVGAttribute a) noexcept;
  static void FreeSubtree(std::unique_ptr<TSVGElementObj> Top) noexcept;
  static void CopyInto(const TSVGElementObj& Source, TSVGElementObj& Copy, bool SkipUseCopies);
};

// Helper for the concrete element classes: their NewObj.
#define QB_SVG_ELEMENT_NEW(Class) \
  std::unique_ptr<TSVGElementObj> NewObj() const override { return std::make_unique<Class>(); }

}  // namespace qb
