// The GDI+ object layer: the status rules every wrapper follows, ownership of
// clones and generic objects, and drawings through the wrappers read back
// from a 32-bit bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/StreamAdapter.h"
#include "render/qbGDIPOBJ.h"

namespace qb {
namespace {

// A transparent 32bppARGB bitmap with a graphics drawing on it; pixels are
// read back through a read lock.
struct Surface {
  // Failures are reported with EXPECT because the ASSERT macros return from the function, which a
  // constructor does not allow. A test goes on even if the surface could not be made.
  Surface(int w, int h) : width(w), height(h), bitmap(w, h, PixelFormat32bppARGB), g(&bitmap) {
    EXPECT_EQ(bitmap.GetLastStatus(), Ok);
    EXPECT_EQ(g.GetLastStatus(), Ok);
  }
  // Flushes first so that pending drawing reaches the bitmap, then copies the locked pixels into a
  // packed vector of width * height entries. Rows are copied one at a time because the stride of
  // the locked data need not equal the width in bytes. The lock is released before returning, so
  // the test can draw again afterwards.
  std::vector<ARGB> Pixels() {
    EXPECT_EQ(g.Flush(FlushIntentionSync), Ok);
    BitmapData data;
    std::vector<ARGB> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(bitmap.LockBits(MakeRect(0, 0, width, height), ImageLockModeRead, PixelFormat32bppARGB, data), Ok);
    for (int y = 0; y < height; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(data.Scan0) + y * data.Stride,
                  sizeof(ARGB) * width);
    EXPECT_EQ(bitmap.UnlockBits(data), Ok);
    return out;
  }
  // Expects a vector from Pixels() of the same surface and does not check the range: on a surface
  // 40 wide, (1, 1) is entry 41.
  ARGB At(const std::vector<ARGB>& px, int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }

  // The order of these members matters. The graphics is built on the bitmap, so the bitmap must be
  // constructed before it and destroyed after it.
  int width, height;
  TGPBitmap bitmap;
  TGPGraphics g;
};

// Answers the largest difference over the four channels, alpha included, not their sum: 0xFF800080
// against 0xFF7F0082 gives 2.
int ChannelDistance(ARGB a, ARGB b) {
  int d = 0;
  for (int shift : {24, 16, 8, 0}) d = std::max(d, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  return d;
}

// ------------------------------------------------------------ the status rules
TEST(GDIPObjectLayer, AFailingConstructorLeavesANullHandleAndReportsItsStatusOnce) {
  struct Case {
    const char* what;
    // A factory rather than an object, so that the constructor runs inside the loop, under the
    // trace that names the case.
    std::function<std::unique_ptr<TGdiplusBase>()> make;
    Status expected;
  };
  const Case cases[] = {
      {"unknown family", [] { return std::make_unique<TGPFontFamily>(u"No Such Family Qb"); }, FontFamilyNotFound},
      {"negative bitmap size", [] { return std::make_unique<TGPBitmap>(-1, 4); }, InvalidParameter},
      {"missing image file", [] { return std::make_unique<TGPImage>(u"/nonexistent/qb.png"); }, FileNotFound},
      {"pen without a brush", [] { return std::make_unique<TGPPen>(static_cast<const TGPBrush*>(nullptr)); },
       InvalidParameter},
      {"brush of no kind", [] { return std::make_unique<TGPBrush>(); }, NotImplemented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TGdiplusBase> object = c.make();
    EXPECT_EQ(object->GetLastStatus(), c.expected);
    EXPECT_EQ(object->GetLastStatus(), Ok);  // read once, then reset
  }
  // Later operations on the null handle fail as the flat API does for null
  // objects, and are recorded.
  TGPFontFamily family(u"No Such Family Qb");
  // Reads the constructor's FontFamilyNotFound away, so the status checked below can only come
  // from the later calls.
  family.GetLastStatus();
  EXPECT_FALSE(family.IsAvailable());
  // A getter has no room for a status in its result: it answers 0 and leaves the failure to be
  // read with GetLastStatus.
  EXPECT_EQ(family.GetEmHeight(FontStyleRegular), 0);
  EXPECT_EQ(family.GetLastStatus(), InvalidParameter);
  TGPBitmap bitmap(-1, 4);
  EXPECT_EQ(bitmap.GetWidth(), 0u);
  EXPECT_EQ(bitmap.GetLastStatus(), InvalidParameter);
}

TEST(GDIPObjectLayer, TheLastFailureSurvivesLaterSuccesses) {
  TGPPen pen(MakeColor(255, 0, 0), 2);
  ASSERT_EQ(pen.GetLastStatus(), Ok);
  EXPECT_EQ(pen.SetDashPattern(nullptr, 2), InvalidParameter);  // answered and recorded
  // The successful call answers Ok but does not clear the recorded failure. A caller can thus make
  // several calls and ask once at the end.
  EXPECT_EQ(pen.SetWidth(3), Ok);
  EXPECT_EQ(pen.GetWidth(), 3);
  EXPECT_EQ(pen.GetLastStatus(), InvalidParameter);
  EXPECT_EQ(pen.GetLastStatus(), Ok);

  // SetStatus records only failures and answers its argument.
  EXPECT_EQ(pen.SetStatus(OutOfMemory), OutOfMemory);
  // A newer failure replaces the older one, so WrongState is what remains after the Ok below.
  EXPECT_EQ(pen.SetStatus(WrongState), WrongState);
  EXPECT_EQ(pen.SetStatus(Ok), Ok);
  EXPECT_EQ(pen.GetLastStatus(), WrongState);
  EXPECT_EQ(pen.GetLastStatus(), Ok);
}

TEST(GDIPObjectLayer, ClonesAreIndependentObjectsOfTheSameClass) {
  TGPMatrix m(1, 0, 0, 1, 5, 6);
  std::unique_ptr<TGPMatrix> mc = m.Clone();
  ASSERT_EQ(mc->GetLastStatus(), Ok);
  EXPECT_TRUE(mc->Equals(&m));
  // Moves only the clone: its offset becomes 5 + 10 = 15 while the original stays at 5.
  mc->Translate(10, 0);
  EXPECT_EQ(m.OffsetX(), 5);
  EXPECT_EQ(mc->OffsetX(), 15);

  TGPGraphicsPath path;
  path.AddLine(0.0f, 0.0f, 10.0f, 0.0f);
  std::unique_ptr<TGPGraphicsPath> pc = path.Clone();
  // The new line starts where the path ends, so the shared point is not stored twice and the count
  // goes from 2 to 3.
  pc->AddLine(10.0f, 0.0f, 10.0f, 10.0f);
  EXPECT_EQ(path.GetPointCount(), 2);
  EXPECT_EQ(pc->GetPointCount(), 3);
  const TGPGraphicsPath copy(&path);  // the copying constructor
  EXPECT_EQ(copy.GetPointCount(), 2);

  TGPSolidBrush solid(0xFF112233);
  std::unique_ptr<TGPBrush> bc = solid.Clone();
  // Clone is declared to return a TGPBrush; the cast shows that the object behind it really is a
  // solid brush.
  auto* solidClone = dynamic_cast<TGPSolidBrush*>(bc.get());
  ASSERT_NE(solidClone, nullptr);
  solidClone->SetColor(0xFF445566);
  ARGB c = 0;
  solid.GetColor(c);
  EXPECT_EQ(c, 0xFF112233u);
  solidClone->GetColor(c);
  EXPECT_EQ(c, 0xFF445566u);

  TGPBitmap bitmap(4, 4);
  bitmap.SetPixel(1, 1, 0xFF0000FF);
  // Both overloads, integer and float, cut out the area that starts at (1, 1), so the blue pixel
  // set there turns up at (0, 0) of the copy.
  const std::unique_ptr<TGPBitmap> areas[] = {bitmap.Clone(MakeRect(1, 1, 2, 2), PixelFormat32bppARGB),
                                              bitmap.Clone(1.0f, 1.0f, 2.0f, 2.0f, PixelFormat32bppARGB)};
  for (const auto& area : areas) {
    ASSERT_EQ(area->GetLastStatus(), Ok);
    EXPECT_EQ(area->GetWidth(), 2u);
    ARGB px = 0;
    area->GetPixel(0, 0, px);
    EXPECT_EQ(px, 0xFF0000FFu);
    // Writes into the copy and then reads the source, which would show white if the two shared
    // their pixels.
    area->SetPixel(0, 0, 0xFFFFFFFF);
    bitmap.GetPixel(1, 1, px);
    EXPECT_EQ(px, 0xFF0000FFu);
  }

  TGPLinearGradientBrush linear(MakePoint(0.0f, 0.0f), MakePoint(10.0f, 0.0f), 0xFF000000, 0xFFFFFFFF);
  // The clone is a temporary that lives to the end of this statement, so the pointer is compared
  // with null and not kept.
  EXPECT_NE(dynamic_cast<TGPLinearGradientBrush*>(linear.Clone().get()), nullptr);
  EXPECT_EQ(linear.Clone()->GetType(), BrushTypeLinearGradient);
}

TEST(GDIPObjectLayer, APenAnswersACopyOfItsBrushInTheBrushClassOfItsKind) {
  TGPSolidBrush brush(0xFF00FF00);
  TGPPen pen(&brush, 4);
  EXPECT_EQ(pen.GetPenType(), PenTypeSolidColor);
  // The pen hands out a new wrapper that the caller owns, in the class that fits the kind of
  // brush, so the cast to a solid brush succeeds.
  std::unique_ptr<TGPBrush> got = pen.GetBrush();
  auto* solid = dynamic_cast<TGPSolidBrush*>(got.get());
  ASSERT_NE(solid, nullptr);
  ARGB c = 0;
  EXPECT_EQ(solid->GetColor(c), Ok);
  EXPECT_EQ(c, 0xFF00FF00u);
  brush.SetColor(0xFFFF0000);  // the pen kept its own copy
  std::unique_ptr<TGPBrush> again = pen.GetBrush();
  static_cast<TGPSolidBrush*>(again.get())->GetColor(c);
  EXPECT_EQ(c, 0xFF00FF00u);
}

TEST(GDIPObjectLayer, GenericObjectsAreSharedUntilTheModuleShutsDown) {
  qbGDIPOBJInitialize();
  qbGDIPOBJInitialize();  // a second start changes nothing
  TGPFontFamily* sans = TGPFontFamily::GenericSansSerif();
  ASSERT_NE(sans, nullptr);
  EXPECT_TRUE(sans->IsAvailable());
  // The same pointer comes back on each call. Callers share the object and must neither delete nor
  // change it.
  EXPECT_EQ(TGPFontFamily::GenericSansSerif(), sans);
  EXPECT_NE(TGPFontFamily::GenericSerif(), sans);
  EXPECT_TRUE(TGPFontFamily::GenericMonospace()->IsAvailable());
  TGPStringFormat* typographic = TGPStringFormat::GenericTypographic();
  EXPECT_EQ(TGPStringFormat::GenericTypographic(), typographic);
  EXPECT_NE(TGPStringFormat::GenericDefault(), typographic);
  EXPECT_NE(typographic->GetFormatFlags() & StringFormatFlagsNoClip, 0);

  // A copy of a generic format is the caller's to change.
  TGPStringFormat copy(typographic);
  // Changes the copy only. Setting flags on the shared format itself would alter it for everyone
  // who uses it.
  copy.SetFormatFlags(StringFormatFlagsMeasureTrailingSpaces);
  EXPECT_EQ(copy.GetFormatFlags(), StringFormatFlagsMeasureTrailingSpaces);
  EXPECT_NE(typographic->GetFormatFlags(), StringFormatFlagsMeasureTrailingSpaces);

  // Shut-down ends the life of the generic objects, so the pointers taken above are not used from
  // here on and the getters are called anew. Shutting down twice in a row is allowed.
  qbGDIPOBJFinalize();
  qbGDIPOBJFinalize();
  // Used lazily after shut-down: made again on demand.
  EXPECT_TRUE(TGPFontFamily::GenericSansSerif()->IsAvailable());
  // Starts zeroed, so a first character other than 0 shows that the call wrote a name.
  char16_t name[gdiplus::LF_FACESIZE] = {};
  EXPECT_EQ(TGPFontFamily::GenericSansSerif()->GetFamilyName(name), Ok);
  EXPECT_NE(name[0], 0);
}

TEST(GDIPObjectLayer, PathDataListsThePointsAndTheirTypes) {
  TGPGraphicsPath path(FillModeWinding);
  path.AddLine(MakePoint(1.0f, 2.0f), MakePoint(3.0f, 4.0f));
  // The curve begins at the current end point (3, 4), so it adds three points, not four: 2 + 3 = 5
  // in all.
  path.AddBezier(3.0f, 4.0f, 5.0f, 4.0f, 6.0f, 5.0f, 6.0f, 8.0f);
  // Closing adds no point; it marks the last one, which is why the type at index 4 carries an
  // extra flag.
  path.CloseFigure();
  TPathData data;
  ASSERT_EQ(path.GetPathData(data), Ok);
  ASSERT_EQ(data.Count, 5);
  ASSERT_EQ(data.Points.size(), 5u);
  EXPECT_EQ(data.Points[0].X, 1);
  EXPECT_EQ(data.Points[4].Y, 8);
  EXPECT_EQ(data.Types[0], PathPointTypeStart);
  EXPECT_EQ(data.Types[1], PathPointTypeLine);
  EXPECT_EQ(data.Types[2], PathPointTypeBezier);
  EXPECT_EQ(data.Types[4], PathPointTypeBezier | PathPointTypeCloseSubpath);

  TGPGraphicsPath empty;
  // The structure still holds five points from the first path; reading an empty path has to clear
  // them.
  EXPECT_EQ(empty.GetPathData(data), Ok);
  EXPECT_EQ(data.Count, 0);
  EXPECT_TRUE(data.Points.empty());

  // An earlier, unread failure is not the answer of a later read that works.
  EXPECT_EQ(empty.AddLines(static_cast<const TGPPointF*>(nullptr), 2), InvalidParameter);
  EXPECT_EQ(empty.GetPathData(data), Ok);
  EXPECT_EQ(empty.GetLastStatus(), InvalidParameter);

  // With null arrays there is no path to ask, so reading fails. That differs from the empty path
  // above, which answers Ok with no points.
  TGPGraphicsPath none(static_cast<const TGPPointF*>(nullptr), nullptr, 1);  // no native path
  EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
  EXPECT_EQ(none.GetPathData(data), InvalidParameter);
}

TEST(GDIPObjectLayer, FontCollectionsAnswerNewFamilyWrappers) {
  TGPInstalledFontCollection installed;
  ASSERT_EQ(installed.GetLastStatus(), Ok);
  EXPECT_GT(installed.GetFamilyCount(), 0);
  std::vector<std::unique_ptr<TGPFontFamily>> families;
  int found = 0;
  // Three is the most the call may return. A machine with fewer families gives fewer, hence the
  // minimum in the next check.
  ASSERT_EQ(installed.GetFamilies(3, families, found), Ok);
  EXPECT_EQ(found, std::min(3, installed.GetFamilyCount()));
  ASSERT_EQ(families.size(), static_cast<size_t>(found));
  for (const auto& f : families) EXPECT_TRUE(f->IsAvailable());

  const char16_t* file = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  TGPPrivateFontCollection own;
  // The font file depends on the machine, so the rest of the test is skipped where it cannot be
  // added.
  if (own.AddFontFile(file) != Ok) GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_EQ(own.AddFontFile(u"/nonexistent/qb.ttf"), FileNotFound);
  EXPECT_EQ(own.GetLastStatus(), FileNotFound);
  // The failed second file added nothing, so the count is still that of the first.
  EXPECT_EQ(own.GetFamilyCount(), 1);
  // The collection argument makes the lookup search the private fonts instead of the installed
  // ones.
  TGPFontFamily dejavu(u"DejaVu Sans", &own);
  ASSERT_EQ(dejavu.GetLastStatus(), Ok);
  char16_t name[gdiplus::LF_FACESIZE] = {};
  ASSERT_EQ(dejavu.GetFamilyName(name), Ok);
  EXPECT_EQ(std::u16string(name), u"DejaVu Sans");
}

TEST(GDIPObjectLayerDrawing, RegionsCombineAndFill) {
  // The shape is two squares, x 0 to 10 and x 20 to 30, with a hole from 2 to 6 in the first. The
  // probes hit the square, the hole, the gap and the second square.
  TGPRegion region(MakeRect(0, 0, 10, 10));
  ASSERT_EQ(region.Union(MakeRect(20, 0, 10, 10)), Ok);
  ASSERT_EQ(region.Exclude(MakeRect(2.0f, 2.0f, 4.0f, 4.0f)), Ok);
  EXPECT_TRUE(region.IsVisible(1, 1));
  EXPECT_FALSE(region.IsVisible(3, 3));
  EXPECT_FALSE(region.IsVisible(15, 5));
  EXPECT_TRUE(region.IsVisible(25.0f, 5.0f));
  std::unique_ptr<TGPRegion> copy = region.Clone();
  // Shifts the copy to x 100 and beyond, so (25, 5) lies outside it but still inside the original.
  copy->Translate(100, 0);
  EXPECT_TRUE(region.IsVisible(25, 5));
  EXPECT_FALSE(copy->IsVisible(25, 5));

  Surface s(40, 10);
  TGPRectF bounds;
  ASSERT_EQ(region.GetBounds(bounds, &s.g), Ok);
  EXPECT_EQ(bounds.X, 0);
  // The bounds span the gap between the squares: from 0 to 30.
  EXPECT_EQ(bounds.Width, 30);
  // Puts the pixel borders on whole coordinates, so a fill from 0 to 10 covers pixels 0 to 9
  // completely and exact colours can be expected.
  s.g.SetPixelOffsetMode(PixelOffsetModeHalf);
  TGPSolidBrush black(0xFF000000);
  ASSERT_EQ(s.g.FillRegion(&black, &region), Ok);
  const std::vector<ARGB> px = s.Pixels();
  EXPECT_EQ(s.At(px, 1, 1), 0xFF000000u);
  EXPECT_EQ(s.At(px, 3, 3), 0u);
  EXPECT_EQ(s.At(px, 15, 5), 0u);
  EXPECT_EQ(s.At(px, 25, 5), 0xFF000000u);
}

TEST(GDIPObjectLayer, ImagesRoundTripThroughAnEncoderAndAStream) {
  unsigned count = 0, size = 0;
  ASSERT_EQ(GetImageEncodersSize(count, size), Ok);
  ASSERT_GT(count, 0u);
  // The size is in bytes and exceeds count structures, since the strings they point to lie in the
  // same block. The chosen encoder points into this vector, which must therefore outlive the call
  // to Save.
  std::vector<uint8_t> storage(size);
  auto* encoders = reinterpret_cast<ImageCodecInfo*>(storage.data());
  ASSERT_EQ(GetImageEncoders(count, size, encoders), Ok);
  const ImageCodecInfo* png = nullptr;
  for (unsigned i = 0; i < count; ++i)
    if (std::u16string(encoders[i].MimeType) == u"image/png") png = &encoders[i];
  ASSERT_NE(png, nullptr);

  TGPBitmap bitmap(3, 2);
  // A half-transparent pixel, so the round trip covers alpha as well as colour.
  bitmap.SetPixel(2, 1, 0x80FF8000);
  TMemoryStream bytes;
  TStreamAdapter adapter(&bytes);
  ASSERT_EQ(bitmap.Save(&adapter, png->Clsid), Ok);
  // A PNG signature alone takes 8 bytes, so more than that must have been written.
  ASSERT_GT(bytes.Size(), 8);
  // Saving leaves the position behind the written data; without going back the image would find
  // nothing to read.
  bytes.Seek(0, soBeginning);
  TGPImage image(&adapter);  // read from the current position
  ASSERT_EQ(image.GetLastStatus(), Ok);
  EXPECT_EQ(image.GetType(), ImageTypeBitmap);
  EXPECT_EQ(image.GetWidth(), 3u);
  EXPECT_EQ(image.GetHeight(), 2u);
  gdiplus::GUID format{};
  ASSERT_EQ(image.GetRawFormat(format), Ok);
  EXPECT_EQ(std::memcmp(&format, &gdiplus::ImageFormatPNG, sizeof format), 0);

  // The first image has moved the position, so the second decoder needs the stream rewound too.
  bytes.Seek(0, soBeginning);
  TGPBitmap decoded(&adapter);
  ARGB px = 0;
  ASSERT_EQ(decoded.GetPixel(2, 1, px), Ok);
  EXPECT_EQ(px, 0x80FF8000u);

  TMemoryStream junk;
  // The length 12 is that of the text without its terminator.
  junk.Write("not an image", 12);
  junk.Seek(0, soBeginning);
  TStreamAdapter junkAdapter(&junk);
  TGPImage bad(&junkAdapter);
  EXPECT_EQ(bad.GetLastStatus(), UnknownImageFormat);
  EXPECT_EQ(bad.GetWidth(), 0u);
}

// ------------------------------------------------------------ drawings
TEST(GDIPObjectLayerDrawing, ASolidBrushFillsThePathAndNothingElse) {
  Surface s(40, 40);
  TGPGraphicsPath path;
  // A circle of radius 10 around (20, 20). The probe (11, 20) is 9 away from the centre and
  // inside; (11, 11) is about 12.7 away and outside, though within the bounding box.
  ASSERT_EQ(path.AddEllipse(10.0f, 10.0f, 20.0f, 20.0f), Ok);
  TGPSolidBrush brush(MakeColor(0, 128, 255));
  ASSERT_EQ(s.g.SetSmoothingMode(SmoothingModeAntiAlias), Ok);
  ASSERT_EQ(s.g.FillPath(&brush, &path), Ok);
  const std::vector<ARGB> px = s.Pixels();
  EXPECT_EQ(s.At(px, 20, 20), MakeColor(0, 128, 255));
  EXPECT_EQ(s.At(px, 11, 20) >> 24, 255u);  // inside, near the left edge
  EXPECT_EQ(s.At(px, 11, 11), 0u);          // the bounding box's corner
  EXPECT_EQ(s.At(px, 5, 20), 0u);
  EXPECT_EQ(s.At(px, 35, 35), 0u);
}

TEST(GDIPObjectLayerDrawing, DashLengthsAreCountedInPenWidths) {
  Surface s(40, 10);
  s.g.SetSmoothingMode(SmoothingModeNone);
  s.g.SetPixelOffsetMode(PixelOffsetModeHalf);
  TGPPen pen(0xFF000000, 2);
  const REAL dashes[] = {2, 1};  // 4 pixels on, 2 off
  ASSERT_EQ(pen.SetDashPattern(dashes, 2), Ok);
  EXPECT_EQ(pen.GetDashStyle(), DashStyleCustom);
  ASSERT_EQ(pen.GetDashPatternCount(), 2);
  // The length of 36 holds exactly six repeats of the 6-pixel pattern, so no dash is cut off at
  // the end.
  ASSERT_EQ(s.g.DrawLine(&pen, 0.0f, 5.0f, 36.0f, 5.0f), Ok);
  const std::vector<ARGB> px = s.Pixels();
  std::string row, expected;
  for (int x = 0; x < 36; ++x) {
    row += (s.At(px, x, 4) >> 24) > 127 ? '#' : '.';
    expected += x % 6 < 4 ? '#' : '.';
  }
  EXPECT_EQ(row, expected);
  EXPECT_EQ(s.At(px, 10, 1), 0u);  // the line is 2 pixels thick
}

TEST(GDIPObjectLayerDrawing, LinearGradientRunsFromTheFirstColourToTheSecond) {
  Surface s(100, 4);
  s.g.SetPixelOffsetMode(PixelOffsetModeHalf);
  {
    TGPLinearGradientBrush brush(MakePoint(0.0f, 0.0f), MakePoint(100.0f, 0.0f), 0xFFFF0000, 0xFF0000FF);
    ASSERT_EQ(brush.GetLastStatus(), Ok);
    // This brush fills rows 0 and 1 and the next one rows 2 and 3, so one surface serves both and
    // the checks read rows 0 and 3.
    ASSERT_EQ(s.g.FillRectangle(&brush, 0, 0, 100, 2), Ok);
  }
  {
    // As the SVG canvas builds them: interpolation colours over a flipped
    // tiling brush; the end colours hold flat up to 45 % and from 55 %.
    TGPLinearGradientBrush brush(MakePoint(0.0f, 0.0f), MakePoint(100.0f, 0.0f), 0, 0);
    ASSERT_EQ(brush.SetWrapMode(WrapModeTileFlipX), Ok);
    const ARGB colors[] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    const REAL positions[] = {0, 0.45f, 0.55f, 1};
    ASSERT_EQ(brush.SetInterpolationColors(colors, positions, 4), Ok);
    EXPECT_EQ(brush.GetInterpolationColorCount(), 4);
    ASSERT_EQ(s.g.FillRectangle(&brush, 0, 2, 100, 2), Ok);
  }
  const std::vector<ARGB> px = s.Pixels();
  // One above the highest channel value, so the first comparison cannot fail.
  int lastRed = 256;
  for (int x = 0; x < 100; x += 9) {  // red falls and blue rises along the line
    const int red = GetRed(s.At(px, x, 0));
    EXPECT_LE(red, lastRed) << x;
    lastRed = red;
  }
  EXPECT_GT(GetRed(s.At(px, 10, 0)), 200);
  EXPECT_GT(GetBlue(s.At(px, 90, 0)), 200);
  // Halfway along, both channels are near 128, which is 0x80. The colour changes by about 2.5
  // levels per pixel, well within the tolerance.
  EXPECT_LE(ChannelDistance(s.At(px, 50, 0), 0xFF800080), 8);

  EXPECT_EQ(s.At(px, 20, 3), 0xFFFF0000u);
  // Pixels 44 and 56 lie just outside the blend from 45 to 55 and must show the pure end colours.
  EXPECT_EQ(s.At(px, 44, 3), 0xFFFF0000u);
  EXPECT_EQ(s.At(px, 56, 3), 0xFF0000FFu);
  // The whole change happens within 10 pixels, about 25 levels each, so half a pixel shifts the
  // colour by some 13 levels. That is why the tolerance is wider than for the plain gradient.
  EXPECT_LE(ChannelDistance(s.At(px, 50, 3), 0xFF800080), 16);
}

TEST(GDIPObjectLayerDrawing, ImageAttributesScaleTheAlphaOfADrawnImage) {
  Surface s(8, 8);
  TGPBitmap red(4, 4, PixelFormat32bppARGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) red.SetPixel(x, y, 0xFFFF0000);
  ColorMatrix m{};
  // Row 3 is the alpha row and is set apart below: a factor of 0.5 turns 255 into about 128. The
  // other diagonal entries stay 1 so that the colours pass through unchanged.
  for (int i : {0, 1, 2, 4}) m.m[i][i] = 1;
  m.m[3][3] = 0.5f;
  TGPImageAttributes attributes;
  ASSERT_EQ(attributes.SetColorMatrix(m), Ok);
  ASSERT_EQ(s.g.DrawImage(&red, MakeRect(0.0f, 0.0f, 8.0f, 8.0f), 0, 0, 4, 4, UnitPixel, &attributes), Ok);
  const std::vector<ARGB> px = s.Pixels();
  // Read in the middle of the picture, away from the edges, where scaling from 4 to 8 pixels could
  // blend with the transparent surroundings.
  EXPECT_NEAR(GetAlpha(s.At(px, 4, 4)), 128, 2);
  EXPECT_EQ(GetRed(s.At(px, 4, 4)), 255);
}

TEST(GDIPObjectLayerDrawing, AGraphicsOnADeviceContextDrawsIntoItsBitmap) {
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 10;
  info.bmiHeader.biHeight = -10;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  gdi::HBITMAP dib = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  // The previous bitmap is kept because it has to be selected back before the new one can be
  // deleted.
  gdi::HGDIOBJ old = gdi::SelectObject(dc, dib);
  {
    // The graphics lives in a block of its own, so it is destroyed before the bits are read and
    // before the device context goes.
    TGPGraphics g(dc);
    ASSERT_EQ(g.GetLastStatus(), Ok);
    g.SetPageUnit(UnitPixel);
    TGPSolidBrush brush(0xFF00FF00);
    ASSERT_EQ(g.FillRectangle(&brush, 0, 0, 5, 10), Ok);
  }
  const auto* p = static_cast<const uint32_t*>(bits);
  // Row 3, column 2, inside the filled half; column 7 is outside. At 32 bits per pixel the rows
  // have no padding, so a row is 10 entries. The mask drops the top byte, which holds no colour.
  EXPECT_EQ(p[3 * 10 + 2] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(p[3 * 10 + 7] & 0xFFFFFF, 0u);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(dib);
  gdi::DeleteDC(dc);
}

TEST(GDIPObjectLayerDrawing, TextOutlinesAndMeasuresGrowWithTheText) {
  TGPFontFamily family(u"Arial");
  ASSERT_EQ(family.GetLastStatus(), Ok);
  EXPECT_GT(family.GetCellAscent(FontStyleRegular), 0);
  EXPECT_GT(family.GetEmHeight(FontStyleRegular), family.GetCellAscent(FontStyleRegular) / 2);

  TGPGraphicsPath one, two;
  TGPStringFormat format(TGPStringFormat::GenericTypographic());
  // A length of -1 means the text runs to its terminator; the measuring call below passes 4 for
  // four letters instead.
  ASSERT_EQ(one.AddString(u"H", -1, &family, FontStyleRegular, 20, MakePoint(0.0f, 0.0f), &format), Ok);
  ASSERT_EQ(two.AddString(u"HH", -1, &family, FontStyleRegular, 20, MakePoint(0.0f, 0.0f), &format), Ok);
  TGPRectF b1, b2;
  one.GetBounds(b1);
  two.GetBounds(b2);
  EXPECT_GT(b1.Width, 5);
  // The second letter starts one advance further on, so the outline about doubles; 1.8 leaves some
  // slack.
  EXPECT_GT(b2.Width, 1.8f * b1.Width);
  EXPECT_GT(b1.Y, 0);  // the origin is the top of the cell, not the baseline

  Surface s(10, 10);
  TGPFont font(&family, 20, FontStyleBold, UnitPixel);
  ASSERT_EQ(font.GetLastStatus(), Ok);
  EXPECT_EQ(font.GetSize(), 20);
  EXPECT_EQ(font.GetUnit(), UnitPixel);
  EXPECT_EQ(font.GetStyle(), FontStyleBold);
  TGPRectF m1, m2;
  ASSERT_EQ(s.g.MeasureString(u"H", -1, &font, MakePoint(0.0f, 0.0f), m1), Ok);
  ASSERT_EQ(s.g.MeasureString(u"HHHH", 4, &font, MakePoint(0.0f, 0.0f), m2), Ok);
  // Four letters are only required to exceed three times one, because measuring adds padding at
  // the ends that weighs more on a single letter.
  EXPECT_GT(m2.Width, 3 * m1.Width);
  EXPECT_NEAR(m2.Height, m1.Height, 0.01);
  std::unique_ptr<TGPFontFamily> fontFamily = font.GetFamily();
  EXPECT_TRUE(fontFamily->IsAvailable());
  EXPECT_EQ(fontFamily->GetEmHeight(FontStyleRegular), family.GetEmHeight(FontStyleRegular));
}

TEST(GDIPObjectLayerDrawing, ClipPathAndWorldTransformApplyToLaterDrawing) {
  Surface s(40, 4);
  s.g.SetPixelOffsetMode(PixelOffsetModeHalf);
  // Set before the clip, since a clip path is taken in the coordinates that hold when SetClip is
  // called.
  ASSERT_EQ(s.g.TranslateTransform(10, 0), Ok);
  TGPMatrix m;
  ASSERT_EQ(s.g.GetTransform(&m), Ok);
  EXPECT_EQ(m.OffsetX(), 10);
  TGPGraphicsPath clip;
  clip.AddRectangle(MakeRect(0.0f, 0.0f, 10.0f, 4.0f));  // device 10..20 under the transform
  ASSERT_EQ(s.g.SetClip(&clip, CombineModeReplace), Ok);
  TGPSolidBrush black(0xFF000000);
  // Under the shift this covers device x 0 to 40, the full width, so what is missing at 5 and 25
  // was removed by the clip.
  ASSERT_EQ(s.g.FillRectangle(&black, -10.0f, 0.0f, 40.0f, 2.0f), Ok);
  ASSERT_EQ(s.g.ResetClip(), Ok);
  ASSERT_EQ(s.g.ResetTransform(), Ok);
  // With the old shift this would start at x 40, off the surface, and the old clip would suppress
  // it, so the painted pixel shows that both are gone.
  ASSERT_EQ(s.g.FillRectangle(&black, 30, 2, 10, 2), Ok);
  const std::vector<ARGB> px = s.Pixels();
  EXPECT_EQ(s.At(px, 5, 0), 0u);
  EXPECT_EQ(s.At(px, 15, 0), 0xFF000000u);
  EXPECT_EQ(s.At(px, 25, 0), 0u);
  EXPECT_EQ(s.At(px, 35, 3), 0xFF000000u);  // neither clipped nor moved any more
}

TEST(GDIPObjectLayerDrawing, PathGradientRunsFromTheBoundaryToTheCentre) {
  Surface s(40, 40);
  TGPGraphicsPath ellipse;
  ellipse.AddEllipse(0.0f, 0.0f, 40.0f, 40.0f);
  TGPPathGradientBrush brush(&ellipse);
  ASSERT_EQ(brush.GetLastStatus(), Ok);
  const ARGB colors[] = {0xFF0000FF, 0xFFFF0000};  // boundary blue, centre red
  // Positions count from the boundary, 0, to the centre, 1, so the first colour is the outer one.
  const REAL positions[] = {0, 1};
  ASSERT_EQ(brush.SetInterpolationColors(colors, positions, 2), Ok);
  ASSERT_EQ(brush.SetCenterPoint(MakePoint(20.0f, 20.0f)), Ok);
  TGPPointF centre;
  ASSERT_EQ(brush.GetCenterPoint(centre), Ok);
  EXPECT_EQ(centre.X, 20);
  // Fills the whole square, yet the brush paints only within its ellipse, so the corner stays
  // transparent.
  ASSERT_EQ(s.g.FillRectangle(&brush, 0, 0, 40, 40), Ok);
  const std::vector<ARGB> px = s.Pixels();
  EXPECT_GT(GetRed(s.At(px, 20, 20)), 230);
  // Pixel (2, 20) is about a tenth of the way from the boundary to the centre, so blue should be
  // near 230; the limit leaves room for rounding.
  EXPECT_GT(GetBlue(s.At(px, 2, 20)), 180);
  EXPECT_EQ(GetAlpha(s.At(px, 1, 1)), 0);  // outside the boundary nothing is painted
}

TEST(GDIPObjectLayerDrawing, TextureBrushTilesItsImageUnderItsTransform) {
  TGPBitmap tile(2, 2, PixelFormat32bppARGB);
  tile.SetPixel(0, 0, 0xFFFF0000);
  tile.SetPixel(1, 0, 0xFF00FF00);
  tile.SetPixel(0, 1, 0xFF0000FF);
  tile.SetPixel(1, 1, 0xFFFFFFFF);
  TGPTextureBrush brush(&tile, WrapModeTile);
  ASSERT_EQ(brush.GetLastStatus(), Ok);
  // The 2 by 2 tile now covers 8 by 8 pixels and repeats twice in each direction on the 16-pixel
  // surface.
  ASSERT_EQ(brush.ScaleTransform(4, 4), Ok);  // texels of 4 by 4 pixels
  Surface s(16, 16);
  s.g.SetPixelOffsetMode(PixelOffsetModeHalf);
  s.g.SetInterpolationMode(InterpolationModeNearestNeighbor);
  ASSERT_EQ(s.g.FillRectangle(&brush, 0, 0, 16, 16), Ok);
  const std::vector<ARGB> px = s.Pixels();
  struct Probe {
    int x, y;
    ARGB color;
  };
  // The last two probes lie in repeated tiles: 9 - 8 = 1 gives red again and 13 - 8 = 5 gives
  // white. The tolerance allows for some blending between texels.
  for (const Probe& p : {Probe{1, 1, 0xFFFF0000}, Probe{5, 1, 0xFF00FF00}, Probe{1, 5, 0xFF0000FF},
                         Probe{5, 5, 0xFFFFFFFF}, Probe{9, 1, 0xFFFF0000}, Probe{13, 13, 0xFFFFFFFF}})
    EXPECT_LE(ChannelDistance(s.At(px, p.x, p.y), p.color), 48) << p.x << "," << p.y;
}

}  // namespace
}  // namespace qb
