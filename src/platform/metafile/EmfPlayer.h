// Playback of EMF records onto a device context through the GDI+ stand-in
// (paths, pens, brushes, text, images, clipping). The player keeps the
// GDI state a metafile changes (mapping mode, window and viewport, world
// transform, objects, colours, modes, current position, path, clip, saved
// states) and turns every drawing record into GDI+ drawing in target
// device pixels. EMF+ records inside comments are played by the EMF+ part
// (EmfPlusPlayer.cpp) when the metafile carries an EMF+ header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/metafile/MetafileInternal.h"

namespace qb::metafile {

// An affine transform x' = A x + C y + E, y' = B x + D y + F.
struct Xf {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  gdiplus::PointF Apply(double x, double y) const {
    return {static_cast<float>(A * x + C * y + E), static_cast<float>(B * x + D * y + F)};
  }
  // First this, then `next`.
  Xf Then(const Xf& next) const {
    return {A * next.A + B * next.C, A * next.B + B * next.D, C * next.A + D * next.C,
            C * next.B + D * next.D, E * next.A + F * next.C + next.E, E * next.B + F * next.D + next.F};
  }
  double Det() const { return A * D - B * C; }
  bool Invertible() const;
};

// A bitmap decoded from a record's DIB into premultiplied 32-bit pixels.
struct DecodedDib {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // top-down rows
  bool BottomUp = false;
};
// Decodes the DIB at `bmi`/`bits` inside a record of `recordSize` bytes
// (offsets from the record start); false when a field does not fit the
// record or the pixels would exceed the pixel-memory bound. `alpha` keeps a
// 32-bit source's alpha (premultiplied); otherwise the pixels are opaque.
bool DecodeRecordDib(const uint8_t* record, uint32_t recordSize, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                     uint32_t cbBits, uint32_t usage, bool alpha, DecodedDib& out);

// Plays the EMF+ records of a metafile that has an EMF+ header (EmfPlusPlayer.cpp).
class EmfPlusPlayer;

class EmfPlayer {
public:
  EmfPlayer(gdi::HDC dc, const EmfObject& emf, const gdi::RECT& rect, PlaybackStats& stats);
  ~EmfPlayer();
  EmfPlayer(const EmfPlayer&) = delete;
  EmfPlayer& operator=(const EmfPlayer&) = delete;
  bool Play();

  // Reference-device pixels to target device pixels.
  const Xf& Fit() const { return FFit; }
  gdiplus::GpGraphics* Graphics();
  // Drops the graphics (writing back its pixels) before GDI calls on the DC.
  void ReleaseGraphics();
  gdi::HDC Target() const { return FDC; }
  // Counts a record that was not interpreted (or refused).
  void Skip(const char* kind);

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  gdi::HDC FDC;
  const EmfObject& FEmf;
  PlaybackStats& FStats;
  Xf FFit;
  gdiplus::GpGraphics* FGraphics = nullptr;
};

}  // namespace qb::metafile
