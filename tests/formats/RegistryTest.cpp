// The format registry: its order after start-up, every kind of lookup with
// the abilities they demand, the formats strings, conversion and scaling
// through it, stream sniffing, loading walks, and that it stays one object
// safe to use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FormatsTestUtil.h"
#include "formats/qbGIFGraphics.h"
#include "formats/qbICOGraphics.h"
#include "formats/qbJPEGGraphics.h"
#include "formats/qbPNGGraphics.h"
#include "platform/rtl/Classes.h"

namespace qb::test {
namespace {

// The process-wide registry, shared by the tests in this binary. A test that changes it must put
// back the same descriptors in the same order, since other tests compare the whole list.
TkqGraphicFormats& Registry() { return GetGraphicFormats(); }

// Builds a memory stream positioned at its first byte, ready to be sniffed or loaded. Writing
// leaves the position at the end, so without the rewind a reader would find no bytes.
std::unique_ptr<TMemoryStream> StreamOf(std::vector<uint8_t> bytes) {
  auto s = std::make_unique<TMemoryStream>();
  // An empty vector may give a null data pointer, so the write is skipped and the stream simply
  // stays at size 0. The signature table has such a row.
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Runs the picture's own SaveToStream and returns what it wrote. The buffer is sized from the
// stream after saving, and the position goes back to 0 because saving leaves it behind the last
// byte.
std::vector<uint8_t> Saved(TGraphic& g) {
  TMemoryStream s;
  g.SaveToStream(s);
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  s.ReadBuffer(bytes.data(), s.Size());
  return bytes;
}

TEST(Registry, StartUpRegistersTheDescriptorsInTheirOrder) {
  // The order is part of the contract: lookups answer the first match, and the formats strings
  // list their entries in this sequence.
  const std::vector<std::string_view> expected = {
      "TkqWMFGraphicFormat", "TkqEMFGraphicFormat",  "TkqQBEMFGraphicFormat",  "TkqPNGGraphicFormat", "TkqSVGGraphicFormat",
      "TkqICOGraphicFormat", "TkqJPEGPictureFormat", "TkqBitmapGraphicFormat", "TkqGIFGraphicFormat"};
  std::vector<std::string_view> names;
  for (auto d : Registry().Items()) names.push_back(d->ClassName());
  EXPECT_EQ(names, expected);
  // Entries are not merged: "*.emf" appears twice because two descriptors share that extension.
  EXPECT_EQ(Registry().BuildFormatsString(stExtension, ";", {gcLoadFrom}),
            "*.wmf;*.emf;*.emf;*.png;*.svg;*.ico;*.jpg;*.bmp;*.gif");
  // An empty set of abilities demands nothing, so all nine descriptors are listed.
  EXPECT_EQ(Registry().BuildFormatsString(stMime, ",", {}),
            "image/metafile,image/metafile,image/metafile,image/png,image/svg+xml,image/vnd.microsoft.icon,image/jpeg,"
            "image/bitmap,image/gif");
  // ICO and GIF drop out here because neither has gcConvert, which leaves seven of the nine names.
  EXPECT_EQ(Registry().BuildFormatsString(stName, "|", {gcConvert}), "WMF|EMF|QBEMF|PNG|SVG|JPG|BMP");
  // SVG, ICO and GIF offer no canvas, so 9 - 3 = 6 remain and the bitmap descriptor is last, at
  // index 5.
  auto classes = Registry().BuildFormatsStrings(stClassName, {gcGetCanvas});
  ASSERT_EQ(classes->Count(), 6);
  EXPECT_EQ(classes->Strings(5), "TkqBitmapGraphicFormat");
}

TEST(Registry, DescriptorsAnswerTheirFacts) {
  struct Row {
    TkqCustomGraphicFormatClass Format;
    TGraphicClass Graphic;
    const char *Name, *Ext, *Mime;
    // The number FindByConst searches for: 4 leads to the JPEG descriptor, for instance. The
    // default descriptor answers the largest 32-bit signed value, well away from the small numbers
    // of the others.
    int Const;
    TkqGraphicFormatCaps Caps;
  };
  const TkqGraphicFormatCaps all{gcSaveTo, gcLoadFrom, gcGetCanvas, gcDraw, gcConvert, gcConvertToBitmap};
  // Formats with this set can be loaded, drawn and turned into bitmaps, but not saved, painted on
  // or converted into.
  const TkqGraphicFormatCaps few{gcLoadFrom, gcDraw, gcConvertToBitmap};
  const Row rows[] = {
      {TkqBitmapGraphicFormat::StaticClass(), TBitmap::StaticClass(), "BMP", ".bmp", "image/bitmap", 0, all},
      {TkqJPEGPictureFormat::StaticClass(), TJPEGImage::StaticClass(), "JPG", ".jpg", "image/jpeg", 4, all},
      {TkqICOGraphicFormat::StaticClass(), TIcon::StaticClass(), "ICO", ".ico", "image/vnd.microsoft.icon", 3, few},
      {TkqGIFGraphicFormat::StaticClass(), TkqGIFGraphic::StaticClass(), "GIF", ".gif", "image/gif", 7, few},
      {TkqPNGGraphicFormat::StaticClass(), TPngImage::StaticClass(), "PNG", ".png", "image/png", 5, all},
      {TkqDefaultGraphicFormat::StaticClass(), TGraphic::StaticClass(), "", "", "", 2147483647,
       {gcLoadFrom, gcDraw}},
  };
  for (const Row& r : rows) {
    // Names the descriptor in each failure message; otherwise the same line would fail for an
    // unknown row.
    SCOPED_TRACE(r.Format->ClassName());
    EXPECT_EQ(r.Format->GetGraphicClass(), r.Graphic);
    EXPECT_EQ(r.Format->GetGraphicName(), r.Name);
    EXPECT_EQ(r.Format->GetGraphicExt(), r.Ext);
    EXPECT_EQ(r.Format->GetGraphicMime(), r.Mime);
    EXPECT_EQ(r.Format->GetGraphicConst(), r.Const);
    EXPECT_EQ(r.Format->GetFormatCapabilities(), r.Caps);
  }
  // The default descriptor is reached through GetDefault and is absent from the start-up list.
  EXPECT_EQ(TkqGraphicFormats::GetDefault(), TkqDefaultGraphicFormat::StaticClass());
  EXPECT_TRUE(TkqPNGGraphicFormat::StaticClass()->IsTranslucent());
  EXPECT_FALSE(TkqJPEGPictureFormat::StaticClass()->IsTranslucent());
}

TEST(Registry, LookupsAnswerTheFirstQualifyingDescriptor) {
  auto png = TkqPNGGraphicFormat::StaticClass();
  // Extensions match in either case but need their leading dot, while names must match exactly,
  // including case.
  EXPECT_EQ(Registry().FindByExt(".PNG"), png);
  EXPECT_EQ(Registry().FindByExt(".png"), png);
  EXPECT_EQ(Registry().FindByExt("png"), nullptr);
  EXPECT_EQ(Registry().FindByName("PNG"), png);
  EXPECT_EQ(Registry().FindByName("png"), nullptr);
  EXPECT_EQ(Registry().FindByConst(4), TkqJPEGPictureFormat::StaticClass());
  EXPECT_EQ(Registry().FindByConst(99), nullptr);
  // Inheritance: a TPNGObject finds the PNG descriptor; plain TGraphic nothing.
  EXPECT_EQ(Registry().FindByGraphic(TPNGObject::StaticClass()), png);
  EXPECT_EQ(Registry().FindByGraphic(TGraphic::StaticClass()), nullptr);
  // A descriptor lacking a demanded ability is skipped.
  EXPECT_EQ(Registry().FindByName("ICO", {gcConvert}), nullptr);
  // The same name is found once the demanded ability is one that ICO has, so the null above comes
  // from the ability and not from the name.
  EXPECT_EQ(Registry().FindByName("ICO", {gcLoadFrom}), TkqICOGraphicFormat::StaticClass());
}

TEST(Registry, EveryOperationWhoseBaseIsAbstractRaisesWithItsName) {
  // The default descriptor leaves these operations to their base versions, so it shows what a new
  // descriptor does until it overrides them.
  const TkqCustomGraphicFormat& base = *TkqDefaultGraphicFormat::StaticClass();
  TBitmap b;
  TMemoryStream s;
  // Runs one call and compares the exception text. A call that returns normally is recorded as a
  // failure, and an exception of another type is not caught here, so it ends the test as a
  // failure.
  auto expectMessage = [](auto&& call, const std::string& message) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << message;
    } catch (const EAbstractGraphicFormatException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  expectMessage([&] { base.GetCanvasHelperClass(); }, "Method GetCanvasHelperClass in TkqDefaultGraphicFormat");
  expectMessage([&] { base.ConvertFrom(b, pf24bit, 0); }, "Method ConvertFrom in TkqDefaultGraphicFormat");
  expectMessage([&] { base.CreateNew(1, 1, pf24bit, false, 0); }, "Method CreateNew in TkqDefaultGraphicFormat");
  expectMessage([&] { base.IsSupportedFormat(s); }, "Method IsSupportedFormat in TkqDefaultGraphicFormat");
  // Constructing the plain helper is allowed; only asking for its canvas raises. The message then
  // names the helper's class, not the descriptor's.
  TkqGraphicCanvasHelper helper(b, &base);
  expectMessage([&] { helper.Canvas(); }, "Method GetCanvas in TkqGraphicCanvasHelper");
}

TEST(Registry, StreamSignaturesNeedTheirLengthAndKeepThePosition) {
  struct Row {
    std::vector<uint8_t> Bytes;
    TkqCustomGraphicFormatClass Expected;
  };
  // Sixteen bytes with only the first two set: just long enough to count as a bitmap, where the
  // bare two-byte row is too short.
  std::vector<uint8_t> bmp(16, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  const Row rows[] = {
      {{'B', 'M'}, nullptr},  // 16 bytes are required
      {bmp, TkqBitmapGraphicFormat::StaticClass()},
      {{0, 0, 1, 0, 1, 0}, TkqICOGraphicFormat::StaticClass()},
      {{0, 0, 2, 0, 1, 0}, nullptr},  // a cursor
      {{0xFF, 0xD8}, TkqJPEGPictureFormat::StaticClass()},
      {{'g', 'i', 'f', '8', '9', 'a'}, TkqGIFGraphicFormat::StaticClass()},
      {{'G', 'I', 'F', '8', '7', 'A'}, TkqGIFGraphicFormat::StaticClass()},
      {{'G', 'I', 'F', '8', '8', 'a'}, nullptr},
      {{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, TkqPNGGraphicFormat::StaticClass()},
      {{0x89, 'P', 'N', 'G', 13, 10, 26}, nullptr},
      {{}, nullptr},
  };
  for (const Row& r : rows) {
    auto s = StreamOf(r.Bytes);
    EXPECT_EQ(Registry().FindByFormat(*s), r.Expected) << r.Bytes.size() << " bytes";
    // Sniffing must leave the position alone, whether or not a format was found, because the next
    // descriptor or the loader reads from the same place.
    EXPECT_EQ(s->Position(), 0);
  }
  // Sniffing starts at the stream's position.
  auto s = StreamOf({1, 2, 3, 0xFF, 0xD8});
  s->SetPosition(3);
  EXPECT_EQ(Registry().FindByFormat(*s), TkqJPEGPictureFormat::StaticClass());
  EXPECT_EQ(s->Position(), 3);
}

TEST(Registry, BuildFormatsStringQuotesByTheDelimitedRuleAndRefusesAnEmptySeparator) {
  EXPECT_THROW(Registry().BuildFormatsString(stName, "", {}), EArgumentException);
  // Only the first character of the separator counts.
  EXPECT_EQ(Registry().BuildFormatsString(stName, ";,", {gcConvert}), "WMF;EMF;QBEMF;PNG;SVG;JPG;BMP");
  // Entries holding the delimiter are quoted; no entries give an empty text.
  EXPECT_EQ(Registry().BuildFormatsString(stName, "G", {gcConvert}), "WMFGEMFGQBEMFG\"PNG\"G\"SVG\"G\"JPG\"GBMP");
  // A separately made registry starts without descriptors; the start-up registrations go only to
  // the global one.
  TkqGraphicFormats empty;
  EXPECT_EQ(empty.BuildFormatsString(stName, ";", {}), "");
}

TEST(Registry, RegisteringTwiceListsTwiceAndTheLastUnregistrationEmptiesIt) {
  TkqGraphicFormats local;
  auto bmp = TkqBitmapGraphicFormat::StaticClass();
  local.RegisterFormat(bmp);
  local.RegisterFormat(bmp);
  EXPECT_EQ(local.Count(), 2);
  // Removes one of the two equal entries, not both, so each registration needs its own
  // unregistration.
  local.UnregisterFormat(bmp);
  EXPECT_EQ(local.Count(), 1);
  local.UnregisterFormat(bmp);
  EXPECT_EQ(local.Count(), 0);
  EXPECT_EQ(local.FindByName("BMP"), nullptr);
  local.RegisterFormat(bmp);  // still usable
  EXPECT_EQ(local.FindByName("BMP"), bmp);
  // One entry is left, so index 0 is the only valid one and 1 is just past the end.
  EXPECT_THROW(local.GetItem(1), EListError);
  // Replaces the entry in place; the count stays at one.
  local.PutItem(0, TkqPNGGraphicFormat::StaticClass());
  EXPECT_EQ(local.GetItem(0), TkqPNGGraphicFormat::StaticClass());
}

TEST(Registry, TheGlobalRegistryIsOneObjectThatSurvivesEmptyingAndConcurrentUse) {
  TkqGraphicFormats* first = &GetGraphicFormats();
  // The loops below walk this saved list, because the live one shrinks while they unregister from
  // it.
  const auto saved = first->Items();
  for (auto d : saved) first->UnregisterFormat(d);
  EXPECT_EQ(first->Count(), 0);
  EXPECT_EQ(&GetGraphicFormats(), first);
  // Registering in the saved order restores the start-up sequence, which the final comparison
  // checks.
  for (auto d : saved) first->RegisterFormat(d);

  // Lookups from worker threads while the main thread registers and
  // unregisters an extra descriptor.
  std::atomic<bool> stop{false};
  // The workers only count wrong answers in an atomic; the check itself runs on the main thread
  // after they have finished.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      while (!stop)
        if (GetGraphicFormats().FindByName("JPG") != TkqJPEGPictureFormat::StaticClass()) ++wrong;
    });
  for (int i = 0; i < 2000; ++i) {
    // The default descriptor is not in the saved list, so each round adds and removes an entry of
    // its own and must never disturb the lookup of "JPG".
    GetGraphicFormats().RegisterFormat(TkqDefaultGraphicFormat::StaticClass());
    GetGraphicFormats().UnregisterFormat(TkqDefaultGraphicFormat::StaticClass());
  }
  // The flag must be set before joining: the workers loop until they see it, and join would
  // otherwise wait forever.
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GetGraphicFormats().Items(), saved);
}

TEST(Registry, ConvertGoesToDescriptorsThatConvertAndScaleToThoseThatPaint) {
  auto bmp = FilledBitmap(8, 4, pf24bit, clRed);
  EXPECT_EQ(Registry().Convert(*bmp, "GIF", pf24bit, 0), nullptr);  // GIF cannot convert into
  EXPECT_EQ(Registry().Convert(*bmp, "NONE", pf24bit, 0), nullptr);

  // 32 bits are asked for, but the JPEG comes out with 24, while the quality of 80 is passed
  // through.
  auto jpeg = Registry().Convert(*bmp, "JPG", pf32bit, 80);
  ASSERT_NE(jpeg, nullptr);
  // Ends the test on a wrong type, because the static_casts below would then be undefined
  // behaviour.
  ASSERT_TRUE(jpeg->Is<TJPEGImage>());
  EXPECT_EQ(static_cast<TJPEGImage&>(*jpeg).CompressionQuality(), 80);
  EXPECT_EQ(static_cast<TJPEGImage&>(*jpeg).PixelFormat(), jf24Bit);
  EXPECT_EQ(jpeg->Width(), 8);

  auto png = Registry().Convert(*bmp, "PNG", pf24bit, 0);
  ASSERT_NE(png, nullptr);
  // PNG is lossless, so the trip from bitmap to PNG and back must give exactly the same red.
  auto back = Registry().Convert(*png, "BMP", pf24bit, 0);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->Is<TBitmap>());
  EXPECT_EQ(static_cast<TBitmap&>(*back).PixelFormat(), pf24bit);
  EXPECT_EQ(static_cast<TBitmap&>(*back).Canvas().Pixels(3, 2), clRed);

  // Icons cannot be painted on: scaling leaves them alone.
  TIcon icon;
  icon.Assign(*FilledBitmap(16, 16, pf32bit, clBlue));
  Registry().ScaleGraphic(icon, 4, 4);
  EXPECT_EQ(icon.Width(), 16);
  // In-place scaling silently does nothing for such a format, whereas the variant that makes a new
  // picture reports it with null.
  EXPECT_EQ(Registry().ScaleGraphicToNew(icon, 4, 4), nullptr);

  // Both sizes are taken as given: 8 x 4 becomes 3 x 5 without keeping the proportions.
  Registry().ScaleGraphic(*bmp, 3, 5);
  EXPECT_EQ(bmp->Width(), 3);
  EXPECT_EQ(bmp->Height(), 5);
  EXPECT_EQ(bmp->Canvas().Pixels(1, 1), clRed);
}

TEST(Registry, ScaledSizesOverTheMemoryBoundAreRefused) {
  auto bmp = FilledBitmap(4, 4, pf24bit, clRed);
  // 2^30 x 2^30 is 2^60 pixels, a product that does not fit in 32 bits, so the bound has to be
  // checked in wider arithmetic. A negative side is refused with the same exception.
  EXPECT_THROW(Registry().ScaleGraphicToNew(*bmp, 1 << 30, 1 << 30), EInvalidGraphic);
  EXPECT_THROW(Registry().ScaleGraphicToNew(*bmp, -1, 4), EInvalidGraphic);
  EXPECT_EQ(bmp->Width(), 4);
}

TEST(Registry, LoadingWalksFindTheFormatByContent) {
  auto bmp = FilledBitmap(5, 3, pf24bit, clLime);
  auto s = StreamOf(Saved(*bmp));
  auto loaded = Registry().LoadFromStream(*s);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->Is<TBitmap>());
  EXPECT_EQ(loaded->Width(), 5);

  // Seventeen bytes are more than the 16 a bitmap signature needs, so the null answer is due to
  // the content and not to the length.
  auto unknown = StreamOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  EXPECT_EQ(Registry().LoadFromStream(*unknown), nullptr);
}

TEST(Registry, AFailedLoadIntoAPictureKeepsThePictureThatWasThere) {
  TPicture picture;
  // The filled bitmap is a temporary destroyed at the end of this statement, so the test relies on
  // the picture holding its own copy.
  picture.SetGraphic(FilledBitmap(7, 7, pf24bit, clRed).get());
  // A GIF signature over nothing: the GIF graphic swallows the error and
  // comes out empty, which is no picture.
  auto gif = StreamOf({'G', 'I', 'F', '8', '9', 'a', 0, 0});
  EXPECT_FALSE(Registry().LoadFromStream(picture, *gif));
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 7);
  EXPECT_EQ(Registry().LoadFromStream(*StreamOf({'G', 'I', 'F', '8', '9', 'a', 0, 0})), nullptr);
  // A damaged PNG raises, and the picture stays as it was too.
  auto png = StreamOf({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  EXPECT_ANY_THROW(Registry().LoadFromStream(picture, *png));
  EXPECT_TRUE(picture.Graphic()->Is<TBitmap>());
  EXPECT_EQ(picture.Width(), 7);
  // A good one replaces it.
  auto good = FilledBitmap(2, 9, pf24bit, clBlue);
  auto bytes = StreamOf(Saved(*good));
  EXPECT_TRUE(Registry().LoadFromStream(picture, *bytes));
  EXPECT_EQ(picture.Height(), 9);
}

TEST(Registry, GifPicturesConvertToBitmapsOfTheirFrame) {
  // A 2 x 1 GIF: a red and a green pixel.
  const std::vector<uint8_t> gifBytes = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,
                                         255, 0, 0, 0, 255, 0,  // palette: red, green
                                         0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B};
  auto s = StreamOf(gifBytes);
  auto gif = Registry().LoadFromStream(*s);
  ASSERT_NE(gif, nullptr);
  ASSERT_TRUE(gif->Is<TkqGIFGraphic>());
  auto bmp = AsBitmap(Registry().ConvertToBitmap(*gif, pf24bit));
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(bmp->Width(), 2);
  EXPECT_EQ(bmp->Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(bmp->Canvas().Pixels(1, 0), clLime);
  auto png = Registry().Convert(*gif, "PNG", pf24bit, 0);
  ASSERT_NE(png, nullptr);
  // The value is alpha, red, green, blue: FF 00 FF 00 is fully opaque green, the second pixel of
  // the frame.
  EXPECT_EQ(static_cast<TPngImage&>(*png).PixelARGB(1, 0), 0xFF00FF00u);
  // JPEG compression is lossy, so only the presence of a picture is checked here and not exact
  // colours.
  auto jpeg = Registry().Convert(*gif, "JPG", pf24bit, 90);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_FALSE(jpeg->Empty());
}

}  // namespace
}  // namespace qb::test
