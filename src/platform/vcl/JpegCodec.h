// JPEG streams on libjpeg-turbo: decoding (baseline, extended, progressive,
// arithmetic; greyscale, YCbCr, RGB, CMYK and YCCK) and encoding.
//
// libjpeg reports errors through error_exit, which here copies the message
// and longjmps back into small functions that own no C++ objects
// (JpegCodec.cpp); the error is raised as EJPEGError afterwards. Warnings
// (corrupt data that libjpeg recovers from) are counted, not raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/DibImage.h"

namespace qb {

// Every JPEG decoding or encoding failure ("Invalid JPEG image: Unsupported
// JPEG data precision 12").
QB_DECLARE_EXCEPTION(EJPEGError, EInvalidGraphic);

struct TJpegSamples {
  int Width = 0;
  int Height = 0;
  int Components = 0;         // 1 grey, 3 RGB, 4 CMYK
  bool AdobeInverted = false;  // CMYK stored inverted (an Adobe APP14 marker)
  int Warnings = 0;            // corrupt-data warnings libjpeg recovered from
  std::vector<uint8_t> Samples;  // Height rows of Width * Components bytes, top-down
};

// Decodes to libjpeg's default output colour space (grey, RGB or CMYK);
// `grayscale` asks for grey output instead. Pictures over the pixel-memory
// limit are refused before libjpeg allocates their buffers.
TJpegSamples DecodeJpegSamples(const uint8_t* data, size_t size, bool grayscale = false);
// Reads only the header: width and height.
void ReadJpegSize(const uint8_t* data, size_t size, int& width, int& height);

// The samples as a DIB: grey as 8-bit indices into a grey ramp, RGB as
// 24-bit, CMYK converted to 24-bit RGB (R = C * K / 255 for Adobe-inverted
// data, R = (255 - C) * (255 - K) / 255 otherwise; likewise G and B).
TDibImage JpegSamplesToDib(const TJpegSamples& samples);

// Encodes a DIB (any depth) at `quality` 1..100; `grayscale` writes one
// component. `progressive` writes a progressive file.
void EncodeJpeg(const TDibImage& image, int quality, bool grayscale, bool progressive, TStream& stream);

// True when the bytes start with the JPEG start-of-image marker FF D8.
bool IsJpegSignature(const uint8_t* data, size_t size) noexcept;

}  // namespace qb
