// `qbgfx info` run as a process: the facts of every format, damaged files,
// inputs read once (standard input, FIFOs), compressed and UTF-16 SVG, and
// the JSON document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "QbgfxProcess.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Bitmap.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

using test::ProcessResult;
using test::RunQbgfx;
using test::Sample;
namespace fs = std::filesystem;

// A syntax check of one JSON text (RFC 8259), strings checked for valid
// UTF-8 and escapes: enough to know that any JSON reader takes the output.
class JsonChecker {
public:
  // Keeps only a reference, so the text must outlive the checker.
  explicit JsonChecker(const std::string& text) : FText(text) {}
  // One value must fill the whole text; anything but white space after it makes the text invalid.
  bool Valid() {
    Space();
    if (!Value()) return false;
    Space();
    return FAt == FText.size();
  }

private:
  // Reads one value at FAt and leaves FAt just past it. The first character decides the kind, and
  // Composite calls back here for nested values.
  bool Value() {
    Space();
    if (FAt >= FText.size()) return false;
    const char c = FText[FAt];
    if (c == '{') return Composite('}', true);
    if (c == '[') return Composite(']', false);
    if (c == '"') return String();
    for (const char* word : {"true", "false", "null"})
      if (FText.compare(FAt, std::strlen(word), word) == 0) return FAt += std::strlen(word), true;
    // A number is a run of number characters that ends in a digit: -12.5e3 passes, while 12. and a
    // lone minus fail. Text that begins no known value gives an empty run and fails too.
    const size_t start = FAt;
    if (FAt < FText.size() && FText[FAt] == '-') ++FAt;
    while (FAt < FText.size() && std::strchr("0123456789.eE+-", FText[FAt])) ++FAt;
    return FAt > start && std::isdigit(static_cast<unsigned char>(FText[FAt - 1]));
  }
  // Called with FAt on the opening bracket, returns with FAt past the closing one. The empty form
  // is settled before the loop, so inside it a comma must be followed by another item and [1,] is
  // refused.
  bool Composite(char close, bool object) {
    ++FAt;
    Space();
    if (FAt < FText.size() && FText[FAt] == close) return ++FAt, true;
    for (;;) {
      Space();
      if (object) {
        // Keys go through String, so anything other than a quoted name before the colon is
        // refused.
        if (!String()) return false;
        Space();
        if (FAt >= FText.size() || FText[FAt++] != ':') return false;
      }
      if (!Value()) return false;
      Space();
      if (FAt >= FText.size()) return false;
      const char c = FText[FAt++];
      if (c == close) return true;
      if (c != ',') return false;
    }
  }
  // Starts on the opening quote and ends just past the closing one; text that runs out first is
  // invalid.
  bool String() {
    if (FAt >= FText.size() || FText[FAt] != '"') return false;
    for (++FAt; FAt < FText.size();) {
      const auto c = static_cast<unsigned char>(FText[FAt]);
      if (c == '"') return ++FAt, true;
      // JSON does not allow raw control characters in strings, so a newline in a file name has to
      // arrive escaped.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++FAt >= FText.size()) return false;
        const char e = FText[FAt];
        if (e == 'u') {
          // FAt stands on the u here. Four hex digits must follow, and the step of 5 passes the u
          // and the digits.
          for (int k = 1; k <= 4; ++k)
            if (FAt + k >= FText.size() || !std::isxdigit(static_cast<unsigned char>(FText[FAt + k]))) return false;
          FAt += 5;
        } else if (std::strchr("\"\\/bfnrt", e)) {
          ++FAt;
        } else {
          return false;
        }
        continue;
      }
      // The lead byte gives the length of the UTF-8 sequence: C3 starts two bytes. Continuation
      // bytes on their own, C0, C1 and anything above F4 cannot start one and give 0, so a stray
      // FF fails.
      const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      if (n == 0 || FAt + n > FText.size()) return false;
      // The remaining bytes must all have the form 10xxxxxx.
      for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(FText[FAt + k]) & 0xC0) != 0x80) return false;
      FAt += n;
    }
    return false;
  }
  void Space() {
    while (FAt < FText.size() && std::strchr(" \t\r\n", FText[FAt])) ++FAt;
  }
  const std::string& FText;
  // Position of the next unread byte. It only moves forward and never goes beyond the end of the
  // text, since each read is preceded by a bounds check.
  size_t FAt = 0;
};

// Makes a new checker for each text, because Valid starts from the current position and does not
// reset it.
bool ValidJson(const std::string& text) { return JsonChecker(text).Valid(); }

class QbgfxInfo : public testing::Test {
protected:
  TLibraryScope FLibrary;
};

TEST_F(QbgfxInfo, EveryFormatGivesItsFacts) {
  const fs::path dir = test::ScratchDir("qbgfx-info-facts");
  // A palette PNG with 3 colours, a transparency chunk and 72 dpi stored.
  const std::string ihdr = test::Be32(2) + test::Be32(2) + std::string("\x08\x03\x00\x00\x00", 5);
  // Each row is a filter byte 0 and two palette indices, 0 1 and then 2 0. The lengths are given
  // explicitly because the literals contain zero bytes.
  const std::string rows = std::string("\0\0\1", 3) + std::string("\0\2\0", 3);
  // 2835 pixels per metre times 0.0254 is 72.009, hence the 72.01 expected below. The single tRNS
  // byte makes palette entry 0 clear, which is why alpha is true.
  const std::string png = test::WritePngChunks(
      dir / "palette.png", {{"IHDR", ihdr},
                            {"PLTE", std::string("\xff\0\0\0\xff\0\0\0\xff", 9)},
                            {"tRNS", std::string("\0", 1)},
                            {"pHYs", test::Be32(2835) + test::Be32(2835) + "\x01"},
                            {"IDAT", test::Deflate(rows)},
                            {"IEND", ""}});
  TBitmap bmp(8, 4);
  bmp.SetPixelFormat(pf8bit);
  bmp.SaveToFile((dir / "eight.bmp").string());
  // The smaller entry comes first, yet the size expected for the file is 32 x 32; entryList keeps
  // the order of the file.
  const std::string ico = test::WriteIcon(dir / "two.ico", {{16, 0xFF0000}, {32, 0x0000FF}});
  // Facts are matched as plain pieces of the output, so they also fix its spacing: no blank after
  // a colon or a comma.
  const struct {
    std::string File;
    std::vector<const char*> Facts;
  } cases[] = {
      {png,
       {"\"format\":\"PNG\"", "\"valid\":true", "\"width\":2", "\"height\":2", "\"bitDepth\":8",
        "\"colorType\":\"palette\"", "\"alpha\":true", "\"paletteSize\":3", "\"frames\":1",
        "\"dpi\":{\"x\":72.01,\"y\":72.01}"}},
      {(dir / "eight.bmp").string(),
       {"\"format\":\"BMP\"", "\"width\":8", "\"height\":4", "\"bitsPerPixel\":8", "\"colorType\":\"palette\"",
        "\"paletteSize\":256", "\"alpha\":false"}},
      {Sample("bounce.gif"),
       {"\"format\":\"GIF\"", "\"width\":64", "\"height\":48", "\"colorType\":\"palette\"", "\"alpha\":true",
        "\"paletteSize\":8", "\"frames\":8", "\"loopCount\":0", "\"transparentIndex\":7", "\"dpi\":null"}},
      {ico,
       {"\"format\":\"ICO\"", "\"width\":32", "\"height\":32", "\"frames\":2", "\"bitsPerPixel\":32",
        "\"entryList\":[{\"width\":16,\"height\":16,\"bitsPerPixel\":32,\"png\":false},"}},
      {Sample("shapes.svg"),
       {"\"format\":\"SVG\"", "\"width\":\"320\"", "\"viewBox\":\"0 0 320 200\"", "\"elements\":14",
        "\"styleRules\":3", "\"#e67828\"", "\"url(#sky)\"", "\"compressed\":false", "\"encoding\":\"UTF-8\""}},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunQbgfx({"info", "--json", c.File});
    EXPECT_EQ(r.Status, 0) << c.File << ": " << r.Err;
    EXPECT_TRUE(ValidJson(r.Out)) << r.Out;
    // A single input gives a bare object that begins with the schema number; several inputs give
    // an array, as the test of damaged files shows.
    EXPECT_EQ(r.Out.rfind("{\"schema\":1,", 0), 0u) << r.Out;
    for (const char* fact : c.Facts) EXPECT_NE(r.Out.find(fact), std::string::npos) << c.File << " lacks " << fact << ":\n" << r.Out;
  }
  // The text form leads with name, format and size.
  const ProcessResult text = RunQbgfx({"info", png});
  EXPECT_EQ(text.Out.rfind(png + ": PNG 2 x 2\n", 0), 0u) << text.Out;
  EXPECT_NE(text.Out.find("  palette size: 3\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("  dpi: x 72.01, y 72.01\n"), std::string::npos) << text.Out;
}

TEST_F(QbgfxInfo, DamagedFilesAreReportedAsDamaged) {
  const fs::path dir = test::ScratchDir("qbgfx-info-damaged");
  const std::string gif = test::ReadFileText(Sample("bounce.gif"));
  // Cut in half for one of the cases, and also left whole in the folder as the one sound input of
  // the JSON run.
  const std::string png = test::ReadFileText(test::WritePng(dir / "whole.png", 32, 32, false, [](int x, int y) {
    return static_cast<uint32_t>(x * 7919 + y * 104729);
  }));
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"signature.png", "\x89PNG\r\n\x1a\n"},  // a PNG signature alone
      {"cut.png", png.substr(0, png.size() / 2)},
      {"bm.bmp", "BM"},
      {"header.ico", std::string("\0\0\1\0\1\0", 6)},  // an icon header alone
      {"cut.gif", gif.substr(0, 40)},
      {"half.gif", gif.substr(0, gif.size() * 6 / 10)},  // broken off after some frames
      {"empty.gif", ""},
      {"words.txt", "just words"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) {
    TStringStream(c.Bytes).SaveToFile((dir / c.Name).string());
    files.push_back((dir / c.Name).string());
    // Each file is first run alone, so its exit status cannot come from another input. The error
    // must name the file, and the output must not call it valid.
    const ProcessResult r = RunQbgfx({"info", (dir / c.Name).string()});
    EXPECT_EQ(r.Status, 1) << c.Name << ":\n" << r.Out;
    EXPECT_NE(r.Err.find(std::string(c.Name) + ": "), std::string::npos) << c.Name << ": " << r.Err;
    EXPECT_EQ(r.Out.find("valid: yes"), std::string::npos) << c.Name << ":\n" << r.Out;
  }
  // A GIF that kept some frames says what it kept.
  const ProcessResult half = RunQbgfx({"info", (dir / "half.gif").string()});
  EXPECT_NE(half.Err.find("images kept"), std::string::npos) << half.Err;
  EXPECT_NE(half.Out.find("frames: "), std::string::npos) << half.Out;
  // In JSON every file has its object, the damaged ones with their error.
  std::vector<std::string> args = {"info", "--json", (dir / "whole.png").string()};
  args.insert(args.end(), files.begin(), files.end());
  const ProcessResult r = RunQbgfx(args);
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(ValidJson(r.Out)) << r.Out;
  EXPECT_EQ(r.Out.front(), '[');
  size_t invalid = 0;
  // The search resumes one character past the last match; without the step it would find the same
  // place for ever.
  for (size_t at = 0; (at = r.Out.find("\"valid\":false,\"error\":\"", at)) != std::string::npos; ++at) ++invalid;
  EXPECT_EQ(invalid, std::size(cases)) << r.Out;
  // Eight cases plus 3 make 11 newlines, which fits one line for each of the nine objects and one
  // for each bracket.
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), static_cast<long>(std::size(cases)) + 3);
}

TEST_F(QbgfxInfo, EachInputIsReadOnceFromPipesAndFifos) {
  const std::string gif = test::ReadFileText(Sample("bounce.gif"));
  // The dash names standard input, and the GIF's bytes are passed as the text to feed into it.
  const ProcessResult piped = RunQbgfx({"info", "-"}, gif);
  EXPECT_EQ(piped.Status, 0) << piped.Err;
  EXPECT_EQ(piped.Out.rfind("standard input: GIF 64 x 48\n", 0), 0u) << piped.Out;
  EXPECT_NE(piped.Out.find("frames: 8"), std::string::npos) << piped.Out;

  // A FIFO gives its bytes once: a second open would wait for ever.
  const fs::path dir = test::ScratchDir("qbgfx-info-fifo");
  const fs::path fifo = dir / "pictures.fifo";
  // mkfifo fails when the name is already taken, so a FIFO left by an earlier run has to go first.
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened write-only, the writer waits for the reader (read-write would not).
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << gif; });
  const ProcessResult r = RunQbgfx({"info", "--json", fifo.string()});
  // The thread has to be joined before it goes out of scope, since destroying a joinable
  // std::thread terminates the program.
  writer.join();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"format\":\"GIF\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"frames\":8"), std::string::npos) << r.Out;
}

TEST_F(QbgfxInfo, CompressedAndUtf16SvgAreRead) {
  const fs::path dir = test::ScratchDir("qbgfx-info-svg");
  const std::string svg = test::ReadFileText(Sample("shapes.svg"));
  test::WriteGzip(dir / "shapes.svgz", svg);
  // UTF-16 with a byte-order mark, little-endian and big-endian.
  TStringStream(test::Utf16(svg, true)).SaveToFile((dir / "le.svg").string());
  TStringStream(test::Utf16(svg, false)).SaveToFile((dir / "be.svg").string());
  const struct {
    const char* File;
    const char* Form;
  } cases[] = {{"shapes.svgz", "\"compressed\":true,\"encoding\":\"UTF-8\""},
               {"le.svg", "\"compressed\":false,\"encoding\":\"UTF-16\""},
               {"be.svg", "\"compressed\":false,\"encoding\":\"UTF-16\""}};
  // All three forms hold the same drawing, so each must report the 14 elements that the plain
  // sample gives.
  for (const auto& c : cases) {
    const ProcessResult r = RunQbgfx({"info", "--json", (dir / c.File).string()});
    EXPECT_EQ(r.Status, 0) << c.File << ": " << r.Err;
    EXPECT_NE(r.Out.find(c.Form), std::string::npos) << c.File << ": " << r.Out;
    EXPECT_NE(r.Out.find("\"elements\":14"), std::string::npos) << c.File << ": " << r.Out;
  }
  // A cut gzip stream is damaged.
  const std::string gz = test::ReadFileText(dir / "shapes.svgz");
  // Half of the stream lacks the end of the compressed data and the trailer with checksum and
  // length.
  TStringStream(gz.substr(0, gz.size() / 2)).SaveToFile((dir / "cut.svgz").string());
  const ProcessResult cut = RunQbgfx({"info", (dir / "cut.svgz").string()});
  EXPECT_EQ(cut.Status, 1);
  EXPECT_NE(cut.Err.find("cut.svgz: damaged gzip data"), std::string::npos) << cut.Err;
}

TEST_F(QbgfxInfo, JsonEscapesNamesAndStaysUtf8) {
  const fs::path dir = test::ScratchDir("qbgfx-info-names");
  // A quote, a backslash, a newline, a tab, a non-UTF-8 byte and some UTF-8.
  const std::string name = "q\"b\\s\nt\t\xff-\xc3\xa9.gif";
  fs::copy_file(Sample("bounce.gif"), dir / name, fs::copy_options::overwrite_existing);
  // Runs inside the scratch folder, so the names stay relative and appear in the output without a
  // path. Only missing.gif accounts for status 1; the oddly named file still gets its object.
  const ProcessResult r = RunQbgfx({"info", "--json", name, "missing.gif"}, {}, dir.string());
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(ValidJson(r.Out)) << r.Out;
  EXPECT_NE(r.Out.find("\"file\":\"q\\\"b\\\\s\\u000at\\u0009\\ufffd-\xc3\xa9.gif\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"file\":\"missing.gif\",\"format\":null,\"valid\":false,\"error\":\"cannot open file"),
            std::string::npos)
      << r.Out;
}

}  // namespace
}  // namespace qb
