// EMF+ playback of handmade records: regions (every node kind and combine
// mode) for fills and clips, cardinal curves with tension, texture and
// path-gradient brushes, bitmaps in indexed formats and with source
// rectangles in other units, image attributes, metafile images (a
// placeable WMF as GDI+ writes it) with their source rectangle and the
// records' clip, inset and compound pens and custom caps, and driver
// strings of glyph indices.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/GdipFontFace.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/metafile/MetafileTestUtil.h"

namespace qb::test {
namespace {

using metafile::EmfPlusRecord;
using Words = std::vector<uint32_t>;
using Record = std::vector<uint8_t>;

constexpr int kW = 100, kH = 100;
constexpr uint32_t kVersion = 0xDBC01002;
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

// Record kinds and object kinds.
enum : uint16_t {
  kObject = 0x4008,
  kFillRects = 0x400A,
  kFillRegion = 0x4013,
  kFillClosedCurve = 0x4016,
  kDrawCurve = 0x4018,
  kDrawImage = 0x401A,
  kResetClip = 0x4031,
  kSetClipRegion = 0x4034,
};
enum : uint16_t { kBrushObject = 1 << 8, kPenObject = 2 << 8, kRegionObject = 4 << 8, kImageObject = 5 << 8 };

void Append(Words& w, const Words& more) { w.insert(w.end(), more.begin(), more.end()); }

// A dual metafile of kW x kH reference pixels (96 dpi) holding `records`.
gdi::HENHMETAFILE PlusMetafile(const std::vector<Record>& records) {
  const gdi::RECT frame{0, 0, kW * 2540 / 96, kH * 2540 / 96};
  gdi::HDC dc = gdi::CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  metafile::MetafileDC* m = metafile::LookupMetafileDC(dc);
  for (const Record& r : records) m->AddEmfPlusRecords(static_cast<gdi::UINT>(r.size()), r.data());
  return gdi::CloseEnhMetaFile(dc);
}

Pixels Play(const std::vector<Record>& records, metafile::PlaybackStats* stats = nullptr) {
  gdi::HENHMETAFILE emf = PlusMetafile(records);
  EXPECT_TRUE(emf);
  Pixels p = PlayToPixels(emf, kW, kH, stats);
  gdi::DeleteEnhMetaFile(emf);
  return p;
}

Record FillRect(uint32_t argb, float x, float y, float w, float h) {
  return EmfPlusRecord(kFillRects, 0x8000, {argb, 1, F(x), F(y), F(w), F(h)});
}

// Region nodes.
Words RectNode(float x, float y, float w, float h) { return {0x10000000, F(x), F(y), F(w), F(h)}; }
Words CombineNode(uint32_t mode, const Words& left, const Words& right) {
  Words w{mode};
  Append(w, left);
  Append(w, right);
  return w;
}
Record RegionObject(uint8_t id, const Words& node) {
  Words w{kVersion, 0};
  Append(w, node);
  return EmfPlusRecord(kObject, kRegionObject | id, w);
}
// A path object of a closed polygon (float points, one type byte each).
Words PathObject(const std::vector<std::pair<float, float>>& pts) {
  Words w{kVersion, static_cast<uint32_t>(pts.size()), 0};
  for (auto [x, y] : pts) w.push_back(F(x)), w.push_back(F(y));
  std::vector<uint8_t> types(pts.size(), 1);
  types[0] = 0, types.back() = 0x81;
  types.resize((types.size() + 3) / 4 * 4, 0);
  for (size_t i = 0; i < types.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, types.data() + i, 4);
    w.push_back(v);
  }
  return w;
}

bool Near(uint32_t argb, uint32_t rgb, int tolerance) {
  for (int s : {16, 8, 0})
    if (std::abs(static_cast<int>((argb >> s) & 255) - static_cast<int>((rgb >> s) & 255)) > tolerance) return false;
  return true;
}

TEST(EmfPlusPlayback, RegionsOfEveryNodeKindFillAndClip) {
  // Two overlapping squares A (10..50) and B (30..70); probes inside A only,
  // inside both, inside B only, and outside both.
  const Words a = RectNode(10, 10, 40, 40), b = RectNode(30, 30, 40, 40);
  Words pathNode = {0x10000001};
  const Words pathB = PathObject({{30, 30}, {70, 30}, {70, 70}, {30, 70}});
  pathNode.push_back(static_cast<uint32_t>(pathB.size() * 4));
  Append(pathNode, pathB);
  struct Case {
    const char* name;
    Words node;
    bool aOnly, both, bOnly, outside;
  };
  const Case cases[] = {
      {"rectangle", a, true, true, false, false},
      {"path", pathNode, false, true, true, false},
      {"empty", {0x10000002}, false, false, false, false},
      {"infinite", {0x10000003}, true, true, true, true},
      {"intersect", CombineNode(1, a, b), false, true, false, false},
      {"union", CombineNode(2, a, pathNode), true, true, true, false},
      {"xor", CombineNode(3, a, b), true, false, true, false},
      {"exclude", CombineNode(4, a, b), true, false, false, false},
      {"complement", CombineNode(5, a, b), false, false, true, false},
      {"nested", CombineNode(4, CombineNode(2, a, b), CombineNode(1, a, b)), true, false, true, false},
  };
  const std::pair<int, int> probes[] = {{20, 20}, {40, 40}, {60, 60}, {85, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool expected[] = {c.aOnly, c.both, c.bOnly, c.outside};
    // Filled with the region, and used as the clip of a fill of everything.
    const Pixels filled = Play({RegionObject(1, c.node), EmfPlusRecord(kFillRegion, 0x8000 | 1, {kRed})});
    const Pixels clipped = Play({RegionObject(1, c.node), EmfPlusRecord(kSetClipRegion, 1, {}),
                                 FillRect(kBlue, 0, 0, kW, kH), EmfPlusRecord(kResetClip, 0, {})});
    for (size_t i = 0; i < 4; ++i) {
      const auto [x, y] = probes[i];
      EXPECT_TRUE(Near(filled.At(x, y), expected[i] ? 0xFF0000 : 0xFFFFFF, 2)) << "fill at " << x << "," << y;
      EXPECT_TRUE(Near(clipped.At(x, y), expected[i] ? 0x0000FF : 0xFFFFFF, 2)) << "clip at " << x << "," << y;
    }
  }
  // A region whose nodes run past the record is refused, not read beyond.
  metafile::PlaybackStats stats;
  Words cut = CombineNode(3, a, b);
  cut.resize(cut.size() - 2);
  const Pixels refused = Play({RegionObject(1, cut), EmfPlusRecord(kFillRegion, 0x8000 | 1, {kRed})}, &stats);
  EXPECT_TRUE(Near(refused.At(20, 20), 0xFFFFFF, 0));
  EXPECT_GE(stats.Skipped, 1u);
}

TEST(EmfPlusPlayback, CurvesFollowTheirTension) {
  // A closed curve through the corners of the square 20..80: with tension 0
  // it is the square; with tension 1 it bulges past the middle of each side.
  auto closed = [](float tension) {
    return EmfPlusRecord(kFillClosedCurve, 0x8000, {kRed, F(tension), 4, F(20), F(20), F(80), F(20), F(80), F(80), F(20), F(80)});
  };
  const Pixels straight = Play({closed(0)}), round = Play({closed(1)});
  EXPECT_TRUE(Near(straight.At(50, 50), 0xFF0000, 2));
  EXPECT_TRUE(Near(straight.At(50, 16), 0xFFFFFF, 2));
  EXPECT_TRUE(Near(round.At(50, 16), 0xFF0000, 2));
  EXPECT_TRUE(Near(round.At(22, 22), 0xFF0000, 2));
  // An open curve over the segments 1..2 of four points: a pen of 4 pixels.
  const Record pen = EmfPlusRecord(kObject, kPenObject | 2, {kVersion, 0, 0, 2 /* pixel */, F(4), kVersion, 0, kBlue});
  auto open = [&](uint32_t offset, uint32_t segments) {
    return Play({pen, EmfPlusRecord(kDrawCurve, 2, {F(0), offset, segments, 4, F(10), F(50), F(40), F(50), F(70), F(50),
                                                    F(90), F(50)})});
  };
  const Pixels middle = open(1, 1);
  EXPECT_TRUE(Near(middle.At(55, 50), 0x0000FF, 10));
  EXPECT_TRUE(Near(middle.At(25, 50), 0xFFFFFF, 2));  // before the first segment drawn
  EXPECT_TRUE(Near(middle.At(80, 50), 0xFFFFFF, 2));  // after the last
  // Segments beyond the points draw nothing rather than reading past them.
  const Pixels beyond = open(2, 5);
  EXPECT_TRUE(Near(beyond.At(55, 50), 0xFFFFFF, 0));
}

// An image object of raw pixels (32-bit ARGB rows).
Words BitmapImage(int w, int h, const std::vector<uint32_t>& argb) {
  Words out{kVersion, 1, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(w * 4), 0x0026200A, 0};
  Append(out, argb);
  return out;
}

TEST(EmfPlusPlayback, TextureBrushesTileWithTheirWrapModeAndTransform) {
  // A 2 x 1 texture, red then blue, scaled by 10: 10-pixel stripes.
  auto texture = [](uint32_t wrap) {
    Words w{kVersion, 2, 0x02 /* transform */, wrap, F(10), 0, 0, F(10), 0, 0};
    Append(w, BitmapImage(2, 1, {kRed, kBlue}));
    return EmfPlusRecord(kObject, kBrushObject | 3, w);
  };
  const Record fill = EmfPlusRecord(kFillRects, 3, {3, 1, F(0), F(0), F(kW), F(kH)});
  const Pixels tile = Play({texture(0), fill});
  const Pixels flipX = Play({texture(1), fill});
  struct Probe {
    int x;
    uint32_t tile, flip;
  };
  // Tile repeats red, blue; flip-X mirrors every other copy: red, blue, blue, red.
  constexpr Probe kProbes[] = {{5, 0xFF0000, 0xFF0000}, {15, 0x0000FF, 0x0000FF}, {25, 0xFF0000, 0x0000FF},
                               {35, 0x0000FF, 0xFF0000}};
  for (const Probe& p : kProbes) {
    EXPECT_TRUE(Near(tile.At(p.x, 50), p.tile, 16)) << "tile at " << p.x;
    EXPECT_TRUE(Near(flipX.At(p.x, 50), p.flip, 16)) << "flip at " << p.x;
  }
}

TEST(EmfPlusPlayback, PathGradientsRunFromTheSurroundToTheCentre) {
  // Boundary points of the square 0..100, red centre, blue surround; with
  // focus scales of one half the middle half is the centre colour.
  auto gradient = [](uint32_t flags, const Words& tail) {
    Words w{kVersion, 3, flags, 0 /* tile */, kRed, F(50), F(50), 1, kBlue, 4,
            F(0), F(0), F(100), F(0), F(100), F(100), F(0), F(100)};
    Append(w, tail);
    return EmfPlusRecord(kObject, kBrushObject | 4, w);
  };
  const Record fill = EmfPlusRecord(kFillRects, 4, {4, 1, F(0), F(0), F(kW), F(kH)});
  const Pixels plain = Play({gradient(0, {}), fill});
  const Pixels focus = Play({gradient(0x40, {2, F(0.5f), F(0.5f)}), fill});
  EXPECT_TRUE(Near(plain.At(50, 50), 0xFF0000, 16));
  EXPECT_TRUE(Near(plain.At(50, 1), 0x0000FF, 24));
  // Half way out: a mix without focus, the centre colour with it.
  const uint32_t mid = plain.At(50, 25);
  EXPECT_GT((mid >> 16) & 255, 60u);
  EXPECT_GT(mid & 255, 60u);
  EXPECT_TRUE(Near(focus.At(50, 30), 0xFF0000, 16));
  EXPECT_TRUE(Near(focus.At(50, 1), 0x0000FF, 24));
}

TEST(EmfPlusPlayback, ImagesInIndexedFormatsAndOtherSourceUnits) {
  // An 8-bit indexed 2 x 2 bitmap: palette red, blue, then the indices.
  const Words indexed{kVersion, 1, 2, 2, 4, 0x00030803, 0, 0 /* palette flags */, 2, kRed, kBlue, 0x0100, 0x0001};
  auto draw = [](uint32_t unit, float sw, float sh) {
    return EmfPlusRecord(kDrawImage, 5, {0, unit, F(0), F(0), F(sw), F(sh), F(0), F(0), F(kW), F(kH)});
  };
  const Record image = EmfPlusRecord(kObject, kImageObject | 5, indexed);
  metafile::PlaybackStats stats;
  const Pixels whole = Play({image, draw(2 /* pixel */, 2, 2)}, &stats);
  EXPECT_EQ(stats.Skipped, 0u);
  EXPECT_TRUE(Near(whole.At(25, 25), 0xFF0000, 4));
  EXPECT_TRUE(Near(whole.At(75, 25), 0x0000FF, 4));
  EXPECT_TRUE(Near(whole.At(25, 75), 0x0000FF, 4));
  EXPECT_TRUE(Near(whole.At(75, 75), 0xFF0000, 4));
  // The left column given in inches at the bitmap's 96 dpi, stretched over
  // everything with nearest-neighbour sampling (the interpolation record).
  const Record nearest = EmfPlusRecord(0x4021, 5, {});
  const Pixels left = Play({image, nearest, draw(4 /* inch */, 1.0f / 96, 2.0f / 96)});
  EXPECT_TRUE(Near(left.At(75, 25), 0xFF0000, 4));
  EXPECT_TRUE(Near(left.At(75, 75), 0x0000FF, 4));
}

// Words of WMF records that fill the picture (100 x 100) red, and its left
// half red and right half blue (the default pen outlines them).
const std::vector<uint16_t> kRedWmf = {
    7, 0, 0x02FC, 0, 0x00FF, 0, 0,  // CREATEBRUSHINDIRECT solid red
    4, 0, 0x012D, 0,                // SELECTOBJECT 0
    7, 0, 0x041B, 100, 100, 0, 0};  // RECTANGLE
const std::vector<uint16_t> kRedBlueWmf = {
    7, 0, 0x02FC, 0, 0x00FF, 0, 0,  // CREATEBRUSHINDIRECT solid red
    4, 0, 0x012D, 0,                // SELECTOBJECT 0
    7, 0, 0x041B, 100, 50, 0, 0,    // RECTANGLE of the left half
    7, 0, 0x02FC, 0, 0, 0x00FF, 0,  // CREATEBRUSHINDIRECT solid blue
    4, 0, 0x012D, 1,                // SELECTOBJECT 1
    7, 0, 0x041B, 100, 100, 0, 50}; // RECTANGLE of the right half

// A placeable WMF (100 x 100 units, 96 per inch) of `drawing`, with the 2
// padding bytes GDI+ puts after the placeable header.
std::vector<uint8_t> PaddedPlaceableWmf(const std::vector<uint16_t>& drawing) {
  std::vector<uint16_t> w = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 96, 0, 0, 0, 0 /* padding */};
  std::vector<uint16_t> body = {
      1, 9, 0x0300, 0, 0, 1, 0, 0, 0,  // header (size filled in below)
      5, 0, 0x020C, 100, 100};         // SETWINDOWEXT
  body.insert(body.end(), drawing.begin(), drawing.end());
  body.insert(body.end(), {3, 0, 0});  // EOF
  const size_t at = w.size();
  w.insert(w.end(), body.begin(), body.end());
  w[at + 3] = static_cast<uint16_t>(body.size());
  std::vector<uint8_t> bytes(w.size() * 2);
  std::memcpy(bytes.data(), w.data(), bytes.size());
  return bytes;
}

// The image object of a placeable WMF; the size field counts the WMF
// without its placeable header, as GDI+ writes it.
Record WmfImageObject(uint8_t id, const std::vector<uint16_t>& drawing) {
  const std::vector<uint8_t> wmf = PaddedPlaceableWmf(drawing);
  Words image{kVersion, 2, 2 /* placeable WMF */, static_cast<uint32_t>(wmf.size() - 24)};
  std::vector<uint8_t> padded = wmf;
  padded.resize((padded.size() + 3) / 4 * 4, 0);
  for (size_t i = 0; i < padded.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, padded.data() + i, 4);
    image.push_back(v);
  }
  return EmfPlusRecord(kObject, kImageObject | id, image);
}

TEST(EmfPlusPlayback, MetafileImagesArePlayedAndKeepTheClip) {
  const Record object = WmfImageObject(6, kRedWmf);
  const Record draw = EmfPlusRecord(kDrawImage, 6, {0, 2, F(0), F(0), F(100), F(100), F(10), F(10), F(40), F(40)});
  metafile::PlaybackStats stats;
  const Pixels drawn = Play({object, draw}, &stats);
  EXPECT_EQ(stats.Skipped, 0u);
  EXPECT_TRUE(Near(drawn.At(30, 30), 0xFF0000, 4));
  EXPECT_TRUE(Near(drawn.At(70, 70), 0xFFFFFF, 0));
  // A clip set before the nested metafile still holds after it.
  const Pixels clipped = Play({RegionObject(1, RectNode(60, 60, 30, 30)), EmfPlusRecord(kSetClipRegion, 1, {}), object,
                               draw, FillRect(kBlue, 0, 0, kW, kH)});
  EXPECT_TRUE(Near(clipped.At(75, 75), 0x0000FF, 2));
  EXPECT_TRUE(Near(clipped.At(5, 5), 0xFFFFFF, 0));
}

// Records played, and the colours expected at points of the result.
struct Probe {
  int x, y;
  uint32_t rgb;
};
struct ProbeCase {
  const char* name;
  std::vector<Record> records;
  std::vector<Probe> probes;
};
void ExpectProbes(const std::vector<ProbeCase>& cases, int tolerance) {
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    metafile::PlaybackStats stats;
    const Pixels p = Play(c.records, &stats);
    EXPECT_EQ(stats.Skipped, 0u);
    for (const Probe& q : c.probes) EXPECT_TRUE(Near(p.At(q.x, q.y), q.rgb, tolerance)) << q.x << "," << q.y;
  }
}

TEST(EmfPlusPlayback, MetafileImagesShowTheirSourceRectangleInsideTheClip) {
  const Record object = WmfImageObject(6, kRedBlueWmf);
  auto draw = [](float sx, float sw, float dx, float dw) {
    return EmfPlusRecord(kDrawImage, 6, {0, 2, F(sx), F(0), F(sw), F(100), F(dx), F(20), F(dw), F(60)});
  };
  const std::vector<ProbeCase> cases = {
      // The whole picture: red left, blue right.
      {"whole", {object, draw(0, 100, 20, 60)}, {{35, 50, 0xFF0000}, {65, 50, 0x0000FF}, {10, 50, 0xFFFFFF}}},
      // The right half stretched over the destination; the left half, which
      // would lie left of it, is not drawn.
      {"right half", {object, draw(50, 50, 20, 60)}, {{30, 50, 0x0000FF}, {70, 50, 0x0000FF}, {10, 50, 0xFFFFFF}}},
      // The clip of the records cuts the picture: only its left part shows.
      {"clipped",
       {RegionObject(1, RectNode(0, 0, 40, 100)), EmfPlusRecord(kSetClipRegion, 1, {}), object, draw(0, 100, 20, 60)},
       {{30, 50, 0xFF0000}, {65, 50, 0xFFFFFF}, {45, 50, 0xFFFFFF}}},
  };
  ExpectProbes(cases, 8);
}

TEST(EmfPlusPlayback, ImageAttributesSetTheWrapModeBeyondTheBitmap) {
  // A 2 x 1 bitmap, red then blue, drawn from a source twice its width:
  // tiled the right half repeats it, flipped it mirrors it.
  const Record image = EmfPlusRecord(kObject, kImageObject | 5, BitmapImage(2, 1, {kRed, kBlue}));
  auto attributes = [](uint32_t wrap) { return EmfPlusRecord(kObject, (8 << 8) | 7, {kVersion, 0, wrap, 0, 0, 0}); };
  const Record nearest = EmfPlusRecord(0x4021, 5, {});
  const Record draw = EmfPlusRecord(kDrawImage, 5, {7, 2, F(0), F(0), F(4), F(1), F(0), F(0), F(80), F(kH)});
  const Pixels tile = Play({image, attributes(0), nearest, draw});
  const Pixels flip = Play({image, attributes(3 /* flip X and Y */), nearest, draw});
  EXPECT_TRUE(Near(tile.At(10, 50), 0xFF0000, 8));
  EXPECT_TRUE(Near(flip.At(10, 50), 0xFF0000, 8));
  EXPECT_TRUE(Near(tile.At(50, 50), 0xFF0000, 8));
  EXPECT_TRUE(Near(flip.At(50, 50), 0x0000FF, 8));
  EXPECT_TRUE(Near(tile.At(70, 50), 0x0000FF, 8));
  EXPECT_TRUE(Near(flip.At(70, 50), 0xFF0000, 8));
}

// A blue pen object of `width` pixels with the optional data of `flags`.
Record PenObject(uint8_t id, float width, uint32_t flags, const Words& optional) {
  Words w{kVersion, 0, flags, 2 /* pixel */, F(width)};
  Append(w, optional);
  Append(w, {kVersion, 0, kBlue});
  return EmfPlusRecord(kObject, kPenObject | id, w);
}
Record DrawRect(uint8_t pen, float x, float y, float w, float h) {
  return EmfPlusRecord(0x400B, pen, {1, F(x), F(y), F(w), F(h)});
}
Record DrawLine(uint8_t pen, float x0, float y0, float x1, float y1) {
  return EmfPlusRecord(0x400D, pen, {2, F(x0), F(y0), F(x1), F(y1)});
}

TEST(EmfPlusPlayback, PensDrawInsetCompoundLinesAndCustomCaps) {
  constexpr uint32_t ink = 0x0000FF, paper = 0xFFFFFF;
  // Arrow cap: 3 pen widths wide and high, filled; the line stops under it.
  const Words arrow{0x0C + 13 * 4 - 4, kVersion, 1, F(3), F(3), F(0), 1, 0, 0, 0, F(10), F(1), 0, 0, 0, 0};
  // Default cap filling a square of 2 pen widths around the line's start.
  Words square{0, kVersion, 0, 1 /* fill path */, 0, F(0), 0, 0, 0, F(10), F(1), 0, 0, 0, 0};
  const Words squarePath = PathObject({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
  square.push_back(static_cast<uint32_t>(squarePath.size() * 4));
  Append(square, squarePath);
  square[0] = static_cast<uint32_t>((square.size() - 1) * 4);
  Words arrowSized = arrow;
  arrowSized[0] = static_cast<uint32_t>((arrow.size() - 1) * 4);
  const std::vector<ProbeCase> cases = {
      // A 10-pixel pen around the square 20..80: centred it covers 15..25,
      // inset it covers 20..30.
      {"centred", {PenObject(2, 10, 0, {}), DrawRect(2, 20, 20, 60, 60)}, {{17, 50, ink}, {28, 50, paper}}},
      {"inset", {PenObject(2, 10, 0x0200, {1}), DrawRect(2, 20, 20, 60, 60)}, {{17, 50, paper}, {28, 50, ink}}},
      // A 20-pixel compound pen with stripes over its outer quarters.
      {"compound",
       {PenObject(2, 20, 0x0400, {4, F(0), F(0.25f), F(0.75f), F(1)}), DrawLine(2, 10, 50, 90, 50)},
       {{50, 42, ink}, {50, 50, paper}, {50, 58, ink}, {50, 63, paper}}},
      // A 4-pixel pen ending in the arrow (12 pixels long, 12 wide at its base).
      {"arrow cap",
       {PenObject(2, 4, 0x1000, arrowSized), DrawLine(2, 10, 50, 80, 50)},
       {{70, 46, ink}, {40, 46, paper}, {77, 50, ink}, {84, 50, paper}}},
      // Anchor caps and miters cut at the limit under a world transform of
      // a half: the whole stroke is drawn, not a part of it.
      {"anchor caps",
       {EmfPlusRecord(0x402A, 0, {F(0.5f), 0, 0, F(0.5f), 0, 0}), PenObject(2, 4, 0x06, {0x11, 0x11}),
        DrawLine(2, 20, 100, 160, 100)},
       {{45, 50, ink}, {20, 50, ink}, {45, 60, paper}}},
      {"miter limit 1",
       {EmfPlusRecord(0x402A, 0, {F(0.5f), 0, 0, F(0.5f), 0, 0}), PenObject(2, 4, 0x18, {0, F(1)}),
        EmfPlusRecord(0x400D, 2, {3, F(20), F(40), F(120), F(70), F(20), F(100)})},
       {{35, 27, ink}, {35, 42, ink}, {20, 35, paper}}},
      // The same pen starting with the square cap (8 pixels around the start).
      {"square cap",
       {PenObject(2, 4, 0x0800, square), DrawLine(2, 10, 50, 80, 50)},
       {{7, 47, ink}, {40, 47, paper}, {4, 50, paper}}},
  };
  ExpectProbes(cases, 40);
}

TEST(EmfPlusPlayback, DriverStringsOfGlyphIndicesDrawTheFacesGlyphs) {
  // The machine's sans-serif face; the glyph index of "H" in it.
  gdiplus::GpFontFamily* family = nullptr;
  gdiplus::GdipGetGenericFontFamilySansSerif(&family);
  if (!family) GTEST_SKIP() << "no sans-serif font family on this machine";
  const gdiplus::FontFace& face = gdiplus::FaceOf(*family, 0);
  gdiplus::WCHAR name[32] = {};
  gdiplus::GdipGetFamilyName(family, name, 0);
  gdiplus::GdipDeleteFontFamily(family);
  const uint32_t glyph = face.face ? FT_Get_Char_Index(face.face, 'H') : 0;
  if (glyph == 0) GTEST_SKIP() << "the sans-serif face has no glyph for H";
  // A font object of 60 pixels.
  Words font{kVersion, F(60), 2 /* pixel */, 0, 0};
  std::u16string n(reinterpret_cast<const char16_t*>(name));
  font.push_back(static_cast<uint32_t>(n.size()));
  n.resize((n.size() + 1) / 2 * 2, u'\0');
  for (size_t i = 0; i < n.size(); i += 2) font.push_back(n[i] | (uint32_t{n[i + 1]} << 16));
  const Record fontObject = EmfPlusRecord(kObject, (6 << 8) | 3, font);
  // Brush colour, options, no matrix, one glyph, the glyph and its position.
  auto text = [](uint32_t options, uint16_t g) {
    return EmfPlusRecord(0x4036, 0x8000 | 3, {kBlue, options, 0, 1, g | (F(20) << 16), (F(20) >> 16) | (F(70) << 16), F(70) >> 16});
  };
  metafile::PlaybackStats stats;
  const Pixels byIndex = Play({fontObject, text(0, static_cast<uint16_t>(glyph))}, &stats);
  const Pixels byChar = Play({fontObject, text(1, 'H')});
  EXPECT_EQ(stats.Skipped, 0u);
  // The same letter at the same place: inked pixels agree but at the edges.
  int inked = 0, differing = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool a = !Near(byIndex.At(x, y), 0xFFFFFF, 96), b = !Near(byChar.At(x, y), 0xFFFFFF, 96);
      inked += a;
      differing += a != b;
    }
  EXPECT_GT(inked, 200);
  EXPECT_LT(differing, inked / 8);
}

}  // namespace
}  // namespace qb::test
