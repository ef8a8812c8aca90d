// Enhanced metafiles of the GDI stand-in: the HENHMETAFILE handle and the
// Win32 calls on it (record into a metafile DC, close, play into a
// rectangle, get and set the bits, convert a Windows metafile), plus the
// facts the library and qbgfx read from a metafile (header, record counts).
//
// A metafile handle holds the EMF bytes, checked when the handle is made:
// the header must be an EMR_HEADER with the " EMF" signature whose size lies
// inside the data, and the records are walked by their sizes up to EMR_EOF
// (a walk that meets a record running past the data stops there, keeping
// what precedes). Playback checks every record again with libuemf's safe
// validators before it reads a field of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/WinTypes.h"

namespace qb::gdi {

struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;

// The leading fields of EMR_HEADER, as Win32 lays them out.
struct ENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECT rclBounds;  // inclusive, device units of the reference device
  RECT rclFrame;   // inclusive, 0.01 mm
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZE szlDevice;       // reference device, pixels
  SIZE szlMillimeters;  // reference device, millimetres
};
static_assert(sizeof(ENHMETAHEADER) == 88);

struct METAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  void* hMF;
};

// Recording: a metafile DC with the capabilities of `reference` (the screen
// when null). `frame` is the picture frame in 0.01 mm (null: the bounds of
// what is drawn). `fileName` is not supported (must be null: the metafile
// lives in memory). The description is kept in the header.
HDC CreateEnhMetaFileW(HDC reference, const WCHAR* fileName, const RECT* frame, const WCHAR* description);
// Ends the recording, frees the DC and answers the metafile (null when `dc`
// is not a metafile DC).
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// Plays the metafile so that its frame fills `rect` (logical units of `dc`).
// Records that playback does not know are skipped (and counted).
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect);
// With `data` null the size; otherwise copies up to `size` bytes.
UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, BYTE* data);
// A metafile made of a copy of the bytes; null when they are not an EMF.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// A Windows metafile (without the placeable header) converted to EMF; the
// picture size comes from `mfp` (MM_ANISOTROPIC/MM_ISOTROPIC extents in
// 0.01 mm), or from the metafile's own window when `mfp` is null.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC reference, const METAFILEPICT* mfp);
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE emf, const WCHAR* fileName);
BOOL DeleteEnhMetaFile(HENHMETAFILE emf);
// With `header` null the size of the header record.
UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, ENHMETAHEADER* header);

}  // namespace qb::gdi

namespace qb::metafile {

// The largest metafile accepted (bytes), and the most records walked.
constexpr size_t kMaxMetafileBytes = size_t{1} << 30;
constexpr size_t kMaxRecords = size_t{1} << 24;

// What a walk of the records found.
struct EmfFacts {
  gdi::ENHMETAHEADER Header{};
  std::string Description;             // UTF-8; empty when absent or out of range
  size_t RecordsWalked = 0;            // up to and including EMR_EOF
  bool ReachedEof = false;
  bool EmfPlus = false;                // an EMF+ header comment follows the header
  bool EmfPlusDual = false;            // ... with the dual flag
  std::map<std::string, size_t> Counts;  // record name -> count (EMF+ names start with "EmfPlus")
};

// Checks the header and walks the records; false with `error` set when the
// data is not a usable EMF.
bool InspectEmf(const uint8_t* data, size_t size, EmfFacts& facts, std::string& error);

// The 22-byte placeable header's key.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
struct WmfPlaceable {
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  uint16_t Inch = 0;
};
// What the frame of a converted WMF is: the picture's own box (the
// placeable header's, else the window the records set, else the box of
// their points), or the box of what the records draw within it (Windows'
// SetWinMetaFileBits without a METAFILEPICT).
enum class WmfFrame { Picture, Drawing };
// A Windows metafile, with or without the placeable header, converted to
// EMF bytes; false with `error` set when the header is unusable. Records
// that cannot be converted are skipped. `placeable` receives the placeable
// header when there is one.
bool WmfToEmf(const uint8_t* data, size_t size, std::vector<uint8_t>& emf, std::string& error,
              WmfPlaceable* placeable = nullptr, WmfFrame frame = WmfFrame::Picture);
bool IsWmf(const uint8_t* data, size_t size);

// What a playback did (for tests and qbgfx info).
struct PlaybackStats {
  size_t Played = 0;    // records read
  size_t Skipped = 0;   // records not interpreted or refused by validation
  std::map<std::string, size_t> SkippedKinds;
  bool UsedEmfPlus = false;
};
// PlayEnhMetaFile with the counts of what was done.
bool PlayEnhMetaFileStats(gdi::HDC dc, gdi::HENHMETAFILE emf, const gdi::RECT& rect, PlaybackStats& stats);

// Makes the GDI+ drawing recorded on metafile DC `dc` EMF+ only: no GDI
// fallback records are written (for a recording that only EMF+ readers,
// such as this library's player, will play). False when `dc` is not a
// metafile DC.
bool SetEmfPlusOnly(gdi::HDC dc, bool on);

// The name of an EMF record type ("EMR_POLYGON16"), "EMR_#n" for unknown ones.
std::string EmfRecordName(uint32_t type);

}  // namespace qb::metafile
