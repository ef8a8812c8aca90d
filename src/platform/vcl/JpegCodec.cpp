/*
 * Decodes JPEG bytes to sample rows and DIBs, and compresses DIBs to JPEG, through libjpeg's
 * memory source and destination. Decoding runs on one TDecompressor in a fixed order: Open
 * prepares the error manager and reads the header, StartFrame sets the output format,
 * ReadRowsFrame fills the rows. Reading only the size stops after Open. A libjpeg error leaves the
 * running ...Frame function by longjmp; that function returns false, and its caller turns the
 * message kept in TJpegError into an EJPEGError. Turning samples into a DIB is a separate step
 * that needs no libjpeg state.
 */
#include "platform/vcl/JpegCodec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

namespace qb {

namespace {

// ---------------------------------------------------------------- libjpeg frames
// Plain data only between each setjmp and the libjpeg calls it guards.

// A progressive file may hold any number of scans; past this many the file
// is refused rather than decoded for minutes.
constexpr int kMaxScans = 1000;

// Error state shared by the callbacks and the frame functions. Jump is valid only while the
// function that called setjmp is still running, so each group of libjpeg calls needs a frame that
// sets it anew.
struct TJpegError {
  jpeg_error_mgr Manager;  // first, so a j_common_ptr's err converts back
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int Warnings;
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump, because
// the frame jumped to reports nothing but false.
void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

// Negative levels are corrupt-data warnings. Levels from zero up are trace messages and are
// dropped.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++reinterpret_cast<TJpegError*>(cinfo->err)->Warnings;
}

// Replaces libjpeg's default, which prints to stderr.
void OutputMessage(j_common_ptr) {}

void ProgressMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  // Scan 1000 still passes; scan 1001 ends the decoding through the same jump that ErrorExit
  // takes. This can happen in the middle of jpeg_start_decompress, which reads all the scans of a
  // progressive file before the first row comes out.
  if (d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    std::snprintf(err->Message, sizeof err->Message, "more than %d scans", kMaxScans);
    std::longjmp(err->Jump, 1);
  }
}

// jpeg_std_error fills in every callback, so the replacements must be stored after it.
void InitError(TJpegError& err) {
  jpeg_std_error(&err.Manager);
  err.Manager.error_exit = ErrorExit;
  err.Manager.emit_message = EmitMessage;
  err.Manager.output_message = OutputMessage;
  err.Message[0] = 0;
  err.Warnings = 0;
}

struct THeaderInfo {
  int Width, Height, Components;
  bool Adobe;
  J_COLOR_SPACE Space;
};

bool CreateDecompressFrame(jpeg_decompress_struct* cinfo, TJpegError* err, jpeg_progress_mgr* progress,
                           const uint8_t* data, size_t size) {
  if (setjmp(err->Jump)) return false;
  jpeg_create_decompress(cinfo);
  // jpeg_create_decompress clears the structure apart from err and client_data, so the progress
  // hook can only be attached afterwards.
  progress->progress_monitor = ProgressMonitor;
  cinfo->progress = progress;
  // The source reads the caller's bytes in place; they must stay valid until decoding ends.
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  return true;
}

bool ReadHeaderFrame(jpeg_decompress_struct* cinfo, TJpegError* err, THeaderInfo* out) {
  if (setjmp(err->Jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  out->Width = static_cast<int>(cinfo->image_width);
  out->Height = static_cast<int>(cinfo->image_height);
  out->Components = cinfo->num_components;
  out->Adobe = cinfo->saw_Adobe_marker != 0;
  out->Space = cinfo->jpeg_color_space;
  return true;
}

bool StartFrame(jpeg_decompress_struct* cinfo, TJpegError* err, bool grayscale, long maxMemory, int* components) {
  if (setjmp(err->Jump)) return false;
  // jpeg_read_header has already picked a default output colour space, so the override belongs
  // after it and before jpeg_start_decompress, which fixes the format and allocates under the
  // memory limit set below.
  if (grayscale) cinfo->out_color_space = JCS_GRAYSCALE;
  cinfo->mem->max_memory_to_use = maxMemory;
  jpeg_start_decompress(cinfo);
  *components = cinfo->output_components;
  return true;
}

bool ReadRowsFrame(jpeg_decompress_struct* cinfo, TJpegError* err, uint8_t* buffer, size_t stride) {
  if (setjmp(err->Jump)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = buffer + static_cast<size_t>(cinfo->output_scanline) * stride;
    // Leaving the loop early does not count as success: jpeg_finish_decompress raises an error
    // while rows are still unread, and the frame then returns false.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct TEncodeSpec {
  int Width, Height, Components, Quality;
  bool Progressive;
  const uint8_t* Rows;  // Height rows of Width * Components bytes
};

bool EncodeFrame(jpeg_compress_struct* cinfo, TJpegError* err, const TEncodeSpec* spec, unsigned char** out,
                 unsigned long* outSize) {
  if (setjmp(err->Jump)) return false;
  jpeg_create_compress(cinfo);
  // The caller passes a null *out, so libjpeg allocates the buffer itself with malloc.
  jpeg_mem_dest(cinfo, out, outSize);
  cinfo->image_width = static_cast<JDIMENSION>(spec->Width);
  cinfo->image_height = static_cast<JDIMENSION>(spec->Height);
  cinfo->input_components = spec->Components;
  cinfo->in_color_space = spec->Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults are derived from in_color_space, so that must be set first. They also reset the
  // quality tables and the scan script, so quality and progression come after.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, spec->Quality, TRUE);
  if (spec->Progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  const size_t stride = static_cast<size_t>(spec->Width) * spec->Components;
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<uint8_t*>(spec->Rows) + static_cast<size_t>(cinfo->next_scanline) * stride;
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// C++-side owners of the libjpeg structures.
struct TDecompressor {
  // Open makes Info.err point at Error in this same object, so a TDecompressor must not be copied
  // or moved once opened.
  jpeg_decompress_struct Info{};
  TJpegError Error{};
  jpeg_progress_mgr Progress{};
  bool Created = false;
  ~TDecompressor() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

[[noreturn]] void Fail(const char* what) { throw EJPEGError(Format("Invalid JPEG image: %s", what)); }

// Leaves d ready for StartFrame with header filled in. Exceptions are thrown here and not inside
// the frames, so they unwind ordinary C++ code and ~TDecompressor releases libjpeg's memory.
void Open(TDecompressor& d, const uint8_t* data, size_t size, THeaderInfo& header) {
  if (size == 0) Fail("Empty input buffer");
  InitError(d.Error);
  d.Info.err = &d.Error.Manager;
  // jpeg_create_decompress may fail before the object is usable; it is
  // destroyed either way (destroying a half-made object is safe).
  d.Created = true;
  if (!CreateDecompressFrame(&d.Info, &d.Error, &d.Progress, data, size)) Fail(d.Error.Message);
  if (!ReadHeaderFrame(&d.Info, &d.Error, &header)) Fail(d.Error.Message);
}

}  // namespace

bool IsJpegSignature(const uint8_t* data, size_t size) noexcept {
  return size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

void ReadJpegSize(const uint8_t* data, size_t size, int& width, int& height) {
  TDecompressor d;
  THeaderInfo header{};
  Open(d, data, size, header);
  width = header.Width;
  height = header.Height;
}

TJpegSamples DecodeJpegSamples(const uint8_t* data, size_t size, bool grayscale) {
  TDecompressor d;
  THeaderInfo header{};
  Open(d, data, size, header);
  // Output samples, plus libjpeg's own buffers (a progressive file keeps
  // every coefficient: about two bytes per sample).
  CheckPixelMemory(header.Width, header.Height, 8 * std::max(1, header.Components), "Invalid JPEG image",
                   2 * std::max(1, header.Components));
  int components = 0;
  // libjpeg's limit is a long, which has 32 bits on some platforms, so the value is capped at
  // LONG_MAX before the cast.
  if (!StartFrame(&d.Info, &d.Error, grayscale, static_cast<long>(std::min<uint64_t>(MaxPixelBytes(), LONG_MAX)),
                  &components))
    Fail(d.Error.Message);
  TJpegSamples out;
  out.Width = static_cast<int>(d.Info.output_width);
  out.Height = static_cast<int>(d.Info.output_height);
  out.Components = components;
  // An Adobe marker also occurs in three-component files, whose samples are not inverted, so the
  // flag is limited to four-component output.
  out.AdobeInverted = header.Adobe && components == 4;
  const size_t stride = static_cast<size_t>(out.Width) * components;
  out.Samples.assign(stride * static_cast<size_t>(out.Height), 0);
  if (!ReadRowsFrame(&d.Info, &d.Error, out.Samples.data(), stride)) Fail(d.Error.Message);
  out.Warnings = d.Error.Warnings;
  return out;
}

TDibImage JpegSamplesToDib(const TJpegSamples& s) {
  TDibImage out;
  if (s.Width <= 0 || s.Height <= 0) return out;
  if (s.Components == 1) {
    out.Allocate(s.Width, s.Height, 8, "Invalid JPEG image");
    // The multiplication copies the value into red, green and blue: index 128 becomes 0x808080.
    for (int i = 0; i < 256; ++i) out.Palette[i] = static_cast<uint32_t>(i) * 0x010101u;
    for (int y = 0; y < s.Height; ++y)
      std::memcpy(out.Row(y), s.Samples.data() + static_cast<size_t>(y) * s.Width, static_cast<size_t>(s.Width));
    return out;
  }
  out.Allocate(s.Width, s.Height, 24, "Invalid JPEG image");
  for (int y = 0; y < s.Height; ++y) {
    const uint8_t* p = s.Samples.data() + static_cast<size_t>(y) * s.Width * s.Components;
    uint8_t* d = out.Row(y);
    for (int x = 0; x < s.Width; ++x, p += s.Components, d += 3) {
      if (s.Components == 3) {
        // 24-bit DIB pixels store blue first, while libjpeg delivers red first.
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        continue;
      }
      // CMYK: Adobe files store every ink inverted, so the sample is already
      // 255 - ink.
      const unsigned k = s.AdobeInverted ? p[3] : 255u - p[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = s.AdobeInverted ? p[c] : 255u - p[c];
        // v and k say how much light the ink lets through, from 0 to 255, and 127 rounds the
        // division to the nearest value. With v = 200 and k = 128 the result is (25600 + 127) /
        // 255 = 100.
        d[2 - c] = static_cast<uint8_t>((v * k + 127) / 255);
      }
    }
  }
  return out;
}

void EncodeJpeg(const TDibImage& image, int quality, bool grayscale, bool progressive, TStream& stream) {
  if (image.Empty()) throw EJPEGError("Invalid JPEG image: cannot save an empty image");
  const int components = grayscale ? 1 : 3;
  std::vector<uint8_t> rows(static_cast<size_t>(image.Width) * image.Height * components);
  uint8_t* d = rows.data();
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const uint32_t c = image.PixelARGB(x, y);
      const unsigned r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      // The grey weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 +
      // 500) / 1000 = 76, and white stays 255.
      if (grayscale) {
        *d++ = static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
      } else {
        *d++ = static_cast<uint8_t>(r);
        *d++ = static_cast<uint8_t>(g);
        *d++ = static_cast<uint8_t>(b);
      }
    }
  TEncodeSpec spec{image.Width, image.Height, components, std::clamp(quality, 1, 100), progressive, rows.data()};
  jpeg_compress_struct cinfo{};
  TJpegError err{};
  InitError(err);
  cinfo.err = &err.Manager;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const bool ok = EncodeFrame(&cinfo, &err, &spec, &out, &outSize);
  // Runs after success and failure alike, and before Fail can throw, because cinfo has no owner
  // that would release it.
  jpeg_destroy_compress(&cinfo);
  // Releases the malloc buffer when the function ends, also when WriteBuffer throws.
  struct TFree {
    unsigned char* P;
    ~TFree() { std::free(P); }
  } owner{out};
  if (!ok) Fail(err.Message);
  stream.WriteBuffer(out, static_cast<int64_t>(outSize));
}

}  // namespace qb
