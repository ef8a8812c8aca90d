// The metafile descriptors: recognising WMF and EMF streams, registration
// order, conversion to bitmaps (alpha where the picture paints, straight so
// that blending shows no white box, refused beyond the pixel-memory bound),
// scaled copies that keep their kind and EMF+ records, conversion from
// other pictures (into WMF as a WMF), and the canvas helper that records
// into a new metafile.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "formats/qbGraphicUtils.h"
#include "formats/qbMetafileGraphics.h"
#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Metafile.h"

namespace qb::test {
namespace {

// A W x H picture that paints only a red square at (10, 10)-(30, 30).
std::unique_ptr<TMetafile> RedSquare(int w = 100, int h = 50, TGraphicClass cls = TMetafile::StaticClass()) {
  std::unique_ptr<TGraphic> g = cls->Create();
  std::unique_ptr<TMetafile> mf(static_cast<TMetafile*>(g.release()));
  mf->SetWidth(w);
  mf->SetHeight(h);
  TMetafileCanvas canvas(*mf, nullptr);
  canvas.Brush().SetColor(clRed);
  canvas.FillRect(TRect{10, 10, 30, 30});
  return mf;
}

// A W x H picture drawn through GDI+ (so recorded as a dual EMF+ file): a
// blue ellipse in the left half, a half-transparent green bar across it,
// nothing elsewhere.
std::unique_ptr<TMetafile> GdiPlusEllipse(int w, int h, TGraphicClass cls) {
  using namespace gdiplus;
  std::unique_ptr<TGraphic> g = cls->Create();
  std::unique_ptr<TMetafile> mf(static_cast<TMetafile*>(g.release()));
  mf->SetWidth(w);
  mf->SetHeight(h);
  TMetafileCanvas canvas(*mf, nullptr);
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(canvas.Handle(), &graphics), Ok);
  GpSolidFill* blue = nullptr;
  GdipCreateSolidFill(0xFF0000FF, &blue);
  GdipFillEllipse(graphics, blue, 0, 0, static_cast<REAL>(w) / 2, static_cast<REAL>(h));
  GpSolidFill* green = nullptr;
  GdipCreateSolidFill(0x8000FF00, &green);
  GdipFillRectangle(graphics, green, 0, static_cast<REAL>(h) * 0.4f, static_cast<REAL>(w), static_cast<REAL>(h) * 0.2f);
  GdipDeleteBrush(green);
  GdipDeleteBrush(blue);
  GdipDeleteGraphics(graphics);
  return mf;
}

metafile::EmfFacts FactsOf(const uint8_t* data, size_t size) {
  metafile::EmfFacts facts;
  std::string error;
  EXPECT_TRUE(metafile::InspectEmf(data, size, facts, error)) << error;
  return facts;
}

metafile::EmfFacts FactsOf(const TMetafile& mf) {
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(mf.Handle(), 0, nullptr));
  gdi::GetEnhMetaFileBits(mf.Handle(), static_cast<gdi::UINT>(bytes.size()), bytes.data());
  return FactsOf(bytes.data(), bytes.size());
}

std::string Saved(TMetafile& mf, bool enhanced) {
  mf.SetEnhanced(enhanced);
  TMemoryStream s;
  mf.SaveToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TkqCustomGraphicFormatClass Sniff(const std::string& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TkqCustomGraphicFormatClass d = GetGraphicFormats().FindByFormat(s);
  EXPECT_EQ(s.Position(), 0);
  return d;
}

TEST(MetafileFormats, StreamsAreRecognisedByTheirSignatures) {
  auto mf = RedSquare();
  const std::string emf = Saved(*mf, true);
  const std::string wmf = Saved(*mf, false);
  EXPECT_EQ(Sniff(emf), TkqEMFGraphicFormat::StaticClass());
  EXPECT_EQ(Sniff(wmf), TkqWMFGraphicFormat::StaticClass());
  // Without its placeable header a WMF is not recognised; an EMF header cut
  // below 108 bytes neither.
  EXPECT_NE(Sniff(wmf.substr(22)), TkqWMFGraphicFormat::StaticClass());
  EXPECT_EQ(Sniff(emf.substr(0, 107)), nullptr);
  EXPECT_EQ(Sniff(wmf.substr(0, 17)), nullptr);

  TkqGraphicFormats& formats = GetGraphicFormats();
  ASSERT_GE(formats.Count(), 3);
  EXPECT_EQ(formats.GetItem(0), TkqWMFGraphicFormat::StaticClass());
  EXPECT_EQ(formats.GetItem(1), TkqEMFGraphicFormat::StaticClass());
  EXPECT_EQ(formats.GetItem(2), TkqQBEMFGraphicFormat::StaticClass());
  EXPECT_EQ(formats.FindByExt(".emf"), TkqEMFGraphicFormat::StaticClass());  // QBEMF only by its name
  EXPECT_EQ(formats.FindByName("QBEMF"), TkqQBEMFGraphicFormat::StaticClass());
  EXPECT_EQ(formats.FindByGraphic(TkqMetafile::StaticClass()), TkqWMFGraphicFormat::StaticClass());
  EXPECT_EQ(kqDefaultMetaCanvasClass, TMetafileCanvas::StaticClass());
}

TEST(MetafileFormats, ConversionToBitmapsGivesAlphaWherePaintedAndWhiteElsewhere) {
  auto mf = RedSquare();
  const auto* emf = static_cast<const TkqCustomVectorGraphicFormat*>(TkqEMFGraphicFormat::StaticClass());
  auto b32 = AsBitmap(emf->ConvertToBitmap(*mf, pf32bit));
  ASSERT_TRUE(b32);
  EXPECT_EQ(b32->Width(), 100);
  EXPECT_TRUE(b32->Transparent());
  // Straight alpha over white: blending it shows no white box.
  EXPECT_EQ(b32->AlphaFormat(), afDefined);
  const TDibImage p = b32->StraightPixels();
  EXPECT_EQ(p.PixelARGB(20, 20), 0xFFFF0000u);
  EXPECT_EQ(p.PixelARGB(60, 40) >> 24, 0u);
  // Drawn over blue: the square, and blue where nothing was painted.
  auto over = MemoryTarget(100, 50, clBlue);
  over->Canvas().Draw(0, 0, *b32);
  EXPECT_EQ(over->RGB(20, 20), 0xFF0000u);
  EXPECT_EQ(over->RGB(60, 40), 0x0000FFu);
  EXPECT_EQ(over->RGB(2, 2), 0x0000FFu);
  auto b24 = AsBitmap(emf->ConvertToBitmap(*mf, pf24bit));
  EXPECT_EQ(b24->Canvas().Pixels(20, 20), clRed);
  EXPECT_EQ(b24->Canvas().Pixels(60, 40), clWhite);
  auto odd = RedSquare(101, 50);
  auto half = emf->ConvertToBitmapScale(*odd, pf24bit, 0.5L);
  EXPECT_EQ(half->Width(), 50);  // 50.5 rounds to even
  EXPECT_EQ(half->Height(), 25);
}

TEST(MetafileFormats, ScaledCopiesKeepTheirClassAndKind) {
  const struct {
    TGraphicClass cls;
    bool enhanced;
  } cases[] = {{TMetafile::StaticClass(), true}, {TMetafile::StaticClass(), false}, {TkqMetafile::StaticClass(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls->ClassName()) + (c.enhanced ? " EMF" : " WMF"));
    auto mf = RedSquare(100, 50, c.cls);
    mf->SetEnhanced(c.enhanced);
    std::unique_ptr<TGraphic> scaled = GetGraphicFormats().ScaleGraphicToNew(*mf, 200, 100);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->ClassType(), c.cls);
    EXPECT_EQ(static_cast<TMetafile&>(*scaled).Enhanced(), c.enhanced);
    EXPECT_EQ(scaled->Width(), 200);
    auto target = MemoryTarget(200, 100, clWhite);
    target->Canvas().StretchDraw(TRect{0, 0, 200, 100}, *scaled);
    EXPECT_EQ(target->RGB(40, 40), 0xFF0000u);  // the square doubled
    EXPECT_EQ(target->RGB(70, 40), 0xFFFFFFu);
  }
}

TEST(MetafileFormats, ScaledCopiesOfEmfPlusPicturesKeepTheirRecordsAndAlpha) {
  for (TGraphicClass cls : {TMetafile::StaticClass(), TkqMetafile::StaticClass()}) {
    SCOPED_TRACE(std::string(cls->ClassName()));
    auto mf = GdiPlusEllipse(100, 50, cls);
    ASSERT_TRUE(FactsOf(*mf).EmfPlusDual);
    std::unique_ptr<TGraphic> scaled = GetGraphicFormats().ScaleGraphicToNew(*mf, 200, 100);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->ClassType(), cls);
    auto& copy = static_cast<TMetafile&>(*scaled);
    EXPECT_TRUE(copy.Enhanced());
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.Width(), 200);
    // The same EMF+ records, and saved as an EMF that holds them.
    const metafile::EmfFacts facts = FactsOf(copy);
    EXPECT_TRUE(facts.EmfPlusDual);
    EXPECT_EQ(facts.Counts, FactsOf(*mf).Counts);
    TMemoryStream saved;
    copy.SaveToStream(saved);
    const metafile::EmfFacts savedFacts = FactsOf(saved.Memory(), static_cast<size_t>(saved.Size()));
    EXPECT_TRUE(savedFacts.EmfPlusDual);
    EXPECT_EQ(savedFacts.Header.rclFrame.right - savedFacts.Header.rclFrame.left, copy.MMWidth());
    // At 32 bits: the ellipse where it is, transparent where nothing is
    // painted (a copy saved as a WMF bitmap would be white there).
    auto b = AsBitmap(TkqEMFGraphicFormat::StaticClass()->ConvertToBitmap(copy, pf32bit));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 200);
    const TDibImage px = b->StraightPixels();
    EXPECT_EQ(px.PixelARGB(50, 20), 0xFF0000FFu);
    EXPECT_EQ(px.PixelARGB(150, 20) >> 24, 0u);
    // The translucent bar blends with what is under it.
    EXPECT_LE(ChannelDistance(px.PixelARGB(50, 50) & 0xFFFFFF, 0x007F80), 6);
  }
}

TEST(MetafileFormats, ConversionsBeyondThePixelMemoryBoundAreRefused) {
  const auto* emf = static_cast<const TkqCustomVectorGraphicFormat*>(TkqEMFGraphicFormat::StaticClass());
  // 100,000 pixels square: recording keeps no pixels, drawing it into a
  // bitmap of its size would take 40 GB.
  auto huge = RedSquare(100000, 100000);
  EXPECT_THROW(emf->ConvertToBitmap(*huge, pf32bit), EInvalidGraphic);
  EXPECT_THROW(emf->ConvertToBitmap(*huge, pf24bit), EInvalidGraphic);
  auto small = RedSquare(100, 50);
  EXPECT_THROW(emf->ConvertToBitmapScale(*small, pf32bit, 1000.0L), EInvalidGraphic);
  // The bound is the process's: lowered, a picture above it is refused and
  // one below it still converts; a bitmap record above it inside a
  // metafile is not drawn.
  auto tiny = RedSquare(40, 30);
  auto big = FilledBitmap(100, 100, pf24bit, clBlue);
  std::unique_ptr<TGraphic> holding = TkqEMFGraphicFormat::StaticClass()->ConvertFrom(*big, pf24bit, 100);
  ASSERT_TRUE(holding);
  auto target = MemoryTarget(100, 100, clWhite);
  SetMaxPixelBytes(64 * 64 * 4);
  EXPECT_THROW(emf->ConvertToBitmap(*small, pf32bit), EInvalidGraphic);
  EXPECT_TRUE(emf->ConvertToBitmap(*tiny, pf32bit));
  target->Canvas().StretchDraw(TRect{0, 0, 100, 100}, *holding);
  SetMaxPixelBytes(0);
  EXPECT_EQ(target->RGB(50, 50), 0xFFFFFFu);
  target->Canvas().StretchDraw(TRect{0, 0, 100, 100}, *holding);
  EXPECT_EQ(target->RGB(50, 50), 0x0000FFu);
}

TEST(MetafileFormats, OtherPicturesAreRecordedAsTheirBitmapAndUnservedOnesGiveNothing) {
  auto bitmap = FilledBitmap(8, 6, pf24bit, clBlue);
  std::unique_ptr<TGraphic> m = TkqEMFGraphicFormat::StaticClass()->ConvertFrom(*bitmap, pf24bit, 100);
  ASSERT_TRUE(m);
  EXPECT_TRUE(static_cast<TMetafile&>(*m).Enhanced());
  EXPECT_EQ(m->Width(), 8);
  auto target = MemoryTarget(8, 6, clWhite);
  target->Canvas().StretchDraw(TRect{0, 0, 8, 6}, *m);
  EXPECT_EQ(target->RGB(4, 3), 0x0000FFu);
  // Into WMF: a picture that saves as a placeable WMF.
  std::unique_ptr<TGraphic> w = TkqWMFGraphicFormat::StaticClass()->ConvertFrom(*bitmap, pf24bit, 100);
  ASSERT_TRUE(w);
  EXPECT_FALSE(static_cast<TMetafile&>(*w).Enhanced());
  TMemoryStream wmf;
  w->SaveToStream(wmf);
  TReadOnlyMemoryStream back(wmf.Memory(), wmf.Size());
  EXPECT_EQ(GetGraphicFormats().FindByFormat(back), TkqWMFGraphicFormat::StaticClass());
  auto fromEmf = TkqWMFGraphicFormat::StaticClass()->ConvertFrom(*m, pf24bit, 100);
  ASSERT_TRUE(fromEmf);
  EXPECT_FALSE(static_cast<TMetafile&>(*fromEmf).Enhanced());

  // Not registered with any descriptor: its class is unknown to the registry.
  struct TOther : TGraphic {
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) override {}
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return 4; }
    int GetHeight() const override { return 4; }
    void SetWidthValue(int) override {}
    void SetHeightValue(int) override {}
  } other;
  EXPECT_EQ(TkqWMFGraphicFormat::StaticClass()->ConvertFrom(other, pf24bit, 100), nullptr);
}

TEST(MetafileFormats, TheCanvasHelperRecordsUntilItIsReleased) {
  std::unique_ptr<TGraphic> m = TkqEMFGraphicFormat::StaticClass()->CreateNew(20, 10, pf24bit, false, 100);
  {
    std::unique_ptr<TkqGraphicCanvasHelper> helper = TkqEMFGraphicFormat::StaticClass()->CreateCanvasHelper(*m);
    EXPECT_EQ(helper->ClassName(), "TkqMetaCanvasHelper");
    TCanvas& canvas = helper->Canvas();
    EXPECT_EQ(&canvas, &helper->Canvas());
    EXPECT_TRUE(IsMetafileCanvas(canvas));
    canvas.Brush().SetColor(clLime);
    canvas.FillRect(TRect{0, 0, 20, 10});
    EXPECT_TRUE(m->Empty());  // nothing reaches the metafile before the release
    helper->Release();
  }
  ASSERT_FALSE(m->Empty());
  auto target = MemoryTarget(20, 10, clWhite);
  target->Canvas().StretchDraw(TRect{0, 0, 20, 10}, *m);
  EXPECT_EQ(target->RGB(10, 5), 0x00FF00u);
}

}  // namespace
}  // namespace qb::test
