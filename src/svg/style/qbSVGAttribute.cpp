#include "svg/style/qbSVGAttribute.h"

#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>

#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGBase.h"
#include "svg/document/qbSVGElement.h"
#include "svg/style/qbCSSStyle.h"
#include "svg/style/qbSVGPaint.h"
#include "svg/style/qbSVGPath.h"

namespace qb {

// ================================================================ base

std::atomic<int64_t> TSVGAttributeObj::FLiveCount{0};

TSVGAttributeObj::TSVGAttributeObj() { FLiveCount.fetch_add(1, std::memory_order_relaxed); }
TSVGAttributeObj::~TSVGAttributeObj() { FLiveCount.fetch_sub(1, std::memory_order_relaxed); }

void TSVGAttributeObj::SetDefault() {
  FDefault = true;
  FIsForceObjectBoundingBoxPercent = false;
}

namespace {

// ---------------------------------------------------------------- keyword lists

using TWords = std::span<const TSVGSpecificWord>;

constexpr TSVGSpecificWord kRule[] = {svg_evenodd, svg_inherit, svg_nonzero};
constexpr TSVGSpecificWord kUnits[] = {svg_userSpaceOnUse, svg_objectBoundingBox};
constexpr TSVGSpecificWord kFontStyle[] = {svg_inherit, svg_italic, svg_normal, svg_oblique};
constexpr TSVGSpecificWord kTextAnchor[] = {svg_end, svg_inherit, svg_middle, svg_start};
constexpr TSVGSpecificWord kLineCap[] = {svg_butt, svg_inherit, svg_round, svg_square};
constexpr TSVGSpecificWord kLineJoin[] = {svg_arcs, svg_bevel, svg_inherit, svg_miter, svg_miter_clip, svg_round};
constexpr TSVGSpecificWord kDisplay[] = {svg_inherit, svg_none};
constexpr TSVGSpecificWord kVisibility[] = {svg_hidden, svg_collapse, svg_visible};
constexpr TSVGSpecificWord kDominantBaseline[] = {
    svg_auto, svg_use_script, svg_no_change, svg_reset_size, svg_ideographic, svg_alphabetic, svg_hanging,
    svg_mathematical, svg_central, svg_middle, svg_text_after_edge, svg_text_before_edge, svg_text_top};
constexpr TSVGSpecificWord kSpreadMethod[] = {svg_pad, svg_reflect, svg_repeat};

// ---------------------------------------------------------------- the class table

// One row per attribute: its class (the parent class in the comment where it
// derives from another attribute class), its value kind, whether a unitless
// length turns into a bounding-box fraction, and the keywords it accepts.
// Defaults that depend on the element kind are set in Tat_::SetDefault.
struct TAttributeClass {
  std::string_view ClassName;
  TSVGValue Kind;
  bool Force;
  TWords Accepts;
};

constexpr TEnumArray<TSVGAttribute, TAttributeClass, SVGAttributeCount> AttributeClasses = {{
    {"", svString, false, {}},                                           // class: no object
    {"Tat_clip_path", svURI, false, {}},                                 //
    {"Tat_clip_rule", svSpecificWord, false, kRule},                     //
    {"Tat_clipPathUnits", svSpecificWord, false, kUnits},                //
    {"Tat_color", svColorInherit, false, {}},                            //
    {"Tat_cx", svLengthPercentage, true, {}},                            // force: not on radialGradient
    {"Tat_cy", svLengthPercentage, true, {}},                            // (Tat_cx)
    {"Tat_d", svPath, true, {}},                                         //
    {"Tat_display", svSpecificWord, false, kDisplay},                    //
    {"Tat_dominant_baseline", svSpecificWord, false, kDominantBaseline}, //
    {"Tat_dx", svLengthPercentageList, true, {}},                        //
    {"Tat_dy", svLengthPercentageList, true, {}},                        // (Tat_dx)
    {"Tat_fill", svPaint, false, {}},                                    //
    {"Tat_fill_opacity", svAlphaPercentage, false, {}},                  //
    {"Tat_fill_rule", svSpecificWord, false, kRule},                     //
    {"Tat_font_family", svStringInherit, false, {}},                     //
    {"Tat_font_size", svLengthPercentageInherit, true, {}},              //
    {"Tat_font_style", svSpecificWord, false, kFontStyle},               //
    {"Tat_font_weight", svNumberFontWeight, false, {}},                  //
    {"Tat_fr", svLengthPercentage, false, {}},                           //
    {"Tat_fx", svLengthPercentage, false, {}},                           //
    {"Tat_fy", svLengthPercentage, false, {}},                           // (Tat_fx)
    {"Tat_gradientTransform", svTransform, false, {}},                   //
    {"Tat_gradientUnits", svSpecificWord, false, kUnits},                // (Tat_clipPathUnits)
    {"Tat_heigth", svLengthPercentageAuto, true, {}},                    //
    {"Tat_href", svString, false, {}},                                   //
    {"", svString, false, {}},                                           // id: no object
    {"Tat_method", svSpecificWord, false, {}},                           //
    {"Tat_offset", svAlphaPercentage, false, {}},                        //
    {"Tat_opacity", svAlphaPercentage, false, {}},                       // (Tat_fill_opacity)
    {"Tat_path", svString, true, {}},                                    //
    {"Tat_patternContentUnits", svSpecificWord, false, kUnits},          // (Tat_clipPathUnits)
    {"Tat_patternTransform", svTransform, false, {}},                    // (Tat_gradientTransform)
    {"Tat_patternUnits", svSpecificWord, false, kUnits},                 // (Tat_gradientUnits)
    {"Tat_points", svSinglePointList, true, {}},                         //
    {"Tat_preserveAspectRatio", svPreserveAspectRatio, false, {}},       //
    {"Tat_r", svLengthPercentage, true, {}},                             // force: not on radialGradient
    {"Tat_rx", svLengthPercentageAuto, true, {}},                        //
    {"Tat_ry", svLengthPercentageAuto, true, {}},                        // (Tat_rx)
    {"Tat_side", svSpecificWord, false, {}},                             //
    {"Tat_spacing", svSpecificWord, false, {}},                          //
    {"Tat_spreadMethod", svSpecificWord, false, kSpreadMethod},          //
    {"Tat_startOffset", svLengthPercentage, false, {}},                  //
    {"Tat_stop_color", svColorCurrent, false, {}},                       //
    {"Tat_stop_opacity", svAlphaPercentage, false, {}},                  // (Tat_fill_opacity)
    {"Tat_stroke", svPaint, false, {}},                                  //
    {"Tat_stroke_dasharray", svLengthPercentageListNoneInherit, false, {}}, //
    {"Tat_stroke_dashoffset", svLengthPercentageInherit, false, {}},     //
    {"Tat_stroke_linecap", svSpecificWord, false, kLineCap},             //
    {"Tat_stroke_linejoin", svSpecificWord, false, kLineJoin},           //
    {"Tat_stroke_miterlimit", svNumberInherit, false, {}},               //
    {"Tat_stroke_opacity", svAlphaPercentage, false, {}},                // (Tat_fill_opacity)
    {"Tat_stroke_width", svLengthPercentageInherit, true, {}},           //
    {"", svString, false, {}},                                           // style: no object
    {"Tat_systemLanguage", svString, false, {}},                         //
    {"Tat_transform", svTransform, false, {}},                           // (Tat_gradientTransform)
    {"Tat_text_anchor", svSpecificWord, false, kTextAnchor},             //
    {"Tat_text_decoration", svSpecificWordSet, false, {}},               //
    {"Tat_viewBox", svBounds, false, {}},                                //
    {"Tat_visibility", svSpecificWord, false, kVisibility},              //
    {"Tat_width", svLengthPercentageAuto, true, {}},                     // (Tat_heigth)
    {"Tat_x", svLengthPercentage, true, {}},                             // a list except on image, pattern, rect, svg, use
    {"Tat_x1", svLengthPercentage, true, {}},                            // force: not on linearGradient
    {"Tat_x2", svLengthPercentage, true, {}},                            // force: not on linearGradient
    {"Tat_y", svLengthPercentage, true, {}},                             // (Tat_x)
    {"Tat_y1", svLengthPercentage, true, {}},                            // (Tat_x1)
    {"Tat_y2", svLengthPercentage, true, {}},                            // (Tat_y1)
}};

constexpr TSVGLength Percent(float v) { return {v, suPercent}; }

bool IsRootElement(const TSVGElementObj& e) { return e.IsRoot(); }

TSVGElementObj* SelfOrAncestorWithFontSize(TSVGElementObj* e) {
  while (e && !e->IsAttrEnabled(at_font_size)) e = e->Parent();
  return e;
}

// The resolved font size of e, or of its nearest ancestor that has one.
float ResolvedFontSize(TSVGElementObj* e) {
  e = SelfOrAncestorWithFontSize(e);
  return e ? ResolveFontSize(*e) : 16;
}

}  // namespace

// ================================================================ Tat_

// The value an attribute object holds, one alternative per value kind (the
// kind decides which is live): an object costs its header and its largest
// value, not fields for every kind.
struct TLengthAuto {
  TSVGLengthSW SW{svg_auto, 0, suNone};
  TSVGLength Auto;  // what "auto" stands for
};
using TTransformList = std::unique_ptr<TCSSSVGTransformList>;
using TAttributeValue =
    std::variant<std::monostate,           // svPath: the path element keeps the segments
                 float,                    // svAlphaPercentage, svNumber
                 TSingleBounds,            // svBounds
                 TSVGColorSW,              // svColorCurrent, svColorInherit
                 TSVGLength,               // svLengthPercentage
                 TLengthAuto,              // svLengthPercentageAuto
                 TSVGLengthSW,             // svLengthPercentageInherit
                 TSVGLengthArray,          // svLengthPercentageList
                 TSVGLengthArraySW,        // svLengthPercentageListNoneInherit
                 TNumberSW,                // svNumberInherit, svNumberFontWeight
                 TSVGPaint,                // svPaint
                 TSVGPreserveAspectRatio,  // svPreserveAspectRatio
                 TSinglePointDynArray,     // svSinglePointList
                 TSVGSpecificWordSet,      // svSpecificWordSet
                 TSVGSpecificWord,         // svSpecificWord
                 std::string,              // svString, svURI
                 TSVGStringSW,             // svStringInherit
                 TTransformList>;          // svTransform

// The empty value of Kind.
TAttributeValue EmptyValue(TSVGValue Kind) {
  switch (Kind) {
    case svAlphaPercentage:
    case svNumber: return 0.0f;
    case svBounds: return TSingleBounds{};
    case svColorCurrent:
    case svColorInherit: return TSVGColorSW{};
    case svLengthPercentage: return TSVGLength{};
    case svLengthPercentageAuto: return TLengthAuto{};
    case svLengthPercentageInherit: return TSVGLengthSW{};
    case svLengthPercentageList: return TSVGLengthArray{};
    case svLengthPercentageListNoneInherit: return TSVGLengthArraySW{};
    case svNumberInherit:
    case svNumberFontWeight: return TNumberSW{};
    case svPaint: return TSVGPaint{};
    case svPath: return std::monostate{};
    case svPreserveAspectRatio: return TSVGPreserveAspectRatio{};
    case svSinglePointList: return TSinglePointDynArray{};
    case svSpecificWordSet: return TSVGSpecificWordSet{};
    case svSpecificWord: return kq_noMater;
    case svString:
    case svURI: return std::string{};
    case svStringInherit: return TSVGStringSW{};
    case svTransform: return TTransformList{};
  }
  return std::monostate{};
}

// ---------------------------------------------------------------- values at the root

// What an inherited value stands for on the root element: the initial
// values of the inherited properties.
TSVGSpecificWord RootSpecificWord(TSVGAttribute a) {
  switch (a) {
    case at_clip_rule:
    case at_fill_rule: return svg_nonzero;
    case at_font_style: return svg_normal;
    case at_text_anchor: return svg_start;
    case at_stroke_linecap: return svg_butt;
    case at_stroke_linejoin: return svg_miter;
    default: return kq_noMater;
  }
}

TSVGLength RootLength(TSVGAttribute a) {
  switch (a) {
    case at_font_size: return {1, suEM};
    case at_stroke_width: return {1, suNone};
    default: return {};
  }
}

TNumberSW RootNumber(TSVGAttribute a) {
  switch (a) {
    case at_stroke_miterlimit: return {kq_noMater, 4};
    case at_font_weight: return {kq_noMater, 400};
    default: return {};
  }
}

const TSVGPaint& RootPaint(TSVGAttribute a) { return a == at_stroke ? DefaultStroke : DefaultFill; }

class Tat_ : public TSVGAttributeObj {
public:
  Tat_(TSVGElementObj& ElementObj, TSVGAttribute Attribute)
      : FElement(ElementObj.Element()), FAttribute(Attribute), FElementObj(ElementObj) {
    Tat_::SetDefault();
  }

  std::string ClassName() const override { return std::string(AttributeClasses[FAttribute].ClassName); }

  void SetDefault() override;
  void SetLengthAuto(float Value) override {
    if (auto* l = std::get_if<TLengthAuto>(&FValue)) l->Auto = {Value, suNone};
    FDefault = false;
  }
  void SetTransform(const TSVGTransform& Matrix) override {
    if (FSVGValue != svTransform) return;
    auto list = std::make_unique<TCSSSVGTransformList>();
    list->SetTransform(Matrix);
    FValue = std::move(list);
  }
  bool IsCSS() const override { return SVGAttribute[FAttribute].CSS.Contains(FElement); }
  bool IsPercent() const override {
    if (FSVGValue == svLengthPercentage) return Get<TSVGLength>().SVGUnit == suPercent;
    if (FSVGValue == svLengthPercentageAuto) return Get<TLengthAuto>().SW.SVGUnit == suPercent;
    return false;
  }
  bool IsPercentResolved() const override {
    if (FSVGValue == svLengthPercentage) return Get<TSVGLength>().SVGUnit == suPercent;
    if (FSVGValue == svLengthPercentageAuto) return AutoLength().SVGUnit == suPercent;
    return false;
  }
  bool IsCanReadSVGValue(const TkqCSSStyle& Style) override;
  void PartToPercent() override {
    if (FSVGValue != svLengthPercentage) return;
    TSVGLength& l = Get<TSVGLength>();
    if (l.SVGUnit == suNone) l = {l.Value * 100, suPercent};
  }
  float GetAlpha() const override { return CheckSVGValue(svAlphaPercentage), Get<float>(); }
  TSingleBounds GetBounds() const override { return CheckSVGValue(svBounds), Get<TSingleBounds>(); }
  float GetLength(float Base) override {
    CheckSVGValue(svLengthPercentage);
    return ResolveLength(Get<TSVGLength>(), Base, FAttribute);
  }
  float GetLengthAuto(float Base) override {
    CheckSVGValue(svLengthPercentageAuto);
    return ResolveLength(AutoLength(), Base, FAttribute);
  }
  void SetLengthSW(const TSVGLengthSW& LengthSW) override {
    if (auto* l = std::get_if<TLengthAuto>(&FValue))
      l->SW = LengthSW;
    else if (auto* i = std::get_if<TSVGLengthSW>(&FValue))
      *i = LengthSW;
  }
  TSVGLengthSW GetLengthInherit() override;
  TSingleDynArray GetLengthList() override;
  TSVGSpecificWord GetLengthListNoneInherit(TSingleDynArray& Value) override;
  float GetNumber() const override { return CheckSVGValue(svNumber), Get<float>(); }
  TNumberSW GetNumberSW() const override {
    CheckSVGValue(svNumberInherit);
    const TNumberSW& n = Get<TNumberSW>();
    return n.SW == svg_inherit && AtRoot() ? RootNumber(FAttribute) : n;
  }
  TNumberSW GetFontWeight() const override;
  TSVGColorSW GetColorCurrent() const override {
    CheckSVGValue(svColorCurrent);
    const TSVGColorSW& c = Get<TSVGColorSW>();
    if (c.SW == svg_currentcolor) return {svg_currentcolor, 0, 0, 0, 0};
    return c;
  }
  TSVGColorSW GetColorInherit() const override {
    CheckSVGValue(svColorInherit);
    const TSVGColorSW& c = Get<TSVGColorSW>();
    if (c.SW != svg_inherit) return c;
    return AtRoot() ? SVGColorSWBlack : SVGColorInherit;
  }
  TSVGPaint GetPaint() const override {
    CheckSVGValue(svPaint);
    const TSVGPaint& p = Get<TSVGPaint>();
    return p.SW == svg_inherit && AtRoot() ? RootPaint(FAttribute) : p;
  }
  TSinglePointDynArray GetSinglePointDynSrray() const override {
    return CheckSVGValue(svSinglePointList), Get<TSinglePointDynArray>();
  }
  TSVGSpecificWord GetSpecificWord() const override {
    CheckSVGValue(svSpecificWord);
    const TSVGSpecificWord w = Get<TSVGSpecificWord>();
    return w == svg_inherit && AtRoot() ? RootSpecificWord(FAttribute) : w;
  }
  TSVGSpecificWordSet GetSpecificWordSet() const override {
    CheckSVGValue(svSpecificWordSet);
    const TSVGSpecificWordSet& set = Get<TSVGSpecificWordSet>();
    return set.Contains(svg_inherit) && AtRoot() ? TSVGSpecificWordSet{} : set;
  }
  std::string GetString() const override { return CheckSVGValue(svString), Get<std::string>(); }
  TSVGStringSW GetStringInherit() const override;
  std::string GetURI() const override { return CheckSVGValue(svURI), Get<std::string>(); }
  TSVGPreserveAspectRatio GetPreserveAspectRatio() const override {
    return CheckSVGValue(svPreserveAspectRatio), Get<TSVGPreserveAspectRatio>();
  }
  TSVGTransform GetTransform() override;
  float GetEmBase() override { return ResolvedFontSize(&FElementObj); }
  void ParseSpecificValue(std::string_view) override {
    throw Exception(std::string(SVGAttribute[FAttribute].Name) + " - Can't parse specific value");
  }
  bool FindStyleValue(const TkqCSSStyle& Style, std::string& Text) const override {
    Text = Style.GetStyle(SVGAttribute[FAttribute].Name);
    return !Text.empty();
  }

  // The value refers to the parent's font size ("inherit", em, ex).
  bool DependsOnParentFontSize() const {
    const TSVGLengthSW* l = std::get_if<TSVGLengthSW>(&FValue);
    return l && (l->SW == svg_inherit || (l->SW == kq_noMater && (l->SVGUnit == suEM || l->SVGUnit == suEX)));
  }

protected:
  void AssignTo(TPersistent& Dest) const override;
  bool AtRoot() const { return IsRootElement(FElementObj); }
  TSVGElementObj& Owner() const noexcept { return FElementObj; }
  // The live value as T (the kind's alternative, which SetDefault placed).
  template <typename T>
  T& Get() {
    return std::get<T>(FValue);
  }
  template <typename T>
  const T& Get() const {
    return std::get<T>(FValue);
  }

private:
  // "Wrong SVG Value" unless the attribute holds Kind.
  void CheckSVGValue(TSVGValue Kind) const {
    if (FSVGValue != Kind) throw Exception("Wrong SVG Value");
  }
  // The length of an auto-capable attribute, "auto" taken as what it stands for.
  TSVGLength AutoLength() const {
    const TLengthAuto& l = Get<TLengthAuto>();
    return ToSVGLength(l.SW, l.Auto);
  }
  // A length in user units. Attribute decides the percentage reference and
  // the pattern scaling; Base (when given) is what a percentage refers to.
  float ResolveLength(const TSVGLength& Length, float Base, TSVGAttribute Attribute);
  float GetPercentBase(TSVGAttribute Attribute);
  void MatchSpecificWord(std::string_view Text);

  TSVGElement FElement;
  TSVGAttribute FAttribute;
  TSVGValue FSVGValue = svString;
  TSVGElementObj& FElementObj;
  TAttributeValue FValue;
};

void Tat_::SetDefault() {
  TSVGAttributeObj::SetDefault();
  const TAttributeClass& row = AttributeClasses[FAttribute];
  FSVGValue = row.Kind;
  FIsForceObjectBoundingBoxPercent = row.Force;
  const TSVGElement e = FElement;
  if (FAttribute == at_x || FAttribute == at_y) {
    const bool single = e == el_image || e == el_pattern || e == el_rect || e == el_svg || e == el_use;
    FSVGValue = single ? svLengthPercentage : svLengthPercentageList;
  }
  FValue = EmptyValue(FSVGValue);
  switch (FAttribute) {
    case at_clip_rule:
    case at_fill_rule:
    case at_font_style:
    case at_text_anchor:
    case at_stroke_linecap:
    case at_stroke_linejoin:
    case at_display: FValue = svg_inherit; break;
    case at_clipPathUnits:
    case at_patternContentUnits: FValue = svg_userSpaceOnUse; break;
    case at_gradientUnits:
    case at_patternUnits: FValue = svg_objectBoundingBox; break;
    case at_color: FValue = SVGColorInherit; break;
    case at_stop_color: Get<TSVGColorSW>().SW = svg_currentcolor; break;
    case at_fill:
    case at_stroke: FValue = SVGPaintInherit; break;
    case at_fill_opacity:
    case at_opacity:
    case at_stop_opacity:
    case at_stroke_opacity: FValue = 1.0f; break;
    case at_cx:
    case at_cy:
      FValue = e == el_circle || e == el_ellipse ? TSVGLength{} : Percent(50);
      FIsForceObjectBoundingBoxPercent = e != el_radialGradient;
      break;
    case at_r:
      FValue = e == el_circle ? TSVGLength{} : Percent(50);
      FIsForceObjectBoundingBoxPercent = e != el_radialGradient;
      break;
    case at_fx:
    case at_fy: FValue = Percent(50); break;
    case at_x1:
    case at_y1:
    case at_y2:
      FValue = e == el_line ? TSVGLength{} : Percent(0);
      FIsForceObjectBoundingBoxPercent = e != el_linearGradient;
      break;
    case at_x2:
      FValue = e == el_line ? TSVGLength{} : Percent(100);
      FIsForceObjectBoundingBoxPercent = e != el_linearGradient;
      break;
    case at_height:
    case at_width:
      if (e == el_svg) Get<TLengthAuto>().Auto = Percent(100);
      break;
    case at_font_size:
    case at_stroke_width:
    case at_stroke_dashoffset: FValue = TSVGLengthSW{svg_inherit, 0, suNone}; break;
    case at_stroke_dasharray: FValue = TSVGLengthArraySW{{}, svg_inherit}; break;
    case at_stroke_miterlimit:
    case at_font_weight: FValue = TNumberSW{svg_inherit, 0}; break;
    case at_font_family: FValue = TSVGStringSW{svg_inherit, {}}; break;
    case at_visibility: FValue = svg_visible; break;
    case at_dominant_baseline: FValue = svg_auto; break;
    case at_spreadMethod: FValue = svg_pad; break;
    case at_method: FValue = svg_align; break;
    case at_side: FValue = svg_left; break;
    case at_spacing: FValue = svg_exact; break;
    case at_text_decoration: FValue = TSVGSpecificWordSet(svg_inherit); break;
    default: break;  // the kind's empty value
  }
}

bool Tat_::IsCanReadSVGValue(const TkqCSSStyle& Style) {
  std::string text;
  const bool found = FindStyleValue(Style, text);
  FDefault = !found;
  if (!found) return false;
  switch (FSVGValue) {
    case svAlphaPercentage: ParseAlpha(text, Get<float>()); break;
    case svBounds: ParseViewBox(text, Get<TSingleBounds>()); break;
    case svColorCurrent: ParseColorSW(text, svg_currentcolor, Get<TSVGColorSW>()); break;
    case svColorInherit: ParseColorSW(text, svg_inherit, Get<TSVGColorSW>()); break;
    case svLengthPercentage: ParseLength(text, Get<TSVGLength>()); break;
    case svLengthPercentageAuto: ParseLengthSW(text, svg_auto, Get<TLengthAuto>().SW); break;
    case svLengthPercentageInherit: ParseLengthSW(text, svg_inherit, Get<TSVGLengthSW>()); break;
    case svLengthPercentageList: ParseLengthArray(text, Get<TSVGLengthArray>()); break;
    case svLengthPercentageListNoneInherit: ParseLengthArrayNoneInherit(text, Get<TSVGLengthArraySW>()); break;
    case svNumber: ParseNumber(text, Get<float>()); break;
    case svNumberInherit: ParseNumberInherit(text, Get<TNumberSW>()); break;
    case svNumberFontWeight: ParseFontWeight(text, Get<TNumberSW>()); break;
    case svPaint: ParsePaint(text, Get<TSVGPaint>()); break;
    // The path element keeps the segments; the text is not kept twice.
    case svPath: ParsePath(text, FElementObj); break;
    case svPreserveAspectRatio: ParseSpecificValue(text); break;
    case svSinglePointList: ParsePoints(text, Get<TSinglePointDynArray>()); break;
    case svSpecificWordSet: ParseTextDecorations(text, Get<TSVGSpecificWordSet>()); break;
    case svSpecificWord: MatchSpecificWord(text); break;
    case svString: Get<std::string>() = std::move(text); break;
    case svStringInherit: ParseStringInherit(text, Get<TSVGStringSW>()); break;
    case svTransform: FValue = std::make_unique<TCSSSVGTransformList>(text); break;
    case svURI: ParseURI(text, Get<std::string>()); break;
    default: throw Exception("Unknown SVG Value");
  }
  return true;
}

void Tat_::MatchSpecificWord(std::string_view Text) {
  for (const TSVGSpecificWord w : AttributeClasses[FAttribute].Accepts)
    if (SVGSpecificWord[w] == Text) {
      Get<TSVGSpecificWord>() = w;
      return;
    }
}

TSVGLengthSW Tat_::GetLengthInherit() {
  CheckSVGValue(svLengthPercentageInherit);
  const TSVGLengthSW& l = Get<TSVGLengthSW>();
  const bool inherit = l.SW == svg_inherit;
  if (inherit && !AtRoot()) return l;
  const TSVGLength length = inherit ? RootLength(FAttribute) : ToSVGLength(l);
  return {kq_noMater, ResolveLength(length, SVGNoBase, FAttribute), suNone};
}

TSingleDynArray Tat_::GetLengthList() {
  CheckSVGValue(svLengthPercentageList);
  const TSVGLengthArray& list = Get<TSVGLengthArray>();
  TSingleDynArray result;
  result.reserve(list.size());
  for (const TSVGLength& l : list) result.push_back(ResolveLength(l, SVGNoBase, FAttribute));
  return result;
}

TSVGSpecificWord Tat_::GetLengthListNoneInherit(TSingleDynArray& Value) {
  CheckSVGValue(svLengthPercentageListNoneInherit);
  Value.clear();
  const TSVGLengthArraySW& list = Get<TSVGLengthArraySW>();
  const TSVGSpecificWord sw = list.SW;
  if (sw == svg_inherit) return AtRoot() ? svg_none : svg_inherit;
  if (sw == svg_none) return svg_none;
  for (const TSVGLength& l : list.Arr) Value.push_back(ResolveLength(l, SVGNoBase, FAttribute));
  return kq_noMater;
}

TNumberSW Tat_::GetFontWeight() const {
  CheckSVGValue(svNumberFontWeight);
  const TNumberSW& n = Get<TNumberSW>();
  if (!AtRoot()) return n;
  switch (n.SW) {
    case svg_inherit: return RootNumber(FAttribute);
    case svg_bolder:
    case svg_lighter: return {kq_noMater, RelativeFontWeight(n.SW, RootNumber(FAttribute).Value)};
    default: return n;
  }
}

TSVGStringSW Tat_::GetStringInherit() const {
  CheckSVGValue(svStringInherit);
  const TSVGStringSW& s = Get<TSVGStringSW>();
  if (s.SW == svg_inherit && AtRoot())
    return {kq_noMater, static_cast<const TSVGRootObj&>(FElementObj).ExternalFontName()};
  return s;
}

TSVGTransform Tat_::GetTransform() {
  CheckSVGValue(svTransform);
  TCSSSVGTransformList* list = Get<TTransformList>().get();
  if (!list) return tmIdentity();
  TSVGLengthArray raw;
  TSVGDirectionArray directions;
  list->GetRawData(raw, directions);
  // Scale factors are numbers, not lengths: they keep their value (a
  // percentage is a hundredth) and are not multiplied by a pattern's tile
  // factor.
  std::vector<bool> factor;
  factor.reserve(raw.size());
  for (int i = 0; i < list->Count(); ++i) {
    const TCSSTransformObj& item = list->Items(i);
    const bool scale = item.Func() == tf_scale || item.Func() == tf_scaleX || item.Func() == tf_scaleY;
    factor.insert(factor.end(), item.RawData().size(), scale);
  }
  TSingleDynArray data(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i < factor.size() && factor[i]) {
      data[i] = raw[i].SVGUnit == suPercent ? raw[i].Value / 100 : raw[i].Value;
      continue;
    }
    // Each raw length is resolved as an attribute of its direction would be.
    const TSVGDirection d = i < directions.size() ? directions[i] : sdNo;
    const TSVGAttribute as = d == sdHorizontal ? at_rx : d == sdVertical ? at_ry : d == sdDiagonal ? at_r : at_transform;
    data[i] = ResolveLength(raw[i], SVGNoBase, as);
  }
  list->SetData(data);
  return list->GetMatrix();
}

float Tat_::ResolveLength(const TSVGLength& Length, float Base, TSVGAttribute Attribute) {
  float v = Length.Value;
  TSVGUnit u = Length.SVGUnit;
  if (FIsForceObjectBoundingBoxPercent && u == suNone && FElementObj.IsForceLengthToPercent()) {
    v *= 100;
    u = suPercent;
  }
  float result = 0;
  switch (u) {
    case suNone: case suPX: case suPT: case suPC: case suIN: case suMM: case suCM:
    case suDeg: case suGrad: case suRad: case suTurn: result = v; break;
    case suEM: case suEX: result = v * GetEmBase(); break;
    case suPercent: result = Base == SVGNoBase ? v * GetPercentBase(Attribute) / 100 : Base * v / 100; break;
    default: throw Exception("Unsupported SVG unit");
  }
  // A pattern's width and height give the size of its tile in pixels: the
  // tile is rendered at the pattern's resolution factor. The content keeps
  // its user units; the tile's viewport matrix scales it.
  const bool sized = Attribute == at_height || Attribute == at_width;
  TSVGElementObj& owner = FElementObj;
  if (owner.Element() == el_pattern && sized && owner.atSpecificWord(at_patternUnits) == svg_userSpaceOnUse)
    return result * owner.GetPatternFactor();
  return result;
}

float Tat_::GetPercentBase(TSVGAttribute Attribute) {
  const TSVGDirection direction = SVGAttribute[Attribute].Direction;
  if (direction == sdNo) throw Exception("Wrong Direction");
  TSVGElementObj& owner = FElementObj;
  TSVGElementObj* user = nullptr;
  bool useUser = false;
  if (owner.Element() == el_linearGradient || owner.Element() == el_radialGradient) {
    user = static_cast<TSVGGradient&>(owner).User();
    useUser = true;
  } else if (owner.Element() == el_pattern && owner.atSpecificWord(at_patternUnits) == svg_objectBoundingBox) {
    user = static_cast<Tel_pattern&>(owner).User();
    useUser = true;
  } else if (owner.IsInPattern() && owner.Pattern()->atSpecificWord(at_patternContentUnits) == svg_objectBoundingBox) {
    user = static_cast<Tel_pattern*>(owner.Pattern())->User();
    useUser = true;
  }
  float size = useUser && user ? user->GetDirectionalSize(direction) : owner.GetDirectionalHostSize(direction);
  if (owner.Element() == el_pattern && (Attribute == at_height || Attribute == at_width) &&
      owner.atSpecificWord(at_patternUnits) == svg_objectBoundingBox)
    size *= owner.GetPatternFactor();
  return size;
}

void Tat_::AssignTo(TPersistent& Dest) const {
  auto* d = dynamic_cast<Tat_*>(&Dest);
  if (!d) return;
  d->FElement = FElement;
  d->FAttribute = FAttribute;
  d->FDefault = FDefault;
  d->FSVGValue = FSVGValue;
  std::visit(
      [d](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, TTransformList>) {
          TTransformList copy;
          if (value) {
            copy = std::make_unique<TCSSSVGTransformList>();
            for (int i = 0; i < value->Count(); ++i) copy->Add(value->CloneItem(i));
          }
          d->FValue = std::move(copy);
        } else {
          d->FValue = value;  // (a path's segments are shared with its copy)
        }
      },
      FValue);
}

// ================================================================ the five special classes

namespace {

// "em" in font-size refers to the parent's font size; at the root to the
// document's external font size.
class Tat_font_size final : public Tat_ {
public:
  using Tat_::Tat_;
  float GetEmBase() override {
    if (FHasParentSize) return FParentSize;
    if (AtRoot()) return static_cast<const TSVGRootObj&>(Owner()).ExternalFontSize();
    if (TSVGElementObj* p = Owner().Parent()) return ResolvedFontSize(p);
    return 16;
  }
  // The size as GetLengthInherit resolves it when the parent's is ParentSize.
  TSVGLengthSW ResolveWithParent(float ParentSize) {
    FHasParentSize = true;
    FParentSize = ParentSize;
    try {
      const TSVGLengthSW r = GetLengthInherit();
      FHasParentSize = false;
      return r;
    } catch (...) {
      FHasParentSize = false;
      throw;
    }
  }

private:
  bool FHasParentSize = false;
  float FParentSize = 0;
};

// An odd dash list is repeated once: [5, 3, 2] dashes as [5, 3, 2, 5, 3, 2].
class Tat_stroke_dasharray final : public Tat_ {
public:
  using Tat_::Tat_;
  TSVGSpecificWord GetLengthListNoneInherit(TSingleDynArray& Value) override {
    const TSVGSpecificWord sw = Tat_::GetLengthListNoneInherit(Value);
    if (sw == kq_noMater && Value.size() % 2 == 1) {
      const size_t n = Value.size();
      Value.reserve(2 * n);
      for (size_t i = 0; i < n; ++i) Value.push_back(Value[i]);
    }
    return sw;
  }
};

class Tat_stroke_miterlimit final : public Tat_ {
public:
  using Tat_::Tat_;
  TNumberSW GetNumberSW() const override {
    TNumberSW r = Tat_::GetNumberSW();
    r.Value = std::max(r.Value, 1.0f);
    return r;
  }
};

// href, or xlink:href when that gives nothing.
class Tat_href final : public Tat_ {
public:
  using Tat_::Tat_;
  bool FindStyleValue(const TkqCSSStyle& Style, std::string& Text) const override {
    Text = Style.GetStyle("href");
    if (Text.empty()) Text = Style.GetStyle("xlink:href");
    return !Text.empty();
  }
};

class Tat_preserveAspectRatio final : public Tat_ {
public:
  using Tat_::Tat_;
  void ParseSpecificValue(std::string_view Text) override { ParsePreserveAspectRatio(Text, Get<TSVGPreserveAspectRatio>()); }
};

}  // namespace

float ResolveFontSize(TSVGElementObj& Element) {
  const TSVGElementObj* root = Element.Root();
  const uint32_t pass = root && root->IsRoot() ? static_cast<const TSVGRootObj*>(root)->ViewportPass() : 0;
  float value = 0;
  std::vector<TSVGElementObj*> chain;
  TSVGElementObj* e = &Element;
  bool known = false;
  for (;;) {
    if ((known = e->RememberedFontSize(pass, value))) break;
    auto& size = static_cast<Tat_font_size&>(e->GetAttrObj(at_font_size));
    TSVGElementObj* up = e->IsRoot() || !size.DependsOnParentFontSize() ? nullptr
                                                                         : SelfOrAncestorWithFontSize(e->Parent());
    if (!up) break;
    chain.push_back(e);
    e = up;
  }
  if (!known) {
    value = static_cast<Tat_font_size&>(e->GetAttrObj(at_font_size)).GetLengthInherit().Value;
    e->RememberFontSize(pass, value);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TSVGLengthSW r = static_cast<Tat_font_size&>((*it)->GetAttrObj(at_font_size)).ResolveWithParent(value);
    if (r.SW != svg_inherit) value = r.Value;
    (*it)->RememberFontSize(pass, value);
  }
  return value;
}

std::unique_ptr<TSVGAttributeObj> CreateAttribute(TSVGElementObj& ElementObj, TSVGAttribute Attribute) {
  switch (Attribute) {
    case at_class:
    case at_id:
    case at_style:
      throw Exception("Unsupported SVG attribute: \"" + std::string(SVGAttribute[Attribute].Name) + "\"");
    case at_font_size: return std::make_unique<Tat_font_size>(ElementObj, Attribute);
    case at_stroke_dasharray: return std::make_unique<Tat_stroke_dasharray>(ElementObj, Attribute);
    case at_stroke_miterlimit: return std::make_unique<Tat_stroke_miterlimit>(ElementObj, Attribute);
    case at_href: return std::make_unique<Tat_href>(ElementObj, Attribute);
    case at_preserveAspectRatio: return std::make_unique<Tat_preserveAspectRatio>(ElementObj, Attribute);
    default: return std::make_unique<Tat_>(ElementObj, Attribute);
  }
}

}  // namespace qb
