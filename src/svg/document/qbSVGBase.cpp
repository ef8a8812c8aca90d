#include "svg/document/qbSVGBase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGHelpersXML.h"

namespace qb {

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

bool Tel_svg::IsViewBoxEmpty() {
  if (atIsDefault(at_viewBox)) return false;
  const TSingleBounds vb = GetAttrObj(at_viewBox).GetBounds();
  return !(vb.Width > 0) || !(vb.Height > 0);
}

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
  // A point is mapped by: external scale, view-box scale, shift (the view
  // box now lies on the scaled viewport), the angle about the centre of
  // that viewport, x/y, external translation.
  TSVGTransform m = tmIdentity();
  for (const TSVGTransform& step : {CalcExternalScaleMatrix(), tmScaling(scale.X, scale.Y),
                                    tmTranslation(-shift.X, -shift.Y), CalcAngleMatrix(), xy,
                                    CalcExternalTranslateMatrix()})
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

namespace {

// What the XML items of a text may take per byte of it, for the refusal of
// texts that could not be read within the memory budget.
constexpr size_t XMLBytesPerSourceByte = 8;

std::string MegaBytes(size_t Bytes) { return std::to_string((Bytes + (1 << 20) - 1) >> 20) + " MB"; }

[[noreturn]] void RefuseForBudget(size_t Needed, size_t Budget) {
  throw EOutOfMemory("SVG document refused: it needs about " + MegaBytes(Needed) +
                     ", more than the memory budget of " + MegaBytes(Budget));
}

// Runs Step; running out of memory in it becomes EOutOfMemory with What.
template <typename F>
void GuardMemory(const char* What, F&& Step) {
  try {
    Step();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(std::string("Out of memory while ") + What + " the SVG document");
  }
}

// Calls Line with each line of Text; lines end at CR LF, LF or CR, and a
// last line without an end counts.
template <typename F>
void ForEachLine(std::string_view Text, F&& Line) {
  size_t p = 0;
  while (p < Text.size()) {
    const size_t end = std::min(Text.find_first_of("\r\n", p), Text.size());
    Line(Text.substr(p, end - p));
    p = end;
    if (p < Text.size() && Text[p++] == '\r' && p < Text.size() && Text[p] == '\n') ++p;
  }
}

}  // namespace

void TSVGRootObj::LoadFromText(std::string_view Text) {
  Clear();
  // A byte-order mark, as UTF-8 bytes or as the three characters U+00EF
  // U+00BB U+00BF that a single-byte reading made of it.
  for (std::string_view bom : {std::string_view("\xC3\xAF\xC2\xBB\xC2\xBF"), std::string_view("\xEF\xBB\xBF")})
    if (Text.substr(0, bom.size()) == bom) {
      Text.remove_prefix(bom.size());
      break;
    }
  if (FMemoryBudget != 0 && Text.size() > FMemoryBudget / XMLBytesPerSourceByte)
    RefuseForBudget(Text.size() * XMLBytesPerSourceByte, FMemoryBudget);
  GuardMemory("loading", [&] {
    try {
      FSource = std::string(Text);
      TkqSVGXMLDocument document;
      document.LoadFromXML(Text);
      TkqSVGXMLItem& top = document.SVGRoot();
      // Another document element leaves the tree empty; its bytes stay
      // in the source, so that whoever saves the picture keeps them.
      if (top.GetNodeName() == "svg") ReadIn(top);
    } catch (const std::bad_alloc&) {
      ClearItems();
      throw;
    }
  });
  if (FMemoryBudget != 0) {
    const size_t needed = SubtreeMemory(FMemoryBudget);
    if (needed > FMemoryBudget) {
      ClearItems();
      RefuseForBudget(needed, FMemoryBudget);
    }
  }
  Prepare();
}

void TSVGRootObj::LoadFromStream(TStream& Stream) {
  std::string bytes;
  GuardMemory("reading", [&] {
    char buffer[65536];
    // Until a read gives nothing: a stream over a pipe may give less.
    for (;;) {
      const int64_t n = Stream.Read(buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      if (FMemoryBudget != 0 && bytes.size() > FMemoryBudget / XMLBytesPerSourceByte)
        RefuseForBudget(bytes.size() * XMLBytesPerSourceByte, FMemoryBudget);
    }
  });
  std::string_view rest = bytes;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::string text;
  text.reserve(rest.size() + rest.size() / 16);
  ForEachLine(rest, [&text](std::string_view line) { text.append(line).append("\r\n"); });
  bytes.clear();
  bytes.shrink_to_fit();
  LoadFromText(text);
}

void TSVGRootObj::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyNone);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(FileName, ec);
  if (!ec) FExternalFilesFolder = absolute.parent_path().string();
  LoadFromStream(stream);
  FFileName = FileName;
}

void TSVGRootObj::SaveToStream(TStream& Stream) const {
  std::string out = "\xEF\xBB\xBF";
  ForEachLine(FSource, [&out](std::string_view line) { out.append(line).append("\r\n"); });
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TSVGRootObj::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

std::string TSVGRootObj::ResolveExternalFile(std::string_view Ref) const {
  namespace fs = std::filesystem;
  if (Ref.empty() || FExternalFiles == TExternalFiles::efNone) return {};
  if (Ref.starts_with("file://")) Ref.remove_prefix(7);
  if (FExternalFiles == TExternalFiles::efAny) return std::string(Ref);
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(
      FExternalFilesFolder.empty() ? fs::current_path(ec) : fs::path(FExternalFilesFolder), ec);
  if (ec) return {};
  const fs::path ref(Ref);
  if (ref.is_absolute()) return {};
  const fs::path file = fs::weakly_canonical(folder / ref, ec);
  if (ec) return {};
  // Inside the folder: no step of the way back to it climbs out.
  const fs::path inside = file.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == "..") return {};
  return file.string();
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
  GuardMemory("preparing", [this] {
    // The size attributes read from the root's cascade, which must exist
    // before the first of them is asked for.
    if (!FIsPrepared) ConstructStyleSequence();
    SureSizeAndViewBox();
    if (!FIsPrepared) RunPreparationPasses();
  });
}

void TSVGRootObj::RunPreparationPasses() {
  const TSVGViewportPass pass(*this);
  ResetNestedRootMatrices();
  ClarifyShorthandProperties();
  ClarifyStyleSequences();
  if (FUseCopyLimit != 0) {
    FUseCopyBudget = FUseCopyLimit;
  } else {
    const size_t own = SubtreeMemory(SIZE_MAX, true);
    FUseCopyBudget = std::max(MinUseCopyBytes, UseCopyFactor * own);
    if (FMemoryBudget != 0) FUseCopyBudget = std::min(FUseCopyBudget, FMemoryBudget - std::min(FMemoryBudget, own));
  }
  ClarifyUses();
  ConstructPathes();
  SwitchAll();
  ClarifyBounds();
  FIsPrepared = true;
}

void TSVGRootObj::ResetNestedRootMatrices() {
  ResetRootMatrix();
  std::vector<TSVGElementObj*> stack{this};
  while (!stack.empty()) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    if (e->Element() == el_svg) static_cast<Tel_svg*>(e)->ResetRootMatrix();
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
}

void TSVGRootObj::PaintTo(gdi::HDC DC) {
  Prepare();
  GuardMemory("painting", [&] { Tel_svg::PaintTo(DC); });
}

float TSVGRootObj::GetOuterWidth() {
  Prepare();
  if (atIsDefault(at_width) && atIsDefault(at_viewBox)) return CalcUnitedChildrenBounds().Width;
  return GetWidth();
}

float TSVGRootObj::GetOuterHeight() {
  Prepare();
  if (atIsDefault(at_height) && atIsDefault(at_viewBox)) return CalcUnitedChildrenBounds().Height;
  return GetHeight();
}

void TSVGRootObj::ClarifyOwnShorthandProperties() {
  TSVGElementObj::ClarifyOwnShorthandProperties();
  for (int i = 0; i < FStyleList.GetCount(); ++i) SplitShorthandProperties(*FStyleList.GetStyle(i), css_font);
}

// Whether the root's cascade gives "width", "height" and "viewBox" is
// asked of the attributes themselves (their objects are made), so the size
// is completed from the first preparation on, whatever was read before.
bool TSVGRootObj::IsSizeless() {
  return !atIsDefault(at_viewBox) && (atIsDefault(at_width) || atIsDefault(at_height));
}

void TSVGRootObj::atSetLengthSW(TSVGAttribute a, const TSVGLengthSW& LengthSW) {
  GetAttrObj(a).SetLengthSW(LengthSW);
}

void TSVGRootObj::SureSizeAndViewBox() {
  const int k = (atIsDefault(at_width) ? 0 : 100) + (atIsDefault(at_height) ? 0 : 10) +
                (atIsDefault(at_viewBox) ? 0 : 1);
  if (k != 1 && k != 11 && k != 101) return;
  const TSingleBounds vb = GetAttrObj(at_viewBox).GetBounds();
  auto set = [this](TSVGAttribute a, float v) {
    atSetLengthSW(a, ToLengthSW(kq_noMater, std::isfinite(v) ? v : 0, suNone));
  };
  // A view box with a side that is not positive draws nothing: the side
  // completed from it is 0, never infinite or NaN.
  auto ratio = [](float num, float den) { return den > 0 && num > 0 ? num / den : 0.0f; };
  if (k == 1) {
    set(at_width, vb.Width);
    set(at_height, vb.Height);
  } else if (k == 11) {
    set(at_width, atLengthAuto(at_height) * ratio(vb.Width, vb.Height));
  } else if (k == 101) {
    set(at_height, atLengthAuto(at_width) * ratio(vb.Height, vb.Width));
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

// The shift is taken after the external scale, so it is scaled with the
// picture in either centring mode (without it a non-centred picture with a
// view box at (x, y) would move by (x, y) times (1 - scale)).
TSinglePoint TSVGRootObj::CalcCenteredShift(TSinglePoint Shift) {
  return {Shift.X * FExternalScale.X, Shift.Y * FExternalScale.Y};
}

TSVGTransform TSVGRootObj::CalcExternalTranslateMatrix() {
  return tmTranslation(FExternalBounds.X, FExternalBounds.Y);
}

TSVGTransform TSVGRootObj::CalcExternalScaleMatrix() { return tmScaling(FExternalScale.X, FExternalScale.Y); }

// About the centre of the viewport as the picture is scaled.
TSVGTransform TSVGRootObj::CalcAngleMatrix() {
  if (FExternalAngle == 0) return tmIdentity();
  const float cx = atLengthAuto(at_width) * FExternalScale.X / 2;
  const float cy = atLengthAuto(at_height) * FExternalScale.Y / 2;
  return tmMultiply(tmMultiply(tmTranslation(-cx, -cy), tmRotation(FExternalAngle)), tmTranslation(cx, cy));
}

void TSVGRootObj::SetExternalBounds(const TSingleBounds& Bounds) {
  if (IsSameBounds(Bounds, FExternalBounds)) return;
  FExternalBounds = Bounds;
  ExternalGeometryChanged();
}

void TSVGRootObj::SetExternalScale(TSinglePoint Scale) {
  if (IsSameSinglePoint(Scale, FExternalScale)) return;
  FExternalScale = Scale;
  ExternalGeometryChanged();
}

void TSVGRootObj::SetExternalAngle(float Angle) {
  if (IsSameSingle(Angle, FExternalAngle)) return;
  FExternalAngle = Angle;
  ExternalGeometryChanged();
}

void TSVGRootObj::SetExternalCentered(bool Value) {
  if (Value == FExternalCentered) return;
  FExternalCentered = Value;
  ExternalGeometryChanged();
}

void TSVGRootObj::SetExternalFontSize(float Size) {
  if (IsSameSingle(Size, FExternalFontSize)) return;
  FExternalFontSize = Size;
  ExternalGeometryChanged();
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
    // The copy costs what the target's elements hold, plus its group.
    const size_t size = budget == 0 ? 1 : FHrefObj->SubtreeMemory(budget, true) + ApproxMemory();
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

}  // namespace qb
