// The text elements (see qbSVGText.h).
#include "svg/document/qbSVGText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Canvas.h"
#include "svg/style/qbSVGParse.h"

namespace qb {

namespace {

// Dominant-baseline words and the shift each adds below the alphabetic
// baseline, from the font metrics.
struct TBaselineRow {
  TSVGSpecificWord Word;
  double (*Shift)(const TSVGFontMetric& m);
};
constexpr TBaselineRow kBaselines[] = {
    {svg_central, [](const TSVGFontMetric& m) { return m.Capital / 2; }},
    {svg_hanging, [](const TSVGFontMetric& m) { return m.Capital + m.ExternalLeading; }},
    {svg_ideographic, [](const TSVGFontMetric& m) { return -m.Descent; }},
    {svg_text_after_edge, [](const TSVGFontMetric& m) { return -m.Descent; }},
    {svg_mathematical, [](const TSVGFontMetric& m) { return m.Ascent / 2; }},
    {svg_middle, [](const TSVGFontMetric& m) { return m.Capital / 3; }},
    {svg_text_before_edge, [](const TSVGFontMetric& m) { return m.Ascent + m.Descent / 2; }},
};

TSVGCustomText* AsText(TSVGElementObj* e) { return dynamic_cast<TSVGCustomText*>(e); }

// A screen device context for the length of one layout.
class TScreenDC {
public:
  TScreenDC() : FDC(gdi::GetDC(nullptr)) {}
  ~TScreenDC() {
    if (FDC) gdi::ReleaseDC(nullptr, FDC);
  }
  TScreenDC(const TScreenDC&) = delete;
  TScreenDC& operator=(const TScreenDC&) = delete;
  gdi::HDC Get() const { return FDC; }

private:
  gdi::HDC FDC;
};

// Per-character entries beyond the characters of a run are never read: a
// list handed on from another run keeps only as many as the run has
// characters (and at least one), so long lists are not copied into every run.
TSingleDynArray Handed(const TSingleDynArray& list, size_t characters) {
  return TSingleDynArray(list.begin(), list.begin() + std::min(list.size(), std::max<size_t>(characters, 1)));
}

size_t CodePointCount(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// ================================================================ layout

// Lays out the text subtree of one text element: what ConstructPath does for
// the element and every run below it.
class TSVGTextLayout {
public:
  explicit TSVGTextLayout(TSVGCustomText& Top) : FTop(Top) {}

  void Run() {
    Collect();
    if (FRuns.empty()) return;
    const TSVGCanvasClass* canvasClass = FTop.GetCanvasClass();
    for (TRun& r : FRuns) {
      r.Text->DeleteCRLF();
      ResolveFont(r);
    }
    Measure(canvasClass);
    CompleteWidths();
    Positions();
    Baselines(canvasClass);
    Anchors();
    for (TRun& r : FRuns) {
      r.Text->FLaidOut = r.Text != &FTop;
      if (!r.InTextPath) BuildOutline(*r.Text, canvasClass);
    }
    for (TRun& r : FRuns)
      if (r.TextPathOwner == &r) LayAlongPath(r, canvasClass);
  }

private:
  struct TRun {
    TSVGCustomText* Text;
    TRun* Parent;       // the run of the parent element, null for the top
    TRun* Previous;     // the previous sibling when it is a text element
    bool FirstChild;    // the first child of its parent
    bool InTextPath;    // the element or an ancestor is a textPath
    TRun* TextPathOwner = nullptr;  // the nearest textPath run at or above
    float CompleteWidth = 0;
    bool HasOwnX = false;
    TSVGSpecificWord Baseline = kq_noMater;
  };

  void Collect() {
    // Pre-order over the text elements; a non-text child ends its branch.
    // Each entry knows its parent's run and the run of the previous sibling
    // when that sibling is a text element.
    struct TPending {
      TSVGCustomText* Text;
      size_t Parent;
      bool FirstChild;
      TSVGCustomText* PreviousText;  // the previous sibling, when it is a text element
    };
    std::vector<TPending> stack{{&FTop, SIZE_MAX, false, nullptr}};
    std::unordered_map<const TSVGCustomText*, size_t> indexOf;
    while (!stack.empty()) {
      const TPending p = stack.back();
      stack.pop_back();
      const size_t index = FRuns.size();
      FRuns.push_back(TRun{p.Text, nullptr, nullptr, p.FirstChild, false});
      FParentIndex.push_back(p.Parent);
      FPreviousText.push_back(p.PreviousText);
      indexOf.emplace(p.Text, index);
      const size_t first = stack.size();
      TSVGElementObj* previous = nullptr;
      for (int i = 0; i < p.Text->Count(); ++i) {
        TSVGElementObj* child = p.Text->Items(i);
        if (TSVGCustomText* c = AsText(child)) stack.push_back({c, index, i == 0, AsText(previous)});
        previous = child;
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    // Links, now that the vector no longer moves.
    for (size_t i = 0; i < FRuns.size(); ++i) {
      TRun& r = FRuns[i];
      const size_t p = FParentIndex[i];
      r.Parent = p == SIZE_MAX ? nullptr : &FRuns[p];
      r.Previous = FPreviousText[i] ? &FRuns[indexOf.at(FPreviousText[i])] : nullptr;
      const bool isPath = r.Text->Element() == el_textPath && !r.Text->FAnonymous;
      r.InTextPath = isPath || (r.Parent ? r.Parent->InTextPath : IsInTextPathAbove(*r.Text));
      r.TextPathOwner = isPath ? &r : (r.Parent ? r.Parent->TextPathOwner : nullptr);
    }
  }

  static bool IsInTextPathAbove(const TSVGCustomText& t) {
    for (const TSVGElementObj* e = t.Parent(); e; e = e->Parent())
      if (e->Element() == el_textPath) return true;
    return false;
  }

  // Font data from the element's own values, with inherited values taken
  // from the parent run (already resolved) instead of another walk up.
  void ResolveFont(TRun& r) {
    TSVGCustomText& t = *r.Text;
    if (!r.Parent) {
      t.FFontData = t.GetFontData();
      return;
    }
    const TSVGFontData& up = r.Parent->Text->FFontData;
    TSVGFontData& f = t.FFontData;
    const TSVGStringSW family = t.GetAttrObj(at_font_family).GetStringInherit();
    f.Names = family.SW == svg_inherit ? up.Names : family.S;
    f.Size = t.atLengthInherit(at_font_size);  // the viewport pass remembers resolved sizes
    const TSVGSpecificWord style = t.GetAttrObj(at_font_style).GetSpecificWord();
    f.Style = style == svg_inherit ? up.Style : style;
    const TNumberSW weight = t.GetAttrObj(at_font_weight).GetFontWeight();
    f.Weight = weight.SW == kq_noMater  ? static_cast<int>(std::nearbyint(weight.Value))
               : weight.SW == svg_inherit ? up.Weight
                                          : static_cast<int>(RelativeFontWeight(weight.SW, static_cast<float>(up.Weight)));
    const TSVGSpecificWordSet decoration = t.GetAttrObj(at_text_decoration).GetSpecificWordSet();
    f.Decoration = decoration.Contains(svg_inherit) ? up.Decoration : decoration;
  }

  void Measure(const TSVGCanvasClass* canvasClass) {
    // The abstract canvas class has no surface to measure with.
    if (!canvasClass || !canvasClass->ClassParent()) return;
    TScreenDC dc;
    std::unique_ptr<TSVGCanvas> canvas;
    for (TRun& r : FRuns) {
      TSVGCustomText& t = *r.Text;
      t.FTextWidth = 0;
      t.FFontHeight = 0;
      if (t.FText.empty()) continue;
      if (!canvas) canvas = canvasClass->Create(dc.Get());
      t.FTextWidth = canvas->MeasureString(t.FText, t.FFontData, t.FFontHeight).Width;
    }
  }

  // Children come after their parent in pre-order: walking backwards adds
  // every run's complete width to its parent's before the parent is read.
  void CompleteWidths() {
    for (TRun& r : FRuns) r.CompleteWidth = r.Text->FTextWidth;
    for (size_t i = FRuns.size(); i-- > 0;)
      if (FRuns[i].Parent) FRuns[i].Parent->CompleteWidth += FRuns[i].CompleteWidth;
  }

  void Positions() {
    for (TRun& r : FRuns) {
      TSVGCustomText& t = *r.Text;
      TTextOrigin& o = t.FTextOrigin;
      const bool positioned = t.IsAttrEnabled(at_x);
      auto own = [&](TSVGAttribute a, bool& given) {
        given = positioned && !t.atIsDefault(a);
        TSingleDynArray list = positioned ? t.atLengthList(a) : TSingleDynArray{};
        if (list.empty()) list.push_back(0);
        return list;
      };
      bool gx, gy, gdx, gdy;
      o.X = own(at_x, gx);
      o.Y = own(at_y, gy);
      o.DX = own(at_dx, gdx);
      o.DY = own(at_dy, gdy);
      r.HasOwnX = gx;
      const TRun* R = r.Previous ? r.Previous : (r.FirstChild ? r.Parent : nullptr);
      if (!R) continue;
      const size_t n = CodePointCount(t.FText);
      const TTextOrigin& from = R->Text->FTextOrigin;
      if (!gx && !from.X.empty()) {
        o.X = Handed(from.X, n);
        if (R == r.Previous)
          for (float& x : o.X) x += R->CompleteWidth;
      }
      if (!gy && !from.Y.empty()) o.Y = Handed(from.Y, n);
      if (!gdx && !from.DX.empty()) o.DX = Handed(from.DX, n);
      if (!gdy && !from.DY.empty()) o.DY = Handed(from.DY, n);
    }
  }

  // Each run's own dominant-baseline (or, where it gives none, the one of
  // the nearest text element above that does), kept out of the position
  // lists that later runs copy.
  void Baselines(const TSVGCanvasClass* canvasClass) {
    for (TRun& r : FRuns) {
      TSVGCustomText& t = *r.Text;
      t.FBaselineShift = 0;
      TSVGSpecificWord word = t.atSpecificWord(at_dominant_baseline);
      if (t.atIsDefault(at_dominant_baseline) && r.Parent) word = r.Parent->Baseline;
      r.Baseline = word;
      if (r.InTextPath || t.FText.empty()) continue;
      const TBaselineRow* row = std::find_if(std::begin(kBaselines), std::end(kBaselines),
                                             [&](const TBaselineRow& b) { return b.Word == word; });
      if (row == std::end(kBaselines)) continue;
      TSVGFontMetric m;
      const std::unique_ptr<TFont> font = canvasClass ? canvasClass->GetFont(t.FFontData) : nullptr;
      if (font && TSVGCustomText::IsCalcSVGFontMetric(*font, m)) t.FBaselineShift = static_cast<float>(row->Shift(m));
    }
  }

  // text-anchor moves a whole chunk: the runs from one that has its own x
  // (or the text element) up to the next such run.
  void Anchors() {
    size_t begin = 0;
    while (begin < FRuns.size()) {
      size_t end = begin + 1;
      while (end < FRuns.size() && !StartsChunk(FRuns[end])) ++end;
      float width = 0;
      for (size_t i = begin; i < end; ++i)
        if (!FRuns[i].InTextPath) width += FRuns[i].Text->FTextWidth;
      const TSVGSpecificWord anchor = FRuns[begin].Text->atSpecificWord(at_text_anchor);
      const float shift = anchor == svg_end ? -width : anchor == svg_middle ? -width / 2 : 0;
      for (size_t i = begin; i < end; ++i) FRuns[i].Text->FAnchorShift = FRuns[i].InTextPath ? 0 : shift;
      begin = end;
    }
  }

  static bool StartsChunk(const TRun& r) {
    return !r.Parent || r.HasOwnX || (!r.Previous && !r.FirstChild) || r.TextPathOwner == &r;
  }

  static void BuildOutline(TSVGCustomText& t, const TSVGCanvasClass* canvasClass) {
    t.FPath.reset();
    t.ClearDecorations();
    if (t.FText.empty() || !canvasClass) return;
    t.FPath = canvasClass->CreatePath();
    if (!t.FPath) return;
    const TSVGSpecificWord decorations[] = {svg_underline, svg_line_through, svg_overline};
    TTextDecorations bars{};
    for (size_t i = 0; i < 3; ++i)
      if (t.FFontData.Decoration.Contains(decorations[i])) {
        t.FDecorations[i] = canvasClass->CreatePath();
        bars[i] = t.FDecorations[i].get();
      }
    // The canvas places glyphs by the top of their cell; the shifts of the
    // chunk's anchor and the run's baseline apply to this outline only.
    TTextOrigin origin = t.FTextOrigin;
    for (float& y : origin.Y) y -= t.FFontHeight;
    origin.DX[0] += t.FAnchorShift;
    origin.DY[0] += t.FBaselineShift;
    canvasClass->AddStringToPath(t.FText, *t.FPath, bars, origin, t.FFontData);
  }

  // The runs of one textPath (it and the text elements below it, but not
  // those of a textPath nested in it) one after the other along its path.
  void LayAlongPath(TRun& owner, const TSVGCanvasClass* canvasClass) {
    std::vector<TRun*> runs;
    for (TRun& r : FRuns)
      if (r.TextPathOwner == &owner) {
        r.Text->FPath.reset();
        r.Text->ClearDecorations();
        runs.push_back(&r);
      }
    TSVGCustomText& tp = *owner.Text;
    TSVGBaseObj* guide = FindGuide(tp);
    if (!guide || !canvasClass) return;
    std::unique_ptr<TSVGCanvasPathText> builder = canvasClass->CreatePathText(*guide->Path());
    if (!builder) return;
    const float L = canvasClass->GetPathLength(*guide->Path());
    const float start = tp.atLength(at_startOffset, L);
    float advance = 0;
    for (TRun* r : runs) {
      TSVGCustomText& t = *r->Text;
      if (t.FText.empty()) continue;
      builder->SetAdditionalMatrix(t.IsAttrEnabled(at_transform) ? t.atMatrix(at_transform) : tmIdentity());
      t.FPath = canvasClass->CreatePath();
      if (!t.FPath) return;
      advance += builder->AddPathText(*t.FPath, Trim(t.FText), start + advance, t.FFontData, 1, 1);
    }
  }

  // The path element the textPath refers to, with its outline built when
  // the path comes later in the document and has none yet.
  static TSVGBaseObj* FindGuide(TSVGCustomText& tp) {
    const std::string href = tp.atString(at_href);
    if (href.size() < 2 || href[0] != '#') return nullptr;
    TSVGElementObj* root = tp.Root();
    TSVGElementObj* target = root && root->IsRoot() ? static_cast<TSVGRootObj*>(root)->FindOriginalByID(href.substr(1))
                                                    : nullptr;
    if (!target || target->Element() != el_path) return nullptr;
    auto* path = static_cast<TSVGBaseObj*>(target);
    if (!path->Path()) path->ConstructPath();
    return path->Path() ? path : nullptr;
  }

  TSVGCustomText& FTop;
  std::vector<TRun> FRuns;
  std::vector<size_t> FParentIndex;
  std::vector<TSVGCustomText*> FPreviousText;
};

// ================================================================ the element

TSVGCustomText::~TSVGCustomText() = default;

TSVGElementObj* TSVGCustomText::CreatePlainText(TSVGElementObj& AParent, std::string_view ChildNodeText,
                                                int ChildNodeIndex, int ChildNodeCount) {
  auto* parent = AsText(&AParent);
  if (!parent) return nullptr;
  if (ChildNodeCount == 1) {
    // (Not SerialNumber: that searches the siblings, for every run of a long text.)
    TSVGElementObj* up = AParent.Parent();
    const bool spaced = AsText(up) && up->Items(0) != &AParent;
    parent->FText = (spaced ? " " : "") + std::string(ChildNodeText);
    return nullptr;
  }
  TSVGCustomText* run = AParent.Element() == el_textPath ? static_cast<TSVGCustomText*>(Create<Tel_textPath>(AParent))
                        : AParent.Element() == el_tspan  ? static_cast<TSVGCustomText*>(Create<Tel_tspan>(AParent))
                                                         : Create<Tel_text>(AParent);
  run->FAnonymous = true;
  run->FText = (ChildNodeIndex > 0 ? " " : "") + std::string(ChildNodeText);
  return run;
}

void TSVGCustomText::ConstructPath() {
  if (FLaidOut) {  // laid out with the text element above, in this preparation
    FLaidOut = false;
    return;
  }
  TSVGCustomText* top = this;
  while (TSVGCustomText* up = AsText(top->Parent())) top = up;
  TSVGBaseObj::ConstructPath();
  TSVGTextLayout(*top).Run();
  if (top != this) FLaidOut = false;
}

void TSVGCustomText::AssignTo(TPersistent& Dest) const {
  TSVGBaseObj::AssignTo(Dest);
  auto* d = dynamic_cast<TSVGCustomText*>(&Dest);
  if (!d) return;
  d->FText = FText;
  d->FTextWidth = FTextWidth;
  d->FTextOrigin = FTextOrigin;
  d->FFontHeight = FFontHeight;
  d->FAnonymous = FAnonymous;
}

void TSVGCustomText::DoPaintToGraphics(TSVGCanvas& Graphics) {
  const TSVGSpecificWord rule = PaintState().FillRule;
  Graphics.PaintPath(Decoration(tdUnderline), rule);
  Graphics.PaintPath(Decoration(tdOwerline), rule);
  Graphics.PaintPath(FPath.get(), rule);
  Graphics.PaintPath(Decoration(tdLineThrow), rule);
}

TSVGFontData TSVGCustomText::GetFontData() {
  TSVGFontData f;
  f.Names = atStringInherit(at_font_family);
  f.Size = atLengthInherit(at_font_size);
  f.Style = atSpecificWord(at_font_style);
  f.Weight = static_cast<int>(std::nearbyint(atFontWeight()));
  f.Decoration = atSpecificWordSet(at_text_decoration);
  return f;
}

std::string TSVGCustomText::DeleteCRLF(std::string_view Text) {
  // Lines end at CR LF or LF; the first line keeps a space after it, the
  // following lines join with one space, and blank ones vanish.
  size_t p = Text.find('\n');
  if (p == std::string_view::npos) return std::string(Text);
  auto lineEnd = [&](size_t lf) { return lf > 0 && Text[lf - 1] == '\r' ? lf - 1 : lf; };
  std::string out = Trim(Text.substr(0, lineEnd(p)));
  out += ' ';
  bool first = true;
  while (p != std::string_view::npos) {
    const size_t begin = p + 1;
    p = Text.find('\n', begin);
    const std::string line = Trim(Text.substr(begin, (p == std::string_view::npos ? Text.size() : lineEnd(p)) - begin));
    if (line.empty()) continue;
    if (!first) out += ' ';
    out += line;
    first = false;
  }
  return out;
}

void TSVGCustomText::DeleteCRLF() { FText = DeleteCRLF(FText); }

float TSVGCustomText::GetCompleteWidth() const {
  float width = 0;
  std::vector<const TSVGElementObj*> stack{this};
  while (!stack.empty()) {
    const auto* t = dynamic_cast<const TSVGCustomText*>(stack.back());
    stack.pop_back();
    if (!t) continue;
    width += t->FTextWidth;
    for (int i = 0; i < t->Count(); ++i) stack.push_back(t->Items(i));
  }
  return width;
}

bool TSVGCustomText::IsInTextPath() const {
  for (const TSVGElementObj* e = this; e; e = e->Parent())
    if (e->Element() == el_textPath) return true;
  return false;
}

bool TSVGCustomText::IsCalcSVGFontMetric(TFont& Font, TSVGFontMetric& Metric) {
  const double points = Font.Size() > 0 ? Font.Size() : -Font.Height() * 72.0 / Font.PixelsPerInch();
  const gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (!dc) return false;
  const gdi::HGDIOBJ old = gdi::SelectObject(dc, Font.Handle());
  bool ok = false;
  const gdi::UINT size = gdi::GetOutlineTextMetricsW(dc, 0, nullptr);
  if (size >= sizeof(gdi::OUTLINETEXTMETRICW)) {
    std::vector<uint8_t> buffer(size);
    auto* otm = reinterpret_cast<gdi::OUTLINETEXTMETRICW*>(buffer.data());
    if (gdi::GetOutlineTextMetricsW(dc, size, otm) != 0 && otm->otmTextMetrics.tmHeight > 0) {
      const gdi::TEXTMETRICW& tm = otm->otmTextMetrics;
      const double F = points / tm.tmHeight;
      Metric.Descent = tm.tmDescent * F;
      Metric.Ascent = tm.tmAscent * F;
      Metric.InternalLeading = tm.tmInternalLeading * F;
      Metric.Capital = Metric.Ascent - Metric.InternalLeading;
      Metric.ExternalLeading = tm.tmExternalLeading * F;
      ok = true;
    }
  }
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return ok;
}

void TSVGCustomText::ClearDecorations() {
  for (auto& d : FDecorations) d.reset();
}

Tel_text::Tel_text() { ConstructAttributes(el_text); }
Tel_tspan::Tel_tspan() { ConstructAttributes(el_tspan); }
Tel_textPath::Tel_textPath() { ConstructAttributes(el_textPath); }

}  // namespace qb
