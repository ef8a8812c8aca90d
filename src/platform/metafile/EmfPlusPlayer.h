// The EMF+ part of metafile playback: the records of EMF+ comments played
// onto the same GDI+ graphics as the EMF records (EmfPlayer), for
// metafiles with an EMF+ header.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/metafile/EmfPlayer.h"

namespace qb::metafile {

class EmfPlusPlayer {
public:
  explicit EmfPlusPlayer(EmfPlayer& player);
  ~EmfPlusPlayer();
  // Plays the EMF+ records of one comment (after its "EMF+" identifier);
  // answers whether the last one was EmfPlusGetDC (GDI records that follow
  // are then played too).
  bool PlayComment(const uint8_t* data, uint32_t size);

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace qb::metafile
