// The qbgfx commands, run as a user runs the tool, on the project's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "QbgfxProcess.h"
#include "gif/qbGif1.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/PngImage.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using test::RunQbgfx;

using test::Sample;

using test::Join;

// Counts newline characters, not lines of text: a message without its final newline counts as 0,
// so a check for exactly 1 also demands that the line is ended.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class Qbgfx : public testing::Test {
protected:
  // gtest builds a new fixture object for each test, so this member lives from just before a test
  // body until just after it. The test bodies decode pictures in this process, while the qbgfx
  // they start is a process of its own and shares none of this state.
  TLibraryScope FLibrary;
};

TEST_F(Qbgfx, HelpOnEveryLevelGoesToStandardOutput) {
  const struct {
    std::vector<std::string> Args;
    const char* Usage;
  } cases[] = {
      {{"--help"}, "usage: qbgfx COMMAND"},
      {{"-h"}, "usage: qbgfx COMMAND"},
      {{"help"}, "usage: qbgfx COMMAND"},
      {{"render", "--help"}, "usage: qbgfx render IN OUT"},
      {{"help", "render"}, "usage: qbgfx render IN OUT"},
      {{"info", "-h"}, "usage: qbgfx info IN..."},
      {{"info", "x.png", "--bogus", "--help"}, "usage: qbgfx info IN..."},  // help wins over errors
      {{"gif", "--help"}, "usage: qbgfx gif COMMAND"},
      {{"gif", "frames", "--help"}, "usage: qbgfx gif frames IN.gif OUTDIR"},
      {{"gif", "resave", "-h"}, "usage: qbgfx gif resave IN.gif OUT.gif"},
  };
  // Each way of asking for help must succeed with an empty error stream, even the row with an
  // unknown option in it.
  for (const auto& c : cases) {
    const test::ProcessResult r = RunQbgfx(c.Args);
    EXPECT_EQ(r.Status, 0) << Join(c.Args);
    // rfind with position 0 can match only at index 0, so this tests that the output starts with
    // the usage line. Text that merely contains it further down gives another index or npos and
    // fails.
    EXPECT_EQ(r.Out.rfind(c.Usage, 0), 0u) << Join(c.Args) << ":\n" << r.Out;
    EXPECT_NE(r.Out.find("-h, --help"), std::string::npos) << Join(c.Args);
    EXPECT_EQ(r.Err, "") << Join(c.Args);
  }
  // A command's help lists its own options; the top level lists the commands.
  EXPECT_NE(RunQbgfx({"render", "--help"}).Out.find("--background COLOR"), std::string::npos);
  // The command names are looked for with two spaces in front, as they stand in the indented list.
  // A command mentioned only in running text after a single space does not count.
  const std::string top = RunQbgfx({"--help"}).Out;
  for (const char* command : {"render", "info", "gif"}) EXPECT_NE(top.find(std::string("  ") + command), std::string::npos);
}

TEST_F(Qbgfx, VersionInBothSpellings) {
  for (const char* flag : {"--version", "-V"}) {
    const test::ProcessResult r = RunQbgfx({flag});
    EXPECT_EQ(r.Status, 0) << flag;
    EXPECT_EQ(r.Out.rfind("qbgfx ", 0), 0u) << flag;
    // Asks for some digit but no particular number, so a new release does not break the test.
    EXPECT_NE(r.Out.find_first_of("0123456789"), std::string::npos) << r.Out;
  }
}

TEST_F(Qbgfx, UsageErrorsExitTwoWithOneLineNamingTheReason) {
  const std::string gif = Sample("bounce.gif");
  // The rows that name an output share this path. It is looked at once, after the loop, so one row
  // that wrote a picture before finding its error is enough to fail the test.
  const std::string out = (test::ScratchDir("qbgfx-usage") / "a.png").string();
  // Status 2 stands for a command line that cannot be carried out as written; the tests below
  // expect 1 when the command line is fine but a file cannot be read or written. The prefix of a
  // reason shows the level that found the error: 'qbgfx:', 'qbgfx render:' or 'qbgfx gif frames:'.
  const struct {
    std::vector<std::string> Args;
    const char* Reason;
  } cases[] = {
      {{}, "qbgfx: missing command"},
      {{"frobnicate"}, "qbgfx: unknown command 'frobnicate'"},
      {{"--frobnicate"}, "qbgfx: unknown option '--frobnicate'"},
      {{"render", gif, out, "--bogus"}, "qbgfx render: unknown option '--bogus'"},
      {{"render", gif, out, "-Q"}, "qbgfx render: unknown option '-Q'"},
      {{"render", gif, out, "--width"}, "qbgfx render: option --width needs a value (W)"},
      {{"render", gif, out, "--width", "wide"}, "qbgfx render: --width needs a positive number, not 'wide'"},
      {{"render", gif, out, "--scale=-1"}, "qbgfx render: --scale needs a positive number, not '-1'"},
      {{"render", gif, out, "--background", "sky"}, "qbgfx render: --background needs a colour or none, not 'sky'"},
      {{"render", gif}, "qbgfx render: missing operand"},
      {{"render", gif, gif, out}, "qbgfx render: several inputs need an output folder (-o DIR)"},
      {{"render", gif, "a.tiff"}, "qbgfx render: cannot write '.tiff' files"},
      {{"render", gif, out, "--format", "gif"}, "qbgfx render: --format needs png, bmp or jpeg, not 'gif'"},
      {{"render", gif, out, "--jobs", "0"}, "qbgfx render: --jobs needs a whole number from 1 to 1024, not '0'"},
      {{"render", "-", "-", "-"}, "qbgfx render: standard input can be read only once"},
      {{"info"}, "qbgfx info: missing operands"},
      {{"info", "--json=yes", gif}, "qbgfx info: option --json takes no value"},
      {{"gif"}, "qbgfx gif: missing command"},
      {{"gif", "spin", gif}, "qbgfx gif: unknown command 'spin'"},
      {{"gif", "frames", gif}, "qbgfx gif frames: missing operand"},
      {{"gif", "resave", gif, out, out}, "qbgfx gif resave: too many operands"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult r = RunQbgfx(c.Args);
    EXPECT_EQ(r.Status, 2) << Join(c.Args);
    // Only the start is compared, so the tool may add to the line, but the count of newlines below
    // still holds it to one line.
    EXPECT_EQ(r.Err.rfind(c.Reason, 0), 0u) << Join(c.Args) << ": " << r.Err;
    EXPECT_EQ(Lines(r.Err), 1u) << Join(c.Args) << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << Join(c.Args);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Qbgfx, OptionsTakeTheirValueInEveryForm) {
  const auto dir = test::ScratchDir("qbgfx-option-forms");
  // Long and short names, with the value apart or attached. The last row gives the option twice
  // under both names, first 64 and then 128.
  const struct {
    std::vector<std::string> Options;
  } cases[] = {{{"--width", "128"}}, {{"--width=128"}}, {{"-w", "128"}}, {{"-w128"}}, {{"--width=64", "-w", "128"}}};
  // Numbers the outputs form0.png to form4.png, so that no case can pass on a picture left by the
  // one before.
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = (dir / ("form" + std::to_string(n++) + ".png")).string();
    std::vector<std::string> args = {"render", Sample("bounce.gif"), out};
    // Inserts behind the command word: for the third case the arguments become render, -w, 128,
    // the input, the output.
    args.insert(args.begin() + 1, c.Options.begin(), c.Options.end());  // options before operands too
    const test::ProcessResult r = RunQbgfx(args);
    ASSERT_EQ(r.Status, 0) << Join(args) << ": " << r.Err;
    TPngImage png;
    png.LoadFromFile(out);
    // The sample is 64 pixels wide, so an option that was ignored would show as 64. The same wrong
    // width would appear if the first of the two repeated values were taken.
    EXPECT_EQ(png.Width(), 128) << Join(args);  // the last of a repeated option wins
  }
  // "--" ends the options: a file named like one is an operand.
  std::filesystem::copy_file(Sample("bounce.gif"), dir / "--odd.gif");
  // Runs inside the folder so that the operand can be the bare name. With a full path in front it
  // would not begin with dashes and would prove nothing about the separator.
  const test::ProcessResult r = RunQbgfx({"info", "--", "--odd.gif"}, {}, dir.string());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("--odd.gif: GIF 64 x 48"), std::string::npos) << r.Out;
}

TEST_F(Qbgfx, InfoNamesEveryFileItCannotReadAndGoesOn) {
  const auto dir = test::ScratchDir("qbgfx-info");
  const std::string text = (dir / "notes.txt").string();
  TStringStream("just words").SaveToFile(text);
  // The good file stands last, so its line in the output proves that the command went on past both
  // failures.
  const test::ProcessResult r = RunQbgfx({"info", (dir / "missing.png").string(), text, Sample("bounce.gif")});
  // One unreadable input is enough for status 1, although another was described.
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("missing.png: cannot open file"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("notes.txt: not a picture format"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("bounce.gif: GIF 64 x 48"), std::string::npos);
}

TEST_F(Qbgfx, EveryCommandNamesAMissingFileInOneWording) {
  const auto dir = test::ScratchDir("qbgfx-wording");
  const std::string out = (dir / "out").string();
  // The names are relative and the child runs in the scratch folder, where this test creates none
  // of them. In the row for cache build the missing file is the input, so that name is expected
  // and not the c.xml to be written.
  const struct {
    std::vector<std::string> Args;
    const char* Name;
  } cases[] = {
      {{"info", "gone.gif"}, "gone.gif"},
      {{"render", "gone.gif", (dir / "a.png").string()}, "gone.gif"},
      {{"render", "gone.gif", "-o", out}, "gone.gif"},
      {{"gif", "resave", "gone.gif", (dir / "b.gif").string()}, "gone.gif"},
      {{"gif", "frames", "gone.gif", out}, "gone.gif"},
      {{"cache", "info", "gone.xml"}, "gone.xml"},
      {{"cache", "build", (dir / "c.xml").string(), "gone.gif"}, "gone.gif"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult r = RunQbgfx(c.Args, {}, dir.string());
    EXPECT_EQ(r.Status, 1) << Join(c.Args);
    // Compares the whole error stream: the name must appear as it was typed, once, and no command
    // may add its own prefix or a second line. The text in brackets is the system's wording for
    // ENOENT.
    EXPECT_EQ(r.Err, "qbgfx: " + std::string(c.Name) + ": cannot open file (No such file or directory)\n")
        << Join(c.Args);
  }
}

TEST_F(Qbgfx, GifResaveKeepsEveryFrame) {
  const auto dir = test::ScratchDir("qbgfx-resave");
  const std::string out = (dir / "again.gif").string();
  const test::ProcessResult r = RunQbgfx({"gif", "resave", Sample("bounce.gif"), out});
  ASSERT_EQ(r.Status, 0) << r.Err;
  TGif original, resaved;
  // Both files are decoded here, in the test's own process, so the check rests on the written file
  // and not on what the tool reports about it.
  TFileStream a(Sample("bounce.gif"), fmOpenRead), b(out, fmOpenRead);
  original.LoadFromStream(a);
  resaved.LoadFromStream(b);
  EXPECT_EQ(resaved.GetImageCount(), original.GetImageCount());
  EXPECT_EQ(resaved.GetLoopCount(), original.GetLoopCount());
}

TEST_F(Qbgfx, GifResaveRefusesAShortenedPictureUnlessLenient) {
  // bounce.gif without its last 12 bytes: the eighth frame's data is cut.
  const auto dir = test::ScratchDir("qbgfx-resave-cut");
  // Holds the sample in memory so that a copy can be written with its end left off.
  TMemoryStream whole;
  whole.LoadFromFile(Sample("bounce.gif"));
  const std::string cut = (dir / "cut.gif").string(), out = (dir / "out.gif").string();
  {
    // The inner block closes the stream before qbgfx opens the same file; the child must find all
    // the bytes written.
    TFileStream file(cut, fmCreate);
    file.WriteBuffer(whole.Memory(), whole.Size() - 12);
  }
  const test::ProcessResult refused = RunQbgfx({"gif", "resave", cut, out});
  EXPECT_EQ(refused.Status, 1);
  // The number in the message counts from 0: images 0 to 6 are whole, which makes the 7 images
  // kept, and the cut eighth frame would have been image 7.
  EXPECT_NE(refused.Err.find("damaged: the stream breaks off after image 6"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("7 images kept"), std::string::npos) << refused.Err;
  // A refusal must leave no output at all. It also means that a file found after the lenient run
  // below was written by that run.
  EXPECT_FALSE(std::filesystem::exists(out));

  const test::ProcessResult lenient = RunQbgfx({"gif", "resave", "--lenient", cut, out});
  ASSERT_EQ(lenient.Status, 0) << lenient.Err;
  // Success under --lenient is not silent: the loss is still told on standard error.
  EXPECT_NE(lenient.Err.find("writing what was kept"), std::string::npos) << lenient.Err;
  TGif resaved;
  TFileStream b(out, fmOpenRead);
  resaved.LoadFromStream(b);
  EXPECT_EQ(resaved.GetImageCount(), 7);
  // The rewritten file must be a complete GIF in its own right, with a proper end behind its seven
  // images, and not a copy of the damage.
  EXPECT_FALSE(resaved.LoadReport().Damaged());
}

TEST_F(Qbgfx, GifFramesWritesOnePngPerFrameWithTheMaskAsAlpha) {
  const auto dir = test::ScratchDir("qbgfx-frames");
  const test::ProcessResult r = RunQbgfx({"gif", "frames", Sample("bounce.gif"), (dir / "frames").string()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The names count from 0 with three digits, so eight frames give frame_000.png to frame_007.png.
  // The check after the loop makes sure that there is no ninth.
  for (int i = 0; i < 8; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", i);
    TPngImage png;
    png.LoadFromFile((dir / "frames" / name).string());
    EXPECT_EQ(png.Width(), 64);
    // Pixels are packed with alpha in the top byte, so the shift by 24 leaves alpha alone: 0 is
    // clear, 0xFF opaque.
    EXPECT_EQ(png.PixelARGB(0, 0) >> 24, 0u) << name;      // the transparent border
    EXPECT_EQ(png.PixelARGB(20, 10) >> 24, 0xFFu) << name;  // the opaque sky
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "frames" / "frame_008.png"));
}

TEST_F(Qbgfx, RenderScalesToTheAskedWidthOverTheBackground) {
  const auto dir = test::ScratchDir("qbgfx-render");
  const std::string out = (dir / "bounce.png").string();
  const test::ProcessResult r =
      RunQbgfx({"render", Sample("bounce.gif"), out, "--width", "128", "--background", "#102030"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  TPngImage png;
  png.LoadFromFile(out);
  // Only the width is asked for. 128 is twice the sample's 64, so the height follows as 2 x 48 =
  // 96, and the output pixel (20, 10) checked below lies over (10, 5) of the GIF, inside the
  // border.
  EXPECT_EQ(png.Width(), 128);
  EXPECT_EQ(png.Height(), 96);  // the aspect of 64 x 48 is kept
  // The frame's border is transparent in the GIF: the background shows.
  EXPECT_EQ(png.PixelARGB(0, 0) & 0xFFFFFF, 0x102030u);
  // Inside, the sky is the palette's white.
  EXPECT_EQ(png.PixelARGB(20, 10) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace qb
