/*
 * Supplies what graphic classes share: class tests along the parent chain, change notification,
 * file access and the counted form of stream data. The file methods open a stream and hand it to
 * the virtual stream methods, so a class need only implement those. Changed sets the modified flag
 * before it calls OnChange, so a handler already sees the new state.
 */
#include "platform/vcl/Graphics.h"

namespace qb {

bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo* ancestor) const noexcept {
  for (const TGraphicClassInfo* c = this; c; c = c->FParent)
    if (c == ancestor) return true;
  return false;
}

// The nearest class with a sniffer decides alone; when it says no, its ancestors are not asked.
bool TGraphicClassInfo::CanLoadFromStream(TStream& stream) const {
  for (const TGraphicClassInfo* c = this; c; c = c->FParent)
    if (c->FSniffer) return c->FSniffer(stream);
  return false;
}

TGraphicClass TGraphic::StaticClass() noexcept {
  // Built on first use, so a derived class can take it as parent whatever the initialisation order
  // of the source files.
  static const TGraphicClassInfo info("TGraphic", nullptr, nullptr);
  return &info;
}

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() = default;

void TGraphic::SetSize(int width, int height) {
  SetWidth(width);
  SetHeight(height);
}

// Setting true notifies even when the flag is already set; clearing it is silent.
void TGraphic::SetModified(bool value) {
  if (value)
    Changed();
  else
    FModified = false;
}

void TGraphic::SetTransparentValue(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Changed();
}

void TGraphic::Changed() {
  FModified = true;
  if (OnChange) OnChange(*this);
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TGraphic::LoadFromClipboardFormat(uint16_t, uintptr_t, gdi::HPALETTE) {}

void TGraphic::SaveToClipboardFormat(uint16_t& format, uintptr_t& data, gdi::HPALETTE& palette) {
  format = 0;
  data = 0;
  palette = nullptr;
}

std::vector<uint8_t> TGraphic::ReadCountedData(TStream& stream) {
  const uint32_t size = stream.ReadDWord();
  // Checked before the allocation, so a corrupt count cannot claim up to 4 GiB of memory.
  if (size > static_cast<uint64_t>(stream.Size() - stream.Position())) throw EReadError("Stream read error");
  std::vector<uint8_t> bytes(size);
  if (size) stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

void TGraphic::WriteCountedData(TStream& stream, const uint8_t* data, size_t size) {
  stream.WriteDWord(static_cast<uint32_t>(size));
  if (size) stream.WriteBuffer(data, static_cast<int64_t>(size));
}

void TGraphic::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

}  // namespace qb
