// The qbgfx commands, called as the tool calls them, on the project's samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "gif/qbGif1.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

std::string Sample(const char* name) { return std::string(QB_SOURCE_DIR) + "/samples/" + name; }

struct RunResult {
  int Status;
  std::string Out;
  std::string Err;
};

RunResult RunCommand(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = command(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {status, out, err};
}

class Qbgfx : public testing::Test {
protected:
  TLibraryScope FLibrary;
};

TEST_F(Qbgfx, InfoDescribesSvgStructureAndGifFramesAsJson) {
  const RunResult r = RunCommand(qbgfx::RunInfo, {"--json", Sample("shapes.svg"), Sample("bounce.gif")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"format\":\"SVG\""), std::string::npos);
  EXPECT_NE(r.Out.find("\"elements\":14"), std::string::npos);
  EXPECT_NE(r.Out.find("\"styleRules\":3"), std::string::npos);
  EXPECT_NE(r.Out.find("\"#e67828\""), std::string::npos);  // rgb(230, 120, 40) from the sheet
  EXPECT_NE(r.Out.find("\"url(#sky)\""), std::string::npos);
  EXPECT_NE(r.Out.find("\"frameCount\":8"), std::string::npos);
}

TEST_F(Qbgfx, InfoNamesEveryFileItCannotReadAndGoesOn) {
  const auto dir = test::ScratchDir("qbgfx-info");
  const std::string text = (dir / "notes.txt").string();
  TStringStream("just words").SaveToFile(text);
  const RunResult r = RunCommand(qbgfx::RunInfo, {(dir / "missing.png").string(), text, Sample("bounce.gif")});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("missing.png: cannot open file"), std::string::npos);
  EXPECT_NE(r.Err.find("notes.txt: not a picture format"), std::string::npos);
  EXPECT_NE(r.Out.find("bounce.gif: GIF 64 x 48"), std::string::npos);
}

TEST_F(Qbgfx, GifResaveKeepsEveryFrame) {
  const auto dir = test::ScratchDir("qbgfx-resave");
  const std::string out = (dir / "again.gif").string();
  const RunResult r = RunCommand(qbgfx::RunGif, {"resave", Sample("bounce.gif"), out});
  ASSERT_EQ(r.Status, 0) << r.Err;
  TGif original, resaved;
  TFileStream a(Sample("bounce.gif"), fmOpenRead), b(out, fmOpenRead);
  original.LoadFromStream(a);
  resaved.LoadFromStream(b);
  EXPECT_EQ(resaved.GetImageCount(), original.GetImageCount());
  EXPECT_EQ(resaved.GetLoopCount(), original.GetLoopCount());
}

TEST_F(Qbgfx, GifFramesWritesOnePngPerFrameWithTheMaskAsAlpha) {
  const auto dir = test::ScratchDir("qbgfx-frames");
  const RunResult r = RunCommand(qbgfx::RunGif, {"frames", Sample("bounce.gif"), (dir / "frames").string()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (int i = 0; i < 8; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", i);
    TPngImage png;
    png.LoadFromFile((dir / "frames" / name).string());
    EXPECT_EQ(png.Width(), 64);
    EXPECT_EQ(png.PixelARGB(0, 0) >> 24, 0u) << name;      // the transparent border
    EXPECT_EQ(png.PixelARGB(20, 10) >> 24, 0xFFu) << name;  // the opaque sky
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "frames" / "frame_008.png"));
}

TEST_F(Qbgfx, RenderScalesToTheAskedWidthOverTheBackground) {
  const auto dir = test::ScratchDir("qbgfx-render");
  const std::string out = (dir / "bounce.png").string();
  const RunResult r = RunCommand(qbgfx::RunRender, {Sample("bounce.gif"), out, "--width", "128", "--background", "#102030"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPngImage png;
  png.LoadFromFile(out);
  EXPECT_EQ(png.Width(), 128);
  EXPECT_EQ(png.Height(), 96);  // the aspect of 64 x 48 is kept
  // The frame's border is transparent in the GIF: the background shows.
  EXPECT_EQ(png.PixelARGB(0, 0) & 0xFFFFFF, 0x102030u);
  // Inside, the sky is the palette's white.
  EXPECT_EQ(png.PixelARGB(20, 10) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Qbgfx, RenderRefusesBadOptionsAndUnknownOutputs) {
  const auto dir = test::ScratchDir("qbgfx-render-bad");
  EXPECT_EQ(RunCommand(qbgfx::RunRender, {Sample("bounce.gif")}).Status, 2);
  EXPECT_EQ(RunCommand(qbgfx::RunRender, {Sample("bounce.gif"), (dir / "a.png").string(), "--width"}).Status, 2);
  const RunResult scale = RunCommand(qbgfx::RunRender, {Sample("bounce.gif"), (dir / "a.png").string(), "--scale", "-1"});
  EXPECT_EQ(scale.Status, 1);
  EXPECT_NE(scale.Err.find("--scale needs a positive number"), std::string::npos);
  const RunResult tiff = RunCommand(qbgfx::RunRender, {Sample("bounce.gif"), (dir / "a.tiff").string()});
  EXPECT_EQ(tiff.Status, 1);
  EXPECT_NE(tiff.Err.find("cannot write '.tiff' files"), std::string::npos);
}

}  // namespace
}  // namespace qb
