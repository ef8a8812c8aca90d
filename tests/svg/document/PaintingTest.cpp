// Painting a document on a recording canvas: the traversal, the viewport
// matrix with the host's parameters, loading and saving, the natural size,
// shape outlines, clip geometry, use, switch, stroke settings, paints and
// their fallbacks, opacity, images, and hostile documents (deep nesting, use
// fan-out, the memory budget).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "svg/document/DocCanvas.h"

namespace qb {
namespace {

using test::ById;
using test::LoadDoc;
using test::PaintDoc;

// The painted lines that start with Prefix ("Fill", "Stroke", "SetClip" ...).
std::vector<std::string> Lines(const std::vector<std::string>& painted, std::string_view prefix) {
  // The order of painting is kept, which the tests rely on when they index the result. The match
  // is on the start of the line, so "SetClip" does not pick up "IntersectClip" lines.
  std::vector<std::string> out;
  for (const std::string& s : painted)
    if (std::string_view(s).starts_with(prefix)) out.push_back(s);
  return out;
}

// The cast is unchecked: the id must belong to an element whose class derives from TSVGBaseObj.
TSVGBaseObj& Shape(TSVGRootObj& root, const char* id) { return static_cast<TSVGBaseObj&>(ById(root, id)); }

std::string Mapped(const TSVGTransform& m, float x, float y) {
  // The coordinates are rounded to thousandths so that float noise from angles and divisions does
  // not show in the compared text.
  const TSinglePoint p = tmTransform({x, y}, m);
  return qbFloatToStr(std::round(p.X * 1000) / 1000) + " " + qbFloatToStr(std::round(p.Y * 1000) / 1000);
}

// ---------------------------------------------------------------- traversal

TEST(SVGPaintTraversal, PaintsInDocumentOrderAndSkipsWhatNeedsNoPainting) {
  // The rectangles all differ in width, so an unexpected line in the result tells which element
  // was painted by mistake.
  auto root = LoadDoc(
      "<rect width='1' height='1' fill='red'/>"
      "<g display='none'><rect width='2' height='2'/></g>"
      "<g visibility='hidden'><rect width='3' height='3'/></g>"
      "<defs><rect width='4' height='4'/></defs>"
      "<clipPath><rect width='6' height='6'/></clipPath>"
      "<g fill='blue' transform='translate(5 6)'><rect width='5' height='5'/></g>");
  // A line gives the colour with its opacity, the matrix, and the number of points followed by the
  // points. The group's translation appears in the matrix, while the points stay in the
  // rectangle's own coordinates.
  EXPECT_EQ(Lines(PaintDoc(*root), "Fill"),
            (std::vector<std::string>{"Fill 255,0,0,1 [1 0 0 1 0 0] 4: (0 0) (1 0) (1 1) (0 1) ",
                                      "Fill 0,0,255,1 [1 0 0 1 5 6] 4: (0 0) (5 0) (5 5) (0 5) "}));
}

TEST(SVGPaintTraversal, ADegenerateMatrixShowsNothing) {
  // All three matrices have determinant zero, the last because 1 * 4 - 2 * 2 = 0. They squash the
  // plane to a line or a point and have no inverse.
  for (const char* transform : {"matrix(0 0 0 0 0 0)", "scale(0 1)", "matrix(1 2 2 4 0 0)"}) {
    auto root = LoadDoc(std::string("<g transform='") + transform + "'><rect width='5' height='5'/></g>");
    EXPECT_TRUE(Lines(PaintDoc(*root), "Fill").empty()) << transform;
  }
}

TEST(SVGPaintTraversal, InheritedPaintingPropertiesComeFromTheParent) {
  // The inner group's currentColor is resolved on that group, where the inherited colour is blue,
  // and r inherits the finished blue. The second rectangle repeats the keyword itself, so its own
  // yellow applies. The width of 3 passes through the explicit inherit.
  auto root = LoadDoc(
      "<g fill='green' stroke='red' stroke-width='3' color='blue' fill-rule='evenodd'>"
      "  <g stroke='currentColor' stroke-width='inherit'>"
      "    <rect id='r' width='1' height='1'/>"
      "    <rect id='s' width='1' height='1' fill='inherit' color='yellow' stroke='currentColor'/>"
      "  </g>"
      "</g>");
  const std::vector<std::string> painted = PaintDoc(*root);
  const std::vector<std::string> fills = Lines(painted, "Fill");
  const std::vector<std::string> strokes = Lines(painted, "Stroke");
  // These stop the test before the indexing below if a line is missing.
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_TRUE(fills[0].starts_with("Fill 0,128,0,1 evenodd")) << fills[0];
  EXPECT_TRUE(strokes[0].starts_with("Stroke 0,0,255,1 w3")) << "currentColor of the group that says it";
  EXPECT_TRUE(strokes[1].starts_with("Stroke 255,255,0,1 w3")) << strokes[1];
  // The same values outside a traversal, resolved through the ancestors.
  const TSVGPaintState& s = Shape(*root, "s").PaintState();
  EXPECT_EQ(s.Stroke.R, 255);
  EXPECT_EQ(s.Stroke.G, 255);
  EXPECT_EQ(s.StrokeData.Width, 3);
  EXPECT_EQ(s.FillRule, svg_evenodd);
}

TEST(SVGPaintTraversal, OpacitiesMultiplyDownToTheLeaves) {
  auto root = LoadDoc("<g opacity='0.5'><rect id='r' width='1' height='1' fill-opacity='0.5'/></g>");
  // The host's opacity is one more factor on top of the group's and the fill's.
  root->SetExternalOpacity(0.5);
  EXPECT_TRUE(Lines(PaintDoc(*root), "Fill")[0].starts_with("Fill 0,0,0,0.125")) << "0.5 x 0.5 x 0.5";
  // The same product is available for a single shape, with the group's and the host's factors
  // included.
  EXPECT_FLOAT_EQ(Shape(*root, "r").CalcFillOpacity(), 0.125f);
  root->SetIsFullOpacity(true);
  EXPECT_TRUE(Lines(PaintDoc(*root), "Fill")[0].starts_with("Fill 0,0,0,1 ")) << "full opacity ignores them";
}

// ---------------------------------------------------------------- viewport matrix

TEST(SVGRootMatrix, ViewBoxExternalBoundsScaleAndAngle) {
  // The view box and the size are both 100 x 100, so the scale is 1 and the matrix just shifts by
  // -10.
  auto root = LoadDoc("", "width='100' height='100' viewBox='10 10 100 100'");
  EXPECT_EQ(Mapped(root->GetTransform(), 10, 10), "0 0");
  EXPECT_EQ(Mapped(root->GetTransform(), 110, 110), "100 100");
  // The root has a fixed size of 100 x 100, so the larger target rectangle moves the drawing to
  // (5, 7) without enlarging it.
  root->SetExternalBounds({5, 7, 300, 150});
  EXPECT_EQ(Mapped(root->GetTransform(), 10, 10), "5 7") << "the target rectangle's position";
  // The external scale scales the view-box shift too, centred or not.
  for (bool centred : {false, true}) {
    root->SetExternalCentered(centred);
    root->SetExternalScale({2, 2});
    EXPECT_EQ(Mapped(root->GetTransform(), 10, 10), "5 7") << centred;
    // The shift by the view box is scaled along with the rest: (110 - 10) * 2 + 5 = 205, and + 7
    // gives 207. The target's own offset is not scaled.
    EXPECT_EQ(Mapped(root->GetTransform(), 110, 110), "205 207") << centred;
    // The scale goes back to 1 so that the next pass starts from the same state as the first.
    root->SetExternalScale({1, 1});
  }
  // The angle turns about the viewport's centre (as scaled).
  root->SetExternalBounds({0, 0, 300, 150});
  // The last pass of the loop left centring switched on, so it is in force here too. At this scale
  // the viewport covers 200 x 100 and its centre is (100, 50).
  root->SetExternalScale({2, 1});
  root->SetExternalAngle(std::numbers::pi_v<float> / 2);
  EXPECT_EQ(Mapped(root->GetTransform(), 60, 60), "100 50") << "the view box's centre stays";
  // Before turning, (10, 10) lands on (0, 0), which is (-100, -50) from the centre. A quarter turn
  // makes that (50, -100), and adding the centre gives (150, -50).
  EXPECT_EQ(Mapped(root->GetTransform(), 10, 10), "150 -50");
}

TEST(SVGRootMatrix, NestedViewportsFollowTheHostsSize) {
  auto root = LoadDoc("<svg id='n' width='50%' height='50%' viewBox='0 0 10 10'><rect id='r' width='1' height='1'/></svg>");
  PaintDoc(*root);
  // The smaller of the two scales wins: the inner viewport is 150 x 75 units over a 10 x 10 view
  // box, giving 15 across but 7.5 down.
  EXPECT_FLOAT_EQ(ById(*root, "r").CompleteMatrix().a, 7.5f) << "half of 150 over 10";
  root->SetExternalBounds({0, 0, 600, 400});
  // The new size is seen after painting again, when the matrix is read afresh: 300 x 200 over 10 x
  // 10 gives the smaller scale 20.
  PaintDoc(*root);
  EXPECT_FLOAT_EQ(ById(*root, "r").CompleteMatrix().a, 20.0f) << "half of 400 over 10";
}

TEST(SVGRootMatrix, AViewBoxWithAZeroSideGivesNoInfiniteSizeAndDrawsNothing) {
  struct TCase {
    const char* Attributes;
    float Width, Height;
  };
  // The missing side is normally the given side times the view box's ratio. With a zero or
  // negative view-box side it comes out as 0, and the given side is kept.
  for (const TCase& c : {TCase{"viewBox='0 0 0 100' height='50'", 0, 50}, TCase{"viewBox='0 0 100 0' width='50'", 50, 0},
                         TCase{"viewBox='0 0 -5 10' height='50'", 0, 50}}) {
    auto root = LoadDoc("<rect width='10' height='10'/>", c.Attributes);
    EXPECT_EQ(root->GetOuterWidth(), c.Width) << c.Attributes;
    EXPECT_EQ(root->GetOuterHeight(), c.Height) << c.Attributes;
    EXPECT_TRUE(Lines(PaintDoc(*root), "Fill").empty()) << c.Attributes;
  }
}

// ---------------------------------------------------------------- size, loading, saving

TEST(SVGRootSize, TheNaturalSize) {
  struct TCase {
    const char* Attributes;
    float Width, Height;
  };
  // A missing side follows the view box's ratio: height 50 with 200 x 100 gives width 100. With
  // neither a size nor a view box, the content's own bounds count, so the rectangle gives 30 x 40
  // and its offset of (10, 20) is left out. A percentage is taken of the host's 400.
  for (const TCase& c : {TCase{"viewBox='0 0 200 100'", 200, 100}, TCase{"height='50' viewBox='0 0 200 100'", 100, 50},
                         TCase{"width='50' viewBox='0 0 200 100'", 50, 25}, TCase{"", 30, 40},
                         TCase{"width='100%' height='10'", 400, 10}}) {
    auto root = LoadDoc("<rect x='10' y='20' width='30' height='40'/>", c.Attributes);
    root->SetExternalBounds({0, 0, 400, 300});
    EXPECT_EQ(root->GetOuterWidth(), c.Width) << c.Attributes;
    EXPECT_EQ(root->GetOuterHeight(), c.Height) << c.Attributes;
  }
}

TEST(SVGRootLoading, StreamsGiveCrLfLinesAndSavingWritesTheSource) {
  TSVGRootObj root(&test::TDocCanvasClass::Instance());
  // The input has a byte order mark and mixes all three line endings. The source drops the mark,
  // turns each ending into CR LF and gains one after the last line.
  TStringStream in("\xEF\xBB\xBF<svg>\n<g/>\r\n<g/>\r</svg>");
  root.LoadFromStream(in);
  EXPECT_EQ(root.Source(), "<svg>\r\n<g/>\r\n<g/>\r\n</svg>\r\n");
  EXPECT_EQ(root.Count(), 2);
  TStringStream out;
  root.SaveToStream(out);
  // Saving puts the byte order mark back in front of the normalised text.
  EXPECT_EQ(out.DataString(), "\xEF\xBB\xBF<svg>\r\n<g/>\r\n<g/>\r\n</svg>\r\n");

  // The process id in the folder name keeps test runs that overlap from sharing, or removing, each
  // other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qb-rdoc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "saved.svg").string();
  root.SaveToFile(file);
  TSVGRootObj again(&test::TDocCanvasClass::Instance());
  again.LoadFromFile(file);
  // Reading the saved file back gives the same source, so a round trip adds neither a second mark
  // nor another line ending.
  EXPECT_EQ(again.Source(), root.Source());
  EXPECT_EQ(again.FileName(), file);
  // Loading from a file also makes that file's folder the base for external references.
  EXPECT_EQ(again.ExternalFilesFolder(), dir.string());
  std::filesystem::remove_all(dir);
}

TEST(SVGRootLoading, SettersCompareFirst) {
  auto root = LoadDoc("<rect width='1' height='1'/>");
  // The checks below mean something only if the document starts out prepared.
  ASSERT_TRUE(root->IsPrepared());
  root->SetExternalBounds(root->ExternalBounds());
  root->SetExternalScale({1, 1});
  root->SetExternalAngle(0);
  root->SetExternalCentered(false);
  EXPECT_TRUE(root->IsPrepared()) << "the same values change nothing";
  // A value that really differs discards the preparation, so the document has to be prepared again
  // before its results are valid.
  root->SetExternalAngle(1);
  EXPECT_FALSE(root->IsPrepared());
}

TEST(SVGRootLoading, ADocumentBeyondTheMemoryBudgetIsRefused) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "<rect width='1' height='1' fill='red'/>";
  TSVGRootObj root(&test::TDocCanvasClass::Instance());
  // The text is less than 200,000 characters long, well below this 1 MB, so the refusal concerns
  // the estimated size of the loaded document and not the length of its source.
  root.SetMemoryBudget(size_t{1} << 20);
  const std::string message = test::ErrorOf([&] { root.LoadFromText("<svg>" + body + "</svg>"); });
  EXPECT_TRUE(message.starts_with("SVG document refused: it needs about")) << message;
  EXPECT_NE(message.find("memory budget of 1 MB"), std::string::npos) << message;
  // A refused load leaves no children behind, and the same root can load again once the budget is
  // raised.
  EXPECT_EQ(root.Count(), 0);
  root.SetMemoryBudget(TSVGRootObj::DefaultMemoryBudget);
  root.LoadFromText("<svg>" + body + "</svg>");
  EXPECT_EQ(root.Count(), 5000);
}

// ---------------------------------------------------------------- shapes

TEST(SVGShapes, OutlinesAndRectangleRadii) {
  struct TCase {
    const char* Element;
    const char* Outline;  // the outline's log, or "none" for no outline
    TSinglePoint Radii;
  };
  // A missing radius copies the other one, and each is then limited to half its side: rx 5 on a 10
  // x 5 rectangle gives ry 5, cut to 2.5. A negative radius counts as missing, and with both
  // negative the corners are square. A rectangle with no area has no outline object, while a
  // circle of radius 0 has one without points. The polygon's log lists both ends of each segment,
  // so (4 0) appears twice.
  const TCase cases[] = {
      {"<rect id='e' width='10' height='5' rx='5'/>", "4: (0 0) (10 0) (10 5) (0 5) ", {5, 2.5f}},
      {"<rect id='e' width='40' height='20' rx='30'/>", "4: (0 0) (40 0) (40 20) (0 20) ", {20, 10}},
      {"<rect id='e' width='40' height='20' rx='-3' ry='4'/>", "4: (0 0) (40 0) (40 20) (0 20) ", {4, 4}},
      {"<rect id='e' width='40' height='20' rx='-3' ry='-4'/>", "4: (0 0) (40 0) (40 20) (0 20) ", {0, 0}},
      {"<rect id='e' width='0' height='20'/>", "none", {}},
      {"<rect id='e' width='10' height='-1'/>", "none", {}},
      {"<circle id='e' r='0'/>", "0: ", {}},
      {"<ellipse id='e' rx='3' ry='0'/>", "0: ", {}},
      {"<circle id='e' cx='5' cy='5' r='2'/>", "4: (3 5) (5 3) (7 5) (5 7) ", {}},
      {"<line id='e' x1='1' y1='2' x2='3' y2='4'/>", "2: (1 2) (3 4) ", {}},
      {"<polyline id='e'/>", "none", {}},
      {"<polygon id='e' points='0,0 4,0 4,4'/>", "4: (0 0) (4 0) (4 0) (4 4) ", {}},
  };
  for (const TCase& c : cases) {
    auto root = LoadDoc(c.Element);
    TSVGBaseObj& e = Shape(*root, "e");
    // A null path is a valid result and is logged as "none".
    EXPECT_EQ(e.Path() ? e.Path()->Log() : "none", c.Outline) << c.Element;
    // The cast gives null for a null path, and paths without recorded radii are skipped, so the
    // Radii column matters just for the rectangles that have an outline.
    if (auto* path = dynamic_cast<test::TDocPath*>(e.Path()); path && !path->Radii.empty()) {
      EXPECT_EQ(path->Radii[0].X, c.Radii.X) << c.Element;
      EXPECT_EQ(path->Radii[0].Y, c.Radii.Y) << c.Element;
    }
  }
}

// ---------------------------------------------------------------- clip paths

TEST(SVGClipPaths, ClipGeometry) {
  struct TCase {
    const char* Behaviour;
    const char* Body;
    const char* Clip;
  };
  // In the first case the child's scale turns 0.25 into 0.5 of the box, which is x 10 to 110, and
  // the clip path's translation then moves that to 110 to 210. The group's translation stays
  // apart, in the matrix. With the box applied after the clip path's transform, the shift of 100
  // would itself be multiplied by the box's width.
  const TCase cases[] = {
      {"each child's transform, then the box, then the clip path's transform, then the user's matrix",
       "<clipPath id='c' transform='translate(100 0)' clipPathUnits='objectBoundingBox'>"
       "  <rect width='0.25' height='1' transform='scale(2 1)'/>"
       "</clipPath>"
       "<g transform='translate(1 2)'><rect x='10' y='10' width='200' height='100' clip-path='url(#c)'/></g>",
       "SetClip [1 0 0 1 1 2] 4: (110 10) (210 10) (210 110) (110 110) "},
      {"bounding-box units clip to the left half",
       "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>"
       "<rect x='10' y='10' width='200' height='100' clip-path='url(#c)'/>",
       "SetClip [1 0 0 1 0 0] 4: (10 10) (110 10) (110 110) (10 110) "},
      {"a use inside a clip path adds its copy once, at its position",
       "<defs><rect id='s' width='10' height='10'/></defs>"
       "<clipPath id='c'><use href='#s' x='5'/></clipPath>"
       "<rect width='100' height='100' clip-path='url(#c)'/>",
       "SetClip [1 0 0 1 0 0] 4: (5 0) (15 0) (15 10) (5 10) "},
  };
  for (const TCase& c : cases) {
    auto root = LoadDoc(c.Body);
    // The whole list is compared, so setting the clip a second time would fail as well as a wrong
    // outline.
    EXPECT_EQ(Lines(PaintDoc(*root), "SetClip"), std::vector<std::string>{c.Clip}) << c.Behaviour;
  }
}

TEST(SVGClipPaths, ClipRuleAndNestedClipsOutermostFirst) {
  auto root = LoadDoc(
      "<clipPath id='odd'><rect width='10' height='10' clip-rule='evenodd'/></clipPath>"
      "<clipPath id='any'><rect width='20' height='20'/></clipPath>"
      "<g clip-path='url(#any)'><circle r='5' clip-path='url(#odd)'/></g>");
  // The outer group's clip is set first and the circle's is then intersected with it, so the inner
  // clip can narrow the visible area but not widen it.
  EXPECT_EQ(Lines(PaintDoc(*root), "SetClip")[0], "SetClip [1 0 0 1 0 0] 4: (0 0) (20 0) (20 20) (0 20) ");
  // The fill rule in the line comes from the clip-rule of the rectangle inside the clip path, not
  // from the circle being clipped.
  EXPECT_EQ(Lines(PaintDoc(*root), "IntersectClip")[0],
            "IntersectClip evenodd [1 0 0 1 0 0] 4: (0 0) (10 0) (10 10) (0 10) ");
}

TEST(SVGClipPaths, AMissingOrWrongReferenceClipsNothing) {
  // The first reference finds an element, but a rectangle and not a clip path; the second finds
  // nothing. Both shapes are painted unclipped, which with the rectangle x itself makes three
  // fills.
  auto root = LoadDoc("<rect id='x' width='1' height='1'/><rect width='5' height='5' clip-path='url(#x)'/>"
                      "<rect width='5' height='5' clip-path='url(#nothing)'/>");
  const std::vector<std::string> painted = PaintDoc(*root);
  EXPECT_TRUE(Lines(painted, "SetClip").empty());
  EXPECT_EQ(Lines(painted, "Fill").size(), 3u);
}

// ---------------------------------------------------------------- use and switch

TEST(SVGUse, TheCopyIsPaintedAtTheUsesPosition) {
  // The use's x becomes the translation in the copy's matrix, and the original inside defs paints
  // nothing, so there is exactly one line.
  auto root = LoadDoc("<defs><rect id='s' width='2' height='2' fill='red'/></defs><use href='#s' x='10'/>");
  EXPECT_EQ(Lines(PaintDoc(*root), "Fill"),
            std::vector<std::string>{"Fill 255,0,0,1 [1 0 0 1 10 0] 4: (0 0) (2 0) (2 2) (0 2) "});
}

TEST(SVGUse, MissingOrRefusedReferencesPaintNothing) {
  // The bodies are an unknown id, a reference without its number sign, a use of its own ancestor,
  // and two uses that refer to each other. The last two would copy without end if they were
  // followed.
  for (const char* body : {"<use href='#nothing'/>", "<use href='nothing'/>", "<g id='g'><use href='#g'/></g>",
                           "<use id='a' href='#b'/><use id='b' href='#a'/>"}) {
    auto root = LoadDoc(body);
    EXPECT_TRUE(Lines(PaintDoc(*root), "Fill").empty()) << body;
    auto clip = LoadDoc(std::string("<clipPath id='c'>") + body + "</clipPath><rect width='1' height='1' clip-path='url(#c)'/>");
    // Inside a clip path the outcome differs from a missing clip path: the clip is still set, with
    // an outline of no points, whereas an unknown clip-path reference sets no clip at all.
    EXPECT_EQ(Lines(PaintDoc(*clip), "SetClip"), std::vector<std::string>{"SetClip [1 0 0 1 0 0] 0: "}) << body;
  }
}

TEST(SVGSwitch, PaintsExactlyOneChildTheFirstThatPasses) {
  // The expected choices depend on the machine's language, so the table is built from what the
  // switch itself uses.
  std::string lang, primary;
  Tel_switch::GetLanguage(lang, primary);
  struct TCase {
    std::vector<std::string> Languages;  // "-" for no systemLanguage
    int Chosen;                          // -1: none
  };
  // A child that names the full language wins over an earlier one that names the primary language
  // alone or has no systemLanguage. Without such a match, a child with no systemLanguage or one
  // whose comma-separated list holds the primary language can be chosen. If no child fits, nothing
  // is painted.
  const TCase cases[] = {
      {{"-", "-"}, 0},
      {{"xx-yy", "catch-all"}, 1},
      {{"xx-yy", "-"}, 1},
      {{primary, lang}, 1},
      {{"-", lang}, 1},
      {{"xx-yy, " + primary}, 0},
      {{"xx-yy", "zz"}, -1},
  };
  for (const TCase& c : cases) {
    std::string body = "<switch>";
    for (size_t i = 0; i < c.Languages.size(); ++i) {
      // The widths count up from 1, so the painted outline identifies the child: child 1 has a
      // corner at (2 0).
      body += "<rect width='" + std::to_string(i + 1) + "' height='1'";
      if (c.Languages[i] != "-") body += " systemLanguage='" + c.Languages[i] + "'";
      body += "/>";
    }
    auto root = LoadDoc(body + "</switch>");
    const std::vector<std::string> fills = Lines(PaintDoc(*root), "Fill");
    // For a case without a match the check ends here, because the code below needs one fill.
    if (c.Chosen < 0) {
      EXPECT_TRUE(fills.empty()) << body;
      continue;
    }
    ASSERT_EQ(fills.size(), 1u) << body;
    EXPECT_NE(fills[0].find("(" + std::to_string(c.Chosen + 1) + " 0)"), std::string::npos) << body << fills[0];
  }
}

// ---------------------------------------------------------------- strokes and paints

TEST(SVGStrokes, DashListsAndWidths) {
  struct TCase {
    const char* Attributes;
    const char* Stroke;  // the start of the stroke line
  };
  // A list with an odd number of entries is written twice, so 5 3 2 becomes 5 3 2 5 3 2. A
  // negative entry or a list of zeros leaves a solid line, seen here as the outline following
  // directly after the width. A width of 0 or less still makes a Stroke call, but with a fully
  // transparent colour.
  const TCase cases[] = {
      {"stroke-dasharray='4 2' stroke-dashoffset='3'", "Stroke 255,0,0,1 w2 dash 4 2 off 3 "},
      {"stroke-dasharray='5 3 2'", "Stroke 255,0,0,1 w2 dash 5 3 2 5 3 2 off 0 "},
      {"stroke-dasharray='5 -1'", "Stroke 255,0,0,1 w2 4:"},
      {"stroke-dasharray='0 0'", "Stroke 255,0,0,1 w2 4:"},
      {"stroke-dasharray='none'", "Stroke 255,0,0,1 w2 4:"},
      {"stroke-width='0'", "Stroke 0,0,0,0 w0 "},
      {"stroke-width='-1'", "Stroke 0,0,0,0 w-1 "},
  };
  for (const TCase& c : cases) {
    // The width of 2 comes from the group, and a stroke-width in the case's attributes overrides
    // it on the rectangle.
    auto root = LoadDoc(std::string("<g stroke-width='2'><rect width='1' height='1' stroke='red' ") + c.Attributes +
                        "/></g>");
    const std::vector<std::string> strokes = Lines(PaintDoc(*root), "Stroke");
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_TRUE(strokes[0].starts_with(c.Stroke)) << c.Attributes << ": " << strokes[0];
  }
}

TEST(SVGPaints, AReferenceFallsBackToItsColourOrToTransparent) {
  struct TCase {
    const char* Fill;
    const char* Painted;
  };
  // The id x exists but belongs to a rectangle, which cannot serve as a paint, so it is treated
  // like a missing one. Without a fallback colour the result is transparent, the same as an
  // explicit none.
  const TCase cases[] = {
      {"url(#missing) red", "Fill 255,0,0,1 "},
      {"url(#x) #00ff00", "Fill 0,255,0,1 "},
      {"url(#missing) none", "Fill 0,0,0,0 "},
      {"url(#missing)", "Fill 0,0,0,0 "},
      {"url(#x)", "Fill 0,0,0,0 "},
  };
  for (const TCase& c : cases) {
    auto root = LoadDoc(std::string("<rect id='x' width='1' height='1' fill='blue'/><rect width='2' height='2' fill='") +
                        c.Fill + "'/>");
    const std::vector<std::string> fills = Lines(PaintDoc(*root), "Fill");
    // A transparent fill is still logged, so there are two lines, and the second belongs to the
    // rectangle under test.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_TRUE(fills[1].starts_with(c.Painted)) << c.Fill << ": " << fills[1];
  }
}

// ---------------------------------------------------------------- images

std::string DataImage(int w, int h) {
  // The test canvas reads the payload "IMG w h" as an image of that size, so no real image format
  // is needed.
  return "data:image/x-test;base64," + qbBase64Encode("IMG " + std::to_string(w) + " " + std::to_string(h));
}

TEST(SVGImages, PlacedAsPreserveAspectRatioSays) {
  struct TCase {
    const char* Attributes;
    const char* Drawn;
    bool Clipped;
  };
  // The image is 4 x 2. Fitted into 100 x 100 it is scaled by 25 to 100 x 50, which leaves 50
  // units to share out: y 25 when centred, 50 when aligned to the bottom. With slice the scale is
  // 50, so the 200 x 100 result starts at x -50 and needs a clip to cut what sticks out. Without a
  // size the image keeps its own.
  const TCase cases[] = {
      {"", "Image 0 0 4 2 @1", false},
      {"width='100' height='100'", "Image 0 25 100 50 @1", false},
      {"width='100' height='100' preserveAspectRatio='none'", "Image 0 0 100 100 @1", false},
      {"width='100' height='100' preserveAspectRatio='xMinYMax meet'", "Image 0 50 100 50 @1", false},
      {"width='100' height='100' preserveAspectRatio='xMidYMid slice'", "Image -50 0 200 100 @1", true},
      {"width='100%' height='10' preserveAspectRatio='none' opacity='0.5'", "Image 0 0 300 10 @0.5", false},
  };
  for (const TCase& c : cases) {
    auto root = LoadDoc("<image href='" + DataImage(4, 2) + "' " + c.Attributes + "/>");
    const std::vector<std::string> painted = PaintDoc(*root);
    EXPECT_EQ(Lines(painted, "Image"), std::vector<std::string>{c.Drawn}) << c.Attributes;
    EXPECT_EQ(Lines(painted, "SetClip").size(), c.Clipped ? 1u : 0u) << c.Attributes;
  }
}

TEST(SVGImages, ExternalFilesOnlyInsideTheDocumentsFolderUnlessTheHostSaysOtherwise) {
  namespace fs = std::filesystem;
  const fs::path top = fs::temp_directory_path() / ("qb-rdoc-img-" + std::to_string(getpid()));
  fs::create_directories(top / "doc" / "sub");
  // The stream is a temporary that is destroyed at the end of the statement, so the file is
  // written and closed before a document tries to read it.
  std::ofstream(top / "doc" / "sub" / "inside.img") << "IMG 3 3";
  std::ofstream(top / "outside.img") << "IMG 5 5";
  struct TCase {
    std::string Ref;
    TSVGRootObj::TExternalFiles Setting;
    bool Read;
  };
  using enum TSVGRootObj::TExternalFiles;
  // What counts is where the path ends up: a reference that steps out of sub and back in is still
  // inside the folder. An absolute path or one that leaves the folder needs efAny, and efNone
  // refuses even a file inside.
  const TCase cases[] = {
      {"sub/inside.img", efDocumentFolder, true},
      {"sub/../sub/inside.img", efDocumentFolder, true},
      {"../outside.img", efDocumentFolder, false},
      {(top / "outside.img").string(), efDocumentFolder, false},
      {"sub/inside.img", efNone, false},
      {(top / "outside.img").string(), efAny, true},
  };
  for (const TCase& c : cases) {
    TSVGRootObj root(&test::TDocCanvasClass::Instance());
    // The folder and the setting are given before loading, since a document loaded from text has
    // no file name to take a folder from.
    root.SetExternalFilesFolder((top / "doc").string());
    root.SetExternalFiles(c.Setting);
    root.LoadFromText("<svg><image href='" + c.Ref + "'/></svg>");
    EXPECT_EQ(Lines(PaintDoc(root), "Image").size(), c.Read ? 1u : 0u) << c.Ref;
  }
  fs::remove_all(top);
}

// ---------------------------------------------------------------- hostile documents

TEST(SVGHostileDocuments, HundredThousandNestedGroupsPaintWithInheritedPaintAndClip) {
  // Code that called itself once per level could run out of stack at this depth. That concerns
  // loading, painting and also the destruction of the root when the test ends.
  constexpr int depth = 100000;
  std::string text = "<svg><clipPath id='c'><rect width='50' height='50'/></clipPath>";
  text += "<g fill='red' clip-path='url(#c)' stroke-width='2'>";
  for (int i = 0; i < depth; ++i) text += "<g>";
  text += "<rect width='1' height='1'/>";
  for (int i = 0; i < depth; ++i) text += "</g>";
  text += "</g></svg>";
  TSVGRootObj root(&test::TDocCanvasClass::Instance());
  root.LoadFromText(text);
  const std::vector<std::string> painted = PaintDoc(root);
  // The red fill was set on the outermost group and has to survive the whole way down to the
  // rectangle.
  EXPECT_EQ(Lines(painted, "Fill"), std::vector<std::string>{"Fill 255,0,0,1 [1 0 0 1 0 0] 4: (0 0) (1 0) (1 1) (0 1) "});
  // The clip is set once, for the group that names it; the groups nested inside do not set it
  // again.
  EXPECT_EQ(Lines(painted, "SetClip").size(), 1u);
}

TEST(SVGHostileDocuments, UseFanOutStaysWithinTheCopyBudget) {
  // Ten levels of ten uses would copy ten thousand million rectangles.
  std::string text = "<svg><defs><rect id='a0' width='1' height='1'/>";
  // Each level refers ten times to the level below it, so the text grows by a fixed amount per
  // level while the number of copies is multiplied by ten.
  for (int level = 1; level <= 10; ++level) {
    text += "<g id='a" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) text += "<use href='#a" + std::to_string(level - 1) + "'/>";
    text += "</g>";
  }
  text += "</defs><use href='#a10'/></svg>";
  // The short text shows that a limit on the length of the input would not catch this document;
  // the copies have to be counted.
  EXPECT_LT(text.size(), 2500u);
  TSVGRootObj root(&test::TDocCanvasClass::Instance());
  root.LoadFromText(text);
  // Copies are counted as they are made; the attributes their preparation
  // reads afterwards add to that, but less than as much again.
  EXPECT_LE(root.SubtreeMemory(), 2 * TSVGRootObj::MinUseCopyBytes) << "copies stop at the budget";
  // The output is not compared. The test needs painting to finish on a tree whose copying stopped
  // part of the way.
  PaintDoc(root);
}

}  // namespace
}  // namespace qb
