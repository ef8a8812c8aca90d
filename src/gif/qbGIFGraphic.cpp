/*
 * Adapts one GIF image object to the general graphic interface, so that streams, component
 * properties and the clipboard reach it like any other picture. Loading, saving, drawing and
 * sizing are passed on to the image owned here, and replacing its content is followed by Changed.
 * Property data travels with a byte count in front, stream data without one. A flag under a lock
 * keeps registration and unregistration in step.
 */
#include "gif/qbGIFGraphic.h"

#include <mutex>
#include <exception>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Picture.h"

namespace qb {

QB_DEFINE_GRAPHIC_CLASS(TkqGIFGraphic, TGraphic, &TkqGIFGraphic::CanLoadFromStream)

TkqGIFGraphic::TkqGIFGraphic() : FGIFImage(std::make_unique<TkqGIFImage>()) {}

TkqGIFGraphic::~TkqGIFGraphic() = default;

bool TkqGIFGraphic::CanLoadFromStream(TStream& Stream) {
  const int64_t position = Stream.Position();
  char signature[6] = {};
  const int64_t got = Stream.Read(signature, 6);
  // The position goes back before the verdict, so a caller can go on to load from the same stream;
  // fewer than six bytes give false.
  Stream.SetPosition(position);
  return got == 6 && (SameText(std::string_view(signature, 6), "GIF87a") ||
                      SameText(std::string_view(signature, 6), "GIF89a"));
}

void TkqGIFGraphic::LoadFromStream(TStream& Stream) {
  try {
    FGIFImage->LoadFromStream(Stream);
  } catch (const std::exception&) {
    // A picture that cannot be read (the library's errors, or memory that
    // runs out) leaves the graphic as it was.
  }
  Changed();
}

void TkqGIFGraphic::SaveToStream(TStream& Stream) { FGIFImage->SaveToStream(Stream); }

void TkqGIFGraphic::LoadFromClipboardFormat(uint16_t AFormat, uintptr_t AData, gdi::HPALETTE APalette) {
  TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(AFormat, AData, APalette);
  FGIFImage->Assign(bitmap);
  Changed();
}

void TkqGIFGraphic::SaveToClipboardFormat(uint16_t& AFormat, uintptr_t& AData, gdi::HPALETTE& APalette) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(Width(), Height());
  Draw(bitmap.Canvas(), Rect(0, 0, Width(), Height()));
  bitmap.SaveToClipboardFormat(AFormat, AData, APalette);
}

void TkqGIFGraphic::AssignTo(TPersistent& Dest) const {
  auto* graphic = dynamic_cast<TGraphic*>(&Dest);
  if (!graphic || !graphic->Is<TkqGIFGraphic>()) return;
  auto& target = static_cast<TkqGIFGraphic&>(*graphic);
  if (&target == this) return;
  // The copy is complete before the old image is released, so a copy that raises leaves the target
  // as it was.
  target.FGIFImage = TkqGIFImage::CreateCopy(*FGIFImage);
  target.Changed();
}

void TkqGIFGraphic::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, true);
}

void TkqGIFGraphic::Draw(TCanvas& Canvas, const TRect& Rect) { FGIFImage->Draw(Canvas, Rect); }

void TkqGIFGraphic::SetWidthValue(int Value) {
  if (Value != FGIFImage->Width()) FGIFImage->SetWidth(Value);
}

void TkqGIFGraphic::SetHeightValue(int Value) {
  if (Value != FGIFImage->Height()) FGIFImage->SetHeight(Value);
}

void TkqGIFGraphic::ReadData(TStream& Stream) {
  const std::vector<uint8_t> bytes = ReadCountedData(Stream);
  // The image sees a stream that ends with the property's bytes and cannot read on into the
  // component data behind them.
  TReadOnlyMemoryStream gif(bytes.data(), static_cast<int64_t>(bytes.size()));
  FGIFImage->LoadFromStream(gif);
  Changed();
}

void TkqGIFGraphic::WriteData(TStream& Stream) {
  // Goes to memory first because the byte count is written ahead of the data.
  TMemoryStream gif;
  FGIFImage->SaveToStream(gif);
  WriteCountedData(Stream, gif.Memory(), static_cast<size_t>(gif.Size()));
}

// ---------------------------------------------------------------- module start-up

namespace {
std::mutex gRegistrationLock;
bool gRegistered = false;
}  // namespace

void qbGIFGraphicInitialize() {
  std::lock_guard<std::mutex> lock(gRegistrationLock);
  if (gRegistered) return;
  TPicture::RegisterFileFormat("GIF", "Graphics Interchange Format", TkqGIFGraphic::StaticClass());
  // Set last: if registering raises, the flag stays false and a later call tries again.
  gRegistered = true;
}

void qbGIFGraphicFinalize() {
  std::lock_guard<std::mutex> lock(gRegistrationLock);
  if (!gRegistered) return;
  TPicture::UnregisterGraphicClass(TkqGIFGraphic::StaticClass());
  gRegistered = false;
}

}  // namespace qb
