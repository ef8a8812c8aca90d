// giflib as an independent peer of the GIF codec: decoding a stream in memory
// with DGifSlurp, and encoding indices with EGifPutLine. Used by the cross-check
// tests and by the codec benchmark; giflib is linked only into those binaries.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qb::peer {

struct PeerImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  std::vector<uint32_t> colors;  // the image's table (local, else global) as 0x00BBGGRR
  std::vector<uint8_t> indices;  // rows top down, as giflib gives them
};

struct PeerGif {
  bool ok = false;
  int error = 0;
  int width = 0, height = 0;
  std::vector<PeerImage> images;
};

namespace detail {
struct ReadState {
  const uint8_t* data;
  size_t size, pos;
};
inline int ReadMemory(GifFileType* gif, GifByteType* buf, int n) {
  auto* s = static_cast<ReadState*>(gif->UserData);
  const size_t take = std::min(static_cast<size_t>(n), s->size - s->pos);
  std::memcpy(buf, s->data + s->pos, take);
  s->pos += take;
  return static_cast<int>(take);
}
inline int WriteMemory(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buf, buf + n);
  return n;
}
inline std::vector<uint32_t> Colors(const ColorMapObject* map) {
  std::vector<uint32_t> out;
  if (!map) return out;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    out.push_back(uint32_t(c.Red) | (uint32_t(c.Green) << 8) | (uint32_t(c.Blue) << 16));
  }
  return out;
}
}  // namespace detail

// Decodes with DGifSlurp; `keep` false skips copying the pixels (for timing).
inline PeerGif GiflibDecode(const uint8_t* data, size_t size, bool keep = true) {
  PeerGif r;
  detail::ReadState state{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&state, detail::ReadMemory, &error);
  if (!gif) {
    r.error = error;
    return r;
  }
  r.ok = DGifSlurp(gif) == GIF_OK;
  r.error = gif->Error;
  r.width = gif->SWidth;
  r.height = gif->SHeight;
  if (r.ok && keep) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      PeerImage p;
      p.left = s.ImageDesc.Left;
      p.top = s.ImageDesc.Top;
      p.width = s.ImageDesc.Width;
      p.height = s.ImageDesc.Height;
      p.interlace = s.ImageDesc.Interlace;
      p.colors = detail::Colors(s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap);
      p.indices.assign(s.RasterBits, s.RasterBits + size_t(p.width) * size_t(p.height));
      r.images.push_back(std::move(p));
    }
  }
  DGifCloseFile(gif, &error);
  return r;
}

// One image for GiflibEncode: indices rows top down.
struct PeerFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  const uint8_t* indices = nullptr;
};

// Encodes frames over a global table of `colors` (a power of two, 2 to 256)
// with EGifPutLine, one line at a time as giflib's tools do.
inline std::vector<uint8_t> GiflibEncode(int width, int height, const std::vector<uint32_t>& colors,
                                         const std::vector<PeerFrame>& frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, detail::WriteMemory, &error);
  if (!gif) return {};
  std::vector<GifColorType> entries(colors.size());
  for (size_t i = 0; i < colors.size(); ++i)
    entries[i] = {GifByteType(colors[i]), GifByteType(colors[i] >> 8), GifByteType(colors[i] >> 16)};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), entries.data());
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (const PeerFrame& f : frames) {
    if (!ok) break;
    ok = EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK;
    auto line = [&](int row) {
      ok = ok && EGifPutLine(gif, const_cast<GifPixelType*>(f.indices + size_t(row) * f.width), f.width) == GIF_OK;
    };
    if (!f.interlace) {
      for (int y = 0; y < f.height; ++y) line(y);
    } else {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) line(y);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok ? out : std::vector<uint8_t>();
}

}  // namespace qb::peer
