// Path data: reading "d" into segments (numbers, implicit repetition,
// relative commands, reflections, packed arc flags, SVG's error rule), arcs
// as cubic pieces, and the path element's outline in a document.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/RecordingCanvas.h"
#include "svg/document/SVGTreeTestSupport.h"
#include "svg/style/qbSVGPath.h"

namespace qb {
namespace {

// One letter per segment with its points: "M(0,0)", "L(0,0)(10,0)",
// "C(s)(c1)(c2)(e)", "A(s)(e)rx,ry,rot,large,sweep", "Z(s)(e)".
std::string Describe(const TSVGPathSegments& segments) {
  std::ostringstream out;
  const auto pt = [&out](TSinglePoint p) { out << '(' << p.X << ',' << p.Y << ')'; };
  for (const TSVGPathSegment& s : segments) {
    if (out.tellp() > 0) out << ' ';
    switch (s.Kind) {
      case psMove: out << 'M'; pt(s.Stop); break;
      case psLine: out << 'L'; pt(s.Start); pt(s.Stop); break;
      case psCubicCurve:
      case psQuadraticCurve:
        out << (s.Kind == psCubicCurve ? 'C' : 'Q');
        pt(s.Start), pt(s.Control1), pt(s.Control2), pt(s.Stop);
        break;
      case psEllipticArc:
        out << 'A';
        pt(s.Start), pt(s.Stop);
        out << s.RX << ',' << s.RY << ',' << s.XRot << ',' << int{s.Large} << ',' << int{s.Sweep};
        break;
      case psClose: out << 'Z'; pt(s.Start); pt(s.Stop); break;
    }
  }
  return out.str();
}

std::string Read(const std::string& d) {
  TSVGPathSegments segments;
  ReadPathData(d, segments);
  return Describe(segments);
}

struct TReadCase {
  const char* d;
  const char* expected;
};

void ExpectReads(std::initializer_list<TReadCase> cases) {
  for (const TReadCase& c : cases) EXPECT_EQ(Read(c.d), c.expected) << c.d;
}

TEST(PathData, ReadsEveryCommandIntoAbsoluteSegments) {
  ExpectReads({
      {"M10,10 L20,20", "M(10,10) L(10,10)(20,20)"},
      {"m10 10 l10 0", "M(10,10) L(10,10)(20,10)"},
      {"M0 0 10 0 10 10", "M(0,0) L(0,0)(10,0) L(10,0)(10,10)"},
      {"m1 1 2 2", "M(1,1) L(1,1)(3,3)"},
      {"M0 0 H10 V10 h-10 z", "M(0,0) L(0,0)(10,0) L(10,0)(10,10) L(10,10)(0,10) Z(0,10)(0,0)"},
      {"M0 0 H 1 2 3", "M(0,0) L(0,0)(1,0) L(1,0)(2,0) L(2,0)(3,0)"},
      {"M5 5 v-5", "M(5,5) L(5,5)(5,0)"},
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0",
       "M(0,0) C(0,0)(0,10)(10,10)(10,0) C(10,0)(10,-10)(20,-10)(20,0)"},
      {"M0 0 c0 10 10 10 10 0 s10 -10 10 0",
       "M(0,0) C(0,0)(0,10)(10,10)(10,0) C(10,0)(10,-10)(20,-10)(20,0)"},
      // S without a cubic before takes its start as the first control.
      {"M0 0 S5 5 10 0", "M(0,0) C(0,0)(0,0)(5,5)(10,0)"},
      // Q 5 10 from (0,0) to (10,0): cubic controls at 1/3 and 2/3.
      {"M0 0 Q6 9 12 0", "M(0,0) Q(0,0)(4,6)(8,6)(12,0)"},
      // T reflects the quadratic control: (6,9) about (12,0) is (18,-9).
      {"M0 0 Q6 9 12 0 T24 0", "M(0,0) Q(0,0)(4,6)(8,6)(12,0) Q(12,0)(16,-6)(20,-6)(24,0)"},
      {"M0 0 T12 0", "M(0,0) Q(0,0)(0,0)(4,0)(12,0)"},
      // S after a quadratic does not reflect its control (only C and S do).
      {"M0 0 Q6 9 12 0 S20 -10 20 0", "M(0,0) Q(0,0)(4,6)(8,6)(12,0) C(12,0)(12,0)(20,-10)(20,0)"},
      // T after a cubic does not reflect either.
      {"M0 0 C0 10 10 10 10 0 T20 0", "M(0,0) C(0,0)(0,10)(10,10)(10,0) Q(10,0)(10,0)(13.3333,0)(20,0)"},
      {"M0 0 A10 10 0 0 1 20 0", "M(0,0) A(0,0)(20,0)10,10,0,0,1"},
      {"M0 0 a-5 -6 30 2 -1 20 0", "M(0,0) A(0,0)(20,0)5,6,30,1,1"},
      // Flags packed without separators, as minifiers write them.
      {"M0 0 a10 10 0 0110 10", "M(0,0) A(0,0)(10,10)10,10,0,0,1"},
      {"M0 0 a10 10 0 1 0.5.5", "M(0,0) A(0,0)(0.5,0.5)10,10,0,1,0"},
      {"M0 0 A10 10 0 11 20 0", "M(0,0) A(0,0)(20,0)10,10,0,1,1"},
      // A close ends at its own figure's move; the next segment starts there.
      {"M0 0 L5 0 Z M10 10 L15 10 z L20 20", "M(0,0) L(0,0)(5,0) Z(5,0)(0,0) M(10,10) L(10,10)(15,10) "
                                             "Z(15,10)(10,10) L(10,10)(20,20)"},
      {"Z L1 1", "Z(0,0)(0,0) L(0,0)(1,1)"},
      // Numbers after Z are dropped; text before the first command is ignored.
      {"7 7 M1 1 Z 5 5 L2 2", "M(1,1) Z(1,1)(1,1) L(1,1)(2,2)"},
  });
}

TEST(PathData, SplitsNumbersAsSVGWritesThem) {
  ExpectReads({
      {"M10-5", "M(10,-5)"},
      {"M1.5.5", "M(1.5,0.5)"},
      {"M2e-3 1E2", "M(0.002,100)"},
      {"M+3,-.5", "M(3,-0.5)"},
      {"M10x20 5", "M(1020,5)"},  // a stray character joins the digits around it
      {"M\t1\r\n2", "M(1,2)"},
      {"M1e 2", "M(0,2)"},  // no number reads as 0
  });
}

TEST(PathData, ASegmentThatCannotBeReadEndsThePath) {
  ExpectReads({
      {"M0 0 L10", "M(0,0)"},
      {"M0 0 L10 20 L30 Z M5 5 L6 6", "M(0,0) L(0,0)(10,20)"},
      {"M0 0 L1 2 3 4 5", "M(0,0) L(0,0)(1,2) L(1,2)(3,4)"},
      {"M0 0 L Z", "M(0,0)"},
      {"M0 0 C1 1 2 2", "M(0,0)"},
      {"M0 0 A10 10 0 0 1", "M(0,0)"},
      {"M", ""},
      // Coordinates beyond the single range cannot be drawn.
      {"M0 0 L1e39 0 L5 5", "M(0,0)"},
      {"M0 0 L1 1 C1e50 0 1 1 2 2", "M(0,0) L(0,0)(1,1)"},
      // Tiny magnitudes are zero, not an error.
      {"M1e-60 2", "M(0,2)"},
  });
}

// An outline that logs each call.
class TLogPath : public test::TRecordingPath {
public:
  std::vector<std::string> Calls;
  std::vector<std::vector<TSinglePoint>> Beziers;

  void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override {
    Calls.push_back("Bezier");
    Beziers.push_back({{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}});
    TRecordingPath::AddBezier(x1, y1, x2, y2, x3, y3, x4, y4);
  }
  void AddLine(float x1, float y1, float x2, float y2) override {
    std::ostringstream s;
    s << "Line(" << x1 << ',' << y1 << ")(" << x2 << ',' << y2 << ')';
    Calls.push_back(s.str());
    TRecordingPath::AddLine(x1, y1, x2, y2);
  }
  void StartFigure() override { Calls.push_back("Start"), TRecordingPath::StartFigure(); }
  void CloseFigure() override { Calls.push_back("Close"), TRecordingPath::CloseFigure(); }
  using TSVGCanvasPath::AddBezier;
  using TSVGCanvasPath::AddLine;
};

std::unique_ptr<TLogPath> Outline(const std::string& d) {
  TSVGPathSegments segments;
  ReadPathData(d, segments);
  auto path = std::make_unique<TLogPath>();
  for (const TSVGPathSegment& s : segments) AddToPath(s, *path);
  return path;
}

// The point at parameter t of a cubic piece.
TSinglePoint BezierAt(const std::vector<TSinglePoint>& b, float t) {
  const float u = 1 - t;
  const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {w0 * b[0].X + w1 * b[1].X + w2 * b[2].X + w3 * b[3].X,
          w0 * b[0].Y + w1 * b[1].Y + w2 * b[2].Y + w3 * b[3].Y};
}

TEST(PathArcs, AreCutIntoCubicPiecesOnTheEllipse) {
  const struct {
    const char* d;
    size_t pieces;
    float cx, cy, rx, ry;  // the ellipse every piece must stay on
  } cases[] = {
      {"M0 0 A10 10 0 0 1 20 0", 2, 10, 0, 10, 10},
      {"M0 0 A5 5 0 0 1 20 0", 2, 10, 0, 10, 10},  // radii too small: scaled to 10
      {"M0 0 A10 10 0 1 1 10 10", 3, 10, 0, 10, 10},
      {"M0 0 A10 10 0 0 1 10 10", 1, 0, 10, 10, 10},
      {"M0 0 A20 10 0 0 0 40 0", 2, 20, 0, 20, 10},
  };
  for (const auto& c : cases) {
    const auto path = Outline(c.d);
    ASSERT_EQ(path->Beziers.size(), c.pieces) << c.d;
    EXPECT_EQ(path->Beziers.front()[0].X, 0) << c.d;  // the first piece starts at the start exactly
    for (const auto& b : path->Beziers)
      for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const TSinglePoint p = BezierAt(b, t);
        const float dx = (p.X - c.cx) / c.rx, dy = (p.Y - c.cy) / c.ry;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1, 0.002) << c.d << " t=" << t;
      }
  }
  // Sweep 1 runs through the top of the circle (y grows downwards), sweep 0
  // through its bottom.
  EXPECT_NEAR(BezierAt(Outline("M0 0 A10 10 0 0 1 20 0")->Beziers[0], 1).Y, -10, 1e-4);
  EXPECT_NEAR(BezierAt(Outline("M0 0 A10 10 0 0 0 20 0")->Beziers[0], 1).Y, 10, 1e-4);
  // The last piece ends on the end point exactly.
  const auto arc = Outline("M0 0 A10 10 0 0 1 20 0");
  EXPECT_EQ(arc->Beziers.back()[3].X, 20);
  EXPECT_EQ(arc->Beziers.back()[3].Y, 0);
}

TEST(PathArcs, DegenerateArcsBecomeLinesOrNothing) {
  const struct {
    const char* d;
    std::vector<std::string> calls;
  } cases[] = {
      {"M0 0 A0 10 0 0 1 20 0", {"Start", "Line(0,0)(20,0)"}},
      {"M0 0 A10 0 0 0 1 20 0", {"Start", "Line(0,0)(20,0)"}},
      {"M5 5 A10 10 0 0 1 5 5", {"Start"}},  // same end points: nothing
      // Radii or rotation beyond the single range draw the chord.
      {"M0 0 A1e39 10 0 0 1 20 0", {"Start", "Line(0,0)(20,0)"}},
      {"M0 0 A10 10 1e39 0 1 20 0", {"Start", "Line(0,0)(20,0)"}},
      // Squares of huge radii stay finite in the conversion; a circle that
      // large through two near points is its chord.
      {"M0 0 A3e38 3e38 0 0 1 20 0", {"Start", "Line(0,0)(20,0)"}},
      // The whole ellipse around would leave the single range.
      {"M0 0 A3e38 3e38 0 1 1 20 0", {"Start", "Line(0,0)(20,0)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Outline(c.d)->Calls, c.calls) << c.d;
}

TEST(PathOutline, FollowsTheSegments) {
  EXPECT_EQ(Outline("M0 0 L10 0 L10 10 Z M20 20 C20 30 30 30 30 20")->Calls,
            (std::vector<std::string>{"Start", "Line(0,0)(10,0)", "Line(10,0)(10,10)", "Close", "Start", "Bezier"}));
}

TEST(PathOutline, ManyFiguresCloseOnTheirOwnStart) {
  std::string d;
  for (int i = 0; i < 1000; ++i) d += "M" + std::to_string(i) + " 0 l1 1 l-1 1 z ";
  TSVGPathSegments segments;
  ReadPathData(d, segments);
  ASSERT_EQ(segments.size(), 4000u);
  for (int i = 0; i < 1000; ++i) {
    const TSVGPathSegment& close = segments[static_cast<size_t>(4 * i + 3)];
    ASSERT_EQ(close.Kind, psClose);
    EXPECT_EQ(close.Stop.X, static_cast<float>(i));
    EXPECT_EQ(close.Stop.Y, 0);
  }
}

// ---------------------------------------------------------------- the path element

std::unique_ptr<TSVGRootObj> LoadDrawn(const std::string& body) {
  auto root = std::make_unique<TSVGRootObj>(&test::TRecordingCanvasClass::Instance());
  root->LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='100' height='100'>" + body + "</svg>");
  return root;
}

TEST(PathElement, BuildsItsOutlineAndBoundsInPreparation) {
  auto root = LoadDrawn(
      "<path id='p' d='M10 20 h30 v40 h-30 z'/>"
      "<path id='broken' d='M0 0 L50 50 L60'/>"
      "<rect id='after' x='1' y='2' width='3' height='4'/>"
      "<path id='empty'/>");
  auto& p = static_cast<Tel_path&>(test::ById(*root, "p"));
  ASSERT_NE(p.Path(), nullptr);
  const TSingleBounds b = p.Path()->Bounds();
  EXPECT_FLOAT_EQ(b.X, 10);
  EXPECT_FLOAT_EQ(b.Y, 20);
  EXPECT_FLOAT_EQ(b.Width, 30);
  EXPECT_FLOAT_EQ(b.Height, 40);
  EXPECT_EQ(p.Segments().size(), 5u);
  EXPECT_EQ(p.Count(), 0);  // segments are not element children
  // A broken path keeps what came before the error; later elements are prepared.
  auto& broken = static_cast<Tel_path&>(test::ById(*root, "broken"));
  EXPECT_EQ(Describe(broken.Segments()), "M(0,0) L(0,0)(50,50)");
  EXPECT_FLOAT_EQ(broken.Path()->Bounds().Width, 50);
  EXPECT_TRUE(root->IsPrepared());
  auto& empty = static_cast<Tel_path&>(test::ById(*root, "empty"));
  EXPECT_TRUE(empty.Segments().empty());
}

TEST(PathElement, CopiesForUseShareTheSegments) {
  auto root = LoadDrawn("<defs><path id='p' d='M0 0 L10 10'/></defs><use id='u' xlink:href='#p' x='5'/>");
  auto& original = static_cast<Tel_path&>(test::ById(*root, "p"));
  const Tel_path* copy = nullptr;
  std::vector<TSVGElementObj*> stack{&test::ById(*root, "u")};
  while (!stack.empty() && !copy) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    if (e != &original && e->Element() == el_path) copy = static_cast<Tel_path*>(e);
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(&copy->Segments(), &original.Segments());
  ASSERT_NE(copy->Path(), nullptr);
  EXPECT_FLOAT_EQ(copy->Path()->Bounds().Width, 10);
}

}  // namespace
}  // namespace qb
