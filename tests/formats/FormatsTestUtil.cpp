/*
 * Builds the surfaces and bitmaps that the format tests paint on, and reads the results back. Both
 * targets paint through a TCanvas and answer Pixels() with a 32-bit image, so a test can compare a
 * memory bitmap and a printer-like device in the same way. A global test environment brackets the
 * whole run with library start and finalisation.
 */
#include "FormatsTestUtil.h"

#include <algorithm>
#include <cstdlib>

#include "formats/qbWinGraphicUtils.h"
#include "library/qbLibrary.h"

namespace qb::test {

namespace {

// The library is started once for every test of this program.
class TLibraryEnvironment : public ::testing::Environment {
public:
  void SetUp() override { qbLibraryInitialize(); }
  void TearDown() override { qbLibraryFinalize(); }
};
// GoogleTest owns the environment and deletes it; the constant exists to run the registration
// during static initialisation.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);

class TMemoryTarget : public TTarget {
public:
  TMemoryTarget(int w, int h, TColor background) : FBitmap(FilledBitmap(w, h, pf24bit, background)) {}
  TCanvas& Canvas() override { return FBitmap->Canvas(); }
  TDibImage Pixels() override { return ToBGRA32(FBitmap->ToDib()); }

private:
  std::unique_ptr<TBitmap> FBitmap;
};

class TPrinterTarget : public TTarget {
public:
  TPrinterTarget(int w, int h, TColor background)
      : FDC(gdi::CreateTestPrinterDC(w, h, 300, gdi::SB_NONE, 24)), FWidth(w), FHeight(h) {
    FCanvas.SetHandle(FDC);
    FCanvas.Brush().SetColor(background);
    FCanvas.FillRect(Rect(0, 0, w, h));
  }
  ~TPrinterTarget() override {
    // The canvas member outlives this body, so it lets go of the handle before the DC is deleted.
    FCanvas.SetHandle(nullptr);
    gdi::DeleteDC(FDC);
  }
  TCanvas& Canvas() override { return FCanvas; }
  // Copied off the page with a blit (the printer is the source).
  TDibImage Pixels() override {
    auto copy = FilledBitmap(FWidth, FHeight, pf24bit, clBlack);
    gdi::BitBlt(copy->Canvas().Handle(), 0, 0, FWidth, FHeight, FDC, 0, 0, gdi::SRCCOPY);
    return ToBGRA32(copy->ToDib());
  }

private:
  gdi::HDC FDC;
  int FWidth, FHeight;
  TCanvas FCanvas;
};

}  // namespace

std::unique_ptr<TTarget> MemoryTarget(int width, int height, TColor background) {
  return std::make_unique<TMemoryTarget>(width, height, background);
}

std::unique_ptr<TTarget> PrinterTarget(int width, int height, TColor background) {
  return std::make_unique<TPrinterTarget>(width, height, background);
}

std::unique_ptr<TBitmap> FilledBitmap(int width, int height, TPixelFormat format, TColor colour) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(format);
  b->SetSize(width, height);
  FillBitmap(*b, colour);
  return b;
}

std::unique_ptr<TBitmap> Bitmap32(int width, int height, TAlphaFormat format, uint8_t b, uint8_t g, uint8_t r,
                                  uint8_t a) {
  TDibImage dib;
  dib.Allocate(width, height, 32, "test bitmap");
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The bytes are stored as given, so for afPremultiplied the caller passes colours already
      // multiplied by alpha.
      uint8_t* p = dib.Row(y) + 4 * x;
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
  dib.AlphaFormat = format;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->AssignDib(dib);
  return bitmap;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  // Shifts 0, 8 and 16 leave out the top byte, so alpha does not count. The casts to int keep a
  // negative difference from wrapping: 0xFF8040 against 0xFF7F42 gives 2, 1 and 0, so the result
  // is 2.
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return d;
}

}  // namespace qb::test
