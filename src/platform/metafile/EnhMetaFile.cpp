// Metafile handles: the object behind HENHMETAFILE, the header check and
// record walk, and the handle calls that copy, inspect and free metafiles.
#include "platform/metafile/EnhMetaFile.h"

#include <uemf.h>
#include <upmf.h>

#include <cstring>
#include <memory>

#include "platform/gdi/GdiObjects.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/rtl/Unicode.h"

namespace qb::metafile {

namespace {

// Checks raw EMF bytes once, when a handle is made, and answers the Win32 queries from the stored
// result. WalkEmf indexes the records and gathers the facts; NewEmfHandle runs it and registers an
// EmfObject that keeps bytes, record offsets and facts together. Setting bits, copying and
// converting a Windows metafile finish in NewEmfHandle, so bytes that fail the header check get no
// handle. The getters look the object up and read it without parsing again.
uint32_t U32(const uint8_t* p) { return ReadLe32(p); }
uint16_t U16(const uint8_t* p) { return ReadLe16(p); }

std::string WithoutPrefix(const char* name) {
  std::string s = name ? name : "";
  if (s.rfind("U_", 0) == 0) s.erase(0, 2);
  return s;
}

}  // namespace

// The result serves as a key in EmfFacts::Counts, so an unknown type keeps its number to stay
// apart from other unknown ones: 500 gives "EMR_#500".
std::string EmfRecordName(uint32_t type) {
  if (type >= 1 && type <= U_EMR_MAX) {
    std::string s = WithoutPrefix(U_emr_names(type));
    if (!s.empty() && s.find("UNKNOWN") == std::string::npos) return s;
  }
  return "EMR_#" + std::to_string(type);
}

// The lookup uses the type without its flag bits, but the fallback prints the whole value: 0x4050
// masks to 0x50, which is past 0x3A, and gives "EmfPlus#16464".
std::string EmfPlusRecordName(uint32_t type) {
  const uint32_t t = type & 0x3FFF;
  if ((type & U_PMR_RECFLAG) && t >= 1 && t <= 0x3A) {
    std::string s = WithoutPrefix(U_pmr_names(t));
    if (s.rfind("PMR_", 0) == 0) s = "EmfPlus" + s.substr(4);
    if (!s.empty()) return s;
  }
  return "EmfPlus#" + std::to_string(type);
}

// Fails only on an unusable header. A walk that stops early still answers true, with ReachedEof
// false, so callers that need a complete file must look at that flag.
bool WalkEmf(const uint8_t* data, size_t size, std::vector<EmfRecordRef>& records, EmfFacts& facts,
             std::string& error) {
  records.clear();
  facts = EmfFacts{};
  if (!data || size < 88 || size > kMaxMetafileBytes) {
    error = "Not an enhanced metafile: too short";
    return false;
  }
  if (U32(data) != U_EMR_HEADER || U32(data + 40) != U_ENHMETA_SIGNATURE) {
    error = "Not an enhanced metafile: no EMR_HEADER";
    return false;
  }
  const uint32_t headerSize = U32(data + 4);
  if (headerSize < 88 || headerSize > size || headerSize % 4 != 0) {
    error = "Invalid metafile: the header size does not fit the data";
    return false;
  }
  std::memcpy(&facts.Header, data, sizeof(gdi::ENHMETAHEADER));
  // The description: UTF-16 inside the header record, or ignored.
  const uint64_t offDesc = facts.Header.offDescription, nDesc = facts.Header.nDescription;
  // The sum is done in 64 bits, so a huge length or offset cannot wrap around and pass. Zeros
  // between the strings become '|' and trailing ones are dropped: "App", 0, "Pic", 0, 0 reads as
  // "App|Pic".
  if (nDesc > 0 && offDesc >= 88 && offDesc + nDesc * 2 <= headerSize) {
    std::u16string text(nDesc, u'\0');
    std::memcpy(text.data(), data + offDesc, nDesc * 2);
    for (char16_t& c : text)
      if (c == 0) c = u'|';
    while (!text.empty() && text.back() == u'|') text.pop_back();
    facts.Description = Utf16ToUtf8(text);
  }
  size_t off = 0;
  while (off + 8 <= size && records.size() < kMaxRecords) {
    const uint32_t type = U32(data + off), rsize = U32(data + off + 4);
    // A size below 8 could not hold the type and size fields, and a size of 0 would keep the walk
    // on the same record forever.
    if (rsize < 8 || rsize > size - off) break;  // a record running past the data ends the walk
    records.push_back({off, rsize, type});
    ++facts.Counts[EmfRecordName(type)];
    if (type == U_EMR_COMMENT && rsize >= 16 && U32(data + off + 12) == U_EMR_COMMENT_EMFPLUSRECORD) {
      // EMF+ records inside the comment: type u16, flags u16, size u32, data size u32.
      const uint32_t cb = std::min<uint32_t>(U32(data + off + 8), rsize - 12);
      // The first EMF+ record follows the 12 bytes of type, size and data size and the 4-byte
      // identifier. A data size under 4 puts end before p, and the loop does not run.
      size_t p = off + 16, end = off + 12 + cb;
      while (p + 12 <= end) {
        const uint16_t ptype = U16(data + p), pflags = U16(data + p + 2);
        const uint32_t psize = U32(data + p + 4);
        if (psize < 12 || psize > end - p) break;
        ++facts.Counts[EmfPlusRecordName(ptype)];
        // The comment's own record is already in the list, so this accepts an EMF+ header in one
        // of the first three records, counting the EMF header.
        if (ptype == (U_PMR_RECFLAG | U_PMR_HEADER) && records.size() <= 3) {
          facts.EmfPlus = true;
          facts.EmfPlusDual = (pflags & 1) != 0;
        }
        p += psize;
      }
    }
    off += rsize;
    if (type == U_EMR_EOF) {
      facts.ReachedEof = true;
      break;
    }
  }
  facts.RecordsWalked = records.size();
  return true;
}

bool InspectEmf(const uint8_t* data, size_t size, EmfFacts& facts, std::string& error) {
  std::vector<EmfRecordRef> records;
  return WalkEmf(data, size, records, facts, error);
}

// ---------------------------------------------------------------- handle object
EmfObject* LookupEmf(gdi::HENHMETAFILE h) {
  return gdi::Lookup<EmfObject>(reinterpret_cast<gdi::HGDIOBJ>(h), gdi::OBJ_ENHMETAFILE);
}

// The walk comes before the move because it reads the bytes. Records hold offsets, not pointers,
// so they stay valid once the bytes belong to the object.
gdi::HENHMETAFILE NewEmfHandle(std::vector<uint8_t> bytes) {
  auto obj = std::make_unique<EmfObject>();
  std::string error;
  if (!WalkEmf(bytes.data(), bytes.size(), obj->Records, obj->Facts, error)) return nullptr;
  obj->Bytes = std::move(bytes);
  return reinterpret_cast<gdi::HENHMETAFILE>(gdi::RegisterObject(std::move(obj)));
}

}  // namespace qb::metafile

namespace qb::gdi {

using metafile::LookupEmf;

// A buffer that is too small gets the leading part, and the answer is the number of bytes copied.
UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, BYTE* data) {
  const metafile::EmfObject* m = LookupEmf(emf);
  if (!m) return 0;
  if (!data) return static_cast<UINT>(m->Bytes.size());
  const size_t n = std::min<size_t>(size, m->Bytes.size());
  std::memcpy(data, m->Bytes.data(), n);
  return static_cast<UINT>(n);
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
  if (!data || size == 0) return nullptr;
  return metafile::NewEmfHandle(std::vector<uint8_t>(data, data + size));
}

// The copy is walked again and shares nothing with the source, so either handle can be deleted
// first. A file name makes the call fail.
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE emf, const WCHAR* fileName) {
  const metafile::EmfObject* m = LookupEmf(emf);
  if (!m || fileName) return nullptr;
  return metafile::NewEmfHandle(m->Bytes);
}

BOOL DeleteEnhMetaFile(HENHMETAFILE emf) {
  metafile::EmfObject* m = LookupEmf(emf);
  if (!m) return FALSE;
  return ReleaseObject(m) ? TRUE : FALSE;
}

// Unlike the bits, the header is not cut to fit: a buffer under 88 bytes gets nothing and the
// answer is 0.
UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, ENHMETAHEADER* header) {
  const metafile::EmfObject* m = LookupEmf(emf);
  if (!m) return 0;
  if (!header) return sizeof(ENHMETAHEADER);
  if (size < sizeof(ENHMETAHEADER)) return 0;
  *header = m->Facts.Header;
  return sizeof(ENHMETAHEADER);
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC, const METAFILEPICT* mfp) {
  std::vector<uint8_t> emf;
  std::string error;
  // Without a suggested picture size, Windows frames what the records draw.
  if (!data || !metafile::WmfToEmf(data, size, emf, error, nullptr,
                                   mfp ? metafile::WmfFrame::Picture : metafile::WmfFrame::Drawing))
    return nullptr;
  // The frame lies at byte 24, after type, size and bounds, and is inclusive: an extent of 2540 is
  // written as 0 to 2539. It is patched before the handle is made so that the stored header facts
  // show it too.
  if (mfp && mfp->xExt > 0 && mfp->yExt > 0 && emf.size() >= 88) {
    // The picture's size in 0.01 mm becomes the frame.
    const int32_t frame[4] = {0, 0, mfp->xExt - 1, mfp->yExt - 1};
    std::memcpy(emf.data() + 24, frame, sizeof(frame));
  }
  return metafile::NewEmfHandle(std::move(emf));
}

}  // namespace qb::gdi
