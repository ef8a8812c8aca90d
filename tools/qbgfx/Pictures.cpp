/*
 * Recognises a picture by its bytes, loads it into a graphic object, and brings text documents to
 * plain UTF-8. SniffFormat names the format from leading signatures; LoadPicture pairs that name
 * with a graphic class and turns each failure into a message that says why. PrepareText is a
 * separate step that rewrites the stream in place, undoing gzip and then UTF-16. The functions
 * share the caller's stream, so its position is reset before each stage that reads from it.
 */
#include "Pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "gif/qbGIFGraphic.h"
#include "gif/qbGif1.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "platform/vcl/Picture.h"

namespace qbgfx {

namespace {

bool StartsWith(const uint8_t* data, size_t size, std::string_view magic) {
  // The size test comes first so that memcmp does not read past the end of short data.
  return size >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0;
}

// Whether the text's start (after spaces, a BOM, comments) looks like XML
// whose document element is svg: "<svg" within the first 4 KiB.
bool LooksLikeSvg(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
  return head.find("<svg") != std::string_view::npos;
}

void Inflate(qb::TMemoryStream& bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw qb::Exception("cannot start the gzip decoder");
  qb::TMemoryStream out;
  z.next_in = bytes.Memory();
  z.avail_in = static_cast<uInt>(bytes.Size());
  uint8_t buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    // When the input runs out early, inflate can make no progress and returns Z_BUF_ERROR, which
    // also ends the loop for cut-off data.
    if (status != Z_OK && status != Z_STREAM_END) {
      const std::string why = z.msg ? z.msg : (status == Z_BUF_ERROR ? "the data is cut short" : "damaged data");
      inflateEnd(&z);
      throw qb::Exception("damaged gzip data (" + why + ")");
    }
    const size_t n = sizeof buffer - z.avail_out;
    // Checked before the write, so the output does not grow past the limit however far a small
    // input expands.
    if (out.Size() + static_cast<int64_t>(n) > kMaxTextBytes) {
      inflateEnd(&z);
      throw qb::Exception("the decompressed document is larger than the 256 MiB that qbgfx reads");
    }
    out.WriteBuffer(buffer, static_cast<int64_t>(n));
  }
  inflateEnd(&z);
  // The stream is replaced only after the whole input has decoded; damaged or oversized data
  // leaves the compressed bytes in place.
  bytes.Clear();
  bytes.WriteBuffer(out.Memory(), out.Size());
}

// UTF-16 text (by BOM, or by "<" in either byte order) as UTF-8.
bool ConvertUtf16(qb::TMemoryStream& bytes) {
  const uint8_t* d = bytes.Memory();
  const size_t n = static_cast<size_t>(bytes.Size());
  if (n < 2) return false;
  bool little;
  // Skips the byte order mark, so it does not reach the UTF-8 text. The cases recognised by "<"
  // set this to 0, since there the first two bytes are content.
  size_t start = 2;
  if (d[0] == 0xFF && d[1] == 0xFE)
    little = true;
  else if (d[0] == 0xFE && d[1] == 0xFF)
    little = false;
  else if (d[0] == '<' && d[1] == 0)
    little = true, start = 0;
  else if (d[0] == 0 && d[1] == '<')
    little = false, start = 0;
  else
    return false;
  std::u16string text;
  text.reserve((n - start) / 2);
  // In little-endian order 3C 00 gives 0x003C, "<"; in big-endian order 00 3C gives the same. An
  // odd last byte is dropped.
  for (size_t i = start; i + 1 < n; i += 2)
    text.push_back(static_cast<char16_t>(little ? d[i] | (d[i + 1] << 8) : (d[i] << 8) | d[i + 1]));
  const std::string utf8 = qb::Utf16ToUtf8(text);
  // The limit is tested again because a 2-byte unit can become 3 bytes in UTF-8: 200 MiB of such
  // text would grow to 300 MiB.
  if (static_cast<int64_t>(utf8.size()) > kMaxTextBytes)
    throw qb::Exception("the document is larger than the 256 MiB that qbgfx reads");
  bytes.Clear();
  bytes.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
  return true;
}

std::string Extension(const std::string& name) {
  // "a.SVG" gives "svg"; a name without an extension gives an empty string.
  std::string ext = std::filesystem::path(name).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return qb::LowerCase(ext);
}

// Why a graphic class left the picture empty: the graphic classes that
// swallow their decoder's errors (GIF) are asked again through the decoder.
std::string EmptyCause(const qb::TGraphic& graphic, qb::TMemoryStream& bytes) {
  if (graphic.Is<qb::TkqGIFGraphic>()) {
    // Loading the graphic has already moved the position, so the second decoding must rewind
    // first.
    bytes.SetPosition(0);
    qb::TGif gif;
    try {
      gif.LoadFromStream(bytes);
    } catch (const qb::Exception& e) {
      return e.Message();
    }
    if (gif.GetImageCount() == 0) return "the GIF holds no image";
  }
  return "the file holds no picture that qbgfx can draw";
}

}  // namespace

std::string SniffFormat(const uint8_t* d, size_t n) {
  if (StartsWith(d, n, "\x89PNG\r\n\x1a\n")) return "PNG";
  if (StartsWith(d, n, "GIF87a") || StartsWith(d, n, "GIF89a")) return "GIF";
  if (StartsWith(d, n, "\xff\xd8\xff")) return "JPEG";
  if (StartsWith(d, n, "BM")) return "BMP";
  // The length is explicit because the signature starts with a zero byte; taken as a C string it
  // would be empty and match any data.
  if (StartsWith(d, n, std::string_view("\0\0\1\0", 4))) return "ICO";
  if (StartsWith(d, n, "\xd7\xcd\xc6\x9a")) return "WMF";
  // The header gives its own size as 9 words of 16 bits, which is the 18 bytes required here.
  if (n >= 18 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0 && (d[5] == 1 || d[5] == 3))
    return "WMF";  // a metafile header without the placeable header before it
  // The signature sits at offset 40 and is 4 bytes long, hence the minimum of 44.
  if (n >= 44 && StartsWith(d, n, std::string_view("\1\0\0\0", 4)) && std::memcmp(d + 40, " EMF", 4) == 0)
    return "EMF";
  // Tested last, so a binary picture that happens to contain "<svg" keeps its own format.
  if (LooksLikeSvg(d, n)) return "SVG";
  return "";
}

TextForm PrepareText(qb::TMemoryStream& bytes) {
  TextForm form;
  // Gzip goes first because the text inside may itself be UTF-16. One layer is removed.
  if (StartsWith(bytes.Memory(), static_cast<size_t>(bytes.Size()), "\x1f\x8b")) {
    Inflate(bytes);
    form.Gzip = true;
  }
  form.Utf16 = ConvertUtf16(bytes);
  bytes.SetPosition(0);
  return form;
}

LoadedPicture LoadPicture(const std::string& name, qb::TMemoryStream& bytes) {
  LoadedPicture picture;
  if (bytes.Size() == 0) throw qb::Exception("the file is empty (0 bytes)");
  picture.Format = SniffFormat(bytes);
  bytes.SetPosition(0);
  qb::TGraphicClass cls = qb::TPicture::FindByContent(bytes);
  // The extension is a last resort, used when neither the signature nor the content lookup knew
  // the data. The name "-" has no extension to offer.
  if (!cls && picture.Format.empty() && name != "-") {
    cls = qb::TPicture::FindExtension(Extension(name));
    if (cls) picture.Format = qb::UpperCase(Extension(name));
  }
  // SVG text that does not open with its tag (a comment or a doctype first)
  // is still an SVG document.
  if (!cls && picture.Format == "SVG") cls = qb::TPicture::FindExtension("svg");
  if (!cls) {
    // SniffFormat recognised the metafile although no class was found, so the message can name the
    // format.
    if (picture.Format == "WMF" || picture.Format == "EMF")
      throw qb::Exception("drawing " + picture.Format + " metafiles is not part of this build yet");
    throw qb::Exception("not a picture format that qbgfx knows");
  }
  picture.Graphic = cls->Create();
  if (!picture.Graphic) throw qb::Exception("no graphic class can load this picture");
  bytes.SetPosition(0);
  picture.Graphic->LoadFromStream(bytes);
  // A load can return without an exception and still leave nothing to draw, so emptiness is
  // checked separately.
  if (picture.Graphic->Empty()) throw qb::Exception(EmptyCause(*picture.Graphic, bytes));
  return picture;
}

}  // namespace qbgfx
