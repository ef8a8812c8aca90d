/*
 * Forwards the calls of a COM-style stream interface to a wrapped TStream and turns results and
 * run-time library exceptions into HRESULT codes. Reads, writes and seeks share the wrapped
 * stream's own position. An atomic count governs the adapter's lifetime, and its destructor also
 * frees the stream if it owns it.
 */
#include "platform/rtl/StreamAdapter.h"

#include <limits>

namespace qb {

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership) {}

TStreamAdapter::~TStreamAdapter() {
  if (FOwnership == soOwned) delete FStream;
}

// Stream failures (exceptions of the run-time library) become COM error codes:
// an interface of this kind never throws across its boundary.
HRESULT TStreamAdapter::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
  // Cleared first, so every failure path reports zero bytes.
  if (pcbRead) *pcbRead = 0;
  if (!FStream) return E_FAIL;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  try {
    const int64_t got = FStream->Read(pv, cb);
    if (got < 0) return STG_E_READFAULT;
    if (pcbRead) *pcbRead = static_cast<uint32_t>(got);
    // A short read still counts as success: 3 bytes of 10 give S_FALSE with a count of 3.
    return got == cb ? S_OK : S_FALSE;
  } catch (const Exception&) {
    return STG_E_READFAULT;
  }
}

HRESULT TStreamAdapter::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!FStream) return E_FAIL;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  try {
    const int64_t put = FStream->Write(pv, cb);
    if (put < 0) return STG_E_WRITEFAULT;
    if (pcbWritten) *pcbWritten = static_cast<uint32_t>(put);
    // Unlike a short read, a short write is an error, though the count still tells how much was
    // stored.
    return put == cb ? S_OK : STG_E_MEDIUMFULL;
  } catch (const Exception&) {
    return STG_E_WRITEFAULT;
  }
}

HRESULT TStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  if (!FStream) return E_FAIL;
  TSeekOrigin o;
  switch (origin) {
    case STREAM_SEEK_SET: o = soBeginning; break;
    case STREAM_SEEK_CUR: o = soCurrent; break;
    case STREAM_SEEK_END: o = soEnd; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  try {
    const int64_t pos = FStream->Seek(move, o);
    if (pos < 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) *newPosition = static_cast<uint64_t>(pos);
    return S_OK;
  } catch (const Exception&) {
    return STG_E_INVALIDFUNCTION;
  }
}

HRESULT TStreamAdapter::SetSize(uint64_t newSize) {
  if (!FStream) return E_FAIL;
  // A larger value would turn negative in the signed cast.
  if (newSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return STG_E_INVALIDFUNCTION;
  try {
    FStream->SetSize(static_cast<int64_t>(newSize));
    return S_OK;
  } catch (const Exception&) {
    return STG_E_MEDIUMFULL;
  }
}

HRESULT TStreamAdapter::Stat(STATSTG* statstg, uint32_t) {
  if (!statstg) return STG_E_INVALIDPOINTER;
  if (!FStream) return E_FAIL;
  try {
    // Fetched before the structure is reset, so an exception leaves the caller's data untouched.
    const int64_t size = FStream->Size();
    *statstg = STATSTG{};
    statstg->cbSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    return S_OK;
  } catch (const Exception&) {
    return E_FAIL;
  }
}

uint32_t TStreamAdapter::AddRef() { return ++FRefCount; }

uint32_t TStreamAdapter::Release() {
  // The result is kept in a local because FRefCount is gone after `delete this`.
  const uint32_t left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

}  // namespace qb
