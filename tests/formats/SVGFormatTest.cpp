// The SVG descriptor: recognition, text data, copies that keep their size,
// conversion (SVG only), percentage-sized pictures filling their area, the
// canvas helper, and SVG pictures recorded on a metafile canvas.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "formats/qbSVGGraphics.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Metafile.h"

namespace qb::test {
namespace {

// 100 x 50: the left half red, the right half blue.
constexpr const char* kHalves =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
    "<rect width='50' height='50' fill='red'/><rect x='50' width='50' height='50' fill='blue'/></svg>";
// The same picture sized in percentages of whatever it is drawn into.
constexpr const char* kAutoSized =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100%' height='100%' viewBox='0 0 100 50' "
    "preserveAspectRatio='none'>"
    "<rect width='50' height='50' fill='red'/><rect x='50' width='50' height='50' fill='blue'/></svg>";

TkqCustomGraphicFormatClass SVG() { return TkqSVGGraphicFormat::StaticClass(); }

TEST(SVGFormat, IsFoundByContentAndKeepsItsText) {
  TStringStream stream(kHalves);
  EXPECT_EQ(GetGraphicFormats().FindByFormat(stream), SVG());
  EXPECT_EQ(stream.Position(), 0);
  std::unique_ptr<TGraphic> g = GetGraphicFormats().LoadFromStream(stream);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->Is<TkqSVGGraphic>());
  EXPECT_EQ(g->Width(), 100);
  EXPECT_TRUE(SVG()->IsTextData(*g));
  EXPECT_NE(SVG()->GetTextData(*g).find("fill='blue'"), std::string::npos);
  std::unique_ptr<TGraphic> fromText = SVG()->CreateFromText(kAutoSized);
  EXPECT_TRUE(static_cast<TkqSVGGraphic&>(*fromText).IsAutoSize());
  SVG()->SetTextData(*fromText, kHalves);
  EXPECT_EQ(fromText->Width(), 100);
  EXPECT_TRUE(SVG()->HasAlphaChanel(*g));
  EXPECT_FALSE(SVG()->HasCapabilities({gcGetCanvas}));
}

TEST(SVGFormat, CopiesKeepTheirSizeAndOnlySVGConvertsIntoSVG) {
  std::unique_ptr<TGraphic> g = SVG()->CreateFromText(kHalves);
  std::unique_ptr<TGraphic> copy = SVG()->ScaleGraphicToNew(*g, 10, 10);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Width(), 100);
  EXPECT_EQ(SVG()->GetTextData(*copy), SVG()->GetTextData(*g));
  // The registry does not reach it for scaling (no canvas): the cache keeps SVG whole.
  EXPECT_EQ(GetGraphicFormats().ScaleGraphicToNew(*g, 10, 10), nullptr);
  EXPECT_TRUE(SVG()->ConvertFrom(*g, pf32bit, 100));
  auto bitmap = FilledBitmap(4, 4, pf24bit, clRed);
  EXPECT_EQ(SVG()->ConvertFrom(*bitmap, pf32bit, 100), nullptr);
}

TEST(SVGFormat, APercentageSizedPictureFillsTheWholeArea) {
  std::unique_ptr<TGraphic> g = SVG()->CreateFromText(kAutoSized);
  TkqDrawGraphicExt props;
  props.DrawProps = {fgdStretch, fgdKeepAspectRatio, fgdCenter};
  auto target = MemoryTarget(200, 200, clWhite);
  SVG()->DrawExt(props, target->Canvas(), *g, TRect{0, 0, 200, 200}, 1, 1);
  EXPECT_EQ(target->RGB(5, 5), 0xFF0000u);      // no letterbox above
  EXPECT_EQ(target->RGB(195, 195), 0x0000FFu);  // nor below
}

TEST(SVGFormat, TheHelperSwitchesFullOpacityAndOffersNoCanvas) {
  std::unique_ptr<TGraphic> g = SVG()->CreateFromText(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10' "
      "fill='black' fill-opacity='0.5'/></svg>");
  std::unique_ptr<TkqGraphicCanvasHelper> helper = SVG()->CreateCanvasHelper(*g);
  EXPECT_EQ(helper->ClassName(), "TkqSVGCanvasHelper");
  EXPECT_THROW(helper->Canvas(), EAbstractGraphicFormatException);
  helper->SwitchFullOpacity();
  auto target = MemoryTarget(10, 10, clWhite);
  target->Canvas().StretchDraw(TRect{0, 0, 10, 10}, *g);
  EXPECT_EQ(target->RGB(5, 5), 0x000000u);  // drawn opaque
  auto bitmap = FilledBitmap(4, 4, pf24bit, clRed);
  TkqSVGCanvasHelper wrong(*bitmap, SVG());
  EXPECT_THROW(wrong.SwitchFullOpacity(), EInvalidCast);
}

TEST(SVGFormat, OnAMetafileCanvasThePictureIsRecordedLargeAndStretchedIntoItsRectangle) {
  std::unique_ptr<TGraphic> g = SVG()->CreateFromText(kHalves);
  TMetafile mf;
  mf.SetWidth(100);
  mf.SetHeight(50);
  {
    TMetafileCanvas canvas(mf, nullptr);
    canvas.StretchDraw(TRect{0, 0, 100, 50}, *g);
  }
  ASSERT_FALSE(mf.Empty());
  auto target = MemoryTarget(200, 100, clWhite);
  target->Canvas().StretchDraw(TRect{0, 0, 200, 100}, mf);
  EXPECT_EQ(target->RGB(50, 50), 0xFF0000u);
  EXPECT_EQ(target->RGB(150, 50), 0x0000FFu);
  // The edge where the halves meet stays sharp.
  EXPECT_LE(ChannelDistance(target->RGB(99, 10), 0xFF0000u), 8);
  EXPECT_LE(ChannelDistance(target->RGB(101, 10), 0x0000FFu), 8);
}

}  // namespace
}  // namespace qb::test
