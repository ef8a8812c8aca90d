// Recording on a metafile canvas, playing back into exactly a rectangle,
// sizes, saving and loading EMF and placeable WMF, assignment, and hostile
// metafile bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/metafile/MetafileTestUtil.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/Picture.h"

namespace qb::test {
namespace {

// A 100 x 50 picture: white background, a red square at (10, 10)-(30, 30),
// a blue bar along the bottom.
void RecordFixture(TMetafile& mf) {
  // The size is set before the canvas is made, so that the recording starts with the picture's 100
  // x 50 frame.
  mf.SetWidth(100);
  mf.SetHeight(50);
  // Destroying the canvas ends the recording and hands it to mf. Here that happens on return, so
  // callers can play or save mf straight away.
  TMetafileCanvas canvas(mf, nullptr);
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, 100, 50});
  // Keep the order white, red, blue: DamagedRecordsAreSkippedAndWhatPrecedesIsDrawn finds the red
  // square as the second fill and expects the blue bar to come after it.
  canvas.Brush().SetColor(clRed);
  canvas.FillRect(TRect{10, 10, 30, 30});
  canvas.Brush().SetColor(clBlue);
  canvas.FillRect(TRect{0, 40, 100, 50});
}

TEST(MetafileRecording, CanvasDrawingIsRecordedAndPlaysBackIntoTheRectangle) {
  TMetafile mf;
  RecordFixture(mf);
  ASSERT_FALSE(mf.Empty());
  EXPECT_TRUE(mf.Enhanced());
  EXPECT_EQ(mf.Width(), 100);
  EXPECT_EQ(mf.Height(), 50);
  // Played at twice the size: every recorded rectangle doubles.
  const Pixels p = PlayToPixels(mf.Handle(), 200, 100);
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  // Probes are in doubled coordinates. The red square covers 20 up to 60, so (21, 21) and (58, 58)
  // lie just inside two of its corners, while (10, 10) is the recorded (5, 5) and still white. The
  // blue bar starts at y = 80.
  constexpr Probe kProbes[] = {{40, 40, 0xFF0000}, {21, 21, 0xFF0000}, {58, 58, 0xFF0000}, {70, 40, 0xFFFFFF},
                               {10, 10, 0xFFFFFF}, {100, 90, 0x0000FF}, {5, 85, 0x0000FF}, {100, 60, 0xFFFFFF}};
  for (const Probe& probe : kProbes)
    EXPECT_EQ(Rgb(p.At(probe.x, probe.y)), probe.rgb) << "at " << probe.x << "," << probe.y;
}

TEST(MetafileRecording, PlaybackFillsExactlyTheRectangleItIsGiven) {
  TMetafile mf;
  RecordFixture(mf);
  // Into (50, 20)-(150, 70) of a larger picture: nothing outside changes.
  gdi::BITMAPINFO bi{};
  // The negative height makes the rows run from the top down, which the y * 200 + x indexing below
  // depends on.
  bi.bmiHeader = {sizeof(gdi::BITMAPINFOHEADER), 200, -100, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(bmp);
  auto* px = static_cast<uint32_t*>(bits);
  // Green occurs nowhere in the fixture, so a pixel that playback touches outside its rectangle
  // shows up.
  std::fill(px, px + 200 * 100, 0xFF00FF00u);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bmp);
  // The rectangle has the picture's own size, so nothing is scaled and a recorded (x, y) lands on
  // (50 + x, 20 + y).
  const gdi::RECT r{50, 20, 150, 70};
  EXPECT_TRUE(gdi::PlayEnhMetaFile(dc, mf.Handle(), &r));
  // GDI may batch drawing, so it is flushed before the bitmap's memory is read directly.
  gdi::GdiFlush();
  auto at = [&](int x, int y) { return px[y * 200 + x] & 0xFFFFFF; };
  // These four probes lie one pixel outside each side. The right and bottom edges are exclusive,
  // so x = 150 and y = 70 must still be green.
  EXPECT_EQ(at(49, 40), 0x00FF00u);
  EXPECT_EQ(at(150, 40), 0x00FF00u);
  EXPECT_EQ(at(100, 19), 0x00FF00u);
  EXPECT_EQ(at(100, 70), 0x00FF00u);
  EXPECT_EQ(at(51, 21), 0xFFFFFFu);
  // The recorded (20, 20), inside the red square; the next probe is the recorded (98, 48), in the
  // blue bar.
  EXPECT_EQ(at(70, 40), 0xFF0000u);
  EXPECT_EQ(at(148, 68), 0x0000FFu);
  // The bitmap is taken out of the DC first, because GDI does not delete a bitmap that is still
  // selected.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bmp);
}

TEST(MetafileRecording, BitmapsDrawnOnTheCanvasAreKept) {
  // A 2 x 2 DIB stretched over the picture: its four colours land in the quarters.
  TMetafile mf;
  mf.SetWidth(40);
  mf.SetHeight(40);
  {
    // The inner block destroys the canvas, which completes the recording before mf is played.
    TMetafileCanvas canvas(mf, nullptr);
    gdi::BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(gdi::BITMAPINFOHEADER), 2, -2, 1, 32, gdi::BI_RGB, 0, 0, 0, 0, 0};
    const uint32_t quad[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00};
    // The result is the number of source scan lines, hence 2 and not the 40 rows covered.
    EXPECT_EQ(gdi::StretchDIBits(canvas.Handle(), 0, 0, 40, 40, 0, 0, 2, 2, quad, &bi, gdi::DIB_RGB_COLORS,
                                 gdi::SRCCOPY), 2);
  }
  const Pixels p = PlayToPixels(mf.Handle(), 40, 40);
  EXPECT_EQ(Rgb(p.At(5, 5)), 0xFF0000u);
  EXPECT_EQ(Rgb(p.At(35, 5)), 0x00FF00u);
  EXPECT_EQ(Rgb(p.At(5, 35)), 0x0000FFu);
  EXPECT_EQ(Rgb(p.At(35, 35)), 0xFFFF00u);
}

TEST(MetafileRecording, RecordedFileNamesItsRecordsAndDescription) {
  TMetafile mf;
  mf.SetWidth(10);
  mf.SetHeight(10);
  { TMetafileCanvas canvas(mf, nullptr, "qb tests", "a square"); canvas.FillRect(TRect{0, 0, 10, 10}); }
  EXPECT_EQ(mf.Description(), "qb tests|a square");
  // Called without a buffer, the function returns the size needed; the second call fills the
  // vector.
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(mf.Handle(), 0, nullptr));
  gdi::GetEnhMetaFileBits(mf.Handle(), static_cast<gdi::UINT>(bytes.size()), bytes.data());
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) << error;
  EXPECT_TRUE(facts.ReachedEof);
  EXPECT_EQ(facts.Header.nBytes, bytes.size());
  EXPECT_EQ(facts.Header.nRecords, facts.RecordsWalked);
  // A solid FillRect is recorded as a pattern BITBLT, without a source bitmap.
  EXPECT_GE(facts.Counts["EMR_BITBLT"], 1u);
  // The frame is kept in hundredths of a millimetre, the same unit as MMWidth.
  EXPECT_EQ(facts.Header.rclFrame.right - facts.Header.rclFrame.left, mf.MMWidth());
}

TEST(Metafile, SizesInPixelsAndHundredthsOfMillimetres) {
  TMetafile mf;
  mf.SetWidth(96);
  mf.SetHeight(48);
  // At 96 dpi, 96 pixels are one inch or 2540 hundredths of a millimetre, and 48 are half of that.
  // Setting 5080 below gives two inches, so 192 pixels.
  EXPECT_EQ(mf.MMWidth(), 2540);
  EXPECT_EQ(mf.MMHeight(), 1270);
  mf.SetMMWidth(5080);
  EXPECT_EQ(mf.Width(), 192);
  EXPECT_TRUE(mf.Transparent());
}

TEST(Metafile, SavesAndLoadsEnhancedAndPlaceableFiles) {
  TMetafile mf;
  RecordFixture(mf);
  struct Case {
    bool enhanced;
    const char* signature;  // what the saved stream starts with
  };
  // An EMF starts with its header record's type, 1, and a placeable WMF with the key 0x9AC6CDD7,
  // both little-endian. The EMF bytes contain zeros, so they are compared with memcmp and not as
  // strings.
  for (const Case c : {Case{true, "\x01\x00\x00\x00"}, Case{false, "\xD7\xCD\xC6\x9A"}}) {
    SCOPED_TRACE(c.enhanced ? "EMF" : "WMF");
    mf.SetEnhanced(c.enhanced);
    TMemoryStream s;
    mf.SaveToStream(s);
    ASSERT_GT(s.Size(), 40);
    EXPECT_EQ(std::memcmp(s.Memory(), c.signature, 4), 0);
    s.SetPosition(0);
    EXPECT_TRUE(TMetafile::CanLoadFromStream(s));
    TMetafile back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.Enhanced(), c.enhanced);
    // One pixel of tolerance allows for rounding when the size is worked out from the file's
    // units. Playback below uses a fixed 100 x 50, so the probes do not shift with it.
    EXPECT_NEAR(back.Width(), 100, 1);
    EXPECT_NEAR(back.Height(), 50, 1);
    const Pixels p = PlayToPixels(back.Handle(), 100, 50);
    EXPECT_EQ(Rgb(p.At(20, 20)), 0xFF0000u);
    EXPECT_EQ(Rgb(p.At(50, 45)), 0x0000FFu);
    EXPECT_EQ(Rgb(p.At(60, 20)), 0xFFFFFFu);
  }
}

TEST(Metafile, AssignCopiesThePictureAndItsKind) {
  TMetafile mf;
  RecordFixture(mf);
  // A new metafile is enhanced once recorded, so the copy can report false only if Assign carries
  // the kind over.
  mf.SetEnhanced(false);
  TMetafile copy;
  copy.Assign(mf);
  ASSERT_FALSE(copy.Empty());
  EXPECT_NE(copy.Handle(), mf.Handle());
  EXPECT_FALSE(copy.Enhanced());
  EXPECT_EQ(copy.MMWidth(), mf.MMWidth());
  // Clearing the source before playing the copy shows that the copy does not depend on it.
  mf.Clear();
  EXPECT_TRUE(mf.Empty());
  EXPECT_EQ(Rgb(PlayToPixels(copy.Handle(), 100, 50).At(20, 20)), 0xFF0000u);
}

TEST(Metafile, PictureFindsTheClassByExtensionAndContent) {
  EXPECT_EQ(TPicture::FindExtension("emf"), TMetafile::StaticClass());
  EXPECT_EQ(TPicture::FindExtension(".WMF"), TMetafile::StaticClass());
  TMetafile mf;
  RecordFixture(mf);
  TMemoryStream s;
  mf.SaveToStream(s);
  s.SetPosition(0);
  EXPECT_EQ(TPicture::FindByContent(s), TMetafile::StaticClass());
  EXPECT_TRUE(TMetafileCanvas::StaticClass()->InheritsFrom(TCanvas::StaticClass()));
}

// ---------------------------------------------------------------- hostile bytes

std::vector<uint8_t> FixtureBytes() {
  TMetafile mf;
  RecordFixture(mf);
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(mf.Handle(), 0, nullptr));
  gdi::GetEnhMetaFileBits(mf.Handle(), static_cast<gdi::UINT>(bytes.size()), bytes.data());
  return bytes;
}

// Overwrites four bytes in place without growing the vector, so at + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(MetafileHostile, BrokenHeadersAreRefusedWithAMessage) {
  const std::vector<uint8_t> good = FixtureBytes();
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // Offsets into the header record: 0 holds its type, 4 its size and 40 its signature. Each case
  // damages one field of a fresh copy.
  constexpr Case kCases[] = {{"header larger than the file", 4, 0x7FFFFFF0}, {"header smaller than its fields", 4, 16},
                             {"first record not a header", 0, 115}, {"signature missing", 40, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    Put32(b, c.at, c.value);
    TMemoryStream s;
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    TMetafile mf;
    try {
      mf.LoadFromStream(s);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_FALSE(e.Message().empty());
    }
  }
}

TEST(MetafileHostile, DamagedRecordsAreSkippedAndWhatPrecedesIsDrawn) {
  const std::vector<uint8_t> good = FixtureBytes();
  metafile::EmfFacts facts;
  std::string error;
  ASSERT_TRUE(metafile::InspectEmf(good.data(), good.size(), facts, error));
  // Find the second pattern fill (the red square) and damage what follows it.
  size_t off = facts.Header.nSize, fills = 0, red = 0;
  // Walks the undamaged recording by each record's own size; the 8 bytes are the type and size
  // fields that every record starts with.
  while (off + 8 <= good.size()) {
    uint32_t type, size;
    std::memcpy(&type, good.data() + off, 4);
    std::memcpy(&size, good.data() + off + 4, 4);
    // The white background is the first BITBLT and the red square the second, so red becomes the
    // offset of the record right after the square.
    if (type == 76 /* EMR_BITBLT */ && ++fills == 2) red = off + size;
    off += size;
  }
  ASSERT_GT(red, 0u);
  struct Case {
    const char* what;
    uint32_t size;  // the size field of the record after the red square
  };
  // The first size runs beyond the data, zero would never advance a reader, and 3 is less than the
  // 8 bytes of type and size.
  for (const Case c : {Case{"size past the end", 0xFFFF0027u}, Case{"size zero", 0}, Case{"size not a record", 3}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    Put32(b, red + 4, c.size);
    gdi::HENHMETAFILE h = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(b.size()), b.data());
    // The header is intact, so the bytes are accepted and the damage is met only during playback.
    ASSERT_TRUE(h);
    const Pixels p = PlayToPixels(h, 100, 50);
    EXPECT_EQ(Rgb(p.At(20, 20)), 0xFF0000u);  // drawn before the damage
    // White here is the background fill, which was played before the damaged record.
    EXPECT_EQ(Rgb(p.At(50, 45)), 0xFFFFFFu);  // the blue bar came after it
    gdi::DeleteEnhMetaFile(h);
  }
}

TEST(MetafileHostile, HugeBitmapsAndEndlessSavesStayBounded) {
  // A STRETCHDIBITS whose header claims 60000 x 60000 pixels in a tiny
  // record, 200,000 SAVEDC records and an unknown record kind.
  TMetafile mf;
  mf.SetWidth(10);
  mf.SetHeight(10);
  { TMetafileCanvas canvas(mf, nullptr); }
  // The empty recording supplies a valid header and end record to build the file around.
  std::vector<uint8_t> b(gdi::GetEnhMetaFileBits(mf.Handle(), 0, nullptr));
  gdi::GetEnhMetaFileBits(mf.Handle(), static_cast<gdi::UINT>(b.size()), b.data());
  uint32_t headerSize;
  std::memcpy(&headerSize, b.data() + 4, 4);
  std::vector<uint8_t> body;
  auto add32 = [&](uint32_t v) { body.insert(body.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  // EMR_STRETCHDIBITS: 80 fixed bytes, a 40-byte header, 4 bytes of bits.
  add32(81), add32(124);
  for (int i = 0; i < 4; ++i) add32(0);                 // bounds
  add32(0), add32(0), add32(0), add32(0), add32(60000), add32(60000);  // dest, src, cSrc
  // Offsets count from the start of the record: the bitmap header at 80 with 40 bytes, the bits at
  // 120 with 4 bytes, making the 124 given as its size.
  add32(80), add32(40), add32(120), add32(4), add32(0), add32(0xCC0020), add32(10), add32(10);
  // At 32 bits per pixel, 60000 x 60000 would take 14.4 billion bytes, more than 32 bits can
  // count, while the record holds only 4.
  add32(40), add32(60000), add32(60000), add32(1 | (32u << 16)), add32(0), add32(0), add32(0), add32(0), add32(0), add32(0);
  add32(0);
  // No restore follows, so the save depth would grow with each of these records.
  for (int i = 0; i < 200000; ++i) add32(33), add32(8);  // EMR_SAVEDC
  add32(250), add32(8);                                      // unknown
  std::vector<uint8_t> file(b.begin(), b.begin() + headerSize);
  file.insert(file.end(), body.begin(), body.end());
  // The rest of the empty recording goes last, so the end record still closes the file. The
  // header's byte and record totals keep their old values.
  file.insert(file.end(), b.begin() + headerSize, b.end());
  gdi::HENHMETAFILE h = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(file.size()), file.data());
  ASSERT_TRUE(h);
  metafile::PlaybackStats stats;
  PlayToPixels(h, 10, 10, &stats);
  // Either name will do, as the bitmap may be refused at either of two stages.
  EXPECT_GE(stats.SkippedKinds["bad bitmap"] + stats.SkippedKinds["refused by validation"], 1u);
  EXPECT_GE(stats.SkippedKinds["save depth"], 1u);
  // An unknown kind is counted under its number, and playback must get past all the saves to reach
  // it.
  EXPECT_EQ(stats.SkippedKinds["EMR_#250"], 1u);
  gdi::DeleteEnhMetaFile(h);
}

}  // namespace
}  // namespace qb::test
