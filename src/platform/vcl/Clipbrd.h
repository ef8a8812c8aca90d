// An in-process clipboard: one process-wide store of clipboard formats, each
// holding either a data handle (for CF_BITMAP an HBITMAP, which the clipboard
// owns and deletes) or a block of bytes. Graphics are put on it and taken
// from it through their clipboard-format operations. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/vcl/Graphics.h"

namespace qb {

class TClipboard {
public:
  TClipboard();
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Empties the clipboard (deleting the handles it owns).
  void Clear();
  bool HasFormat(uint16_t format) const;

  // Adds `data` under `format`, replacing what that format held; the
  // clipboard owns a CF_BITMAP handle from now on.
  void SetAsHandle(uint16_t format, uintptr_t data);
  // The handle of a format (still owned by the clipboard), 0 when absent.
  uintptr_t GetAsHandle(uint16_t format) const;
  // A block of bytes under `format`, replacing what that format held.
  void SetBuffer(uint16_t format, std::vector<uint8_t> bytes);
  // The bytes of a format, empty when absent.
  std::vector<uint8_t> GetBuffer(uint16_t format) const;

  // Empties the clipboard and puts `graphic` on it in its clipboard format;
  // a graphic without one leaves the clipboard empty.
  void Assign(TGraphic& graphic);
  // Loads `graphic` from the clipboard's bitmap; false when there is none.
  bool AssignTo(TGraphic& graphic) const;

private:
  struct TEntry {
    uintptr_t Handle = 0;
    std::vector<uint8_t> Bytes;
  };
  static void Release(uint16_t format, TEntry& entry);
  void SetEntry(uint16_t format, TEntry entry);

  mutable std::mutex FLock;
  std::map<uint16_t, TEntry> FFormats;
};

// The process's clipboard.
TClipboard& Clipboard();

}  // namespace qb
