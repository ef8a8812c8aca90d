// Streams of the run-time library: the abstract TStream with exact reads and
// writes, and the memory, file and string streams built on it.
// Positions and sizes are 64-bit byte counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace qb {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream {
public:
  virtual ~TStream() = default;

  // Reads up to `count` bytes; answers how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to `count` bytes; answers how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  // Exact transfers: raise EReadError ("Stream read error") when fewer bytes
  // than asked remain, EWriteError ("Stream write error") when not all could
  // be written.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the current position of `source`; a count of 0
  // copies the whole of `source` from its start. Answers the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian helpers for binary formats.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  void WriteByte(uint8_t v) { WriteBuffer(&v, 1); }
  void WriteWord(uint16_t v);
  void WriteDWord(uint32_t v);
};

// A stream over a growable block of memory. Seeking past the end is allowed
// (a later write fills the gap with zeros). Growing past 1 TiB, or past what
// memory gives, raises EStreamError "Out of memory while expanding memory
// stream".
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t newSize) override;

  // The bytes of the stream (valid until the next size change).
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

protected:
  std::vector<uint8_t> FData;  // capacity is FData.size(); content is the first FSize bytes
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A memory stream that starts with the bytes of a string and gives them back
// as one (`DataString`).
class TStringStream : public TMemoryStream {
public:
  TStringStream() = default;
  explicit TStringStream(std::string_view data);
  std::string DataString() const;
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Reads up to `count` bytes from the position as a string.
  std::string ReadString(int64_t count);
};

// File open modes, combinable by `|` as on the platform: one of the open
// modes or fmCreate (create or truncate, then read and write), with a share
// flag (accepted and ignored).
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream over a file. Raises EFOpenError ("Cannot open file "%s". %s") or
// EFCreateError ("Cannot create file "%s". %s") with the system's reason.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
  int FHandle = -1;
};

// A read-only stream over memory that someone else owns.
class TReadOnlyMemoryStream : public TStream {
public:
  TReadOnlyMemoryStream(const void* data, int64_t size)
      : FData(static_cast<const uint8_t*>(data)), FSize(size) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }

private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

bool FileExists(const std::string& fileName);

}  // namespace qb
