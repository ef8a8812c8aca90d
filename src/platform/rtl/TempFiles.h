// Temporary files and stream views of the run-time library.
//
// The system's temporary folder, exclusive creation of uniquely named files
// (kept open by their descriptor, so nobody can swap the file under us), a
// stream over such a descriptor with positioned reads and writes, and a
// read-only window onto a byte range of another stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"

namespace qb {

// TMPDIR when it is set and not empty, otherwise /tmp.
std::string GetTempDirectory();

// Deletes a file; answers false (and leaves it) when the system refuses.
bool DeleteFile(const std::string& fileName);

// A read-write stream over an open file descriptor that it owns. Every read
// and write is positioned (pread/pwrite at the stream's own position), so
// the descriptor's shared offset is never used.
class THandleStream : public TStream {
public:
  THandleStream(int handle, std::string fileName) : FFileName(std::move(fileName)), FHandle(handle) {}
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  // Reads up to `count` bytes at `offset` without touching the position.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  const std::string& FileName() const noexcept { return FFileName; }
  int Handle() const noexcept { return FHandle; }

private:
  std::string FFileName;
  int FHandle = -1;
  int64_t FPosition = 0;
};

// Creates a new, empty file named `prefix` + a random suffix + ".tmp" in
// `dir`, exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, close-on-exec),
// retrying with other suffixes while the name exists. The file carries an
// advisory lock for as long as the stream lives, which tells other processes
// that its creator is still alive. Raises EFCreateError "Cannot create file
// "%s". %s" with the system's reason.
std::unique_ptr<THandleStream> CreateUniqueTempFile(const std::string& dir, std::string_view prefix);

// Removes files that CreateUniqueTempFile made in `dir` with `prefix` for a
// process that no longer runs: a regular file of ours (same owner, mode
// 0600, the name pattern of CreateUniqueTempFile) whose lock nobody holds.
// Anything else is left alone. Answers how many files were removed.
int RemoveAbandonedTempFiles(const std::string& dir, std::string_view prefix);

// A read-only view of the bytes [start, end) of another stream, which must
// outlive the view. Its size is end - start, reads stop at its end, and the
// base stream's position is set before every read (so a reader that moved
// the base in between does not disturb the view).
class TStreamWindow : public TStream {
public:
  TStreamWindow(TStream& base, int64_t start, int64_t end);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FEnd - FStart; }

private:
  TStream& FBase;
  int64_t FStart;
  int64_t FEnd;
  int64_t FPosition = 0;
};

}  // namespace qb
