// A minimal COM-style stream interface, the shape GDI+ reads images through,
// and TStreamAdapter, which presents one of our TStreams through it.
//
// Reference counting is intrusive: an adapter starts with one reference, held
// by its creator; Release frees the adapter when the count reaches 0. An
// adapter may also live on the stack as long as its owner never releases its
// own reference (balanced AddRef/Release pairs by users never reach 0).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtl/Classes.h"

namespace qb {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// Seek origins of IStream::Seek.
enum : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// Flag of IStream::Stat: do not return the stream's name (we never have one).
enum : uint32_t { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum : uint32_t { STGTY_STREAM = 2 };

struct STATSTG {
  uint32_t type = STGTY_STREAM;
  uint64_t cbSize = 0;  // size of the stream in bytes
};

class IStream {
public:
  // Reads up to `cb` bytes; `pcbRead` (optional) receives how many were read.
  // S_OK when all were read, S_FALSE when fewer.
  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
  // `origin` is one of STREAM_SEEK_*; `newPosition` (optional) receives the
  // position after the move.
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t newSize) = 0;
  virtual HRESULT Stat(STATSTG* statstg, uint32_t statFlag) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  virtual ~IStream() = default;
};

// Whether the adapter frees the TStream when it is itself freed.
enum class TStreamOwnership { soReference, soOwned };
using enum TStreamOwnership;

class TStreamAdapter : public IStream {
public:
  explicit TStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
  ~TStreamAdapter() override;
  TStreamAdapter(const TStreamAdapter&) = delete;
  TStreamAdapter& operator=(const TStreamAdapter&) = delete;

  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t newSize) override;
  HRESULT Stat(STATSTG* statstg, uint32_t statFlag) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  TStream* Stream() const { return FStream; }
  TStreamOwnership StreamOwnership() const { return FOwnership; }

private:
  TStream* FStream;
  TStreamOwnership FOwnership;
  std::atomic<uint32_t> FRefCount{1};
};

}  // namespace qb
