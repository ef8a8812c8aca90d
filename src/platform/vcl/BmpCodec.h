// Windows bitmap files: reading every header version Windows knows (core 12,
// OS/2 v2 16 and 64, info 40, V2 52, V3 56, V4 108, V5 124), 1 to 32 bits per
// pixel, bit-field masks and RLE4/RLE8; writing 40-byte-header files. Also the
// DIB of an icon entry (info header, palette, colour rows and AND mask).
//
// Every length is checked against the bytes that remain before it is read;
// a bad file raises EInvalidGraphic naming what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"
#include "platform/vcl/DibImage.h"

namespace qb {

// Decodes a BMP file held in memory. Indexed, 5-5-5 and 5-6-5, 24-bit and
// plain 32-bit pixels keep their layout; other bit-field layouts become 24-bit
// (32-bit with a straight alpha when the file has an alpha mask). An n-bit
// channel scales to 8 bits as round(v * 255 / (2^n - 1)). `consumed`, when
// given, receives the offset just past the pixel data.
TDibImage DecodeBmp(const uint8_t* data, size_t size, size_t* consumed = nullptr);

// Decodes the DIB of an icon entry: the info header's height counts the
// colour rows and the AND mask together. The answer is 32-bit with straight
// alpha: the entry's own alpha for 32-bit entries whose alpha is not all zero,
// otherwise 255 where the AND mask is clear and 0 where it is set (a missing
// or short AND mask counts as clear).
TDibImage DecodeIconDib(const uint8_t* data, size_t size);

// Writes `image` as a BMP file (file header, 40-byte info header, masks for
// 5-6-5, the palette, bottom-up rows).
void EncodeBmp(const TDibImage& image, TStream& stream);

// Writes the DIB of an icon entry for a 32-bit straight-alpha image: a 40-byte
// header with doubled height, the colour rows and an AND mask set where alpha
// is 0.
void EncodeIconDib(const TDibImage& bgra, TStream& stream);

}  // namespace qb
