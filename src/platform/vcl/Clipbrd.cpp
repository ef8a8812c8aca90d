#include "platform/vcl/Clipbrd.h"

#include "platform/gdi/Gdi.h"

namespace qb {

TClipboard::TClipboard() {
  // The GDI stand-in's state is set up first, so that it outlives the
  // clipboard's handles at process exit.
  gdi::GetStockObject(gdi::WHITE_BRUSH);
}

TClipboard::~TClipboard() { Clear(); }

void TClipboard::Release(uint16_t format, TEntry& entry) {
  if (format == CF_BITMAP && entry.Handle) gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(entry.Handle));
  entry.Handle = 0;
}

void TClipboard::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto& [format, entry] : FFormats) Release(format, entry);
  FFormats.clear();
}

bool TClipboard::HasFormat(uint16_t format) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFormats.count(format) != 0;
}

void TClipboard::SetEntry(uint16_t format, TEntry entry) {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FFormats.find(format);
  if (it != FFormats.end()) {
    Release(format, it->second);
    it->second = std::move(entry);
    return;
  }
  FFormats.emplace(format, std::move(entry));
}

void TClipboard::SetAsHandle(uint16_t format, uintptr_t data) { SetEntry(format, TEntry{data, {}}); }

uintptr_t TClipboard::GetAsHandle(uint16_t format) const {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FFormats.find(format);
  return it == FFormats.end() ? 0 : it->second.Handle;
}

void TClipboard::SetBuffer(uint16_t format, std::vector<uint8_t> bytes) { SetEntry(format, TEntry{0, std::move(bytes)}); }

std::vector<uint8_t> TClipboard::GetBuffer(uint16_t format) const {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FFormats.find(format);
  return it == FFormats.end() ? std::vector<uint8_t>() : it->second.Bytes;
}

void TClipboard::Assign(TGraphic& graphic) {
  uint16_t format = 0;
  uintptr_t data = 0;
  gdi::HPALETTE palette = nullptr;
  graphic.SaveToClipboardFormat(format, data, palette);  // a palette stays the graphic's
  Clear();
  if (format != 0) SetAsHandle(format, data);
}

bool TClipboard::AssignTo(TGraphic& graphic) const {
  // The lock is held while the graphic copies the bitmap, so that another
  // thread cannot delete the handle under it (a graphic's load does not use
  // the clipboard).
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FFormats.find(CF_BITMAP);
  if (it == FFormats.end() || !it->second.Handle) return false;
  graphic.LoadFromClipboardFormat(CF_BITMAP, it->second.Handle, nullptr);
  return true;
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace qb
