// The small value types that the picture formats share with their callers:
// drawing qualities, the drawing options of DrawExt, the description of one
// picture (TkqGraphicProps) and an extended drawing request. Sets are one byte
// with bit n for the value numbered n, so they stream as the host expects.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/vcl/GraphicsTypes.h"

namespace qb {

enum class TkqGraphicQuality : uint8_t { gqDefault, gqFast, gqHiQuality, gqPrint };
using enum TkqGraphicQuality;

enum class TkqGraphicDrawProp : uint8_t {
  fgdAutoSize,
  fgdCenter,
  fgdKeepAspectRatio,
  fgdStretch,
  fgdTransparent,
  fgdClip,
  fgdDefaultMaskColor,
  fgdHiQuality,
};
using enum TkqGraphicDrawProp;

// A set over an enumeration of at most eight values, stored in one byte.
template <typename E>
struct TkqByteSet {
  uint8_t Bits = 0;

  constexpr TkqByteSet() = default;
  constexpr TkqByteSet(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  static constexpr TkqByteSet FromBits(uint8_t bits) {
    TkqByteSet s;
    s.Bits = bits;
    return s;
  }
  constexpr bool Contains(E v) const { return (Bits >> static_cast<int>(v)) & 1u; }
  constexpr void Include(E v) { Bits = static_cast<uint8_t>(Bits | (1u << static_cast<int>(v))); }
  constexpr void Exclude(E v) { Bits = static_cast<uint8_t>(Bits & ~(1u << static_cast<int>(v))); }
  constexpr bool Empty() const { return Bits == 0; }
  // Every value of `other` is in this set.
  constexpr bool ContainsAll(TkqByteSet other) const { return (Bits & other.Bits) == other.Bits; }
  friend constexpr TkqByteSet operator+(TkqByteSet a, TkqByteSet b) { return FromBits(a.Bits | b.Bits); }
  friend constexpr TkqByteSet operator-(TkqByteSet a, TkqByteSet b) {
    return FromBits(static_cast<uint8_t>(a.Bits & ~b.Bits));
  }
  friend constexpr bool operator==(TkqByteSet, TkqByteSet) = default;
};

using TkqGraphicDrawProps = TkqByteSet<TkqGraphicDrawProp>;

// The description of one picture.
struct TkqGraphicProps {
  bool HasAlpha = false;
  bool Transparent = false;
  TColor TransparentColor = clNone;
  int32_t Quality = 100;  // a percentage; 100 when the format has no quality setting
  TPixelFormat PixelFormat = pfDevice;  // pfDevice when the format has none
};

// An extended drawing request (DrawExt).
struct TkqDrawGraphicExt {
  TkqGraphicDrawProps DrawProps;
  TColor TransparentColor = clNone;
  TkqGraphicQuality Quality = gqDefault;
};

}  // namespace qb
