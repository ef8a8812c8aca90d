// qbSVGBase, painting: the pipeline of TSVGBaseObj (clip outlines, paints,
// stroke settings), the paint traversal with its resolved painting
// properties, the outlines of the shapes, use and switch at painting time,
// images and clip paths.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "corelib/qbCoreUtils.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StreamAdapter.h"
#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGBase.h"
#include "svg/style/qbSVGPaint.h"

namespace qb {

namespace {

TSVGRootObj* AsRoot(TSVGElementObj* e) noexcept { return e && e->IsRoot() ? static_cast<TSVGRootObj*>(e) : nullptr; }

// An element of the document by id: through the root's index when the
// element lies in a document, else by a search from its top.
TSVGElementObj* FindInDocument(TSVGElementObj& From, std::string_view ID) {
  if (ID.empty()) return nullptr;
  if (TSVGRootObj* root = AsRoot(From.Root())) return root->FindOriginalByID(ID);
  TSVGElementObj* top = &From;
  while (top->Parent()) top = top->Parent();
  return top->FindByID(ID);
}

// Resets the canvas transform and clip when the painting of an element
// ends, also by an exception.
struct TCanvasReset {
  TSVGCanvas& Canvas;
  ~TCanvasReset() {
    Canvas.ResetTransform();
    Canvas.ResetClip();
  }
};

// The dash list as a pen can draw it: a negative entry or a sum that is not
// positive (or not finite) gives a solid line; an odd count repeats once.
void NormaliseDashes(TSingleDynArray& Dashes) {
  double sum = 0;
  for (float d : Dashes) {
    if (!(d >= 0) || !std::isfinite(d)) {
      Dashes.clear();
      return;
    }
    sum += d;
  }
  if (!(sum > 0) || !std::isfinite(sum)) {
    Dashes.clear();
    return;
  }
  if (Dashes.size() % 2 != 0) Dashes.insert(Dashes.end(), Dashes.begin(), Dashes.end());
}

// A matrix that maps the plane onto a line or a point (or holds a value that
// is not finite) shows nothing of what it maps.
bool IsDegenerate(const TSVGTransform& m) {
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  return !std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(m.e) || !std::isfinite(m.f);
}

}  // namespace

// ================================================================ painting properties

void ResolvePaintState(TSVGElementObj& e, const TSVGPaintState* Parent, TSVGPaintState& State) {
  if (!Parent) {
    // Outside a traversal: the accessors walk the ancestors once each.
    auto from = [&e](TSVGAttribute a) { return e.IsAttrEnabled(a) ? &e : e.InheritFrom(a); };
    if (TSVGElementObj* c = from(at_color)) State.Color = c->atColorInherit(at_color);
    if (TSVGElementObj* f = from(at_fill)) State.Fill = f->atPaint(at_fill);
    if (TSVGElementObj* s = from(at_stroke)) State.Stroke = s->atPaint(at_stroke);
    if (TSVGElementObj* r = from(at_fill_rule)) State.FillRule = r->atSpecificWord(at_fill_rule);
    if (TSVGElementObj* v = from(at_visibility)) State.Visibility = v->atSpecificWord(at_visibility);
    if (e.IsAttrEnabled(at_display)) State.Display = e.atSpecificWord(at_display);
    TSVGStrokeData& sd = State.StrokeData;
    if (TSVGElementObj* w = from(at_stroke_width)) sd.Width = w->atLengthInherit(at_stroke_width);
    if (TSVGElementObj* m = from(at_stroke_miterlimit)) sd.Miterlimit = m->atNumberInherit(at_stroke_miterlimit);
    if (TSVGElementObj* c = from(at_stroke_linecap)) sd.LineCap = c->atSpecificWord(at_stroke_linecap);
    if (TSVGElementObj* j = from(at_stroke_linejoin)) sd.LineJoin = j->atSpecificWord(at_stroke_linejoin);
    if (TSVGElementObj* o = from(at_stroke_dashoffset)) sd.Dash.Offset = o->atLengthInherit(at_stroke_dashoffset);
    if (TSVGElementObj* d = from(at_stroke_dasharray)) sd.Dash.Arr = d->atLengthListNoneInherit(at_stroke_dasharray);
    NormaliseDashes(sd.Dash.Arr);
    State.FillOpacity = e.CalcFillOpacity();
    State.StrokeOpacity = e.CalcStrokeOpacity();
    return;
  }
  // From the parent's state: each value is the element's own unless it says
  // "inherit" (or the element has no such attribute).
  const TSVGPaintState& p = *Parent;
  // Null when the element has no value of its own for a: inherited then
  // (no object is made for an attribute that nothing gives).
  auto own = [&e](TSVGAttribute a) -> TSVGAttributeObj* {
    return e.IsAttrEnabled(a) && e.MayBeGiven(a) ? &e.GetAttrObj(a) : nullptr;
  };
  State.Color = p.Color;
  if (TSVGAttributeObj* c = own(at_color)) {
    const TSVGColorSW v = c->GetColorInherit();
    if (v.SW != svg_inherit) State.Color = ToSVGColor(v);
  }
  auto paint = [&](TSVGAttribute a, const TSVGPaint& inherited, TSVGPaint& out) {
    TSVGAttributeObj* o = own(a);
    if (!o) return void(out = inherited);
    TSVGPaint v = o->GetPaint();
    if (v.SW == svg_inherit)
      out = inherited;
    else if (v.SW == svg_currentcolor)
      out = ToSVGPaint(State.Color);
    else
      out = std::move(v);
  };
  paint(at_fill, p.Fill, State.Fill);
  paint(at_stroke, p.Stroke, State.Stroke);
  auto word = [&](TSVGAttribute a, TSVGSpecificWord inherited) {
    TSVGAttributeObj* o = own(a);
    const TSVGSpecificWord w = o ? o->GetSpecificWord() : svg_inherit;
    return w == svg_inherit ? inherited : w;
  };
  State.FillRule = word(at_fill_rule, p.FillRule);
  // Visibility is not inherited here: without a value it is visible.
  State.Visibility = e.IsAttrEnabled(at_visibility) ? word(at_visibility, svg_visible) : p.Visibility;
  State.Display = word(at_display, p.Display);
  TSVGStrokeData& sd = State.StrokeData;
  const TSVGStrokeData& ps = p.StrokeData;
  sd.LineCap = word(at_stroke_linecap, ps.LineCap);
  sd.LineJoin = word(at_stroke_linejoin, ps.LineJoin);
  auto length = [&](TSVGAttribute a, float inherited) {
    TSVGAttributeObj* o = own(a);
    if (!o) return inherited;
    const TSVGLengthSW v = o->GetLengthInherit();
    return v.SW == svg_inherit ? inherited : v.Value;
  };
  sd.Width = length(at_stroke_width, ps.Width);
  sd.Dash.Offset = length(at_stroke_dashoffset, ps.Dash.Offset);
  sd.Miterlimit = ps.Miterlimit;
  if (TSVGAttributeObj* m = own(at_stroke_miterlimit)) {
    const TNumberSW v = m->GetNumberSW();
    if (v.SW != svg_inherit) sd.Miterlimit = v.Value;
  }
  sd.Dash.Arr = ps.Dash.Arr;  // already normalised
  if (TSVGAttributeObj* d = own(at_stroke_dasharray)) {
    TSingleDynArray v;
    const TSVGSpecificWord sw = d->GetLengthListNoneInherit(v);
    if (sw == svg_none) {
      sd.Dash.Arr.clear();
    } else if (sw != svg_inherit) {
      NormaliseDashes(v);
      sd.Dash.Arr = std::move(v);
    }
  }
  State.FillOpacity = e.OpacityFromParent(at_fill_opacity, p.FillOpacity);
  State.StrokeOpacity = e.OpacityFromParent(at_stroke_opacity, p.StrokeOpacity);
}

// ================================================================ drawable base

TSVGBaseObj::~TSVGBaseObj() = default;

void TSVGBaseObj::ConstructPath() { FPath.reset(); }

TSingleBounds TSVGBaseObj::CalcSelfBounds() { return FPath ? FPath->Bounds() : EmptySingleBounds; }

const TSVGPaintState& TSVGBaseObj::PaintState() {
  if (const TSVGRootObj* root = AsRoot(FRoot))
    if (const TSVGPaintState* s = root->PaintStateOf(*this)) return *s;
  if (!FOwnPaintState) FOwnPaintState = std::make_unique<TSVGPaintState>();
  *FOwnPaintState = TSVGPaintState{};
  ResolvePaintState(*this, nullptr, *FOwnPaintState);
  return *FOwnPaintState;
}

void TSVGBaseObj::DoPaintToGraphics(TSVGCanvas& Graphics) { Graphics.PaintPath(FPath.get(), PaintState().FillRule); }

void TSVGBaseObj::PaintToPath(TSVGCanvasPath& Path) {
  if (FPath) Path.AddPath(*FPath, false);
}

void TSVGBaseObj::SetClipAndMatrix(TSVGCanvas& Graphics) {
  CalcClipPathList();
  bool first = true;
  for (const auto& clip : FCanvasClipList) {
    Graphics.SetTransform(clip->FMatrix);
    if (first)
      Graphics.SetClip(*clip);
    else
      Graphics.IntersectClip(*clip);
    first = false;
  }
  Graphics.SetTransform(FCompleteMatrix);
}

void TSVGBaseObj::PaintToGraphics(TSVGCanvas& Graphics) {
  if (!FPath || IsDegenerate(FCompleteMatrix)) return;
  const TCanvasReset reset{Graphics};
  SetClipAndMatrix(Graphics);
  const TSVGPaintState& state = PaintState();
  SetFiller(dtFill, state.Fill, Graphics, state.FillOpacity);
  const TSVGStrokeData stroke = GetStrokeData();
  // A stroke of width 0 (or less) draws nothing.
  if (stroke.Width > 0)
    SetFiller(dtStroke, state.Stroke, Graphics, state.StrokeOpacity);
  else
    Graphics.SetSolidColor(dtStroke, SVGColorTransparent);
  Graphics.SetStroke(stroke);
  DoPaintToGraphics(Graphics);
}

TSVGStrokeData TSVGBaseObj::GetStrokeData() { return PaintState().StrokeData; }

void TSVGBaseObj::SetFiller(TSVGDrawType DrawType, const TSVGPaint& Paint, TSVGCanvas& Canvas, float Opacity) {
  if (Paint.SW != kq_URI) {
    Canvas.SetSolidColor(DrawType, ToSVGColor(Paint, Opacity));
    return;
  }
  TSVGElementObj* server = FindInDocument(*this, Paint.URI.View());
  if (auto* gradient = dynamic_cast<TSVGGradient*>(server)) {
    TSVGGradientData data;
    gradient->GetGradientData(Opacity, *this, data);
    if (data.FillerType == ftLinearGradient || data.FillerType == ftRadialGradient)
      Canvas.SetGradient(DrawType, data);
    else
      Canvas.SetSolidColor(DrawType, SVGColorTransparent);
    return;
  }
  if (auto* pattern = dynamic_cast<Tel_pattern*>(server)) {
    TSVGPatternData data;
    pattern->GetPatternData(Opacity, *this, data);
    if (data.Bitmap)
      Canvas.SetPattern(DrawType, data);
    else
      Canvas.SetSolidColor(DrawType, SVGColorTransparent);
    return;
  }
  // No paint server: the fallback colour written after the reference.
  if (Paint.FallbackSW == kq_RGBA)
    Canvas.SetSolidColor(DrawType, ToSVGColor(Paint.Fallback.R, Paint.Fallback.G, Paint.Fallback.B,
                                              Paint.Fallback.Alpha * Opacity));
  else
    Canvas.SetSolidColor(DrawType, SVGColorTransparent);
}

void TSVGBaseObj::CalcClipPathList() {
  FCanvasClipList.clear();
  auto add = [this](TSVGElementObj& P) {
    if (!P.IsAttrEnabled(at_clip_path) || !P.MayBeGiven(at_clip_path)) return;
    auto* clip = dynamic_cast<Tel_clipPath*>(FindInDocument(P, P.atURI(at_clip_path)));
    if (!clip) return;
    TSVGCanvasPath* inner = clip->GetInnerClipPath(P.GetBounds());
    if (!inner) return;
    std::unique_ptr<TSVGCanvasPath> outline = inner->Clone();
    outline->FFillRule = inner->FFillRule;
    outline->FMatrix = P.CompleteMatrix();
    FCanvasClipList.insert(FCanvasClipList.begin(), std::move(outline));
  };
  if (const TSVGRootObj* root = AsRoot(FRoot))
    if (const TSVGPaintState* s = root->PaintStateOf(*this); s && s->ClipStack) {
      // The traversal knows the clipping elements above: no walk up.
      for (size_t i = s->ClipEnd; i > s->ClipBegin; --i) add(*(*s->ClipStack)[i - 1]);
      return;
    }
  for (TSVGElementObj* p = this; p && !dynamic_cast<Tel_svg*>(p); p = p->Parent())
    if (dynamic_cast<TSVGBaseObj*>(p)) add(*p);
}

// ================================================================ paint traversal

void Tel_svg::Paint(TSVGCanvas& Canvas) {
  TSVGRootObj* root = AsRoot(FRoot);
  const TSVGViewportPass pass(*this);
  struct TFrame {
    TSVGElementObj* Element;
    TSVGPaintState State;
    size_t NextChild;
    size_t ClipSize;  // the clip stack's size before the element
  };
  std::vector<TSVGElementObj*> clipStack;
  std::vector<TFrame> stack;
  // Paints E when it needs painting and pushes its frame (its children
  // are visited from it); answers whether it did.
  // The element the traversal starts from is painted as asked (a pattern
  // paints its tile from itself); below it only elements with eoPaint.
  auto enter = [&](TSVGElementObj& e) {
    if ((!stack.empty() && !e.IsOpt(eoPaint)) || !e.SwitchedOn()) return false;
    TFrame frame{&e, {}, 0, clipStack.size()};
    ResolvePaintState(e, stack.empty() ? nullptr : &stack.back().State, frame.State);
    if (frame.State.Display == svg_none || frame.State.Visibility == svg_hidden ||
        frame.State.Visibility == svg_collapse)
      return false;
    auto* svg = dynamic_cast<Tel_svg*>(&e);
    if (svg && svg->IsViewBoxEmpty()) return false;
    const size_t clipBegin = svg || stack.empty() ? clipStack.size() : stack.back().State.ClipBegin;
    if (!svg && e.IsAttrEnabled(at_clip_path) && e.MayBeGiven(at_clip_path) && !e.atIsDefault(at_clip_path))
      clipStack.push_back(&e);
    frame.State.ClipStack = &clipStack;
    frame.State.ClipBegin = clipBegin;
    frame.State.ClipEnd = clipStack.size();
    stack.push_back(std::move(frame));
    if (auto* base = dynamic_cast<TSVGBaseObj*>(&e)) {
      if (root) root->SetPainting(&e, &stack.back().State);
      struct TDone {
        TSVGRootObj* Root;
        ~TDone() {
          if (Root) Root->SetPainting(nullptr, nullptr);
        }
      } done{root};
      base->PaintToGraphics(Canvas);
    }
    return true;
  };
  if (!enter(*this)) return;
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.NextChild >= static_cast<size_t>(top.Element->Count())) {
      clipStack.resize(top.ClipSize);
      stack.pop_back();
      continue;
    }
    TSVGElementObj* child = top.Element->Items(static_cast<int>(top.NextChild++));
    enter(*child);
  }
}

void Tel_svg::PaintTo(gdi::HDC DC) {
  const TSVGCanvasClass* canvasClass = GetCanvasClass();
  if (!canvasClass) return;
  std::unique_ptr<TSVGCanvas> canvas = canvasClass->Create(DC);
  CalculateMatrices();
  Paint(*canvas);
}

// ================================================================ shapes

namespace {

// A new outline of the element's canvas class (null when the class makes
// none).
std::unique_ptr<TSVGCanvasPath> NewOutline(const TSVGElementObj& e) {
  const TSVGCanvasClass* c = e.GetCanvasClass();
  return c ? c->CreatePath() : nullptr;
}

// A geometry length of a shape whose default is 0 (positions, radii, line
// ends): no attribute object is made for one that nothing gives.
float Geometry(TSVGElementObj& e, TSVGAttribute a) { return e.MayBeGiven(a) ? e.atLength(a) : 0.0f; }
// The same for an auto-capable length, and whether it was given (and not
// negative, which counts as not given).
float GeometryAuto(TSVGElementObj& e, TSVGAttribute a, bool* Given = nullptr) {
  const bool given = e.MayBeGiven(a) && !e.atIsDefault(a);
  const float v = given ? e.atLengthAuto(a) : 0.0f;
  if (Given) *Given = given && v >= 0;
  return v;
}

}  // namespace

void Tel_rect::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  const float w = atLengthAuto(at_width), h = atLengthAuto(at_height);
  if (!(w > 0) || !(h > 0)) return;
  bool rxGiven = false, ryGiven = false;
  float rx = GeometryAuto(*this, at_rx, &rxGiven), ry = GeometryAuto(*this, at_ry, &ryGiven);
  if (!rxGiven) rx = ryGiven ? ry : 0;
  if (!ryGiven) ry = rx;
  rx = std::min(w / 2, rx);
  ry = std::min(h / 2, ry);
  FPath = NewOutline(*this);
  if (!FPath) return;
  FPath->AddRectangle(Geometry(*this, at_x), Geometry(*this, at_y), w, h, rx, ry);
  FObjBounds = FPath->Bounds();
}

void Tel_line::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  FPath = NewOutline(*this);
  if (!FPath) return;
  FPath->AddLine(Geometry(*this, at_x1), Geometry(*this, at_y1), Geometry(*this, at_x2), Geometry(*this, at_y2));
  FObjBounds = FPath->Bounds();
}

void Tel_circle::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  FPath = NewOutline(*this);
  if (!FPath) return;
  const float r = Geometry(*this, at_r);
  if (r > 0) FPath->AddCircle(Geometry(*this, at_cx), Geometry(*this, at_cy), r);
  FObjBounds = FPath->Bounds();
}

void Tel_ellipse::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  FPath = NewOutline(*this);
  if (!FPath) return;
  const float rx = GeometryAuto(*this, at_rx), ry = GeometryAuto(*this, at_ry);
  if (std::min(rx, ry) > 0) FPath->AddEllipse(Geometry(*this, at_cx), Geometry(*this, at_cy), rx, ry);
  FObjBounds = FPath->Bounds();
}

void Tel_polyline::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  FPoints = atPoints();
  if (FPoints.empty()) return;
  FPath = NewOutline(*this);
  if (!FPath) return;
  for (size_t i = 1; i < FPoints.size(); ++i) FPath->AddLine(FPoints[i - 1], FPoints[i]);
  FObjBounds = FPath->Bounds();
}

void Tel_polygon::ConstructPath() {
  Tel_polyline::ConstructPath();
  if (FPath && !FPoints.empty()) FPath->CloseFigure();
}

// ================================================================ use and switch

void Tel_use::PaintToGraphics(TSVGCanvas& Graphics) {
  if (GetCount() == 0) return;
  if (auto* group = dynamic_cast<TSVGBaseObj*>(GetItem(0))) group->TSVGBaseObj::PaintToGraphics(Graphics);
}

void Tel_switch::GetLanguage(std::string& Lang, std::string& Primary) {
  Lang = LowerCase(gdi::UserDefaultLocaleName());
  const size_t dash = Lang.find('-');
  Primary = dash == std::string::npos ? std::string() : Lang.substr(0, dash);
}

bool Tel_switch::IsAnyChildHaveSystemLanguage() {
  for (int i = 0; i < GetCount(); ++i) {
    TSVGElementObj* c = GetItem(i);
    if (c->IsAttrEnabled(at_systemLanguage) && !c->atIsDefault(at_systemLanguage)) return true;
  }
  return false;
}

void Tel_switch::SwitchChildren() {
  std::string lang, primary;
  GetLanguage(lang, primary);
  int exact = -1, primaryMatch = -1, fallback = -1;
  for (int i = 0; i < GetCount() && exact < 0; ++i) {
    TSVGElementObj* c = GetItem(i);
    if (!c->IsOpt(eoPaint)) continue;
    if (!c->IsAttrEnabled(at_systemLanguage) || c->atIsDefault(at_systemLanguage)) {
      if (fallback < 0) fallback = i;
      continue;
    }
    const std::string list = c->atString(at_systemLanguage);
    size_t p = 0;
    while (p <= list.size() && exact < 0) {
      const size_t comma = std::min(list.find(',', p), list.size());
      const std::string entry = LowerCase(Trim(std::string_view(list).substr(p, comma - p)));
      p = comma + 1;
      if (entry.empty()) continue;
      if (entry == lang)
        exact = i;
      else if (entry == primary && primaryMatch < 0)
        primaryMatch = i;
      else if (entry == "catch-all" && fallback < 0)
        fallback = i;
    }
  }
  const int chosen = exact >= 0 ? exact : primaryMatch >= 0 ? primaryMatch : fallback;
  for (int i = 0; i < GetCount(); ++i)
    if (GetItem(i)->IsOpt(eoPaint)) GetItem(i)->SetSwitchedOn(i == chosen);
}

// ================================================================ image

Tel_image::~Tel_image() = default;

bool Tel_image::IsFoundImage(std::string_view Ref) {
  if (FImage) return true;
  const TSVGCanvasClass* canvasClass = GetCanvasClass();
  if (!canvasClass) return false;
  auto stream = std::make_unique<TMemoryStream>();
  if (Ref.starts_with("data:")) {
    const size_t comma = Ref.find(',');
    const size_t base64 = Ref.find(";base64,");
    if (comma == std::string_view::npos || base64 == std::string_view::npos || base64 + 7 != comma) return false;
    const std::string bytes = qbBase64Decode(Ref.substr(comma + 1));
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    const TSVGRootObj* root = AsRoot(FRoot);
    const std::string file = root ? root->ResolveExternalFile(Ref) : std::string();
    if (file.empty() || !FileExists(file)) return false;
    // A file larger than the document's memory budget is not read.
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(file, ec);
    if (ec || (root->MemoryBudget() != 0 && bytes > root->MemoryBudget())) return false;
    try {
      stream->LoadFromFile(file);
    } catch (const Exception&) {
      return false;
    }
  }
  if (stream->Size() == 0) return false;
  stream->SetPosition(0);
  TStreamAdapter adapter(stream.get());
  try {
    FImage = canvasClass->CreateImage(adapter);
  } catch (const Exception&) {
    FImage.reset();
  }
  if (!FImage) return false;
  FStream = std::move(stream);
  return true;
}

void Tel_image::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  if (!FImage) IsFoundImage(atString(at_href));
  if (FImage) {
    atSetLengthAuto(at_width, static_cast<float>(FImage->GetWidth()));
    atSetLengthAuto(at_height, static_cast<float>(FImage->GetHeight()));
  }
  FObjBounds = {atLength(at_x), atLength(at_y), atLengthAuto(at_width), atLengthAuto(at_height)};
}

TSingleBounds Tel_image::CalcSelfBounds() { return FObjBounds; }

void Tel_image::PaintToGraphics(TSVGCanvas& Graphics) {
  if (!FImage || IsDegenerate(FCompleteMatrix)) return;
  const TSingleBounds viewport = GetBounds();
  if (!(viewport.Width > 0) || !(viewport.Height > 0) || FImage->GetWidth() == 0 || FImage->GetHeight() == 0) return;
  const TCanvasReset reset{Graphics};
  SetClipAndMatrix(Graphics);
  // The image is the view box, the element's bounds the viewport.
  const TSingleBounds vb{0, 0, static_cast<float>(FImage->GetWidth()), static_cast<float>(FImage->GetHeight())};
  const TSVGPreserveAspectRatio par = atPAR();
  const TSinglePoint scale = CalcScale(viewport.Width, viewport.Height, vb, par);
  const TSinglePoint offset = CalcOffset(scale, viewport.Width, viewport.Height, vb, par);
  const TSingleBounds placed{viewport.X - offset.X, viewport.Y - offset.Y, vb.Width * scale.X, vb.Height * scale.Y};
  const bool overflows = placed.X < viewport.X - 0.001f || placed.Y < viewport.Y - 0.001f ||
                         placed.X + placed.Width > viewport.X + viewport.Width + 0.001f ||
                         placed.Y + placed.Height > viewport.Y + viewport.Height + 0.001f;
  if (overflows) {
    // slice: what lies outside the viewport is cut off.
    if (std::unique_ptr<TSVGCanvasPath> box = NewOutline(*this)) {
      box->AddRectangle(viewport, 0, 0);
      if (FCanvasClipList.empty())
        Graphics.SetClip(*box);
      else
        Graphics.IntersectClip(*box);
    }
  }
  Graphics.DrawImage(*FImage, placed, PaintState().FillOpacity);
}

// ================================================================ clip path

Tel_clipPath::~Tel_clipPath() = default;

void Tel_clipPath::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  // The content may have changed with the preparation: collected again.
  FInnerClipPath.reset();
  FTransformedPath.reset();
}

void Tel_clipPath::ConstructClipPath() {
  FInnerClipPath = NewOutline(*this);
  if (!FInnerClipPath) return;
  // Pre-order over the content; each outline is taken through the
  // transforms between it and the clip path. The copy of a use is reached
  // through the use (its group carries the x/y translation).
  struct TItem {
    TSVGElementObj* Element;
    TSVGTransform Matrix;  // the element's user space to the clip path's
  };
  std::vector<TItem> stack;
  for (int i = GetCount() - 1; i >= 0; --i) stack.push_back({GetItem(i), tmIdentity()});
  bool anyEvenOdd = false, anyNonZero = false;
  while (!stack.empty()) {
    const TItem item = stack.back();
    stack.pop_back();
    TSVGElementObj& e = *item.Element;
    if (!e.IsOpt(eoPaint)) continue;
    const TSVGTransform m = tmMultiply(e.GetTransform(), item.Matrix);
    if (auto* base = dynamic_cast<TSVGBaseObj*>(&e); base && base->Path()) {
      std::unique_ptr<TSVGCanvasPath> outline = base->Path()->Clone();
      outline->Transform(m);
      FInnerClipPath->AddPath(*outline, false);
      (e.atSpecificWord(at_clip_rule) == svg_evenodd ? anyEvenOdd : anyNonZero) = true;
    }
    for (int i = e.Count() - 1; i >= 0; --i) stack.push_back({e.Items(i), m});
  }
  // One outline carries one fill rule: the content's when all children
  // agree, else non-zero.
  FInnerClipPath->FFillRule = anyEvenOdd && !anyNonZero ? svg_evenodd : svg_nonzero;
}

TSVGCanvasPath* Tel_clipPath::GetInnerClipPath(const TSingleBounds& BoundingBox) {
  if (!FInnerClipPath) ConstructClipPath();
  if (!FInnerClipPath) return nullptr;
  TSVGTransform m = tmIdentity();
  if (atSpecificWord(at_clipPathUnits) == svg_objectBoundingBox)
    m = tmMultiply(tmScaling(BoundingBox.Width, BoundingBox.Height), tmTranslation(BoundingBox.X, BoundingBox.Y));
  m = tmMultiply(m, atMatrix(at_transform));
  if (FTransformedPath && IsSameTransform(m, FLastMatrix)) return FTransformedPath.get();
  FTransformedPath = FInnerClipPath->Clone();
  FTransformedPath->FFillRule = FInnerClipPath->FFillRule;
  FTransformedPath->Transform(m);
  FLastMatrix = m;
  return FTransformedPath.get();
}

}  // namespace qb
