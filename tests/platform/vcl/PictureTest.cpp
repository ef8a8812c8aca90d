// Graphic class identity, the picture format list, TPicture loading by
// extension or content, and the "Data" property through the filer.
#include <gtest/gtest.h>

#include "CorpusTable.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"

namespace qb {

// A graphic class of the tests' own, derived from TPngImage.
class TTestPngObject : public TPngImage {
  QB_GRAPHIC_CLASS(TTestPngObject)
};
QB_DEFINE_GRAPHIC_CLASS(TTestPngObject, TPngImage, nullptr)

namespace test {
namespace {

TEST(GraphicClass, IdentityAndDerivationFollowTheParentChain) {
  EXPECT_TRUE(TTestPngObject::StaticClass()->InheritsFrom(TPngImage::StaticClass()));
  EXPECT_TRUE(TTestPngObject::StaticClass()->InheritsFrom(TGraphic::StaticClass()));
  EXPECT_FALSE(TPngImage::StaticClass()->InheritsFrom(TTestPngObject::StaticClass()));
  EXPECT_FALSE(TBitmap::StaticClass()->InheritsFrom(TPngImage::StaticClass()));
  EXPECT_EQ(TTestPngObject::StaticClass()->ClassParent(), TPngImage::StaticClass());
  EXPECT_EQ(TTestPngObject::StaticClass()->ClassName(), "TTestPngObject");
  EXPECT_TRUE(TGraphic::StaticClass()->IsAbstract());
  EXPECT_EQ(TGraphic::StaticClass()->Create(), nullptr);
  // The factory makes an object of exactly that class.
  const std::unique_ptr<TGraphic> made = TTestPngObject::StaticClass()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassType(), TTestPngObject::StaticClass());
  EXPECT_EQ(made->ClassName(), "TTestPngObject");
  EXPECT_TRUE(made->Is<TPngImage>());
  // A class without a stream test of its own uses its parent's.
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  TStringStream s(png);
  EXPECT_TRUE(TTestPngObject::StaticClass()->CanLoadFromStream(s));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_FALSE(TBitmap::StaticClass()->CanLoadFromStream(s));
}

TEST(Picture, FormatsRegisterAndUnregisterWithTheirDescendants) {
  EXPECT_EQ(TPicture::FindExtension(".PNG"), TPngImage::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("bmp"), TBitmap::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("jpeg"), TJPEGImage::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("xyz"), nullptr);
  TPicture::RegisterFileFormat("PNG_OLD", "Portable Network Graphics", TTestPngObject::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("png_old"), TTestPngObject::StaticClass());
  EXPECT_EQ(GraphicFileMask(TPngImage::StaticClass()), "*.png;*.png_old");
  // Removing the derived class leaves its parent's formats.
  TPicture::UnregisterGraphicClass(TTestPngObject::StaticClass());
  EXPECT_EQ(TPicture::FindExtension("png_old"), nullptr);
  EXPECT_EQ(TPicture::FindExtension("png"), TPngImage::StaticClass());
  EXPECT_EQ(GraphicExtension(TBitmap::StaticClass()), ".bmp");
  // A format of an abstract class is refused when a file asks for it.
  static const TGraphicClassInfo abstractClass("TAbstractTestGraphic", TGraphic::StaticClass(), nullptr);
  TPicture::RegisterFileFormat("abstract", "No pictures", &abstractClass);
  const auto file = ScratchDir("picture-abstract") / "some.abstract";
  { TFileStream f(file.string(), fmCreate); f.WriteBuffer("BM", 2); }
  TPicture picture;
  EXPECT_THROW(picture.LoadFromFile(file.string()), EInvalidGraphicOperation);
  EXPECT_EQ(picture.Graphic(), nullptr);
  TPicture::UnregisterGraphicClass(&abstractClass);
  EXPECT_EQ(TPicture::FindExtension("bmp"), TBitmap::StaticClass());
}

TEST(Picture, LoadsByExtensionOrByContentAndKeepsACopyOfAssignedGraphics) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TPicture&) { ++changes; };
  picture.LoadFromFile((dir / "basn6a08.png").string());
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_TRUE(picture.Graphic()->Is<TPngImage>());
  EXPECT_EQ(picture.Width(), 32);
  EXPECT_GE(changes, 1);
  // A copy under an unknown extension is recognised by its content.
  const auto scratch = ScratchDir("picture");
  std::filesystem::copy_file(dir / "basn6a08.png", scratch / "picture.data");
  TPicture byContent;
  byContent.LoadFromFile((scratch / "picture.data").string());
  EXPECT_TRUE(byContent.Graphic()->Is<TPngImage>());
  // Neither extension nor content: the platform's message.
  std::filesystem::path text = scratch / "notes.txt2";
  { TFileStream f(text.string(), fmCreate); f.WriteBuffer("hello", 5); }
  try {
    byContent.LoadFromFile(text.string());
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.txt2)");
  }
  // Streams go by content.
  QB_REQUIRE_CORPUS(bmp, "bmp/g");
  const auto bytes = ReadFileBytes(bmp / "rgb24.bmp");
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TPicture fromStream;
  fromStream.LoadFromStream(stream);
  EXPECT_TRUE(fromStream.Graphic()->Is<TBitmap>());
  TStringStream junk("junk junk junk");
  EXPECT_THROW(fromStream.LoadFromStream(junk), EInvalidGraphic);
  // Assigning a graphic keeps a copy of it.
  TBitmap own(3, 2);
  fromStream.SetGraphic(&own);
  EXPECT_NE(fromStream.Graphic(), &own);
  EXPECT_EQ(fromStream.Width(), 3);
  // Saving writes the graphic's own format.
  fromStream.SaveToFile((scratch / "out.bmp").string());
  TPicture reread;
  reread.LoadFromFile((scratch / "out.bmp").string());
  EXPECT_EQ(reread.Height(), 2);
}

TEST(Picture, DataPropertiesRoundTripThroughTheFiler) {
  QB_REQUIRE_CORPUS(dir, "png/pngsuite");
  TPicture picture;
  picture.LoadFromFile((dir / "tbrn2c08.png").string());
  TMemoryStream stream;
  WriteObjectToStream(stream, picture);
  // "Data" holds the class name as a short string, then the PNG bytes.
  const std::string written(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_NE(written.find("\x04" "Data"), std::string::npos);
  EXPECT_NE(written.find("\x09TPngImage\x89PNG"), std::string::npos);
  stream.SetPosition(0);
  TPicture back;
  ReadObjectFromStream(stream, back);
  ASSERT_NE(back.Graphic(), nullptr);
  auto& png = static_cast<TPngImage&>(*back.Graphic());
  const auto& original = static_cast<TPngImage&>(*picture.Graphic());
  EXPECT_EQ(png.TransparentColor(), original.TransparentColor());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(png.PixelARGB(x, y), original.PixelARGB(x, y));

  // A bitmap's "Data" is a 32-bit count followed by the BMP file.
  TBitmap bitmap(5, 3);
  bitmap.SetPixelFormat(pf8bit);
  TMemoryStream bs;
  WriteObjectToStream(bs, bitmap);
  bs.SetPosition(0);
  TBitmap bitmapBack;
  ReadObjectFromStream(bs, bitmapBack);
  EXPECT_EQ(bitmapBack.Width(), 5);
  EXPECT_EQ(bitmapBack.PixelFormat(), pf8bit);
  // A JPEG image's "Data" is a 32-bit count followed by its own bytes.
  QB_REQUIRE_CORPUS(jpegDir, "jpeg/jpeg-decoder");
  TPicture jpegPicture;
  jpegPicture.LoadFromFile((jpegDir / "jpg-gray.jpg").string());
  TMemoryStream js;
  WriteObjectToStream(js, jpegPicture);
  const auto jpegBytes = ReadFileBytes(jpegDir / "jpg-gray.jpg");
  const std::string jsText(reinterpret_cast<const char*>(js.Memory()), static_cast<size_t>(js.Size()));
  const std::string count{static_cast<char>(jpegBytes.size() & 255), static_cast<char>(jpegBytes.size() >> 8), 0, 0};
  EXPECT_NE(jsText.find("\x0ATJPEGImage" + count + "\xFF\xD8"), std::string::npos);
  js.SetPosition(0);
  TPicture jpegBack;
  ReadObjectFromStream(js, jpegBack);
  ASSERT_NE(jpegBack.Graphic(), nullptr);
  EXPECT_EQ(static_cast<TJPEGImage&>(*jpegBack.Graphic()).Data(), jpegBytes);
  // An empty graphic writes no "Data" at all.
  TMemoryStream es;
  TBitmap empty;
  WriteObjectToStream(es, empty);
  const std::string emptyText(reinterpret_cast<const char*>(es.Memory()), static_cast<size_t>(es.Size()));
  EXPECT_EQ(emptyText.find("Data"), std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace qb
