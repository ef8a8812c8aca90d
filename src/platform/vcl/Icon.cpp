/*
 * Loads icon files with several images, shows the one that best fits a requested size, and saves,
 * assigns and draws it. LoadFromStream keeps the file's bytes in FData and its usable images in
 * FEntries, and decodes just the chosen one into FImage. SetSize records a new request, and Choose
 * then decodes again from the kept bytes. FCurrent is an index into FEntries, so these fields must
 * change together. An icon assigned from a bitmap has pixels but no file bytes, which is why
 * saving has two paths. Drawing and conversion take FImage as four-byte pixels with straight
 * alpha.
 */
#include "platform/vcl/Icon.h"

#include <cstdlib>
#include <cstring>

#include "platform/vcl/AlphaBlit.h"
#include "platform/vcl/BmpCodec.h"
#include "platform/vcl/PngCodec.h"
#include "platform/vcl/PngImage.h"

namespace qb {

namespace {

constexpr int kSystemIconSize = 32;
constexpr int kDisplayBits = 32;

[[noreturn]] void Fail(std::string_view what) { throw EInvalidGraphic(Format("Invalid icon: %s", what)); }

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// PNG stores its numbers with the high byte first, unlike the icon directory and DIB headers.
uint32_t Get32BE(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Fills the true geometry of an entry from its data; false when the data
// is too short to say.
bool ReadEntryGeometry(const uint8_t* p, size_t n, TIconEntry& e) {
  if (IsPngSignature(p, n)) {
    // The signature and the start of the header chunk put the width at byte 16, the height at 20,
    // the bit depth at 24 and the colour type at 25, so 26 bytes are needed.
    if (n < 26) return false;
    e.IsPng = true;
    // Clamped so that a side above INT32_MAX does not turn negative in the int field.
    e.Width = static_cast<int>(std::min<uint32_t>(Get32BE(p + 16), INT32_MAX));
    e.Height = static_cast<int>(std::min<uint32_t>(Get32BE(p + 20), INT32_MAX));
    // Samples per pixel, indexed by PNG colour type; types 1 and 5 do not exist. Type 6 (RGBA) at
    // depth 8 gives 8 * 4 = 32 bits.
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int ct = p[25];
    e.BitCount = ct <= 6 ? p[24] * kChannels[ct] : 0;
    if (ct == COLOR_PALETTE) e.BitCount = p[24];
    return true;
  }
  if (n < 16) return false;
  const uint32_t headerSize = Get32(p);
  // A 12-byte header is the old core form with 16-bit sides; the longer forms have 32-bit sides.
  if (headerSize == 12) {
    e.Width = Get16(p + 4);
    e.Height = Get16(p + 6) / 2;
    e.BitCount = Get16(p + 10);
  } else {
    e.Width = static_cast<int32_t>(Get32(p + 4));
    // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon
    // stores 64. A negative height stays negative here, and LoadFromStream then drops the entry.
    e.Height = static_cast<int32_t>(Get32(p + 8)) / 2;
    e.BitCount = Get16(p + 14);
  }
  return true;
}

TDibImage DecodeEntry(const uint8_t* p, size_t n, const TIconEntry& e) {
  if (!e.IsPng) return DecodeIconDib(p, n);
  TPngImage png;
  TReadOnlyMemoryStream stream(p, static_cast<int64_t>(n));
  png.LoadFromStream(stream);
  TDibImage out;
  out.Allocate(png.Width(), png.Height(), 32, "Invalid icon");
  out.AlphaFormat = afDefined;
  for (int y = 0; y < out.Height; ++y) {
    uint8_t* d = out.Row(y);
    for (int x = 0; x < out.Width; ++x, d += 4) {
      const uint32_t c = png.PixelARGB(x, y);
      d[0] = c & 255;
      d[1] = (c >> 8) & 255;
      d[2] = (c >> 16) & 255;
      d[3] = static_cast<uint8_t>(c >> 24);
    }
  }
  return out;
}

}  // namespace

// Takes the entry with the smallest sum of width and height differences, then the larger area,
// then the depth nearest 32 bits; on a full tie the earlier entry stays. For a 32 x 32 request, 16
// x 16 and 48 x 48 are both 32 away, and 48 x 48 wins by area. Returns -1 for an empty list.
int ChooseIconEntry(const std::vector<TIconEntry>& entries, int width, int height) {
  if (width <= 0) width = kSystemIconSize;
  if (height <= 0) height = kSystemIconSize;
  int best = -1;
  long bestDistance = 0, bestArea = 0;
  int bestDepthGap = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TIconEntry& e = entries[i];
    const long distance = std::labs(static_cast<long>(e.Width) - width) + std::labs(static_cast<long>(e.Height) - height);
    const long area = static_cast<long>(e.Width) * e.Height;
    const int depthGap = std::abs(kDisplayBits - e.BitCount);
    const bool better = best < 0 || distance < bestDistance ||
                        (distance == bestDistance && (area > bestArea || (area == bestArea && depthGap < bestDepthGap)));
    if (better) {
      best = static_cast<int>(i);
      bestDistance = distance;
      bestArea = area;
      bestDepthGap = depthGap;
    }
  }
  return best;
}

QB_DEFINE_GRAPHIC_CLASS(TIcon, TGraphic, &TIcon::CanLoadFromStream)

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

// Accepts a zero first word followed by type 1, so cursor files (type 2) are refused. The position
// is put back before the bytes are judged, also after a short read.
bool TIcon::CanLoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t head[6] = {0};
  const int64_t got = stream.Read(head, 6);
  stream.SetPosition(pos);
  return got == 6 && Get16(head) == 0 && Get16(head + 2) == 1;
}

void TIcon::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Size() - stream.Position();
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(remaining, 0)));
  if (!data.empty()) stream.ReadBuffer(data.data(), remaining);
  if (data.size() < 6) Fail("the file is too short");
  if (Get16(data.data()) != 0 || Get16(data.data() + 2) != 1) Fail("not an icon file");
  const size_t count = Get16(data.data() + 4);
  if (count == 0) Fail("the icon has no images");
  // This bounds the directory reads in the loop below; count comes from 16 bits, so the sum cannot
  // overflow.
  if (6 + 16 * count > data.size()) Fail("the icon directory is truncated");
  std::vector<TIconEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = data.data() + 6 + 16 * i;
    TIconEntry e;
    // The range test below subtracts Offset only once it is known to lie within the file, so the
    // unsigned difference cannot wrap.
    e.Size = Get32(d + 8);
    e.Offset = Get32(d + 12);
    // An entry whose data lies outside the file is never shown.
    if (e.Offset > data.size() || e.Size > data.size() - e.Offset || e.Size == 0) continue;
    // Size and depth come from the image data itself; the directory's own fields for them are not
    // consulted.
    if (!ReadEntryGeometry(data.data() + e.Offset, e.Size, e)) continue;
    if (e.Width <= 0 || e.Height <= 0) continue;
    entries.push_back(e);
  }
  if (entries.empty()) Fail("no image of the icon lies inside the file");
  const int chosen = ChooseIconEntry(entries, FRequestedWidth, FRequestedHeight);
  TDibImage image = DecodeEntry(data.data() + entries[chosen].Offset, entries[chosen].Size, entries[chosen]);
  // Fields change only after the decode has succeeded, so a file that fails to load leaves the
  // previous icon in place. FCurrent counts the kept entries, not the directory positions.
  FData = std::move(data);
  FEntries = std::move(entries);
  FCurrent = chosen;
  FImage = std::move(image);
  Changed();
}

void TIcon::Choose() {
  // Without entries, as after assigning a bitmap, the request is only remembered for a later load.
  if (FEntries.empty()) return;
  const int chosen = ChooseIconEntry(FEntries, FRequestedWidth, FRequestedHeight);
  if (chosen == FCurrent) return;
  const TIconEntry& e = FEntries[chosen];
  // Decoded before FCurrent moves, so if this throws the old index and image still match.
  FImage = DecodeEntry(FData.data() + e.Offset, e.Size, e);
  FCurrent = chosen;
  Changed();
}

void TIcon::SetSize(int width, int height) {
  // A negative side becomes 0, which ChooseIconEntry reads as the default of 32.
  FRequestedWidth = std::max(0, width);
  FRequestedHeight = std::max(0, height);
  Choose();
}

void TIcon::SaveToStream(TStream& stream) {
  // Writing the loaded bytes back keeps all the images of the file, whichever one is shown.
  if (!FData.empty()) {
    stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    return;
  }
  if (FImage.Empty()) throw EInvalidGraphic("Invalid icon: cannot save an empty icon");
  // Encoded into memory first, because the directory entry ahead of the data must state its
  // length.
  TMemoryStream dib;
  EncodeIconDib(FImage, dib);
  stream.WriteWord(0);
  stream.WriteWord(1);
  stream.WriteWord(1);
  // The directory has one byte per side, and 0 there stands for 256.
  stream.WriteByte(static_cast<uint8_t>(FImage.Width >= 256 ? 0 : FImage.Width));
  stream.WriteByte(static_cast<uint8_t>(FImage.Height >= 256 ? 0 : FImage.Height));
  stream.WriteByte(0);
  stream.WriteByte(0);
  stream.WriteWord(1);
  stream.WriteWord(32);
  stream.WriteDWord(static_cast<uint32_t>(dib.Size()));
  // The image data starts at byte 22, after the 6-byte header and the single 16-byte entry.
  stream.WriteDWord(6 + 16);
  stream.WriteBuffer(dib.Memory(), dib.Size());
}

void TIcon::Assign(const TPersistent& source) {
  if (&source == this) return;
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  if (graphic && graphic->Is<TIcon>()) {
    const auto& src = static_cast<const TIcon&>(source);
    FData = src.FData;
    FEntries = src.FEntries;
    FCurrent = src.FCurrent;
    FImage = src.FImage;
    FRequestedWidth = src.FRequestedWidth;
    FRequestedHeight = src.FRequestedHeight;
    Changed();
    return;
  }
  if (graphic && graphic->Is<TBitmap>()) {
    const auto& bmp = static_cast<const TBitmap&>(source);
    TDibImage image = bmp.StraightPixels();
    FData.clear();
    FEntries.clear();
    // Index 0 has no entry behind it here; Choose returns early on the empty list, so it is not
    // used to look one up. The requested size stays as it was.
    FCurrent = image.Empty() ? -1 : 0;
    FImage = std::move(image);
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

void TIcon::AssignTo(TPersistent& dest) const {
  auto* graphic = dynamic_cast<TGraphic*>(&dest);
  if (!graphic || !graphic->Is<TBitmap>()) {
    TGraphic::AssignTo(dest);
    return;
  }
  // Works on a copy, since FImage must keep straight alpha for drawing and saving.
  TDibImage premultiplied = FImage;
  for (int y = 0; y < premultiplied.Height; ++y)
    for (int x = 0; x < premultiplied.Width; ++x) {
      uint8_t* p = premultiplied.Row(y) + 4 * x;
      // A channel of 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
      for (int c = 0; c < 3; ++c) p[c] = PremultiplyChannel(p[c], p[3]);
    }
  premultiplied.BitCount = 32;
  premultiplied.AlphaFormat = afPremultiplied;
  static_cast<TBitmap&>(dest).AssignDib(premultiplied);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
  if (FImage.Empty()) return;
  // Rebuilt from FImage on each draw, so there is no cached copy to refresh when the image
  // changes.
  TAlphaSource source(FImage.Width, FImage.Height);
  for (int y = 0; y < FImage.Height; ++y) {
    const uint8_t* s = FImage.Row(y);
    for (int x = 0; x < FImage.Width; ++x, s += 4) source.SetStraight(x, y, s[0], s[1], s[2], s[3]);
  }
  source.BlendOnto(canvas.Handle(), rect, rect.Width() == FImage.Width && rect.Height() == FImage.Height);
}

}  // namespace qb
