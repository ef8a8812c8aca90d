// Typed attribute objects: for each attribute an element supports, one
// object holds that attribute's value for that element. It starts with the
// attribute's default, reads its value text out of a CSS declaration block
// when the element offers one, and hands the value out through typed getters
// that apply the document root's defaults of inherited properties and turn
// lengths with units into user units. Inheritance itself is the element's
// business: a getter answers svg_inherit (or svg_currentcolor) and the element
// asks its parent.
//
// The concrete classes (Tat_ and one small class per attribute) are private
// to the implementation; elements create them with CreateAttribute.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Persistence.h"
#include "svg/document/qbSVGComponents.h"
#include "svg/document/qbSVGHelpers.h"
#include "svg/style/qbCSSTransform.h"
#include "svg/style/qbSVGColor.h"
#include "svg/style/qbSVGParse.h"

namespace qb {

class TkqCSSStyle;
class TSVGElementObj;

// The kind of value an attribute object holds.
enum class TSVGValue : uint8_t {
  svAlphaPercentage,
  svBounds,
  svColorCurrent,
  svColorInherit,
  svLengthPercentage,
  svLengthPercentageAuto,
  svLengthPercentageInherit,
  svLengthPercentageList,
  svLengthPercentageListNoneInherit,
  svNumber,
  svNumberInherit,
  svNumberFontWeight,
  svPaint,
  svPath,
  svPreserveAspectRatio,
  svSinglePointList,
  svSpecificWordSet,
  svSpecificWord,
  svString,
  svStringInherit,
  svTransform,
  svURI,
};
using enum TSVGValue;

// The base given to a length getter when a percentage is to use its own
// reference (the viewport or the bounding box by the attribute's direction).
inline constexpr float SVGNoBase = -3.4028235e38f;

class TSVGAttributeObj : public TPersistent {
public:
  TSVGAttributeObj();
  TSVGAttributeObj(const TSVGAttributeObj&) = delete;
  TSVGAttributeObj& operator=(const TSVGAttributeObj&) = delete;
  ~TSVGAttributeObj() override;

  // How many attribute objects exist in the process right now.
  static int64_t LiveCount() noexcept { return FLiveCount.load(std::memory_order_relaxed); }

  // True while no value was found in a style and none was set from outside.
  bool IsDefault() const noexcept { return FDefault; }
  // The length that "auto" stands for; the attribute then counts as given.
  virtual void SetLengthAuto(float Value) = 0;
  // Replaces the transform list by one holding Matrix.
  virtual void SetTransform(const TSVGTransform& Matrix) = 0;

  virtual void SetDefault();
  virtual bool IsCSS() const = 0;
  virtual bool IsPercent() const = 0;
  // Whether GetLength or GetLengthAuto would read a percentage (for an
  // auto-capable length, also through the length that "auto" stands for).
  virtual bool IsPercentResolved() const = 0;
  // Reads the attribute's value out of Style; false (and the attribute
  // counts as default) when Style has none.
  virtual bool IsCanReadSVGValue(const TkqCSSStyle& Style) = 0;
  virtual void PartToPercent() = 0;
  virtual float GetAlpha() const = 0;
  virtual TSingleBounds GetBounds() const = 0;
  virtual float GetLength(float Base) = 0;
  virtual float GetLengthAuto(float Base) = 0;
  virtual void SetLengthSW(const TSVGLengthSW& LengthSW) = 0;
  virtual TSVGLengthSW GetLengthInherit() = 0;
  virtual TSingleDynArray GetLengthList() = 0;
  virtual TSVGSpecificWord GetLengthListNoneInherit(TSingleDynArray& Value) = 0;
  virtual float GetNumber() const = 0;
  virtual TNumberSW GetNumberSW() const = 0;
  virtual TNumberSW GetFontWeight() const = 0;
  virtual TSVGColorSW GetColorCurrent() const = 0;
  virtual TSVGColorSW GetColorInherit() const = 0;
  virtual TSVGPaint GetPaint() const = 0;
  virtual TSinglePointDynArray GetSinglePointDynSrray() const = 0;
  virtual TSVGSpecificWord GetSpecificWord() const = 0;
  virtual TSVGSpecificWordSet GetSpecificWordSet() const = 0;
  virtual std::string GetString() const = 0;
  virtual TSVGStringSW GetStringInherit() const = 0;
  virtual std::string GetURI() const = 0;
  virtual TSVGPreserveAspectRatio GetPreserveAspectRatio() const = 0;
  virtual TSVGTransform GetTransform() = 0;
  virtual float GetEmBase() = 0;
  virtual void ParseSpecificValue(std::string_view Text) = 0;
  virtual bool FindStyleValue(const TkqCSSStyle& Style, std::string& Text) const = 0;

protected:
  bool FDefault = true;
  bool FIsForceObjectBoundingBoxPercent = false;

private:
  static std::atomic<int64_t> FLiveCount;
};

// A new attribute object of the class for Attribute, holding its default;
// owned by the caller. Raises "Unsupported SVG attribute: "<name>"" for
// class, id and style, which have no attribute object.
std::unique_ptr<TSVGAttributeObj> CreateAttribute(TSVGElementObj& ElementObj, TSVGAttribute Attribute);

// The resolved font size of an element that supports "font-size". Sizes in
// em, ex and "inherit" refer to the parent's size; the chain of such
// ancestors is resolved in a loop, from the top down, so documents of any
// depth resolve without deep recursion.
float ResolveFontSize(TSVGElementObj& Element);

}  // namespace qb
