// TIcon: a Windows icon file (ICO) with entries of 1 to 32 bits per pixel
// (colour rows plus AND mask) or PNG-compressed entries. One entry is chosen
// for the requested size and drawn with its transparency; saving writes the
// file as it was read.
//
// Entry choice, as Windows picks an icon image for a size: the entry whose
// true width and height (from its own header, not the directory) are nearest
// to the requested size (sum of the width and height differences); among
// equally near ones the larger, then the one whose depth is nearest to the
// display's 32 bits, then the first. Without a requested size the system
// icon size, 32 x 32, is asked for.
#pragma once

#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/DibImage.h"
#include "platform/vcl/Graphics.h"

namespace qb {

struct TIconEntry {
  int Width = 0;   // true size, from the entry's own header
  int Height = 0;
  int BitCount = 0;
  bool IsPng = false;
  size_t Offset = 0;  // of the entry's data in the file
  size_t Size = 0;
};

class TIcon : public TGraphic {
  QB_GRAPHIC_CLASS(TIcon)

public:
  TIcon();
  ~TIcon() override;

  // From a TIcon: a copy. From a TBitmap: an icon of one 32-bit entry (alpha
  // from a 32-bit bitmap's alpha, or the key colour when it is transparent).
  void Assign(const TPersistent& source) override;
  // To a TBitmap: the chosen entry as a 32-bit premultiplied bitmap.
  void AssignTo(TPersistent& dest) const override;

  // Reads an icon file from the position to the end of the stream. Bad data
  // raises EInvalidGraphic ("Invalid icon: ...").
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // At least 6 bytes remain, the first word is 0 and the second 1.
  static bool CanLoadFromStream(TStream& stream);

  // Sets the requested size and chooses the entry again (0 x 0: 32 x 32).
  void SetSize(int width, int height) override;
  int RequestedWidth() const { return FRequestedWidth; }
  int RequestedHeight() const { return FRequestedHeight; }

  const std::vector<TIconEntry>& Entries() const { return FEntries; }
  // Index of the entry shown, -1 when empty.
  int CurrentEntry() const { return FCurrent; }
  // The chosen entry's pixels: 32-bit, straight alpha.
  const TDibImage& Image() const { return FImage; }

  bool SupportsPartialTransparency() const override { return true; }

protected:
  void Draw(TCanvas& canvas, const TRect& rect) override;
  bool GetEmpty() const override { return FImage.Empty(); }
  int GetWidth() const override { return FImage.Width; }
  int GetHeight() const override { return FImage.Height; }
  void SetWidthValue(int value) override { SetSize(value, FRequestedHeight); }
  void SetHeightValue(int value) override { SetSize(FRequestedWidth, value); }
  bool GetTransparent() const override { return true; }

private:
  void Choose();

  std::vector<uint8_t> FData;  // the icon file
  std::vector<TIconEntry> FEntries;
  int FCurrent = -1;
  TDibImage FImage;
  int FRequestedWidth = 0;
  int FRequestedHeight = 0;
};

// Index of the entry Windows would show for `width` x `height` at a display
// depth of 32 bits (see TIcon); -1 when `entries` is empty.
int ChooseIconEntry(const std::vector<TIconEntry>& entries, int width, int height);

}  // namespace qb
