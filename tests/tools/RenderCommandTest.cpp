// `qbgfx render` run as a process on small pictures made here: transparency,
// area averaging, format from content, standard streams, batches, frames and
// icon entries, limits and writes that fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "QbgfxProcess.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/DibImage.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using test::Join;
using test::ProcessResult;
using test::ReadPng;
using test::RunQbgfx;
using test::Sample;
using test::WriteIcon;
using test::WritePng;
namespace fs = std::filesystem;

class QbgfxRender : public testing::Test {
protected:
  TLibraryScope FLibrary;
};

TEST_F(QbgfxRender, OutputKeepsTransparencyUnlessABackgroundIsGiven) {
  const fs::path dir = test::ScratchDir("qbgfx-render-alpha");
  // Left column clear, middle half-covered red, right opaque blue.
  const std::string in = WritePng(dir / "in.png", 3, 1, true, [](int x, int) {
    // Colours are ARGB without premultiplication: the middle pixel keeps full red, 0xFF, beside
    // its alpha of 0x80.
    return x == 0 ? 0x00000000u : x == 1 ? 0x80FF0000u : 0xFF0000FFu;
  });
  // The lime row is the middle pixel blended over 0x00FF00. Its alpha is 128 of 255, so red
  // becomes 255 x 128 / 255 = 128 = 0x80 and green keeps 255 x 127 / 255 = 127 = 0x7F, which gives
  // 0xFF807F00. Without a background the pixels come through as they were.
  const struct {
    std::vector<std::string> Options;
    const char* Out;
    uint32_t Clear, Half;  // the expected left and middle pixels
  } cases[] = {
      {{}, "plain.png", 0x00000000u, 0x80FF0000u},
      {{"--background", "none"}, "none.png", 0x00000000u, 0x80FF0000u},
      {{"--background=transparent"}, "transparent.png", 0x00000000u, 0x80FF0000u},
      {{"-b", "lime"}, "lime.png", 0xFF00FF00u, 0xFF807F00u},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", in, (dir / c.Out).string()};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const ProcessResult r = RunQbgfx(args);
    ASSERT_EQ(r.Status, 0) << Join(args) << ": " << r.Err;
    const auto png = ReadPng((dir / c.Out).string());
    const uint32_t clear = png->PixelARGB(0, 0), half = png->PixelARGB(1, 0);
    EXPECT_EQ(clear >> 24, c.Clear >> 24) << c.Out;
    // The colour of a fully clear pixel is invisible and may be anything, so it is compared only
    // where the case expects an opaque result.
    if (c.Clear >> 24) {
      EXPECT_EQ(clear, c.Clear) << c.Out;
    }
    // The small tolerances leave room for rounding in the blending and in the alpha arithmetic.
    EXPECT_NEAR(double(half >> 24), double(c.Half >> 24), 1) << c.Out;
    for (int shift : {16, 8, 0}) EXPECT_NEAR(double((half >> shift) & 255), double((c.Half >> shift) & 255), 2) << c.Out;
    // The opaque pixel has nothing to blend, so it must come out exactly the same in all cases.
    EXPECT_EQ(png->PixelARGB(2, 0), 0xFF0000FFu) << c.Out;
  }
  // BMP holds no alpha: the clear pixel comes out white.
  const std::string bmp = (dir / "flat.bmp").string();
  ASSERT_EQ(RunQbgfx({"render", in, bmp}).Status, 0);
  TBitmap flat;
  flat.LoadFromFile(bmp);
  // A bitmap row stores a pixel as blue, green, red: bytes 0 and 2 are the blue and the red of the
  // left pixel.
  EXPECT_EQ(flat.ScanLine(0)[0], 255);
  EXPECT_EQ(flat.ScanLine(0)[2], 255);
}

TEST_F(QbgfxRender, ShrinkingAveragesOpaquePicturesUnlessNearestIsAsked) {
  const fs::path dir = test::ScratchDir("qbgfx-render-halftone");
  // One-pixel black and white stripes: halving them gives grey, sampling
  // gives one of the two.
  const std::string in = WritePng(dir / "stripes.png", 64, 8, false, [](int x, int) {
    // Even columns are black and odd ones white, so each output pixel at half width covers exactly
    // one of each.
    return x % 2 ? 0xFFFFFFFFu : 0xFF000000u;
  });
  ASSERT_EQ(RunQbgfx({"render", in, (dir / "average.png").string(), "--width", "32"}).Status, 0);
  ASSERT_EQ(RunQbgfx({"render", in, (dir / "nearest.png").string(), "--width", "32", "--filter", "nearest"}).Status, 0);
  const auto average = ReadPng((dir / "average.png").string());
  const auto nearest = ReadPng((dir / "nearest.png").string());
  // The sizes are asserted before the loop, since it reads columns up to 31 in row 1.
  ASSERT_EQ(average->Width(), 32);
  ASSERT_EQ(average->Height(), 4);
  for (int x = 0; x < 32; ++x) {
    const uint32_t g = average->PixelARGB(x, 1);
    EXPECT_EQ(g >> 24, 255u) << x;  // still opaque
    // The mean of 0 and 255 is 127.5, which no byte can hold, hence the tolerance. One channel is
    // enough to tell grey from black or white.
    EXPECT_NEAR(double(g & 255), 127.5, 2) << x;
    const uint32_t n = nearest->PixelARGB(x, 1) & 255;
    // Which of the two stripes is sampled is left open; only a mixture of them is wrong.
    EXPECT_TRUE(n == 0 || n == 255) << x << ": " << n;
  }
}

TEST_F(QbgfxRender, FormatComesFromTheContentNotTheExtension) {
  const fs::path dir = test::ScratchDir("qbgfx-render-content");
  // A GIF named .png, a PNG named .ico (favicons often are), a BMP named .jpg.
  fs::copy_file(Sample("bounce.gif"), dir / "bounce.png", fs::copy_options::overwrite_existing);
  // WritePng writes PNG data whatever the name says, so only the extension is false here.
  WritePng(dir / "favicon.ico", 16, 16, true, [](int, int) { return 0xFF336699u; });
  TBitmap bmp(8, 4);
  bmp.SetPixelFormat(pf24bit);
  bmp.SaveToFile((dir / "photo.jpg").string());
  // The three widths differ, so each result can be told from the others.
  const struct {
    const char* In;
    int Width;
  } cases[] = {{"bounce.png", 64}, {"favicon.ico", 16}, {"photo.jpg", 8}};
  for (const auto& c : cases) {
    // The output name is the whole input name with more added, as in bounce.png.out.png, so it
    // cannot fall on an input that is itself called .png.
    const std::string out = (dir / (std::string(c.In) + ".out.png")).string();
    const ProcessResult r = RunQbgfx({"render", (dir / c.In).string(), out});
    ASSERT_EQ(r.Status, 0) << c.In << ": " << r.Err;
    EXPECT_EQ(ReadPng(out)->Width(), c.Width) << c.In;
  }
}

TEST_F(QbgfxRender, DashReadsStandardInputAndWritesStandardOutput) {
  // The GIF travels as a std::string, which carries its length, so zero bytes in the data do not
  // end it early.
  const std::string gif = test::ReadFileText(Sample("bounce.gif"));
  const ProcessResult r = RunQbgfx({"render", "-", "-", "--width", "32"}, gif);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Standard output must hold the picture and nothing else: a message printed in front of it would
  // break the PNG signature and the loading.
  TStringStream bytes(r.Out);
  TPngImage png;
  png.LoadFromStream(bytes);
  EXPECT_EQ(png.Width(), 32);
  EXPECT_EQ(png.Height(), 24);
  // --format chooses what goes to standard output.
  const ProcessResult jpeg = RunQbgfx({"render", "-", "-", "--format", "jpeg"}, gif);
  ASSERT_EQ(jpeg.Status, 0) << jpeg.Err;
  // A JPEG file begins with the start marker FF D8, followed by the FF that opens the next marker.
  EXPECT_EQ(jpeg.Out.substr(0, 3), "\xff\xd8\xff");
}

TEST_F(QbgfxRender, BatchWritesEveryGoodInputAndReportsEachFailure) {
  const fs::path dir = test::ScratchDir("qbgfx-render-batch");
  std::vector<std::string> inputs;
  // The good pictures are 4 to 8 pixels wide, so a result saved under another input's name shows
  // up by its width.
  for (int i = 0; i < 5; ++i)
    inputs.push_back(WritePng(dir / ("good" + std::to_string(i) + ".png"), 4 + i, 4, false,
                              [](int, int) { return 0xFF204060u; }));
  TStringStream("not a picture").SaveToFile((dir / "notes.txt").string());
  // The text file goes to index 2, between good inputs, and the missing one to the end, so good
  // files follow a failure. inputs[0] stays good0.png, which the cases after the loop rely on.
  inputs.insert(inputs.begin() + 2, (dir / "notes.txt").string());
  inputs.push_back((dir / "missing.gif").string());
  // Runs the same batch with one worker and with three. Each run has its own folder, so the second
  // cannot pass on the files of the first.
  for (const char* jobs : {"1", "3"}) {
    const fs::path out = dir / (std::string("out-") + jobs);
    std::vector<std::string> args = {"render", "-o", out.string(), "--jobs", jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ProcessResult r = RunQbgfx(args);
    EXPECT_EQ(r.Status, 1) << jobs;
    for (int i = 0; i < 5; ++i) {
      const fs::path made = out / ("good" + std::to_string(i) + ".png");
      ASSERT_TRUE(fs::exists(made)) << jobs << ": " << made;
      EXPECT_EQ(ReadPng(made.string())->Width(), 4 + i);
    }
    // Each failure once, naming its file and its cause, one line each.
    EXPECT_NE(r.Err.find("notes.txt: not a picture format that qbgfx knows\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("missing.gif: cannot open file (No such file or directory)\n"), std::string::npos) << r.Err;
    // The two messages are searched for one by one and then counted, because their order is not
    // fixed here when several jobs run. Two newlines mean one line for each bad input and none for
    // the good ones.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;
    EXPECT_EQ(r.Out, "");  // no progress bar off a terminal
  }
  // Inputs whose stems meet keep their whole name; two of one name would
  // overwrite each other and are refused before any work.
  fs::copy_file(Sample("bounce.gif"), dir / "good0.gif", fs::copy_options::overwrite_existing);
  // Both inputs have the stem good0 and would meet in good0.png, so the outputs become
  // good0.png.png and good0.gif.png.
  const ProcessResult both = RunQbgfx({"render", inputs[0], (dir / "good0.gif").string(), "-o", (dir / "both").string()});
  EXPECT_EQ(both.Status, 0) << both.Err;
  EXPECT_EQ(ReadPng((dir / "both" / "good0.png.png").string())->Width(), 4);
  EXPECT_EQ(ReadPng((dir / "both" / "good0.gif.png").string())->Width(), 64);
  fs::create_directories(dir / "other");
  fs::copy_file(inputs[0], dir / "other" / "good0.png", fs::copy_options::overwrite_existing);
  // Here even the whole names are equal and only the folders differ, so the longer form cannot
  // keep the two apart.
  const ProcessResult clash =
      RunQbgfx({"render", inputs[0], (dir / "other" / "good0.png").string(), "-o", (dir / "clash").string()});
  EXPECT_EQ(clash.Status, 2);
  EXPECT_NE(clash.Err.find("would both be written to"), std::string::npos) << clash.Err;
  // The output folder is not even created, which shows that the refusal came before any rendering.
  EXPECT_FALSE(fs::exists(dir / "clash"));
}

TEST_F(QbgfxRender, FrameAndEntryPickWhatIsDrawn) {
  const fs::path dir = test::ScratchDir("qbgfx-render-pick");
  // The ball of bounce.gif moves: frames differ.
  const std::string first = (dir / "frame0.png").string(), later = (dir / "frame4.png").string();
  ASSERT_EQ(RunQbgfx({"render", Sample("bounce.gif"), first}).Status, 0);
  ASSERT_EQ(RunQbgfx({"render", Sample("bounce.gif"), later, "--frame", "4"}).Status, 0);
  const auto a = ReadPng(first), b = ReadPng(later);
  // Each comparison adds 0 or 1, which counts the pixels that differ. The loops take their bounds
  // from the first picture, so the second must be at least as large.
  int differ = 0;
  for (int y = 0; y < a->Height(); ++y)
    for (int x = 0; x < a->Width(); ++x) differ += a->PixelARGB(x, y) != b->PixelARGB(x, y);
  EXPECT_GT(differ, 20);
  // Frames count from 0, so the eight of the sample are 0 to 7 and 8 is the first one beyond. The
  // output path is used again, but its earlier picture has already been read into memory.
  const ProcessResult beyond = RunQbgfx({"render", Sample("bounce.gif"), first, "--frame", "8"});
  EXPECT_EQ(beyond.Status, 1);
  EXPECT_NE(beyond.Err.find("bounce.gif: there is no frame 8 (the GIF has 8 frames"), std::string::npos) << beyond.Err;

  // Each entry has its own plain colour, so size and colour together show which one was drawn.
  // Without --entry the larger, blue one is expected.
  const std::string icon = WriteIcon(dir / "two.ico", {{16, 0xFF0000}, {32, 0x0000FF}});
  const struct {
    std::vector<std::string> Options;
    int Width;
    uint32_t Colour;
  } cases[] = {{{}, 32, 0xFF0000FFu}, {{"--entry", "16x16"}, 16, 0xFFFF0000u}, {{"--entry=32x32"}, 32, 0xFF0000FFu}};
  for (const auto& c : cases) {
    // The same output is written over for each case; the status is asserted before reading, so
    // that an older picture is not judged after a failed run.
    const std::string out = (dir / "icon.png").string();
    std::vector<std::string> args = {"render", icon, out};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const ProcessResult r = RunQbgfx(args);
    ASSERT_EQ(r.Status, 0) << Join(args) << ": " << r.Err;
    const auto png = ReadPng(out);
    EXPECT_EQ(png->Width(), c.Width) << Join(args);
    EXPECT_EQ(png->PixelARGB(3, 3), c.Colour) << Join(args);
  }
  const ProcessResult none = RunQbgfx({"render", icon, (dir / "x.png").string(), "--entry", "48x48"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Err.find("the icon has no 48x48 entry (its entries: 16x16, 32x32)"), std::string::npos) << none.Err;
  // A size that is well formed but not in the icon fails with 1, as it takes the file to find out.
  // A word that is no size at all is a usage error, status 2.
  EXPECT_EQ(RunQbgfx({"render", icon, (dir / "x.png").string(), "--entry", "big"}).Status, 2);
}

TEST_F(QbgfxRender, MessagesNameTheRealCause) {
  const fs::path dir = test::ScratchDir("qbgfx-render-causes");
  const std::string gif = test::ReadFileText(Sample("bounce.gif"));
  // 13 bytes are the 6 of the signature and the 7 of the screen descriptor, so the file is
  // recognised as a GIF but holds no image.
  TStringStream(gif.substr(0, 13)).SaveToFile((dir / "cut.gif").string());  // the screen descriptor alone
  TStringStream("").SaveToFile((dir / "empty.png").string());
  // The limit in the third message is worked out from MaxPixelBytes at four bytes to a pixel, so
  // the text follows the constant. 100000 x 100000 is 10,000,000,000, more than 32 bits can hold,
  // so the message must show the real sides and not a wrapped product. 9000 x 9000 is 81,000,000
  // pixels, or 324,000,000 bytes, and must be refused as well.
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"render", (dir / "cut.gif").string(), (dir / "a.png").string()}, "cut.gif: TGif: "},
      {{"render", (dir / "empty.png").string(), (dir / "a.png").string()}, "empty.png: the file is empty"},
      {{"render", Sample("bounce.gif"), (dir / "a.png").string(), "--width", "100000", "--height", "100000"},
       "bounce.gif: the output of 100000 x 100000 pixels is beyond the limit of " +
           std::to_string(MaxPixelBytes() / 4) + " pixels"},
      {{"render", Sample("bounce.gif"), (dir / "a.png").string(), "--width", "9000", "--height", "9000"},
       "bounce.gif: the output of 9000 x 9000 pixels is beyond the limit of"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunQbgfx(c.Args);
    EXPECT_EQ(r.Status, 1) << Join(c.Args);
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << Join(c.Args) << ": " << r.Err;
    // The pattern includes the newline, so it catches the word only at the end of a line. The row
    // for empty.png passes only because its message goes on after 'the file is empty'.
    EXPECT_EQ(r.Err.find("empty\n"), std::string::npos) << r.Err;  // never "the picture is empty"
    EXPECT_EQ(r.Err.find("bad_alloc"), std::string::npos) << r.Err;
  }
  // All rows name this one output, so a single look after the loop covers them all.
  EXPECT_FALSE(fs::exists(dir / "a.png"));
}

TEST_F(QbgfxRender, AFailedWriteLeavesTheOldOutputWhole) {
  const fs::path dir = test::ScratchDir("qbgfx-render-full");
  TStringStream("the previous picture").SaveToFile((dir / "kept.png").string());
  fs::copy_file(Sample("bounce.gif"), dir / "same.gif", fs::copy_options::overwrite_existing);
  // Room for 64 bytes per file, as on a full disk (standard error is such a
  // file too: the names are kept short by running in the folder).
  const long room = 64;
  // The expected message is 52 bytes long and fits into the 64; with the full folder path in it,
  // it would be cut off and the comparison below would fail. Scaling by 4 gives 256 x 192 pixels,
  // whose PNG does not fit.
  const ProcessResult r = RunQbgfx({"render", "same.gif", "kept.png", "--scale", "4"}, {}, dir.string(), room);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "qbgfx: kept.png: cannot write file (File too large)\n");
  // The old content can survive only if the output is not opened for truncation before the new
  // picture is complete.
  EXPECT_EQ(test::ReadFileText(dir / "kept.png"), "the previous picture");
  // gif resave over its own input keeps the input.
  const ProcessResult resave = RunQbgfx({"gif", "resave", "same.gif", "same.gif"}, {}, dir.string(), room);
  EXPECT_EQ(resave.Status, 1);
  EXPECT_EQ(resave.Err, "qbgfx: same.gif: cannot write file (File too large)\n");
  EXPECT_EQ(test::ReadFileText(dir / "same.gif"), test::ReadFileText(Sample("bounce.gif")));
  // No temporary file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  // The two are kept.png and same.gif; a leftover from either failed run would make three.
  EXPECT_EQ(files, 2u);
}

TEST_F(QbgfxRender, CompressedAndUtf16SvgDrawLikeThePlainDocument) {
  // Asks the registry of picture classes in this process whether SVG can be drawn; without such a
  // class there is nothing to compare, and the test is skipped rather than failed.
  if (!TPicture::FindExtension("svg")) GTEST_SKIP() << "no graphic class draws SVG documents in this build";
  const fs::path dir = test::ScratchDir("qbgfx-render-svg-forms");
  const std::string svg = test::ReadFileText(Sample("shapes.svg"));
  test::WriteGzip(dir / "shapes.svgz", svg);
  TStringStream(test::Utf16(svg, true)).SaveToFile((dir / "utf16.svg").string());
  std::vector<std::unique_ptr<TPngImage>> drawn;
  for (const std::string& in : {Sample("shapes.svg"), (dir / "shapes.svgz").string(), (dir / "utf16.svg").string()}) {
    // Keeps the input's extension in the output name: shapes.svg.png and shapes.svgz.png stay
    // apart, where the stem alone would make them one file.
    const std::string out = (dir / (fs::path(in).filename().string() + ".png")).string();
    const ProcessResult r = RunQbgfx({"render", in, out, "--width", "80"});
    ASSERT_EQ(r.Status, 0) << in << ": " << r.Err;
    drawn.push_back(ReadPng(out));
  }
  // Entry 0 is the plain document and serves as the reference for the other two.
  for (size_t k = 1; k < drawn.size(); ++k) {
    // Equal sizes are asserted first because the loops below index both pictures with the
    // reference's bounds.
    ASSERT_EQ(drawn[k]->Width(), drawn[0]->Width());
    ASSERT_EQ(drawn[k]->Height(), drawn[0]->Height());
    int differ = 0;
    for (int y = 0; y < drawn[0]->Height(); ++y)
      for (int x = 0; x < drawn[0]->Width(); ++x) differ += drawn[k]->PixelARGB(x, y) != drawn[0]->PixelARGB(x, y);
    // No tolerance here: the three files hold the same document, so once unpacked or converted
    // they must draw to identical pixels.
    EXPECT_EQ(differ, 0) << k;
  }
}

}  // namespace
}  // namespace qb
