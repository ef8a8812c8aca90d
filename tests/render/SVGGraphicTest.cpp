// The SVG graphic: recognising streams, loading that never raises, the
// streamed "Data" property, drawing at a size, the digest cache and the
// picture registration; and small documents drawn end to end with their
// expected pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Picture.h"
#include "support/TestSupport.h"
#include "svg/document/qbSVGBase.h"
#include "svg/document/qbSVGGraphic.h"

namespace qb {
namespace {

// Reaches the streaming operations the filer calls.
class TStreamedSVGGraphic : public TkqSVGGraphic {
public:
  using TkqSVGGraphic::ReadData;
  using TkqSVGGraphic::WriteData;
};

// A transparent premultiplied 32-bit bitmap with the graphic drawn into
// (0, 0, w, h); pixels as 0xAARRGGBB.
class TDrawing {
public:
  // All drawing happens in the constructor, so the graphic is needed only until it returns;
  // afterwards tests just read pixels.
  TDrawing(TkqSVGGraphic& graphic, int w, int h) : bitmap(w, h) {
    // The 32-bit format is set before the alpha format because only that format has an alpha
    // channel.
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetAlphaFormat(afPremultiplied);
    bitmap.Canvas().StretchDraw(TRect{0, 0, w, h}, graphic);
  }
  // Pixels are stored as blue, green, red, alpha, so a little-endian load gives 0xAARRGGBB: opaque
  // red reads 0xFFFF0000 and an untouched pixel 0. The coordinates are not checked and must lie
  // inside the bitmap.
  uint32_t At(int x, int y) const {
    uint32_t p;
    std::memcpy(&p, bitmap.ScanLine(y) + 4 * x, 4);
    return p;
  }
  TBitmap bitmap;
};

std::unique_ptr<TkqSVGGraphic> FromText(const std::string& text) {
  auto g = std::make_unique<TkqSVGGraphic>();
  g->LoadFromText(text);
  return g;
}

TEST(SVGGraphic, RecognisesSvgAndXmlStreams) {
  // The accepted cases cover a byte order mark before the tag and tags in mixed case. The escape
  // \xBF ends at the following '<', which is no hex digit.
  const struct {
    std::string bytes;
    bool svg;
  } cases[] = {
      {"\xEF\xBB\xBF<svg xmlns='x'/>", true},
      {"<SVG width='1'></SVG>", true},
      {"<?xml version='1.0'?><svg/>", true},
      {"<?XmL version='1.0'?><svg/>", true},
      {" <svg width='10'/>", false},  // a blank before the tag
      {"<svg/>x", false},             // seven bytes
      {"<html><body></body></html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Two foreign bytes precede the document and the stream stands after them, so the check must
    // look from the current position, not from 0, and put the position back when done.
    TStringStream s("ab" + c.bytes);
    s.SetPosition(2);
    EXPECT_EQ(TkqSVGGraphic::CanLoadFromStream(s), c.svg);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(SVGGraphic, BrokenDocumentsLoadEmptyWithoutRaising) {
  TkqSVGGraphic g;
  int changes = 0;
  g.OnChange = [&](TGraphic&) { ++changes; };
  TStringStream junk("this is not XML at all <<<");
  EXPECT_NO_THROW(g.LoadFromStream(junk));
  // A failed load still notifies once, so whoever shows the graphic learns that the old picture is
  // gone.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(g.Empty());
  TDrawing d(g, 4, 4);
  EXPECT_EQ(d.At(2, 2), 0u);
  EXPECT_NO_THROW(g.LoadFromText("<svg><rect"));
  EXPECT_EQ(changes, 2);
  // A blank page with a size is a picture, not an empty graphic.
  g.LoadFromText("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100'><title>x</title></svg>");
  EXPECT_FALSE(g.Empty());
  EXPECT_EQ(g.Width(), 200);
  // Well-formed XML with another root also counts as empty, and it replaces the 200 wide page
  // loaded just before.
  g.LoadFromText("<html><body/></html>");
  EXPECT_TRUE(g.Empty());
}

TEST(SVGGraphic, TheDataPropertyRoundTripsTheSource) {
  TStreamedSVGGraphic g;
  g.LoadFromText("<svg width='2' height='2'>\n<rect width='2' height='2'/>\n</svg>");
  TMemoryStream data;
  g.WriteData(data);
  data.SetPosition(0);
  const uint32_t length = data.ReadDWord();
  // The leading four-byte length counts only the text after it, not itself.
  EXPECT_EQ(length, data.Size() - 4);
  data.SetPosition(0);
  TStreamedSVGGraphic back;
  back.ReadData(data);
  // The text is kept as lines: each line feed comes back as CR LF and the last line gains one too.
  // The round trip therefore preserves the lines, not the exact bytes.
  EXPECT_EQ(back.GetSource(), "<svg width='2' height='2'>\r\n<rect width='2' height='2'/>\r\n</svg>\r\n");
  EXPECT_FALSE(back.Empty());
  EXPECT_EQ(back.Width(), 2);
}

TEST(SVGGraphic, ReadDataRefusesLengthsTheStreamCannotHold) {
  // Only four bytes follow the length, so 5 is the smallest value that is too large. The negative
  // values become huge when written unsigned, -1 turning into 0xFFFFFFFF, and must be refused as
  // well.
  for (int32_t length : {-1, -100000, 1000, 5}) {
    SCOPED_TRACE(length);
    TMemoryStream data;
    data.WriteDWord(static_cast<uint32_t>(length));
    data.Write("<svg", 4);
    data.SetPosition(0);
    TStreamedSVGGraphic g;
    // A try block is used so that the message can be compared too; an exception of another type
    // escapes it and fails the test.
    try {
      g.ReadData(data);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
    }
  }
}

// The red rectangle covers half the width and half the height, that is the upper left quarter of
// the page.
const char* const kHalfRed =
    "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
    "<rect width='100' height='50' fill='#ff0000'/></svg>";

TEST(SVGGraphic, AbsoluteSizesStretchIntoTheRectangle) {
  auto g = FromText(kHalfRed);
  EXPECT_EQ(g->Width(), 200);
  EXPECT_EQ(g->Height(), 100);
  EXPECT_FALSE(g->IsAutoSize());
  TDrawing d(*g, 400, 400);  // x by 2, y by 4
  // Scaled by 2 and 4, the 100 by 50 rectangle covers 200 by 200 pixels. The three probes lie just
  // inside its corner, right of it and below it.
  EXPECT_EQ(d.At(198, 198), 0xFFFF0000u);
  EXPECT_EQ(d.At(202, 100), 0u);
  EXPECT_EQ(d.At(100, 202), 0u);
  const TSingleBounds kept = g->RootObj().ExternalBounds();
  // 300 is neither the document's width of 200 nor the target's 400, so neither has leaked into
  // the stored bounds.
  EXPECT_EQ(kept.Width, 300);  // the bounds come back after drawing
}

TEST(SVGGraphic, TheNaturalSizeIsTheWidthAndHeightWhateverIsAskedFirst) {
  // Given attributes win over the viewBox, and a missing one follows its ratio: height 30 gives 30
  // * 120 / 60 = 60 wide, and width 30 gives 30 * 60 / 120 = 15 high.
  const struct {
    const char* attributes;
    int w, h;
  } cases[] = {
      {"width='240' height='120' viewBox='0 0 120 60'", 240, 120},
      {"viewBox='0 0 120 60'", 120, 60},
      {"height='30' viewBox='0 0 120 60'", 60, 30},
      {"width='30' viewBox='0 0 120 60'", 30, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto g = FromText(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.attributes +
                      "><rect width='10' height='10'/></svg>");
    EXPECT_EQ(g->Width(), c.w);  // the first question after loading
    EXPECT_EQ(g->Height(), c.h);
  }
}

TEST(SVGGraphic, PercentageSizesLayOutInTheRectangleAtScaleOne) {
  auto g = FromText(
      "<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%'>"
      "<rect x='10' y='10' width='20' height='20' fill='#0000ff'/></svg>");
  EXPECT_TRUE(g->IsAutoSize());
  TDrawing d(*g, 300, 150);
  // The square keeps its place from 10 to 30. At scale 2 it would start at 20 and leave this pixel
  // empty.
  EXPECT_EQ(d.At(15, 15), 0xFF0000FFu);
  EXPECT_EQ(d.At(35, 15), 0u);
}

TEST(SVGGraphic, ANaturalSizeOfZeroDrawsNothing) {
  // The zero comes once from the width attribute and once from the viewBox. The default fill is
  // opaque black, 0xFF000000, so a rectangle drawn by mistake would differ from 0.
  for (const char* text : {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'><rect width='5' height='5'/></svg>",
                           "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 0 10'><rect width='5' height='5'/></svg>"}) {
    SCOPED_TRACE(text);
    auto g = FromText(text);
    TDrawing d(*g, 8, 8);
    EXPECT_EQ(d.At(2, 2), 0u);
  }
}

TEST(SVGGraphic, AssignToCopiesTheDocument) {
  auto g = FromText(kHalfRed);
  TkqSVGGraphic copy;
  copy.Assign(*g);
  // Clearing the source before the copy is measured and drawn shows that the copy does not depend
  // on it.
  g->Clear();
  EXPECT_TRUE(g->Empty());
  EXPECT_EQ(copy.Width(), 200);
  TDrawing d(copy, 200, 100);
  EXPECT_EQ(d.At(50, 25), 0xFFFF0000u);
}

TEST(SVGGraphicCache, TheSameSourceIsParsedOnce) {
  const auto dir = test::ScratchDir("svg-graphic-cache");
  const std::string a = (dir / "a.svg").string(), b = (dir / "b.svg").string();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // cache reads it.
  std::ofstream(a) << kHalfRed;
  std::string changed = kHalfRed;
  // The colour becomes fe0000: same length, one character changed, so only a digest of the
  // contents can tell the files apart.
  changed[changed.find("ff0000") + 1] = 'e';
  std::ofstream(b) << changed;
  TkqSVGGraphicCache cache;
  // Identity is checked by address, so an entry must stay where it is when later ones are added;
  // the cache owns the graphics and must outlive these references.
  TkqSVGGraphic& first = cache.GraphicFromFile(a);
  EXPECT_EQ(&cache.GraphicFromFile(a), &first);
  EXPECT_NE(&cache.GraphicFromFile(b), &first);
  EXPECT_EQ(cache.Count(), 2);
  TStringStream stream(kHalfRed);
  EXPECT_EQ(&cache.GraphicFromStream(stream), &first);  // same bytes, same digest
  int index = -1;
  EXPECT_TRUE(cache.IsFindHash(qbMD5File(b), index));
  // Indexes follow the order of insertion from 0, so the file loaded second is at 1.
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(cache.IsFindHash("0123", index));
}

TEST(SVGGraphicCache, TextsDifferingOnlyInNonLatinCharactersAreDifferent) {
  // The titles differ in one character outside Latin-1. A lossy conversion before hashing could
  // turn both into the same substitute, and the second text would then get the first one's
  // graphic.
  const std::string one = "<svg xmlns='http://www.w3.org/2000/svg'><title>\u4e00</title></svg>";
  const std::string two = "<svg xmlns='http://www.w3.org/2000/svg'><title>\u4e8c</title></svg>";
  TkqSVGGraphicCache cache;
  TkqSVGGraphic& g1 = cache.GraphicFromText(one);
  TkqSVGGraphic& g2 = cache.GraphicFromText(two);
  EXPECT_NE(&g1, &g2);
  EXPECT_EQ(&cache.GraphicFromText(one), &g1);
  int index = -1;
  EXPECT_TRUE(cache.IsFindHash(qbMD5String(kHalfRed), index) == false);
  cache.GraphicFromText(kHalfRed);
  EXPECT_TRUE(cache.IsFindHash(qbMD5String(kHalfRed), index));  // ASCII: the digest of the bytes
  // The two titled documents took 0 and 1, and the failed lookup above added nothing.
  EXPECT_EQ(index, 2);
}

TEST(SVGGraphic, PicturesLoadSvgFilesOnceRegistered) {
  const auto dir = test::ScratchDir("svg-graphic-picture");
  const std::string file = (dir / "half.svg").string();
  std::ofstream(file) << kHalfRed;
  qbSVGGraphicInitialize();
  qbSVGGraphicInitialize();  // twice is harmless
  {
    // The inner scope destroys the picture and the graphic it holds before the class is
    // unregistered below.
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_TRUE(picture.Graphic()->Is<TkqSVGGraphic>());
    EXPECT_EQ(picture.Graphic()->Width(), 200);
  }
  bool listed = false;
  for (const auto& f : TPicture::FileFormats()) listed = listed || f.Extension == "SVG";
  EXPECT_TRUE(listed);
  // The list of formats is shared by the whole process, so the registration is taken back before
  // the test ends.
  qbSVGGraphicFinalize();
  qbSVGGraphicFinalize();
}

}  // namespace
}  // namespace qb
