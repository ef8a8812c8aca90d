// A program of a library user, built against the installed tree: it draws
// into a bitmap, encodes it as PNG and decodes it again.
#include <cstdio>

#include "library/qbLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/PngImage.h"

int main() {
  const qb::TLibraryScope library;
  qb::TBitmap bitmap(12, 7);
  bitmap.SetPixelFormat(qb::pf24bit);
  bitmap.Canvas().Brush().SetColor(qb::clRed);
  bitmap.Canvas().FillRect(qb::TRect{0, 0, 12, 7});
  qb::TPngImage png;
  png.Assign(bitmap);
  qb::TMemoryStream bytes;
  png.SaveToStream(bytes);
  bytes.SetPosition(0);
  qb::TPngImage again;
  again.LoadFromStream(bytes);
  std::printf("%d x %d %08x\n", again.Width(), again.Height(), again.PixelARGB(3, 3));
  return again.Width() == 12 && again.Height() == 7 ? 0 : 1;
}
