// The canvas abstraction: paint selection with reuse, pattern bitmap
// ownership, PaintPath, outline copies and the class objects.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "render/RecordingCanvas.h"

namespace qb {
namespace {

using test::TRecordingCanvas;
using test::TRecordingCanvasClass;
using test::TRecordingPath;

// Matches the whole string, so the (fill) or (stroke) suffix has to be part of call.
int Count(const TRecordingCanvas& c, const std::string& call) {
  return static_cast<int>(std::count(c.Calls.begin(), c.Calls.end(), call));
}

TSVGGradientData Linear(float x2, std::vector<float> offsets) {
  TSVGGradientData g;
  g.FillerType = ftLinearGradient;
  g.gradientUnits = svg_objectBoundingBox;
  g.spreadMethod = svg_pad;
  g.gradientTransform = tmIdentity();
  g.x1 = 0, g.x2 = x2, g.y1 = 0, g.y2 = 0;
  // Every stop has the same red, so two results of this helper can differ just in x2 and in the
  // offsets.
  for (float o : offsets) g.GradientArray.push_back(ToSVGGradientStopData({255, 0, 0, 1}, o));
  return g;
}

TEST(SVGCanvasPaintReuse, SameSolidColorTwiceBuildsThePaintOnce) {
  TRecordingCanvas c;
  c.SetSolidColor(dtFill, {10, 20, 30, 1});
  // An alpha off by 0.00001 counts as the same colour, so this call builds nothing. The stroke
  // below is counted separately because each draw type holds its own paint.
  c.SetSolidColor(dtFill, {10, 20, 30, 1.00001f});
  EXPECT_EQ(Count(c, "ChangeSolidColorFiller(fill)"), 1);
  c.SetSolidColor(dtStroke, {10, 20, 30, 1});
  EXPECT_EQ(Count(c, "ChangeSolidColorFiller(stroke)"), 1);
}

// Solid and gradient paints are held side by side: four calls that alternate between them cause
// two builds. FillerType still has to follow the latest call, even where nothing was rebuilt.
TEST(SVGCanvasPaintReuse, ColorGradientColorReusesTheColorPaint) {
  TRecordingCanvas c;
  c.SetSolidColor(dtFill, {1, 2, 3, 1});
  c.SetGradient(dtFill, Linear(1, {0, 1}));
  EXPECT_EQ(c.FillerType(dtFill), ftLinearGradient);
  c.SetSolidColor(dtFill, {1, 2, 3, 1});
  c.SetGradient(dtFill, Linear(1, {0, 1}));
  EXPECT_EQ(Count(c, "ChangeSolidColorFiller(fill)"), 1);
  EXPECT_EQ(Count(c, "ChangeLinearGradientFiller(fill)"), 1);
  EXPECT_EQ(c.FillerType(dtFill), ftLinearGradient);
}

// A new canvas starts with transparent black in its slots, so a request for that colour is already
// satisfied and records nothing.
TEST(SVGCanvasPaintReuse, TransparentBlackNeverBuildsAPaint) {
  TRecordingCanvas c;
  c.SetSolidColor(dtFill, {0, 0, 0, 0});
  EXPECT_TRUE(c.Calls.empty());
}

TEST(SVGCanvasPaintReuse, GradientsDifferingInOneStopOffsetAreDifferent) {
  TRecordingCanvas c;
  c.SetGradient(dtFill, Linear(1, {0, 0.5f}));
  c.SetGradient(dtFill, Linear(1, {0, 0.50005f}));  // within the tolerance
  c.SetGradient(dtFill, Linear(1, {0, 0.6f}));
  EXPECT_EQ(Count(c, "ChangeLinearGradientFiller(fill)"), 2);
}

TEST(SVGCanvasPaintReuse, TheCanvasKeepsItsOwnStopList) {
  TRecordingCanvas c;
  TSVGGradientData g = Linear(1, {0, 1});
  c.SetGradient(dtFill, g);
  // Were the list shared with the caller, the held gradient would now end at 0.3, the next call
  // would look different and the count would be 2.
  g.GradientArray[1].Offset = 0.3f;  // the caller changes its own array
  c.SetGradient(dtFill, Linear(1, {0, 1}));
  EXPECT_EQ(Count(c, "ChangeLinearGradientFiller(fill)"), 1);
}

TEST(SVGCanvasPaintReuse, GradientEqualityTable) {
  const TSVGGradientData base = Linear(1, {0, 1});
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer; each case edits one aspect
    // of a copy of base.
    void (*change)(TSVGGradientData&);
    bool same;
  };
  const Case cases[] = {
      {"identical", [](TSVGGradientData&) {}, true},
      {"x2", [](TSVGGradientData& g) { g.x2 = 2; }, false},
      {"units", [](TSVGGradientData& g) { g.gradientUnits = svg_userSpaceOnUse; }, false},
      {"spread", [](TSVGGradientData& g) { g.spreadMethod = svg_repeat; }, false},
      {"bounds", [](TSVGGradientData& g) { g.UserBounds.Width = 5; }, false},
      {"transform", [](TSVGGradientData& g) { g.gradientTransform = tmScaling(2); }, false},
      {"stop count", [](TSVGGradientData& g) { g.GradientArray.pop_back(); }, false},
      {"stop colour", [](TSVGGradientData& g) { g.GradientArray[0].SVGColor.G = 1; }, false},
      {"radial vs linear", [](TSVGGradientData& g) { g.FillerType = ftRadialGradient; }, false},
      {"pattern filler", [](TSVGGradientData& g) { g.FillerType = ftPattern; }, false},
  };
  for (const Case& c : cases) {
    TSVGGradientData g = base;
    c.change(g);
    EXPECT_EQ(IsSameGradient(base, g), c.same) << c.name;
  }
  // Comparing p with itself rules out a difference in the data, so the false result comes from the
  // filler type alone.
  TSVGGradientData p = base;
  p.FillerType = ftPattern;
  EXPECT_FALSE(IsSameGradient(p, p)) << "a non-gradient never equals itself";
}

// A bitmap that reports its destruction.
class TWatchedBitmap : public TBitmap {
public:
  explicit TWatchedBitmap(bool& freed) : FFreed(freed) {}
  ~TWatchedBitmap() override { FFreed = true; }

private:
  // Refers to the test's own flag, which has to outlive the bitmap because the destructor writes
  // to it. The tests therefore declare their flags before the canvas that frees the bitmap.
  bool& FFreed;
};

TEST(SVGCanvasPattern, SameBitmapAndRectangleChangeNothing) {
  bool freed = false;
  auto c = std::make_unique<TRecordingCanvas>();
  TSVGPatternData p;
  p.Bitmap = new TWatchedBitmap(freed);
  p.Width = 10, p.Height = 10;
  c->SetPattern(dtFill, p);
  // The pointer is already held here, so freeing the old bitmap before storing the new one would
  // destroy the bitmap still in use.
  c->SetPattern(dtFill, p);
  EXPECT_EQ(Count(*c, "ChangePatternFiller(fill)"), 1);
  EXPECT_FALSE(freed);
  // The same bitmap with a new rectangle rebuilds the paint but keeps the bitmap.
  p.Width = 20;
  c->SetPattern(dtFill, p);
  EXPECT_EQ(Count(*c, "ChangePatternFiller(fill)"), 2);
  EXPECT_FALSE(freed);
  c.reset();
  EXPECT_TRUE(freed) << "the canvas frees the bitmap it holds";
}

TEST(SVGCanvasPattern, ANewBitmapFreesTheOldOne) {
  bool freed1 = false, freed2 = false;
  TRecordingCanvas c;
  TSVGPatternData p;
  p.Bitmap = new TWatchedBitmap(freed1);
  c.SetPattern(dtStroke, p);
  p.Bitmap = new TWatchedBitmap(freed2);
  // Ownership passes with each SetPattern call, so the test deletes neither bitmap; the second is
  // freed when c goes out of scope.
  c.SetPattern(dtStroke, p);
  EXPECT_TRUE(freed1);
  EXPECT_FALSE(freed2);
  EXPECT_EQ(c.FillerType(dtStroke), ftPattern);
}

// No paint was set, yet both calls arrive: PaintPath leaves it to the back end to deal with an
// empty paint. It stores the rule in the path first, since that is where FillPath reads it.
TEST(SVGCanvasPaintPath, FillsBeforeStrokingWithTheGivenRule) {
  const struct {
    TSVGSpecificWord rule;
    const char* fill;
  } cases[] = {{svg_evenodd, "FillPath evenodd"}, {svg_nonzero, "FillPath nonzero"}, {kq_noMater, "FillPath nonzero"}};
  for (const auto& k : cases) {
    TRecordingCanvas c;
    TRecordingPath path;
    c.PaintPath(&path, k.rule);
    EXPECT_EQ(path.FFillRule, k.rule);
    EXPECT_EQ(c.Calls, (std::vector<std::string>{k.fill, "StrokePath"}));
  }
  TRecordingCanvas c;
  c.PaintPath(nullptr, svg_evenodd);
  EXPECT_TRUE(c.Calls.empty());
}

TEST(SVGCanvasPath, CloneKeepsFiguresAndMatrixButNotTheFillRule) {
  TRecordingPath path;
  path.AddRectangle(1, 2, 3, 4, 0, 0);
  path.FMatrix = tmTranslation(5, 6);
  path.FFillRule = svg_evenodd;
  const auto copy = path.Clone();
  EXPECT_EQ(copy->Log(), path.Log());
  EXPECT_TRUE(IsSameTransform(copy->FMatrix, path.FMatrix));
  // A copy starts from the default word instead of inheriting svg_evenodd, so code that needs the
  // rule has to set it again.
  EXPECT_EQ(copy->FFillRule, kq_noMater);
  EXPECT_TRUE(IsSameTransform(TRecordingPath().FMatrix, tmIdentity()));
}

TEST(SVGCanvasClass, ClassObjectsAndTheirBaseOperations) {
  const TSVGCanvasClass& base = TSVGCanvasClass::Base();
  const TSVGCanvasClass& rec = TRecordingCanvasClass::Instance();
  EXPECT_TRUE(rec.InheritsFrom(&base));
  EXPECT_FALSE(base.InheritsFrom(&rec));
  EXPECT_EQ(&TSVGCanvasClass::Base(), &base);
  TRecordingPath path;
  // The base class object answers these requests with null or 0, but Create() throws instead of
  // returning a null canvas.
  EXPECT_EQ(base.CreatePath(), nullptr);
  EXPECT_EQ(base.CreatePathText(path), nullptr);
  EXPECT_EQ(base.GetPathLength(path), 0);
  EXPECT_EQ(base.GetFont({}), nullptr);
  EXPECT_THROW(base.Create(nullptr), EAbstractError);
  // The recorder ignores the device handle, so null will do.
  const auto canvas = rec.Create(nullptr);
  EXPECT_EQ(&canvas->ClassType(), &rec);
  EXPECT_NE(rec.CreatePath(), nullptr);
}

}  // namespace
}  // namespace qb
