/*
 * Turns transform text such as "translate(10) rotate(45)" into a list of function objects and
 * multiplies them into one matrix. The list constructor cuts out names and values, and each object
 * checks its own against the Functions table. An object keeps its values twice: the raw lengths as
 * written, and the numbers its matrix is built from. A caller can collect the raw lengths of all
 * items with GetRawData, resolve them, and hand the numbers back in the same flat order through
 * SetData; until then the raw numbers are used.
 */
#include "svg/style/qbCSSTransform.h"

#include <array>
#include <cmath>
#include <numbers>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {

// What each function accepts: its name, the counts of values it takes, and
// the direction of each argument position.
struct TFunctionRow {
  std::string_view Name;
  std::array<size_t, 2> Counts;  // accepted counts of values (0: none)
  // Only as many leading entries are read as the function has values.
  std::array<TSVGDirection, 6> Directions;
};

constexpr TSVGDirection N = sdNo, H = sdHorizontal, V = sdVertical;

// The rows must stand in the order of the enumerators, because TransformFunctionByName casts a
// row's position to the enum and other code subscripts the table with it.
constexpr TEnumArray<TCSSTransformFunction, TFunctionRow, 11> Functions = {{
    {"matrix", {6, 0}, {N, N, N, N, H, V}},
    {"rotate", {1, 3}, {N, H, V}},
    {"scale", {1, 2}, {H, V}},
    {"scaleX", {1, 0}, {H}},
    {"scaleY", {1, 0}, {V}},
    {"skew", {1, 2}, {N, N}},
    {"skewX", {1, 0}, {N}},
    {"skewY", {1, 0}, {N}},
    {"translate", {1, 2}, {H, V}},
    {"translateX", {1, 0}, {H}},
    {"translateY", {1, 0}, {V}},
}};

// Serves rotation angles only; the skew functions convert in double before taking the tangent.
constexpr float DegToRad = std::numbers::pi_v<float> / 180;

}  // namespace

// The match is exact and case-sensitive: "scalex" answers tf_unknown.
TCSSTransformFunction TransformFunctionByName(std::string_view Name) {
  for (size_t i = 0; i < Functions.size(); ++i)
    if (Functions.Items[i].Name == Name) return static_cast<TCSSTransformFunction>(i);
  return tf_unknown;
}

// ---------------------------------------------------------------- one function

TCSSTransformObj::TCSSTransformObj(std::string_view Name, std::string_view Values)
    : FFunc(TransformFunctionByName(Name)) {
  if (FFunc == tf_unknown) return;
  ParseLengthArray(Values, FRawData);
  const TFunctionRow& row = Functions[FFunc];
  // The test for empty is needed because an unused count is 0 and would accept "scaleX()". Two
  // values for rotate match neither 1 nor 3 and make the function unknown.
  if (FRawData.empty() || (FRawData.size() != row.Counts[0] && FRawData.size() != row.Counts[1])) {
    FFunc = tf_unknown;
    FRawData.clear();
    return;
  }
  // The short forms: scale(s) is scale(s, s); skew(x) and translate(x) have y 0.
  if (FRawData.size() == 1) {
    // scale(2) becomes 2, 2 and translate(5) becomes 5, 0. This has to precede Complete, which
    // sizes the other arrays by the number of raw values.
    if (FFunc == tf_scale) FRawData.push_back(FRawData[0]);
    if (FFunc == tf_skew || FFunc == tf_translate) FRawData.push_back({0, suNone});
  }
  Complete();
}

// Stores the directions of the raw values and takes the raw numbers as the
// resolved ones until SetData is called.
void TCSSTransformObj::Complete() {
  const TFunctionRow& row = Functions[FFunc];
  FDirection.assign(row.Directions.begin(), row.Directions.begin() + FRawData.size());
  TSingleDynArray numbers(FRawData.size());
  for (size_t i = 0; i < FRawData.size(); ++i) numbers[i] = FRawData[i].Value;
  // SetData fills only as many entries as FData has, so the size is set first. Going through
  // SetData also converts angles: rotate(90) is stored as about 1.5708.
  FData.assign(FRawData.size(), 0);
  size_t current = 0;
  SetData(numbers, current);
}

std::unique_ptr<TCSSTransformObj> TCSSTransformObj::CreateMatrix(const TSVGTransform& Matrix) {
  std::unique_ptr<TCSSTransformObj> obj(new TCSSTransformObj());
  obj->FFunc = tf_matrix;
  for (float v : {Matrix.a, Matrix.b, Matrix.c, Matrix.d, Matrix.e, Matrix.f}) obj->FRawData.push_back({v, suNone});
  obj->Complete();
  return obj;
}

std::unique_ptr<TCSSTransformObj> TCSSTransformObj::CreateCopy() const {
  std::unique_ptr<TCSSTransformObj> obj(new TCSSTransformObj());
  obj->FFunc = FFunc;
  obj->FRawData = FRawData;
  // The numbers are derived afresh from the raw values, so those given to the source by SetData
  // are not carried over. An unknown function has no table row and skips this.
  if (FFunc != tf_unknown) obj->Complete();
  return obj;
}

// Total is a cursor shared by all items: after a translate has filled slots 0 and 1, a rotate with
// one value fills slot 2 and leaves Total at 3.
void TCSSTransformObj::GetRawData(TSVGLengthArray& RawData, TSVGDirectionArray& Direction, size_t& Total) const {
  const size_t end = Total + FRawData.size();
  if (RawData.size() < end) RawData.resize(end);
  if (Direction.size() < end) Direction.resize(end, sdNo);
  std::copy(FRawData.begin(), FRawData.end(), RawData.begin() + static_cast<ptrdiff_t>(Total));
  std::copy(FDirection.begin(), FDirection.end(), Direction.begin() + static_cast<ptrdiff_t>(Total));
  Total = end;
}

void TCSSTransformObj::SetData(const TSingleDynArray& Data, size_t& Current) {
  for (size_t i = 0; i < FData.size(); ++i, ++Current) {
    // When Data is too short the entry keeps its former number, yet the cursor still moves on.
    if (Current >= Data.size()) continue;
    float v = Data[Current];
    switch (FFunc) {
      case tf_rotate:
        // Only the angle is converted; the other two values are lengths.
        if (i == 0) v *= DegToRad;
        break;
      case tf_skew: case tf_skewX: case tf_skewY:
        // Stores the tangent, about 1 for 45 degrees, so callers must pass degrees each time and
        // not numbers converted earlier.
        v = static_cast<float>(std::tan(static_cast<double>(v) * std::numbers::pi / 180));
        break;
      default: break;
    }
    FData[i] = v;
  }
}

TSVGTransform TCSSTransformObj::GetMatrix() const {
  const TSingleDynArray& v = FData;
  switch (FFunc) {
    case tf_matrix: return tmMatrix(v);
    case tf_rotate: return tmRotation(v);
    case tf_scale: return tmScaling(v);
    case tf_scaleX: return tmScalingX(v[0]);
    case tf_scaleY: return tmScalingY(v[0]);
    case tf_skew: return tmSkewing(v);
    case tf_skewX: return tmSkewingX(v[0]);
    case tf_skewY: return tmSkewingY(v[0]);
    case tf_translate: return tmTranslation(v);
    case tf_translateX: return tmTranslationX(v[0]);
    case tf_translateY: return tmTranslationY(v[0]);
    case tf_unknown: break;
  }
  // An unknown function gives the identity, which leaves a product unchanged.
  return tmIdentity();
}

// ---------------------------------------------------------------- lists

TCSSSVGTransformList::TCSSSVGTransformList(std::string_view S) {
  const auto isSeparator = [](char ch) { return IsBlankChar(ch) || ch == ','; };
  std::string_view text = S;
  while (true) {
    while (!text.empty() && isSeparator(text.front())) text.remove_prefix(1);
    const size_t open = text.find('(');
    if (open == std::string_view::npos) break;
    const size_t close = text.find(')', open);
    // An unclosed parenthesis ends the reading; the functions found before it stay.
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(0, open);
    while (!name.empty() && IsBlankChar(name.back())) name.remove_suffix(1);
    std::string values = Trim(text.substr(open + 1, close - open - 1));
    // Blanks become commas, so "10 20" reaches the length parser as "10,20".
    for (char& ch : values)
      if (IsBlankChar(ch)) ch = ',';
    auto item = std::make_unique<TCSSTransformObj>(name, values);
    // A function that is unknown or has a wrong number of values is left out, and the others still
    // apply.
    if (item->Func() != tf_unknown) FItems.push_back(std::move(item));
    text.remove_prefix(close + 1);
  }
}

std::unique_ptr<TCSSTransformObj> TCSSSVGTransformList::CloneItem(int Index) const {
  // A negative index turns into a huge unsigned one, so at() throws for it as for one past the
  // end.
  return FItems.at(static_cast<size_t>(Index))->CreateCopy();
}

void TCSSSVGTransformList::GetRawData(TSVGLengthArray& RawData, TSVGDirectionArray& Direction) const {
  // Six is the largest number of values a function takes, so no item has to enlarge the arrays. A
  // translate and a one-value rotate get 12 slots, cut to 3 at the end.
  RawData.assign(FItems.size() * 6, TSVGLength{});
  Direction.assign(FItems.size() * 6, sdNo);
  size_t total = 0;
  for (const auto& item : FItems) item->GetRawData(RawData, Direction, total);
  RawData.resize(total);
  Direction.resize(total);
}

void TCSSSVGTransformList::SetData(const TSingleDynArray& Data) {
  size_t current = 0;
  for (const auto& item : FItems) item->SetData(Data, current);
}

TSVGTransform TCSSSVGTransformList::GetMatrix() const {
  TSVGTransform result = tmIdentity();
  // Multiplies from the last item to the first: for "translate(10) rotate(45)" the rotation is the
  // earlier factor. Matrix products depend on order, so the direction of this loop matters.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) result = tmMultiply(result, (*it)->GetMatrix());
  return result;
}

void TCSSSVGTransformList::SetTransform(const TSVGTransform& Matrix) {
  // Appends to the items already present, so the new matrix becomes the first factor in GetMatrix.
  FItems.push_back(TCSSTransformObj::CreateMatrix(Matrix));
}

}  // namespace qb
