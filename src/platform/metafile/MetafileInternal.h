// Shared by the parts of the metafile subsystem: the object behind a
// metafile handle, the record walk, the EMF writer that recording and WMF
// conversion build records with, and the recording device context.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <uemf.h>

#include "platform/gdi/GdiObjects.h"
#include "platform/metafile/EnhMetaFile.h"
#include "platform/vcl/DibImage.h"

namespace qb::metafile {

// Bounds-checked reads from the bytes of one record: a read past its end
// answers a zero value.
struct TBoundedBytes {
  const uint8_t* P;
  uint32_t Size;
  template <typename T>
  T At(size_t off) const {
    T v{};
    if (off <= Size && sizeof(T) <= Size - off) std::memcpy(&v, P + off, sizeof(T));
    return v;
  }
  bool Fits(uint64_t off, uint64_t bytes) const { return off <= Size && bytes <= Size - off; }
};

// The most pixel memory one bitmap of a metafile may take in playback: the
// process's pixel-memory limit, and never more than a GDI bitmap may hold.
inline int64_t MaxPlaybackPixelBytes() {
  return static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(gdi::kMaxBitmapBytes), MaxPixelBytes()));
}

// Little-endian values at any alignment.
inline uint32_t ReadLe32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct EmfRecordRef {
  size_t Offset;
  uint32_t Size;
  uint32_t Type;
};

class EmfObject final : public gdi::GdiObject {
public:
  EmfObject() : GdiObject(gdi::OBJ_ENHMETAFILE) {}
  std::vector<uint8_t> Bytes;
  std::vector<EmfRecordRef> Records;  // header first, up to EMR_EOF
  EmfFacts Facts;
};

bool WalkEmf(const uint8_t* data, size_t size, std::vector<EmfRecordRef>& records, EmfFacts& facts,
             std::string& error);
EmfObject* LookupEmf(gdi::HENHMETAFILE h);
// A handle over the bytes; null when they are not an EMF.
gdi::HENHMETAFILE NewEmfHandle(std::vector<uint8_t> bytes);
std::string EmfPlusRecordName(uint32_t type);

// Collects records built by libuemf's *_set functions (which answer a
// malloc'ed record) and finishes them into a file: the header's byte,
// record and handle counts and its bounds are filled in at the end.
class EmfWriter {
public:
  // Takes a record made by libuemf (frees it); ignores null.
  void Append(char* record);
  // Copies a record that is already laid out.
  void AppendBytes(const void* record, size_t size);
  // Copies records that are already laid out before every record so far
  // (`count` of them in `size` bytes).
  void PrependBytes(const std::vector<uint8_t>& records, size_t count);
  // Writes the header (reference device in pixels and millimetres, frame in
  // 0.01 mm; a frame of all zeros is computed from the bounds) and EMR_EOF,
  // and answers the file.
  std::vector<uint8_t> Finish(const gdi::RECT& frame, const gdi::SIZE& devicePx, const gdi::SIZE& deviceMm,
                              const std::u16string& description);
  // Grows the bounds (device units) by a rectangle.
  void AddBounds(int64_t left, int64_t top, int64_t right, int64_t bottom);
  // An object index for a new EMF object (1-based; freed indices are reused).
  uint32_t NewHandle();
  void FreeHandle(uint32_t index);
  // Notes an index chosen by the caller (WMF conversion keeps WMF's slots).
  void NoteHandle(uint32_t index) { FMaxHandle = std::max(FMaxHandle, index); }
  size_t RecordCount() const { return FCount; }
  // While set, records are dropped (the fallback of an EMF+-only recording).
  void SetDiscarding(bool on) { FDiscarding = on; }
  // Whether a record was refused because the file would pass
  // kMaxMetafileBytes: the recording is incomplete.
  bool Overflowed() const { return FOverflowed; }

private:
  std::vector<uint8_t> FBody;
  bool FOverflowed = false;
  bool FDiscarding = false;
  size_t FCount = 0;
  bool FHasBounds = false;
  int64_t FBounds[4] = {0, 0, -1, -1};
  std::vector<bool> FUsed{false};
  uint32_t FMaxHandle = 0;
};

// The recording device context: every GDI call made on it becomes its EMF
// record, and GDI+ drawing arrives through AddEmfPlusRecords as EMF+ records
// stored in comments.
class MetafileDC final : public gdi::DeviceContext {
public:
  MetafileDC(const gdi::DeviceCaps& caps, const gdi::RECT* frame, std::u16string description);
  ~MetafileDC() override;

  gdi::HGDIOBJ Select(gdi::GdiObject* obj) override;
  gdi::COLORREF SetBkColor(gdi::COLORREF c) override;
  gdi::COLORREF SetTextColor(gdi::COLORREF c) override;
  int SetBkMode(int mode) override;
  int SetStretchBltMode(int mode) override;
  gdi::POINT SetViewportOrg(gdi::POINT p) override;
  gdi::POINT SetWindowOrg(gdi::POINT p) override;
  gdi::POINT SetBrushOrg(gdi::POINT p) override;
  int Save() override;
  bool Restore(int level) override;
  int SelectClip(const std::vector<gdi::RECT>* rects, int mode) override;
  gdi::BOOL StretchBlt(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws, int hs,
                       gdi::DWORD rop) override;
  gdi::BOOL BitBlt(int xd, int yd, int w, int h, gdi::DeviceContext* src, int xs, int ys, gdi::DWORD rop) override;
  int StretchDIBits(int xd, int yd, int wd, int hd, const gdi::Bitmap& srcBits, int xs, int ys, int ws, int hs,
                    gdi::DWORD rop) override;
  gdi::BOOL AlphaBlend(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws, int hs,
                       gdi::BLENDFUNCTION blend) override;
  gdi::BOOL PatBlt(int x, int y, int w, int h, gdi::DWORD rop, const gdi::Brush* brush) override;
  gdi::BOOL SetPixel(int x, int y, gdi::COLORREF c) override;
  gdi::BOOL GdiComment(gdi::UINT size, const gdi::BYTE* data) override;
  gdi::BOOL AddEmfPlusRecords(gdi::UINT size, const gdi::BYTE* data) override;

  // Records a whole EMF record (for the GDI+ fallback records).
  void Record(char* record) { FWriter.Append(record); }
  EmfWriter& Writer() { return FWriter; }
  // GDI records written between these calls are the fallback of the EMF+
  // records before them; other GDI drawing after EMF+ records is marked
  // for EMF+ readers with an EmfPlusGetDC record.
  void BeginFallback() {
    FFallback = true;
    FWriter.SetDiscarding(FEmfPlusOnly);
  }
  void EndFallback() {
    FFallback = false;
    FWriter.SetDiscarding(false);
  }
  // EMF+ only: the fallback brackets write nothing and the EMF+ header
  // does not say dual.
  void SetEmfPlusOnly(bool on) { FEmfPlusOnly = on; }
  bool EmfPlusOnly() const { return FEmfPlusOnly; }
  // GDI records that EMF+ readers are to play too (EmfPlusGetDC first).
  void MarkForEmfPlusReaders() { BeforeGdiDrawing(); }
  // Coordinates of the GDI calls that follow are in 1/n logical units (the
  // caller records the world transform that scales them): the bounds they
  // add are worked out in device units.
  void SetSubUnits(int n) { FSubUnits = std::max(1, n); }
  std::vector<uint8_t> Finish();

private:
  // Records a bitmap transfer of the source DC's pixels (or a pattern
  // transfer without source).
  void RecordBlt(int xd, int yd, int wd, int hd, gdi::DeviceContext* src, int xs, int ys, int ws, int hs,
                 gdi::DWORD rop, const gdi::BLENDFUNCTION* blend);
  void RecordDib(int xd, int yd, int wd, int hd, const gdi::Bitmap& bits, int xs, int ys, int ws, int hs,
                 gdi::DWORD rop, const gdi::BLENDFUNCTION* blend);
  uint32_t RecordObject(gdi::GdiObject* obj);
  // The device rectangle (inclusive) of a logical one, and its bounds.
  U_RECTL DeviceRect(int x, int y, int w, int h) const;
  void AddDeviceBounds(int x, int y, int w, int h);
  void BeforeGdiDrawing();
  void AddEmfPlusComment(const std::vector<uint8_t>& records);
  static std::vector<uint8_t> EmfPlusComment(const std::vector<uint8_t>& records);

  EmfWriter FWriter;
  gdi::RECT FFrame{0, 0, 0, 0};
  std::u16string FDescription;
  // The EMF object currently selected for each kind (0: stock or none).
  uint32_t FBrushIndex = 0, FPenIndex = 0, FFontIndex = 0;
  bool FEmfPlusStarted = false;
  bool FFallback = false;
  bool FEmfPlusOnly = false;
  bool FAfterGetDC = false;
  int FSubUnits = 1;
};

MetafileDC* LookupMetafileDC(gdi::HDC dc);
// An EMF+ record of 32-bit data words.
std::vector<uint8_t> EmfPlusRecord(uint16_t type, uint16_t flags, const std::vector<uint32_t>& data);

}  // namespace qb::metafile
