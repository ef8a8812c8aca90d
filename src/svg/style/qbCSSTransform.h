// Transform lists (the transform, gradientTransform and patternTransform
// attributes and the CSS transform property). Reading and evaluating are two
// steps: a list read once keeps each function's arguments as raw lengths with
// the direction a percentage of each refers to; the attribute object resolves
// them (percentages against the viewport, em against the font size), hands the
// numbers back with SetData, and only then asks for the matrix. So one list
// gives the right matrix in whatever viewport it is evaluated.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "svg/document/qbSVGComponents.h"
#include "svg/document/qbSVGHelpers.h"
#include "svg/style/qbSVGParse.h"

namespace qb {

enum class TCSSTransformFunction : uint8_t {
  tf_matrix, tf_rotate, tf_scale, tf_scaleX, tf_scaleY, tf_skew, tf_skewX, tf_skewY,
  tf_translate, tf_translateX, tf_translateY, tf_unknown,
};
using enum TCSSTransformFunction;

// The function of a name as written ("scaleX"); tf_unknown for any other.
TCSSTransformFunction TransformFunctionByName(std::string_view Name);

// One transform function.
class TCSSTransformObj {
public:
  // Reads one function from its name and its argument text (commas and/or
  // blanks between values, units allowed: 45deg, 10%, 2em). A name that is
  // not a function, or a count of values the function does not take, gives
  // tf_unknown. Until SetData is called the raw numbers stand for the
  // resolved ones.
  TCSSTransformObj(std::string_view Name, std::string_view Values);
  // A matrix function with the six unitless values of Matrix.
  static std::unique_ptr<TCSSTransformObj> CreateMatrix(const TSVGTransform& Matrix);
  // A copy of the function, raw values and directions (not the resolved numbers).
  std::unique_ptr<TCSSTransformObj> CreateCopy() const;

  TCSSTransformFunction Func() const noexcept { return FFunc; }
  const TSVGLengthArray& RawData() const noexcept { return FRawData; }
  const TSVGDirectionArray& Direction() const noexcept { return FDirection; }

  // Writes the raw values and their directions at RawData[Total],
  // Direction[Total]... (the arrays grow when too short) and advances Total.
  void GetRawData(TSVGLengthArray& RawData, TSVGDirectionArray& Direction, size_t& Total) const;
  // Takes the resolved numbers Data[Current]... (one per raw value; numbers
  // missing at the end of Data keep their previous value), advances Current,
  // and finishes angles: the rotate angle from degrees to radians, every skew
  // angle (degrees) to its tangent.
  void SetData(const TSingleDynArray& Data, size_t& Current);
  TSVGTransform GetMatrix() const;

private:
  TCSSTransformObj() = default;
  void Complete();

  TCSSTransformFunction FFunc = tf_unknown;
  TSVGLengthArray FRawData;       // the arguments as read, with units
  TSingleDynArray FData;          // resolved numbers; angles in radians, skews as tangents
  TSVGDirectionArray FDirection;  // per argument, the reference of a percentage
};

// An owning list of transform functions, in the order of the text.
class TCSSSVGTransformList {
public:
  // Reads S: functions "name(values)" separated by blanks and/or a comma,
  // blanks allowed between a name and its "(". Unknown functions and those
  // with a wrong count of values are dropped; a missing parenthesis ends the
  // reading. An empty text gives an empty list.
  explicit TCSSSVGTransformList(std::string_view S = {});

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const TCSSTransformObj& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  // A copy (CreateCopy) of item Index; the caller owns it.
  std::unique_ptr<TCSSTransformObj> CloneItem(int Index) const;
  void Add(std::unique_ptr<TCSSTransformObj> Item) { FItems.push_back(std::move(Item)); }

  // The raw values of all items in list order, with their directions, in two
  // arrays of equal length.
  void GetRawData(TSVGLengthArray& RawData, TSVGDirectionArray& Direction) const;
  // Hands the resolved numbers back, in the order of GetRawData.
  void SetData(const TSingleDynArray& Data);
  // The matrix of the whole list: the last function applies to a point first
  // ("translate(10) scale(2)" maps x to 2x + 10); the identity when empty.
  TSVGTransform GetMatrix() const;
  // Appends a matrix function holding Matrix.
  void SetTransform(const TSVGTransform& Matrix);

private:
  std::vector<std::unique_ptr<TCSSTransformObj>> FItems;
};

}  // namespace qb
