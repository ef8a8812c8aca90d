#include "svg/style/qbSVGAttribute.h"

#include <algorithm>
#include <span>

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

void TSVGAttributeObj::SetLengthAuto(float Value) {
  FLengthPercentageAuto = {Value, suNone};
  FDefault = false;
}

void TSVGAttributeObj::SetTransform(const TSVGTransform& Matrix) {
  FTL = std::make_unique<TCSSSVGTransformList>();
  FTL->SetTransform(Matrix);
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

class Tat_ : public TSVGAttributeObj {
public:
  Tat_(TSVGElementObj& ElementObj, TSVGAttribute Attribute)
      : FElement(ElementObj.Element()), FAttribute(Attribute), FElementObj(ElementObj) {
    FTransform = tmIdentity();
    Tat_::SetDefault();
  }

  std::string ClassName() const override { return std::string(AttributeClasses[FAttribute].ClassName); }

  void SetDefault() override;
  bool IsCSS() const override { return SVGAttribute[FAttribute].CSS.Contains(FElement); }
  bool IsPercent() const override {
    return (FSVGValue == svLengthPercentage && FLengthPercentage.SVGUnit == suPercent) ||
           (FSVGValue == svLengthPercentageAuto && FLengthPercentageSW.SVGUnit == suPercent);
  }
  bool IsPercentResolved() const override {
    if (FSVGValue == svLengthPercentage) return FLengthPercentage.SVGUnit == suPercent;
    if (FSVGValue == svLengthPercentageAuto)
      return ToSVGLength(FLengthPercentageSW, FLengthPercentageAuto).SVGUnit == suPercent;
    return false;
  }
  bool IsCanReadSVGValue(const TkqCSSStyle& Style) override;
  void PartToPercent() override {
    if (FSVGValue == svLengthPercentage && FLengthPercentage.SVGUnit == suNone)
      FLengthPercentage = {FLengthPercentage.Value * 100, suPercent};
  }
  float GetAlpha() const override { return CheckSVGValue(svAlphaPercentage), FAlphaPercentage; }
  TSingleBounds GetBounds() const override { return CheckSVGValue(svBounds), FBounds; }
  float GetLength(float Base) override {
    CheckSVGValue(svLengthPercentage);
    return ResolveLength(FLengthPercentage, Base, FAttribute);
  }
  float GetLengthAuto(float Base) override {
    CheckSVGValue(svLengthPercentageAuto);
    return ResolveLength(ToSVGLength(FLengthPercentageSW, FLengthPercentageAuto), Base, FAttribute);
  }
  void SetLengthSW(const TSVGLengthSW& LengthSW) override { FLengthPercentageSW = LengthSW; }
  TSVGLengthSW GetLengthInherit() override;
  TSingleDynArray GetLengthList() override;
  TSVGSpecificWord GetLengthListNoneInherit(TSingleDynArray& Value) override;
  float GetNumber() const override { return CheckSVGValue(svNumber), FNumber; }
  TNumberSW GetNumberSW() const override {
    CheckSVGValue(svNumberInherit);
    return FNumberSW.SW == svg_inherit && AtRoot() ? FNumberSWRootDefault : FNumberSW;
  }
  TNumberSW GetFontWeight() const override;
  TSVGColorSW GetColorCurrent() const override {
    CheckSVGValue(svColorCurrent);
    if (FColorSW.SW == svg_currentcolor) return {svg_currentcolor, 0, 0, 0, 0};
    return FColorSW;
  }
  TSVGColorSW GetColorInherit() const override {
    CheckSVGValue(svColorInherit);
    if (FColorSW.SW != svg_inherit) return FColorSW;
    return AtRoot() ? FColorSWRootDefault : SVGColorInherit;
  }
  TSVGPaint GetPaint() const override {
    CheckSVGValue(svPaint);
    return FPaint.SW == svg_inherit && AtRoot() ? FPaintRootDefault : FPaint;
  }
  TSinglePointDynArray GetSinglePointDynSrray() const override {
    return CheckSVGValue(svSinglePointList), FSinglePointList;
  }
  TSVGSpecificWord GetSpecificWord() const override {
    CheckSVGValue(svSpecificWord);
    return FSpecificWord == svg_inherit && AtRoot() ? FSpecificWordRootDefault : FSpecificWord;
  }
  TSVGSpecificWordSet GetSpecificWordSet() const override {
    CheckSVGValue(svSpecificWordSet);
    return FSpecificWordSet.Contains(svg_inherit) && AtRoot() ? FSpecificWordSetRootDefault : FSpecificWordSet;
  }
  std::string GetString() const override { return CheckSVGValue(svString), FString; }
  TSVGStringSW GetStringInherit() const override;
  std::string GetURI() const override { return CheckSVGValue(svURI), FString; }
  TSVGPreserveAspectRatio GetPreserveAspectRatio() const override {
    return CheckSVGValue(svPreserveAspectRatio), FPreserveAspectRatio;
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
    const TSVGLengthSW& l = FLengthPercentageSW;
    return l.SW == svg_inherit || (l.SW == kq_noMater && (l.SVGUnit == suEM || l.SVGUnit == suEX));
  }

protected:
  void AssignTo(TPersistent& Dest) const override;
  bool AtRoot() const { return IsRootElement(FElementObj); }
  TSVGElementObj& Owner() const noexcept { return FElementObj; }

  TSVGLength FLengthPercentage;
  TSVGLength FLengthPercentageRootDefault;
  TSVGLengthSW FLengthPercentageSW;
  TSVGLengthArray FLengthLengthPercentageList;
  TSVGLengthArraySW FLengthPercentageListNoneInherit;
  std::string FString;
  TSVGStringSW FStringInherit;
  TSVGStringSW FStringInheritRootDefault;
  TSVGSpecificWord FSpecificWord = kq_noMater;
  TSVGSpecificWord FSpecificWordRootDefault = kq_noMater;
  TSVGSpecificWordSet FSpecificWordSet;
  TSVGSpecificWordSet FSpecificWordSetRootDefault;
  TSVGColorSW FColorSW;
  float FAlphaPercentage = 0;
  float FNumber = 0;
  TNumberSW FNumberSW;
  TNumberSW FNumberSWRootDefault;
  TSinglePointDynArray FSinglePointList;
  TSVGTransform FTransform;
  TSVGPreserveAspectRatio FPreserveAspectRatio;
  TSingleBounds FBounds;
  TSVGPaint FPaint;
  TWords FAcceptableSW;

private:
  // "Wrong SVG Value" unless the attribute holds Kind.
  void CheckSVGValue(TSVGValue Kind) const {
    if (FSVGValue != Kind) throw Exception("Wrong SVG Value");
  }
  // A length in user units. Attribute decides the percentage reference and
  // the pattern scaling; Base (when given) is what a percentage refers to.
  float ResolveLength(const TSVGLength& Length, float Base, TSVGAttribute Attribute);
  float GetPercentBase(TSVGAttribute Attribute);
  void MatchSpecificWord(std::string_view Text);

  TSVGElement FElement;
  TSVGAttribute FAttribute;
  TSVGElementObj& FElementObj;
  TSVGValue FSVGValue = svString;
};

void Tat_::SetDefault() {
  TSVGAttributeObj::SetDefault();
  const TAttributeClass& row = AttributeClasses[FAttribute];
  FSVGValue = row.Kind;
  FIsForceObjectBoundingBoxPercent = row.Force;
  FAcceptableSW = row.Accepts;
  const TSVGElement e = FElement;
  switch (FAttribute) {
    case at_clip_rule:
    case at_fill_rule: FSpecificWord = svg_inherit, FSpecificWordRootDefault = svg_nonzero; break;
    case at_clipPathUnits:
    case at_patternContentUnits: FSpecificWord = svg_userSpaceOnUse; break;
    case at_gradientUnits:
    case at_patternUnits: FSpecificWord = svg_objectBoundingBox; break;
    case at_color: FColorSW = SVGColorInherit, FColorSWRootDefault = SVGColorSWBlack; break;
    case at_stop_color: FColorSW.SW = svg_currentcolor; break;
    case at_fill: FPaint = SVGPaintInherit, FPaintRootDefault = DefaultFill; break;
    case at_stroke: FPaint = SVGPaintInherit, FPaintRootDefault = DefaultStroke; break;
    case at_fill_opacity:
    case at_opacity:
    case at_stop_opacity:
    case at_stroke_opacity: FAlphaPercentage = 1; break;
    case at_offset: FAlphaPercentage = 0; break;
    case at_cx:
    case at_cy:
      FLengthPercentage = e == el_circle || e == el_ellipse ? TSVGLength{} : Percent(50);
      FIsForceObjectBoundingBoxPercent = e != el_radialGradient;
      break;
    case at_r:
      FLengthPercentage = e == el_circle ? TSVGLength{} : Percent(50);
      FIsForceObjectBoundingBoxPercent = e != el_radialGradient;
      break;
    case at_fx:
    case at_fy: FLengthPercentage = Percent(50); break;
    case at_fr: FLengthPercentage = {}; break;
    case at_x1:
    case at_y1:
    case at_y2:
      FLengthPercentage = e == el_line ? TSVGLength{} : Percent(0);
      FIsForceObjectBoundingBoxPercent = e != el_linearGradient;
      break;
    case at_x2:
      FLengthPercentage = e == el_line ? TSVGLength{} : Percent(100);
      FIsForceObjectBoundingBoxPercent = e != el_linearGradient;
      break;
    case at_x:
    case at_y: {
      const bool single = e == el_image || e == el_pattern || e == el_rect || e == el_svg || e == el_use;
      FSVGValue = single ? svLengthPercentage : svLengthPercentageList;
      FLengthPercentage = {};
      FLengthLengthPercentageList.clear();
      break;
    }
    case at_dx:
    case at_dy: FLengthLengthPercentageList.clear(); break;
    case at_height:
    case at_width:
      FLengthPercentageSW = {svg_auto, 0, suNone};
      FLengthPercentageAuto = e == el_svg ? Percent(100) : TSVGLength{};
      break;
    case at_rx:
    case at_ry: FLengthPercentageSW = {svg_auto, 0, suNone}, FLengthPercentageAuto = {}; break;
    case at_startOffset: FLengthPercentage = {}; break;
    case at_font_size: FLengthPercentageSW = {svg_inherit, 0, suNone}, FLengthPercentageRootDefault = {1, suEM}; break;
    case at_stroke_width: FLengthPercentageSW = {svg_inherit, 0, suNone}, FLengthPercentageRootDefault = {1, suNone}; break;
    case at_stroke_dashoffset: FLengthPercentageSW = {svg_inherit, 0, suNone}, FLengthPercentageRootDefault = {}; break;
    case at_stroke_dasharray: FLengthPercentageListNoneInherit = {{}, svg_inherit}; break;
    case at_stroke_miterlimit: FNumberSW = {svg_inherit, 0}, FNumberSWRootDefault = {kq_noMater, 4}; break;
    case at_font_weight: FNumberSW = {svg_inherit, 0}, FNumberSWRootDefault = {kq_noMater, 400}; break;
    case at_font_family: FStringInherit = {svg_inherit, {}}, FStringInheritRootDefault = {kq_noMater, "times"}; break;
    case at_font_style: FSpecificWord = svg_inherit, FSpecificWordRootDefault = svg_normal; break;
    case at_text_anchor: FSpecificWord = svg_inherit, FSpecificWordRootDefault = svg_start; break;
    case at_stroke_linecap: FSpecificWord = svg_inherit, FSpecificWordRootDefault = svg_butt; break;
    case at_stroke_linejoin: FSpecificWord = svg_inherit, FSpecificWordRootDefault = svg_miter; break;
    case at_display: FSpecificWord = svg_inherit, FSpecificWordRootDefault = kq_noMater; break;
    case at_visibility: FSpecificWord = svg_visible; break;
    case at_dominant_baseline: FSpecificWord = svg_auto; break;
    case at_spreadMethod: FSpecificWord = svg_pad; break;
    case at_method: FSpecificWord = svg_align; break;
    case at_side: FSpecificWord = svg_left; break;
    case at_spacing: FSpecificWord = svg_exact; break;
    case at_text_decoration: FSpecificWordSet = TSVGSpecificWordSet(svg_inherit), FSpecificWordSetRootDefault = {}; break;
    case at_preserveAspectRatio: FPreserveAspectRatio = {svg_xMidYMid, svg_meet}; break;
    case at_gradientTransform:
    case at_patternTransform:
    case at_transform: FTL.reset(); break;
    case at_viewBox: FBounds = {}; break;
    case at_points: FSinglePointList.clear(); break;
    case at_clip_path:
    case at_d:
    case at_path:
    case at_href:
    case at_systemLanguage: FString.clear(); break;
    case at_class:
    case at_id:
    case at_style: break;
  }
}

bool Tat_::IsCanReadSVGValue(const TkqCSSStyle& Style) {
  std::string text;
  const bool found = FindStyleValue(Style, text);
  FDefault = !found;
  if (!found) return false;
  switch (FSVGValue) {
    case svAlphaPercentage: ParseAlpha(text, FAlphaPercentage); break;
    case svBounds: ParseViewBox(text, FBounds); break;
    case svColorCurrent: ParseColorSW(text, svg_currentcolor, FColorSW); break;
    case svColorInherit: ParseColorSW(text, svg_inherit, FColorSW); break;
    case svLengthPercentage: ParseLength(text, FLengthPercentage); break;
    case svLengthPercentageAuto: ParseLengthSW(text, svg_auto, FLengthPercentageSW); break;
    case svLengthPercentageInherit: ParseLengthSW(text, svg_inherit, FLengthPercentageSW); break;
    case svLengthPercentageList: ParseLengthArray(text, FLengthLengthPercentageList); break;
    case svLengthPercentageListNoneInherit: ParseLengthArrayNoneInherit(text, FLengthPercentageListNoneInherit); break;
    case svNumber: ParseNumber(text, FNumber); break;
    case svNumberInherit: ParseNumberInherit(text, FNumberSW); break;
    case svNumberFontWeight: ParseFontWeight(text, FNumberSW); break;
    case svPaint: ParsePaint(text, FPaint); break;
    // The path element keeps the segments; the text is not kept twice.
    case svPath: ParsePath(text, FElementObj); break;
    case svPreserveAspectRatio: ParseSpecificValue(text); break;
    case svSinglePointList: ParsePoints(text, FSinglePointList); break;
    case svSpecificWordSet: ParseTextDecorations(text, FSpecificWordSet); break;
    case svSpecificWord: MatchSpecificWord(text); break;
    case svString: FString = std::move(text); break;
    case svStringInherit: ParseStringInherit(text, FStringInherit); break;
    case svTransform: FTL = std::make_unique<TCSSSVGTransformList>(text); break;
    case svURI: ParseURI(text, FString); break;
    default: throw Exception("Unknown SVG Value");
  }
  return true;
}

void Tat_::MatchSpecificWord(std::string_view Text) {
  for (const TSVGSpecificWord w : FAcceptableSW)
    if (SVGSpecificWord[w] == Text) {
      FSpecificWord = w;
      return;
    }
}

TSVGLengthSW Tat_::GetLengthInherit() {
  CheckSVGValue(svLengthPercentageInherit);
  const bool inherit = FLengthPercentageSW.SW == svg_inherit;
  if (inherit && !AtRoot()) return FLengthPercentageSW;
  const TSVGLength length = inherit ? FLengthPercentageRootDefault : ToSVGLength(FLengthPercentageSW);
  return {kq_noMater, ResolveLength(length, SVGNoBase, FAttribute), suNone};
}

TSingleDynArray Tat_::GetLengthList() {
  CheckSVGValue(svLengthPercentageList);
  TSingleDynArray result;
  result.reserve(FLengthLengthPercentageList.size());
  for (const TSVGLength& l : FLengthLengthPercentageList) result.push_back(ResolveLength(l, SVGNoBase, FAttribute));
  return result;
}

TSVGSpecificWord Tat_::GetLengthListNoneInherit(TSingleDynArray& Value) {
  CheckSVGValue(svLengthPercentageListNoneInherit);
  Value.clear();
  const TSVGSpecificWord sw = FLengthPercentageListNoneInherit.SW;
  if (sw == svg_inherit) return AtRoot() ? svg_none : svg_inherit;
  if (sw == svg_none) return svg_none;
  for (const TSVGLength& l : FLengthPercentageListNoneInherit.Arr)
    Value.push_back(ResolveLength(l, SVGNoBase, FAttribute));
  return kq_noMater;
}

TNumberSW Tat_::GetFontWeight() const {
  CheckSVGValue(svNumberFontWeight);
  if (!AtRoot()) return FNumberSW;
  switch (FNumberSW.SW) {
    case svg_inherit: return FNumberSWRootDefault;
    case svg_bolder:
    case svg_lighter: return {kq_noMater, RelativeFontWeight(FNumberSW.SW, FNumberSWRootDefault.Value)};
    default: return FNumberSW;
  }
}

TSVGStringSW Tat_::GetStringInherit() const {
  CheckSVGValue(svStringInherit);
  if (FStringInherit.SW == svg_inherit && AtRoot())
    return {kq_noMater, static_cast<const TSVGRootObj&>(FElementObj).ExternalFontName()};
  return FStringInherit;
}

TSVGTransform Tat_::GetTransform() {
  CheckSVGValue(svTransform);
  if (!FTL) return tmIdentity();
  TSVGLengthArray raw;
  TSVGDirectionArray directions;
  FTL->GetRawData(raw, directions);
  // Scale factors are numbers, not lengths: they keep their value (a
  // percentage is a hundredth) and are not multiplied by a pattern's tile
  // factor.
  std::vector<bool> factor;
  factor.reserve(raw.size());
  for (int i = 0; i < FTL->Count(); ++i) {
    const TCSSTransformObj& item = FTL->Items(i);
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
  FTL->SetData(data);
  return FTL->GetMatrix();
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
  switch (FSVGValue) {
    case svAlphaPercentage: d->FAlphaPercentage = FAlphaPercentage; break;
    case svBounds: d->FBounds = FBounds; break;
    case svColorCurrent:
    case svColorInherit: d->FColorSW = FColorSW; break;
    case svLengthPercentage: d->FLengthPercentage = FLengthPercentage; break;
    case svLengthPercentageAuto:
      d->FLengthPercentageSW = FLengthPercentageSW;
      d->FLengthPercentageAuto = FLengthPercentageAuto;  // "auto" as set on the source
      break;
    case svLengthPercentageInherit: d->FLengthPercentageSW = FLengthPercentageSW; break;
    case svLengthPercentageList: d->FLengthLengthPercentageList = FLengthLengthPercentageList; break;
    case svLengthPercentageListNoneInherit: d->FLengthPercentageListNoneInherit = FLengthPercentageListNoneInherit; break;
    case svNumber: d->FNumber = FNumber; break;
    case svNumberInherit:
    case svNumberFontWeight: d->FNumberSW = FNumberSW; break;
    case svPaint: d->FPaint = FPaint; break;
    case svPath: break;  // the path element shares its segments with its copy
    case svPreserveAspectRatio: d->FPreserveAspectRatio = FPreserveAspectRatio; break;
    case svSinglePointList: d->FSinglePointList = FSinglePointList; break;
    case svSpecificWordSet: d->FSpecificWordSet = FSpecificWordSet; break;
    case svSpecificWord: d->FSpecificWord = FSpecificWord; break;
    case svString:
    case svURI: d->FString = FString; break;
    case svStringInherit: d->FStringInherit = FStringInherit; break;
    case svTransform:
      d->FTransform = FTransform;
      d->FTL.reset();
      if (FTL) {
        d->FTL = std::make_unique<TCSSSVGTransformList>();
        for (int i = 0; i < FTL->Count(); ++i) d->FTL->Add(FTL->CloneItem(i));
      }
      break;
  }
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
  void ParseSpecificValue(std::string_view Text) override { ParsePreserveAspectRatio(Text, FPreserveAspectRatio); }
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
