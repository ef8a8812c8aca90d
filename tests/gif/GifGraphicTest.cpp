// The GIF graphic class: registration with TPicture, loading that swallows
// damage, the "Data" property through the filer, drawing of the first frame,
// assignment, and the clipboard.
#include <gtest/gtest.h>

#include <cstring>

#include "gif/GifFrameFixtures.h"
#include "gif/GifTestUtil.h"
#include "gif/qbGIFGraphic.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Picture.h"

namespace qb::test::gif {
namespace {

// Two frames on a 2x2 screen: frame 0 is red, transparent, green, blue (the
// transparent index is white's); frame 1 paints everything white.
std::vector<uint8_t> TwoFrameGif() {
  // The pixel order matters to the drawing and clipboard tests: the top row is red then
  // transparent, the bottom row green then blue. The all-white second frame would show at once if
  // the wrong frame were drawn.
  return GifBytes(*MakeGif(2, 2, {{0, 0, 2, 2, {0, 3, 1, 2}, 1, 3}, {0, 0, 2, 2, {3, 3, 3, 3}}}));
}

void Load(TkqGIFGraphic& graphic, const std::vector<uint8_t>& bytes) {
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  graphic.LoadFromStream(stream);
}

std::vector<uint8_t> Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

TEST(GifGraphic, RegistersUnderGifWithItsDescription) {
  qbGIFGraphicFinalize();  // harmless before any start-up
  qbGIFGraphicInitialize();
  // A repeated start must not add a second entry, which the count below proves.
  qbGIFGraphicInitialize();
  EXPECT_EQ(TPicture::FindExtension("GIF"), TkqGIFGraphic::StaticClass());
  // The lookup ignores case and a leading dot, so "GIF", ".gif" and "gif" find the same class.
  EXPECT_EQ(TPicture::FindExtension(".gif"), TkqGIFGraphic::StaticClass());
  int registrations = 0;
  for (const TFileFormat& f : TPicture::FileFormats())
    if (f.GraphicClass == TkqGIFGraphic::StaticClass()) {
      ++registrations;
      EXPECT_EQ(f.Extension, "GIF");
      EXPECT_EQ(f.Description, "Graphics Interchange Format");
    }
  EXPECT_EQ(registrations, 1);
  qbGIFGraphicFinalize();
  EXPECT_EQ(TPicture::FindExtension("gif"), nullptr);
  qbGIFGraphicFinalize();
}

TEST(GifGraphic, PictureLoadsGifFilesAndStreamsThroughTheRegistration) {
  qbGIFGraphicInitialize();
  const std::vector<uint8_t> bytes = TwoFrameGif();
  const std::filesystem::path file = ScratchDir("gif_graphic_picture") / "two.gif";
  {
    TFileStream out(file.string(), fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  TPicture byFile;
  byFile.LoadFromFile(file.string());
  ASSERT_NE(byFile.Graphic(), nullptr);
  EXPECT_TRUE(byFile.Graphic()->Is<TkqGIFGraphic>());
  EXPECT_EQ(byFile.Width(), 2);
  EXPECT_EQ(byFile.Height(), 2);

  // A stream carries no file name, so the class has to be found from the bytes themselves.
  TPicture byContent;
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  byContent.LoadFromStream(stream);
  ASSERT_NE(byContent.Graphic(), nullptr);
  EXPECT_TRUE(byContent.Graphic()->Is<TkqGIFGraphic>());
  EXPECT_EQ(Saved(*byContent.Graphic()), bytes);
  // The registration is shared by the whole process, so the test takes back what it added.
  qbGIFGraphicFinalize();
}

TEST(GifGraphic, LoadFromStreamSwallowsDamageAndKeepsWhatItHad) {
  TkqGIFGraphic graphic;
  int changes = 0;
  graphic.OnChange = [&](TGraphic&) { ++changes; };
  const std::string text = "This is a text file, not a picture.\n";
  Load(graphic, std::vector<uint8_t>(text.begin(), text.end()));
  // The change event comes once per load, even when the load fails; three loads, two of them
  // damaged, make the 3 below.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(graphic.Empty());
  EXPECT_EQ(graphic.Width(), 0);

  const std::vector<uint8_t> good = TwoFrameGif();
  Load(graphic, good);
  EXPECT_FALSE(graphic.Empty());
  // A GIF cut before its first image is complete fails in the codec.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
  Load(graphic, cut);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(graphic.Width(), 2);
  // The damaged load neither cleared the model nor left part of the cut file in it: both old
  // frames remain and save to the old bytes.
  EXPECT_EQ(graphic.GIFImage().NumFrames(), 2);
  EXPECT_EQ(Saved(graphic), good);
}

TEST(GifGraphic, EmptyGraphicSavesTheEmptyGif) {
  TkqGIFGraphic graphic;
  // 14 bytes: the 6-byte signature, a 7-byte screen descriptor of zeros and the trailer 0x3B.
  const std::vector<uint8_t> want = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B};
  EXPECT_EQ(Saved(graphic), want);
}

TEST(GifGraphic, DataPropertyIsTheCountedGifAndReadsBack) {
  TkqGIFGraphic graphic;
  const std::vector<uint8_t> gif = TwoFrameGif();
  Load(graphic, gif);
  TMemoryStream stream;
  WriteObjectToStream(stream, graphic);

  // "QBP1", the class name, the property "Data" as binary (tag 5) of N
  // bytes: a 4-byte count and the GIF bytes.
  std::string head = "QBP1";
  head += char(13);
  head += "TkqGIFGraphic";
  head += char(4);
  head += "Data";
  head += char(5);
  const uint8_t* p = stream.Memory();
  // The size is checked before the pointer reads below. The 8 stands for the two 4-byte lengths,
  // the 1 for a closing byte after the data.
  ASSERT_GE(stream.Size(), static_cast<int64_t>(head.size() + 8 + gif.size() + 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), head.size()), head);
  p += head.size();
  uint32_t filerLength = 0, count = 0;
  std::memcpy(&filerLength, p, 4);
  std::memcpy(&count, p + 4, 4);
  // The filer's length includes the inner 4-byte count: for the 14-byte empty GIF it would be 18
  // and the count 14.
  EXPECT_EQ(filerLength, gif.size() + 4);
  EXPECT_EQ(count, gif.size());
  EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 8 + gif.size()), gif);
  EXPECT_EQ(stream.Size(), static_cast<int64_t>(head.size() + 8 + gif.size() + 1));

  stream.SetPosition(0);
  TkqGIFGraphic back;
  ReadObjectFromStream(stream, back);
  EXPECT_EQ(back.GIFImage().NumFrames(), 2);
  EXPECT_EQ(Saved(back), gif);

  // An empty graphic still writes the property.
  TkqGIFGraphic empty;
  TMemoryStream emptyStream;
  WriteObjectToStream(emptyStream, empty);
  // The head is 24 bytes long, so this is 24 + 8 + 14 + 1 = 47 bytes.
  EXPECT_EQ(emptyStream.Size(), static_cast<int64_t>(head.size() + 8 + 14 + 1));
}

TEST(GifGraphic, DamagedDataPropertyFailsTheRead) {
  TkqGIFGraphic graphic;
  const std::vector<uint8_t> gif = TwoFrameGif();
  Load(graphic, gif);
  TMemoryStream stream;
  WriteObjectToStream(stream, graphic);
  // Overwrite the GIF signature inside the property.
  const size_t signatureAt = 4 + 14 + 5 + 1 + 8;
  // The offset is 32: 4 for "QBP1", 14 and 5 for the two names with their length bytes, 1 for the
  // tag and 8 for the lengths. The lengths stay valid, so the read gets as far as the GIF bytes.
  std::memcpy(stream.Memory() + signatureAt, "NOTGIF", 6);
  stream.SetPosition(0);
  TkqGIFGraphic back;
  // Unlike LoadFromStream, reading the property lets the error through to the caller.
  EXPECT_THROW(ReadObjectFromStream(stream, back), EInvalidGraphicOperation);
}

TEST(GifGraphic, DrawsTheFirstFrameThroughItsMask) {
  TkqGIFGraphic graphic;
  Load(graphic, TwoFrameGif());
  EXPECT_TRUE(graphic.IsTransparent());
  EXPECT_EQ(TkqGIFGraphic::TransparentColor(), static_cast<TColor>(1509157));
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(4, 4);
  // Yellow is not among the GIF's colours, so a pixel that stays yellow was left alone by the
  // mask.
  target.Canvas().Brush().SetColor(clYellow);
  target.Canvas().FillRect(Rect(0, 0, 4, 4));
  target.Canvas().StretchDraw(Rect(0, 0, 4, 4), graphic);
  // Each GIF pixel covers 2x2 target pixels; the transparent one keeps yellow.
  const uint32_t want[2][2] = {{kRed, uint32_t(clYellow)}, {kGreen, kBlue}};
  // Halving maps back to the GIF: target (3, 1) comes from pixel (1, 0), the transparent one, and
  // must be yellow.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelColor(target, x, y), want[y / 2][x / 2]) << x << "," << y;
}

TEST(GifGraphic, AssignMakesAnIndependentCopyAndLeavesOtherClassesAlone) {
  TkqGIFGraphic a;
  Load(a, TwoFrameGif());
  TkqGIFGraphic b;
  b.Assign(a);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GIFImage().NumFrames(), 2);
  EXPECT_EQ(Saved(b), Saved(a));
  // Both the size and the model of a are changed, so anything b still shared with it would show in
  // the checks below.
  a.SetWidth(1);
  Load(a, GifBytes(*MakeGif(1, 1, {{0, 0, 1, 1, {2}}})));
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GIFImage().NumFrames(), 2);
  EXPECT_EQ(a.GIFImage().NumFrames(), 1);

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 3);
  const std::vector<uint8_t> before = Saved(bitmap);
  // A bitmap takes nothing from a GIF graphic through Assign: the call raises no error and leaves
  // the bitmap as it was.
  EXPECT_NO_THROW(bitmap.Assign(b));
  EXPECT_EQ(Saved(bitmap), before);
}

TEST(GifGraphic, ClipboardCarriesTheDrawingAndPastesPixels) {
  TkqGIFGraphic graphic;
  Load(graphic, TwoFrameGif());
  Clipboard().Assign(graphic);
  ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  TBitmap pasted;
  ASSERT_TRUE(Clipboard().AssignTo(pasted));
  EXPECT_EQ(pasted.Width(), 2);
  EXPECT_EQ(pasted.Canvas().Pixels(0, 0), static_cast<TColor>(kRed));
  EXPECT_EQ(pasted.Canvas().Pixels(1, 1), static_cast<TColor>(kBlue));

  // Pasting into a GIF graphic changes its pixels, not its model.
  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  wide.SetSize(5, 1);
  Clipboard().Assign(wide);
  ASSERT_TRUE(Clipboard().AssignTo(graphic));
  // Width() now follows the pasted 5x1 pixels, while the GIF model keeps its own screen width of
  // 2.
  EXPECT_EQ(graphic.Width(), 5);
  EXPECT_EQ(graphic.GIFImage().NumFrames(), 2);
  EXPECT_EQ(graphic.GIFImage().Gif().GetWidth(), 2);
  // With the clipboard emptied, AssignTo answers false instead of raising an error.
  Clipboard().Clear();
  EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_FALSE(Clipboard().AssignTo(graphic));
}

TEST(GifGraphic, ClassIsRecognisedByContent) {
  const std::vector<uint8_t> gif = TwoFrameGif();
  TReadOnlyMemoryStream stream(gif.data(), static_cast<int64_t>(gif.size()));
  EXPECT_TRUE(TkqGIFGraphic::CanLoadFromStream(stream));
  // The probe puts the position back, so a loader can read the same stream from its start.
  EXPECT_EQ(stream.Position(), 0);
  // Nine bytes that are no complete GIF still pass, since the signature is enough, and its letter
  // case does not matter.
  const std::string lower = "gif87a...";
  TReadOnlyMemoryStream lowerStream(lower.data(), static_cast<int64_t>(lower.size()));
  EXPECT_TRUE(TkqGIFGraphic::CanLoadFromStream(lowerStream));
  const std::string other = "GIF90a....";
  TReadOnlyMemoryStream otherStream(other.data(), static_cast<int64_t>(other.size()));
  EXPECT_FALSE(TkqGIFGraphic::CanLoadFromStream(otherStream));
}

}  // namespace
}  // namespace qb::test::gif
