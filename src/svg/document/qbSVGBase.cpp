#include "svg/document/qbSVGBase.h"

#include <algorithm>
#include <cmath>

#include "svg/document/qbSVGHelpersXML.h"

namespace qb {

// ================================================================ drawable base

void TSVGBaseObj::ConstructPath() { FPath.reset(); }

TSingleBounds TSVGBaseObj::CalcSelfBounds() { return FPath ? FPath->Bounds() : EmptySingleBounds; }

// ================================================================ svg

Tel_svg::Tel_svg() { ConstructAttributes(el_svg); }
Tel_svg::Tel_svg(TSVGElement Kind) { ConstructAttributes(Kind); }

TSingleBounds Tel_svg::GetViewBox() {
  if (atIsDefault(at_viewBox)) return {0, 0, GetViewBoxSide(at_width), GetViewBoxSide(at_height)};
  return GetAttrObj(at_viewBox).GetBounds();
}

float Tel_svg::GetViewBoxSide(TSVGAttribute Side) {
  const int s = Side == at_width ? 0 : 1;
  const TSVGElementObj* root = Root();
  const uint32_t pass = root && root->IsRoot() ? static_cast<const TSVGRootObj*>(root)->ViewportPass() : 0;
  const auto remembered = [&](const Tel_svg* e) { return pass != 0 && e->FSideMemoPass[s] == pass; };
  std::vector<Tel_svg*> chain;
  Tel_svg* e = this;
  while (!remembered(e) && e->atIsDefault(at_viewBox) && e->GetAttrObj(Side).IsPercentResolved() &&
         !e->IsRoot() && e->Element() == el_svg && !e->IsInPattern() && e->HostSVG()) {
    chain.push_back(e);
    e = static_cast<Tel_svg*>(e->HostSVG());
  }
  float side = 0;
  if (remembered(e)) {
    side = e->FSideMemo[s];
  } else if (!e->atIsDefault(at_viewBox)) {
    const TSingleBounds vb = e->GetAttrObj(at_viewBox).GetBounds();
    side = Side == at_width ? vb.Width : vb.Height;
  } else {
    side = e->atLengthAuto(Side);
  }
  const auto remember = [&](Tel_svg* at) {
    if (pass == 0) return;
    at->FSideMemo[s] = side;
    at->FSideMemoPass[s] = pass;
  };
  remember(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    side = (*it)->atLengthAuto(Side, side);
    remember(*it);
  }
  return side;
}

TSVGViewportPass::TSVGViewportPass(TSVGElementObj& Element) {
  TSVGElementObj* root = Element.Root();
  if (!root || !root->IsRoot()) return;
  FRoot = static_cast<TSVGRootObj*>(root);
  if (FRoot->FViewportPass != 0) return;
  // Zero stands for "no pass"; a wrapped counter skips it.
  if (++FRoot->FViewportPassCount == 0) ++FRoot->FViewportPassCount;
  FRoot->FViewportPass = FRoot->FViewportPassCount;
  FOwnsPass = true;
}

TSVGViewportPass::~TSVGViewportPass() {
  if (FOwnsPass) FRoot->FViewportPass = 0;
}

float Tel_svg::GetViewBoxDiagonal() {
  const TSingleBounds vb = GetViewBox();
  return std::sqrt((vb.Width * vb.Width + vb.Height * vb.Height) / 2);
}

float Tel_svg::GetWidth() { return atLengthAuto(at_width); }
float Tel_svg::GetHeight() { return atLengthAuto(at_height); }
TSingleBounds Tel_svg::CalcSelfBounds() { return GetViewBox(); }

TSVGTransform Tel_svg::GetTransform() {
  if (IsEmptyTransform(FRootMatrix)) CalcRootMatrix();
  return FRootMatrix;
}

TSVGTransform Tel_svg::CalcXYTranslation(float X, float Y) { return tmTranslation(X, Y); }
TSinglePoint Tel_svg::CalcCenteredShift(TSinglePoint Shift) { return Shift; }
TSVGTransform Tel_svg::CalcExternalTranslateMatrix() { return tmIdentity(); }
TSVGTransform Tel_svg::CalcExternalScaleMatrix() { return tmIdentity(); }
TSVGTransform Tel_svg::CalcAngleMatrix() { return tmIdentity(); }

void Tel_svg::CalcRootMatrix() {
  const float x = atLength(at_x);
  const float y = atLength(at_y);
  const float w = atLengthAuto(at_width);
  const float h = atLengthAuto(at_height);
  const TSVGTransform xy = CalcXYTranslation(x, y);
  const TSingleBounds vb = GetViewBox();
  const TSVGPreserveAspectRatio par = atPAR();
  const TSinglePoint scale = CalcScale(w, h, vb, par);
  const TSinglePoint offset = CalcOffset(scale, w, h, vb, par);
  const TSinglePoint shift = CalcCenteredShift(offset);
  // A point is mapped by: angle, external scale, view-box scale, shift,
  // x/y, external translation.
  TSVGTransform m = tmIdentity();
  for (const TSVGTransform& step : {CalcAngleMatrix(), CalcExternalScaleMatrix(), tmScaling(scale.X, scale.Y),
                                    tmTranslation(-shift.X, -shift.Y), xy, CalcExternalTranslateMatrix()})
    m = tmMultiply(m, step);
  FRootMatrix = m;
}

// ================================================================ root

TSVGRootObj::TSVGRootObj() : TSVGRootObj(&TSVGCanvasClass::Base()) {}

TSVGRootObj::TSVGRootObj(const TSVGCanvasClass* SVGCanvasClass) : FSVGCanvasClass(SVGCanvasClass) {
  SetRootLink(this);
}

// The tree goes before the style sheet its cascades point into.
TSVGRootObj::~TSVGRootObj() { ClearItems(); }

void TSVGRootObj::Clear() {
  InvalidateIDIndex();
  TSVGElementObj::Clear();
  FSource.clear();
  FStyleList.Clear();
  FRuleIndex.clear();
  FRuleIndexValid = false;
  FIsPrepared = false;
  ResetRootMatrix();
}

void TSVGRootObj::LoadFromText(std::string_view Text) {
  Clear();
  // A byte-order mark, as UTF-8 bytes or as the three characters U+00EF
  // U+00BB U+00BF that a single-byte reading made of it.
  for (std::string_view bom : {std::string_view("\xC3\xAF\xC2\xBB\xC2\xBF"), std::string_view("\xEF\xBB\xBF")})
    if (Text.substr(0, bom.size()) == bom) {
      Text.remove_prefix(bom.size());
      break;
    }
  FSource = std::string(Text);
  {
    TkqSVGXMLDocument document;
    document.LoadFromXML(Text);
    TkqSVGXMLItem& top = document.SVGRoot();
    if (top.GetNodeName() == "svg")
      ReadIn(top);
    else
      FSource.clear();
  }
  Prepare();
}

void TSVGRootObj::ReadStyle(TkqSVGXMLItem& Node) {
  FStyleList.AddText(Node.Text());
  FRuleIndexValid = false;
}

const TkqCSSStyle* TSVGRootObj::FindRule(std::string_view Name) const {
  if (!FRuleIndexValid) {
    FRuleIndex.clear();
    for (int i = 0; i < FStyleList.GetCount(); ++i) {
      const TkqCSSStyle* s = FStyleList.GetStyle(i);
      FRuleIndex.emplace(s->Name(), s);  // the first rule of a name stays
    }
    FRuleIndexValid = true;
  }
  const auto it = FRuleIndex.find(std::string(Name));
  return it == FRuleIndex.end() ? nullptr : it->second;
}

TSVGElementObj* TSVGRootObj::FindOriginalByID(std::string_view ID) {
  if (!FIDIndexValid) {
    FIDIndex.clear();
    std::vector<TSVGElementObj*> stack{this};
    while (!stack.empty()) {
      TSVGElementObj* e = stack.back();
      stack.pop_back();
      if (!e->ID().empty()) FIDIndex.emplace(e->ID(), e);
      if (e->Element() == el_use) continue;
      for (int i = e->Count() - 1; i >= 0; --i) stack.push_back(e->Items(i));
    }
    FIDIndexValid = true;
  }
  const auto it = FIDIndex.find(ID);
  return it == FIDIndex.end() ? nullptr : it->second;
}

void TSVGRootObj::Prepare() {
  SureSizeAndViewBox();
  if (FIsPrepared) return;
  const TSVGViewportPass pass(*this);
  ClarifyShorthandProperties();
  ClarifyStyleSequences();
  FUseCopyBudget = FUseCopyLimit != 0
                       ? FUseCopyLimit
                       : std::max(MinUseCopyElements, UseCopyFactor * SubtreeSize(SIZE_MAX, true));
  ClarifyUses();
  ConstructPathes();
  SwitchAll();
  ClarifyBounds();
  FIsPrepared = true;
}

void TSVGRootObj::ClarifyOwnShorthandProperties() {
  TSVGElementObj::ClarifyOwnShorthandProperties();
  for (int i = 0; i < FStyleList.GetCount(); ++i) SplitShorthandProperties(*FStyleList.GetStyle(i), css_font);
}

bool TSVGRootObj::IsSizeless() {
  return !IsAttrDefault(at_viewBox) && (IsAttrDefault(at_width) || IsAttrDefault(at_height));
}

void TSVGRootObj::atSetLengthSW(TSVGAttribute a, const TSVGLengthSW& LengthSW) {
  GetAttrObj(a).SetLengthSW(LengthSW);
}

void TSVGRootObj::SureSizeAndViewBox() {
  const int k = (IsAttrDefault(at_width) ? 0 : 100) + (IsAttrDefault(at_height) ? 0 : 10) +
                (IsAttrDefault(at_viewBox) ? 0 : 1);
  if (k != 1 && k != 11 && k != 101) return;
  const TSingleBounds vb = GetAttrObj(at_viewBox).GetBounds();
  auto set = [this](TSVGAttribute a, float v) { atSetLengthSW(a, ToLengthSW(kq_noMater, v, suNone)); };
  if (k == 1) {
    set(at_width, vb.Width);
    set(at_height, vb.Height);
  } else if (k == 11 && vb.Height != 0) {
    set(at_width, atLengthAuto(at_height) * vb.Width / vb.Height);
  } else if (k == 101 && vb.Width != 0) {
    set(at_height, atLengthAuto(at_width) * vb.Height / vb.Width);
  }
}

float TSVGRootObj::GetHostDiagonal() {
  const float w = FExternalBounds.Width, h = FExternalBounds.Height;
  return std::sqrt((w * w + h * h) / 2);
}

float TSVGRootObj::GetWidth() {
  atSetLengthAuto(at_width, FExternalBounds.Width);
  return atLengthAuto(at_width);
}

float TSVGRootObj::GetHeight() {
  atSetLengthAuto(at_height, FExternalBounds.Height);
  return atLengthAuto(at_height);
}

TSinglePoint TSVGRootObj::CalcCenteredShift(TSinglePoint Shift) {
  if (FExternalCentered || IsSizeless()) return {Shift.X * FExternalScale.X, Shift.Y * FExternalScale.Y};
  return Shift;
}

TSVGTransform TSVGRootObj::CalcExternalTranslateMatrix() {
  return tmTranslation(FExternalBounds.X, FExternalBounds.Y);
}

TSVGTransform TSVGRootObj::CalcExternalScaleMatrix() { return tmScaling(FExternalScale.X, FExternalScale.Y); }

TSVGTransform TSVGRootObj::CalcAngleMatrix() {
  const float w = atLengthAuto(at_width), h = atLengthAuto(at_height);
  return tmMultiply(tmMultiply(tmTranslation(-w / 2, -h / 2), tmRotation(FExternalAngle)), tmTranslation(w / 2, h / 2));
}

void TSVGRootObj::SetExternalBounds(const TSingleBounds& Bounds) {
  if (IsSameBounds(Bounds, FExternalBounds)) return;
  FExternalBounds = Bounds;
  ResetRootMatrix();
  Changed();
}

void TSVGRootObj::SetExternalFontSize(float Size) {
  if (IsSameSingle(Size, FExternalFontSize)) return;
  FExternalFontSize = Size;
  ResetRootMatrix();
  Changed();
}

void TSVGRootObj::SetExternalFontName(std::string_view Name) {
  if (Name == FExternalFontName) return;
  FExternalFontName = std::string(Name);
  Changed();
}

void TSVGRootObj::SetExternalOpacity(float Opacity) {
  if (IsSameSingle(Opacity, FExternalOpacity)) return;
  FExternalOpacity = Opacity;
  Changed();
}

// ================================================================ containers

Tel_g::Tel_g() { ConstructAttributes(el_g); }
Tel_a::Tel_a() { ConstructAttributes(el_a); }
Tel_switch::Tel_switch() { ConstructAttributes(el_switch); }
Tel_defs::Tel_defs() { ConstructAttributes(el_defs); }
Tel_use::Tel_use() { ConstructAttributes(el_use); }

bool Tel_use::IsHrefObjExists() {
  // Resolved again on every call, among the document's own elements: an
  // element inside another use's copy goes when that copy is rebuilt.
  FHrefObj = nullptr;
  const std::string href = atString(at_href);
  if (href.size() < 2 || href[0] != '#') return false;
  const std::string_view id = std::string_view(href).substr(1);
  if (FRoot && FRoot->IsRoot())
    FHrefObj = static_cast<TSVGRootObj*>(FRoot)->FindOriginalByID(id);
  else if (FRoot)
    FHrefObj = FRoot->FindByID(id);
  return FHrefObj != nullptr;
}

bool Tel_use::IsCyclicTarget(const TSVGElementObj& Target) const noexcept {
  // Copying an ancestor (or the use itself) would copy the copy; a use
  // inside a copy that refers to the target of an enclosing use would
  // start the same copy again. Every endless expansion passes one of these.
  if (IsSelfOrDescendantOf(&Target)) return true;
  for (const TSVGElementObj* e = FParent; e; e = e->Parent())
    if (e->Element() == el_use && static_cast<const Tel_use*>(e)->FHrefObj == &Target) return true;
  return false;
}

void Tel_use::BuildUseCopy() {
  ClearItems();
  if (!IsHrefObjExists() || IsCyclicTarget(*FHrefObj)) return;
  // One copy too many for the budget ends copying for this preparation:
  // the remaining uses stay empty at once instead of each counting again.
  if (FRoot && FRoot->IsRoot()) {
    size_t& budget = static_cast<TSVGRootObj*>(FRoot)->UseCopyBudget();
    const size_t size = budget == 0 ? 1 : FHrefObj->SubtreeSize(budget, true) + 1;
    if (size > budget) {
      budget = 0;
      return;
    }
    budget -= size;
  }
  Tel_g* group = Create<Tel_g>(*this);
  group->GetAttrObj(at_transform).SetTransform(tmTranslation(atLength(at_x), atLength(at_y)));
  FHrefObj->CloneForUse(*group);
}

void Tel_use::Construct() {
  if (FRoot && FRoot->IsRoot()) static_cast<TSVGRootObj*>(FRoot)->InvalidateIDIndex();
  BuildUseCopy();
  if (GetCount() > 0) GetItem(0)->ClarifyUses();
}

// ================================================================ shapes, image, clip path

Tel_rect::Tel_rect() { ConstructAttributes(el_rect); }
Tel_line::Tel_line() { ConstructAttributes(el_line); }
Tel_circle::Tel_circle() { ConstructAttributes(el_circle); }
Tel_ellipse::Tel_ellipse() { ConstructAttributes(el_ellipse); }
Tel_image::Tel_image() { ConstructAttributes(el_image); }
Tel_clipPath::Tel_clipPath() { ConstructAttributes(el_clipPath); }
Tel_polyline::Tel_polyline() { ConstructAttributes(el_polyline); }
Tel_polyline::Tel_polyline(TSVGElement Kind) { ConstructAttributes(Kind); }
Tel_polygon::Tel_polygon() : Tel_polyline(el_polygon) {}

// ================================================================ text

TSVGElementObj* TSVGCustomText::CreatePlainText(TSVGElementObj&, std::string_view, int, int) { return nullptr; }

Tel_text::Tel_text() { ConstructAttributes(el_text); }
Tel_tspan::Tel_tspan() { ConstructAttributes(el_tspan); }
Tel_textPath::Tel_textPath() { ConstructAttributes(el_textPath); }

}  // namespace qb
