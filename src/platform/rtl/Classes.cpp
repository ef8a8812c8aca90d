/*
 * Gives memory blocks, files and borrowed buffers one byte-stream interface. The exact transfers,
 * the little-endian helpers and CopyFrom are built in the base class on the virtual Read, Write
 * and Seek, so a stream class supplies those and inherits the rest. The memory-based streams keep
 * their own position and size and share one seek rule, while the file stream leaves its position
 * to the descriptor. Read and Write may move fewer bytes than asked; ReadBuffer and WriteBuffer
 * repeat them until the count is complete, and raise an exception once a call makes no progress.
 */
#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace qb {

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
  // Measures by seeking to the end and back, so the position is the same afterwards. TFileStream
  // relies on this version; the memory-based streams answer from a field instead.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // One Read may answer less than asked without being at the end, so only 0 or less stops the
  // loop. When it throws, the bytes read so far are already in the buffer and the position has
  // moved past them.
  while (done < count) {
    const int64_t n = Read(p + done, count - done);
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count <= 0) return;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = Write(p + done, count - done);
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // Rewinding first makes the whole-source copy start at byte 0, since Size puts the position
    // back where it found it. An empty source leaves the count at 0 and nothing is copied.
    source.SetPosition(0);
    count = source.Size();
  }
  uint8_t buffer[64 * 1024];
  int64_t left = count;
  while (left > 0) {
    // A copy of 150000 bytes goes in pieces of 65536, 65536 and 18928. If the source runs short,
    // the pieces already written stay in the destination.
    const int64_t n = std::min<int64_t>(left, sizeof buffer);
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    left -= n;
  }
  return count;
}

uint8_t TStream::ReadByte() {
  uint8_t v;
  ReadBuffer(&v, 1);
  return v;
}

uint16_t TStream::ReadWord() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TStream::ReadDWord() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit.
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void TStream::WriteWord(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  WriteBuffer(b, 2);
}

void TStream::WriteDWord(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  WriteBuffer(b, 4);
}

// Shared seek arithmetic of the memory-based streams: positions may lie past
// the end (a later write fills the gap with zeros), never before the start.
static int64_t SeekWithin(int64_t& position, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position; break;
    case soEnd: base = size; break;
  }
  // base is never negative, so only a sum past INT64_MAX can overflow: it
  // stops at INT64_MAX.
  int64_t target = offset > INT64_MAX - base ? INT64_MAX : base + offset;
  // From position 10, an offset of -25 with soCurrent gives -15 and stops at 0 instead of failing.
  if (target < 0) target = 0;
  position = target;
  return position;
}

// What a memory stream may hold: more than any machine gives, less than the
// allocator refuses outright, so that an absurd size read from a file fails
// with the platform's message instead of aborting the process.
static constexpr int64_t kMaxMemoryStreamSize = int64_t{1} << 40;
static constexpr std::string_view kMemoryStreamError = "Out of memory while expanding memory stream";

// ---------------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // The limit is tested by subtraction because a seek can leave FPosition as high as INT64_MAX,
  // where FPosition + count would overflow.
  if (count > kMaxMemoryStreamSize || FPosition > kMaxMemoryStreamSize - count)
    throw EStreamError(std::string(kMemoryStreamError));
  const int64_t end = FPosition + count;
  // Must come before the copy, as growing may move the block. With size 4 and position 10, writing
  // 2 bytes calls SetSize(12), which zeroes bytes 4 to 11; the copy then fills 10 and 11.
  if (end > FSize) SetSize(end);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekWithin(FPosition, FSize, offset, origin);
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  if (newSize > kMaxMemoryStreamSize) throw EStreamError(std::string(kMemoryStreamError));
  if (static_cast<uint64_t>(newSize) > FData.size()) {
    // Grow geometrically so that appending byte by byte stays linear.
    size_t capacity = std::max<size_t>(FData.size() + FData.size() / 2, 256);
    // A full block of 1000 bytes that needs 1001 grows to 1500; one that needs 4000 goes straight
    // to 4000. The size check above keeps the lower bound of the clamp within the upper.
    capacity = std::clamp(capacity, static_cast<size_t>(newSize), static_cast<size_t>(kMaxMemoryStreamSize));
    try {
      FData.resize(capacity);
    } catch (const std::bad_alloc&) {
      throw EStreamError(std::string(kMemoryStreamError));
    }
  }
  // Needed even when the block did not grow: shrinking only lowers FSize, so old content may still
  // lie beyond it and would reappear.
  if (newSize > FSize) std::memset(FData.data() + FSize, 0, static_cast<size_t>(newSize - FSize));
  FSize = newSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t n = stream.Size();
  SetSize(n);
  // The size is set first so that the bytes can be read straight into the block. If the read
  // fails, the old content is already gone and the new size stays in force.
  if (n > 0) stream.ReadBuffer(FData.data(), n);
  FPosition = 0;
}

// Writes the whole content whatever FPosition is, and leaves FPosition alone; the target receives
// it at its own current position.
void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(FData.data(), FSize); }

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---------------------------------------------------------------- TStringStream

TStringStream::TStringStream(std::string_view data) {
  SetSize(static_cast<int64_t>(data.size()));
  // The copy bypasses Write, and the position stays at the start, so a first write overwrites the
  // initial text instead of appending to it.
  if (!data.empty()) std::memcpy(FData.data(), data.data(), data.size());
  FPosition = 0;
}

std::string TStringStream::DataString() const {
  // The length comes from FSize, since FData may be larger than the content.
  return std::string(reinterpret_cast<const char*>(FData.data()), static_cast<size_t>(FSize));
}

std::string TStringStream::ReadString(int64_t count) {
  if (count <= 0 || FPosition >= FSize) return {};
  const int64_t n = std::min(count, FSize - FPosition);
  std::string s(reinterpret_cast<const char*>(FData.data()) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return s;
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // Tested before the open modes, because the low two bits of fmCreate are 0 and would otherwise
  // read as fmOpenRead.
  if ((mode & fmCreate) == fmCreate) {
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (FHandle < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(errno)));
    return;
  }
  int flags = O_RDONLY;
  switch (mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: flags = O_RDONLY; break;
  }
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (FHandle < 0)
    throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, std::strerror(errno)));
  struct stat st {};
  // The system lets a directory be opened for reading, so it is refused here. The descriptor is
  // closed by hand because a constructor that throws never reaches its destructor.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, std::strerror(EISDIR)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    // A call interrupted by a signal is repeated. Other errors answer 0, the same as the end of
    // the file, and ReadBuffer turns that into EReadError.
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(FHandle, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(FHandle, offset, whence);
  // A refused seek, such as one to before the start, leaves the offset unchanged, and that offset
  // is the answer.
  return r < 0 ? static_cast<int64_t>(::lseek(FHandle, 0, SEEK_CUR)) : r;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, newSize) != 0) throw EStreamError("Stream size cannot be changed");
  // Truncating does not move the descriptor's offset, so a position past the new end is pulled
  // back to it.
  if (Position() > newSize) SetPosition(newSize);
}

// ---------------------------------------------------------------- TReadOnlyMemoryStream

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekWithin(FPosition, FSize, offset, origin);
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // Follows symbolic links, so a link to a regular file counts. Directories and devices do not,
  // and a path that cannot be examined also answers false.
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qb
