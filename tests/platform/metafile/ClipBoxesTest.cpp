// Clip regions of boxes: snapping a fractional rectangle keeps the pixels
// cairo fills for it without antialiasing (the mask the players used to
// build), combinations keep the pixels that set operations on a pixel grid
// keep, growth stops at the bounds, and played clip records (intersect,
// exclude, offset, region modes, save and restore) clip drawing by them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/metafile/ClipBoxes.h"
#include "platform/metafile/MetafileTestUtil.h"

namespace qb::test {
namespace {

using metafile::ClipBox;
using metafile::ClipBoxes;
using Op = ClipBoxes::Op;

constexpr int kGrid = 24;
using Grid = std::vector<bool>;  // kGrid x kGrid, inside or not

Grid GridOf(const ClipBoxes& c) {
  Grid g(kGrid * kGrid, false);
  for (const ClipBox& b : c.Boxes())
    for (int y = std::max(b.Y0, 0); y < std::min(b.Y1, kGrid); ++y)
      for (int x = std::max(b.X0, 0); x < std::min(b.X1, kGrid); ++x) {
        EXPECT_FALSE(g[y * kGrid + x]) << "boxes overlap at " << x << "," << y;
        g[y * kGrid + x] = true;
      }
  return g;
}

// The pixels cairo covers filling the rectangle, aliased, on an A8 surface.
Grid CairoFill(double x0, double y0, double x1, double y1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kGrid, kGrid);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x0, y1);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  Grid g(kGrid * kGrid, false);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) g[y * kGrid + x] = data[y * cairo_image_surface_get_stride(s) + x] != 0;
  cairo_surface_destroy(s);
  return g;
}

ClipBoxes BoxesOf(std::vector<ClipBox> boxes) {
  ClipBoxes c;
  EXPECT_TRUE(ClipBoxes::UnionOf(boxes, c));
  return c;
}

TEST(ClipBoxes, SnappedRectanglesKeepThePixelsOfAnAliasedFill) {
  const struct {
    double X0, Y0, X1, Y1;
  } cases[] = {
      {2, 3, 10, 12},          {2.5, 3.5, 10.5, 12.5},   {2.49, 3.51, 10.49, 12.51}, {0.25, 0.75, 5.25, 5.75},
      {-3.5, -1.5, 4.5, 6.5},  {7.001, 7.999, 8.002, 9}, {5, 5, 5.4, 9},             {12.5, 2, 3.5, 20},
      {1.0 / 512, 0, 20, 2.0 - 1.0 / 512}, {3.00390625, 4.001953125, 9.998046875, 11.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X0 << "," << c.Y0 << " - " << c.X1 << "," << c.Y1);
    EXPECT_EQ(GridOf(BoxesOf({ClipBoxes::Snap(c.X0, c.Y0, c.X1, c.Y1)})), CairoFill(c.X0, c.Y0, c.X1, c.Y1));
  }
}

TEST(ClipBoxes, CombinationsKeepThePixelsOfTheSetOperations) {
  std::mt19937 rng(5);
  auto coord = [&] { return static_cast<int32_t>(rng() % (kGrid + 4)) - 2; };
  auto rect = [&] {
    int32_t x0 = coord(), x1 = coord(), y0 = coord(), y1 = coord();
    return ClipBox{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  };
  for (int run = 0; run < 40; ++run) {
    ClipBoxes clip = run % 2 ? ClipBoxes::Everything() : BoxesOf({rect()});
    Grid expected = GridOf(clip);
    for (int step = 0; step < 12; ++step) {
      const ClipBoxes with = BoxesOf({rect(), rect()});  // may overlap: their union
      const Grid w = GridOf(with);
      const Op op = static_cast<Op>(rng() % 5);
      for (size_t i = 0; i < expected.size(); ++i) {
        switch (op) {
          case Op::Copy: expected[i] = w[i]; break;
          case Op::And: expected[i] = expected[i] && w[i]; break;
          case Op::Or: expected[i] = expected[i] || w[i]; break;
          case Op::Xor: expected[i] = expected[i] != w[i]; break;
          case Op::Diff: expected[i] = expected[i] && !w[i]; break;
        }
      }
      ASSERT_TRUE(clip.Combine(with, op));
      ASSERT_EQ(GridOf(clip), expected) << "run " << run << " step " << step;
    }
  }
  ClipBoxes moved = BoxesOf({{0, 0, 4, 4}, {10, 10, 12, 13}});
  moved.Offset(3, -2);
  EXPECT_EQ(GridOf(moved), GridOf(BoxesOf({{3, -2, 7, 2}, {13, 8, 15, 11}})));
}

TEST(ClipBoxes, GrowthBeyondTheBoundsIsRefused) {
  // Every box apart: the union's work grows with each, and stops.
  std::vector<ClipBox> apart;
  for (int i = 0; i < 8000; ++i) apart.push_back({i * 2, 0, i * 2 + 1, 1});
  ClipBoxes all;
  EXPECT_FALSE(ClipBoxes::UnionOf(apart, all));
  ClipBoxes some = BoxesOf(std::vector<ClipBox>(apart.begin(), apart.begin() + 3000));
  ClipBoxes other = BoxesOf(std::vector<ClipBox>(apart.begin(), apart.begin() + 5700));
  const ClipBoxes before = some;
  EXPECT_FALSE(some.Combine(other, Op::And));  // 17 million pairs
  EXPECT_EQ(some.Size(), before.Size());
  EXPECT_TRUE(some.Combine(BoxesOf({{0, 0, 100, 1}}), Op::And));
  EXPECT_EQ(some.Size(), 50u);
}

// An EMF of kSize x kSize pixels, one logical unit a pixel, from records of
// 32-bit words.
constexpr int kSize = 40;
std::vector<uint8_t> Emf(const std::vector<std::vector<int32_t>>& records) {
  std::vector<int32_t> words = {1, 108, 0, 0, kSize - 1, kSize - 1, 0, 0, kSize * 25, kSize * 25,
                                0x464D4520, 0x10000, 0, 0, 16, 0, 0, 0, 1000, 1000, 250, 250, 0, 0, 0, 0, 0};
  words.resize(27);
  auto add = [&](std::vector<int32_t> r) {
    r.insert(r.begin() + 1, static_cast<int32_t>(4 + r.size() * 4));
    words.insert(words.end(), r.begin(), r.end());
  };
  for (const auto& r : records) add(r);
  add({14, 0, 16, 20});
  words[12] = static_cast<int32_t>(words.size() * 4);
  words[13] = static_cast<int32_t>(records.size() + 2);
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(ClipBoxes, PlayedClipRecordsClipTheDrawing) {
  enum : int32_t { kExclude = 29, kIntersect = 30, kOffset = 26, kSave = 33, kRestore = 34, kSelect = 37,
                   kRectangle = 43, kExtSelect = 75 };
  constexpr int32_t kBlackBrush = static_cast<int32_t>(0x80000004u), kNullPen = static_cast<int32_t>(0x80000008u);
  // Region data of one rectangle (RGNDATAHEADER, then the rectangle).
  auto region = [](int32_t mode, int32_t l, int32_t t, int32_t r, int32_t b) {
    return std::vector<int32_t>{kExtSelect, 48, mode, 32, 1, 1, 16, l, t, r, b, l, t, r, b};
  };
  const std::vector<uint8_t> emf = Emf({
      {kSelect, kBlackBrush}, {kSelect, kNullPen}, {kSave},
      {kIntersect, 4, 4, 36, 36},              // inside 4..36
      {kExclude, 10, 10, 20, 20},              // a hole
      {kOffset, 2, 0},                         // all moved right by 2: 6..38, hole 12..22
      region(2 /* RGN_OR */, 0, 30, 4, 40),    // and the bottom-left corner 0..4 x 30..40
      {kRectangle, 0, 0, 40, 40},
      {kRestore, -1},
      {kExclude, 0, 0, 40, 38},                // after the restore: only the bottom two rows
      {kRectangle, 0, 0, 40, 40},
  });
  gdi::HENHMETAFILE h = gdi::SetEnhMetaFileBits(static_cast<uint32_t>(emf.size()), emf.data());
  ASSERT_TRUE(h);
  const Pixels p = PlayToPixels(h, kSize, kSize);
  gdi::DeleteEnhMetaFile(h);
  ASSERT_EQ(p.Width, kSize);
  auto row = [&](int y) {
    std::string s;
    for (int x = 0; x < kSize; x += 2) s += Rgb(p.At(x, y)) == 0 ? '#' : '.';
    return s;
  };
  EXPECT_EQ(row(2), "....................");
  EXPECT_EQ(row(8), "...################.");
  EXPECT_EQ(row(16), "...###.....########.");
  EXPECT_EQ(row(32), "##.################.");
  EXPECT_EQ(row(36), "##..................");
  EXPECT_EQ(row(38), "####################");
}

}  // namespace
}  // namespace qb::test
