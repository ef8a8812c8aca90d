/*
 * Creates scratch files that are guarded by a lock, reads and writes them at explicit offsets, and
 * sweeps up those whose creator is gone. CreateUniqueTempFile hands its locked descriptor to a
 * THandleStream, whose destructor closes it and so gives up the lock; the file itself stays on
 * disk until something unlinks it. RemoveAbandonedTempFiles relies on the name pattern, mode and
 * lock set at creation, so the two functions must change together. TStreamWindow reads a byte
 * range of another stream and keeps a position of its own.
 */
#include "platform/rtl/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/rtl/SysUtils.h"

namespace qb {

std::string GetTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir && *dir) return dir;
  return "/tmp";
}

bool DeleteFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

// ---------------------------------------------------------------- THandleStream

THandleStream::~THandleStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// Loops because pread may deliver fewer bytes than asked. An interrupted call is repeated, while
// the end of the file or another error ends the loop, so a short count does not tell the two
// apart.
int64_t THandleStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (count <= 0 || offset < 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(FHandle, p + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  const int64_t n = ReadAt(FPosition, buffer, count);
  FPosition += n;
  return n;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(FHandle, p + done, static_cast<size_t>(count - done), FPosition + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  // The position moves only by what was written, so after a short write the stream stands right
  // behind the last stored byte.
  FPosition += done;
  return done;
}

// A failed fstat counts as size 0, and a Seek from soEnd then starts from 0 as well.
int64_t THandleStream::Size() {
  struct stat st {};
  return ::fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = Size(); break;
  }
  // A target before the start is clamped to 0, but one past the end is kept; a write there leaves
  // a gap that reads as zeros.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

void THandleStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ::ftruncate(FHandle, newSize) != 0)
    throw EStreamError(Format("Cannot set the size of \"%s\". %s", FFileName, std::strerror(errno)));
  // Shrinking the file below the position pulls it back to the new end; growing leaves it alone.
  FPosition = std::min(FPosition, newSize);
}

// ---------------------------------------------------------------- unique files

namespace {

constexpr int kSuffixDigits = 12;
constexpr std::string_view kTempExtension = ".tmp";

std::string JoinPath(const std::string& dir, std::string_view name) {
  // An empty folder means the current directory, which also keeps the string non-empty for back()
  // below.
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// prefix + kSuffixDigits upper-case hex digits + ".tmp"
bool IsTempFileName(std::string_view name, std::string_view prefix) {
  // The exact length comes first so that the substr calls below stay in range: a 3-character
  // prefix needs a name of 3 + 12 + 4 = 19 characters.
  if (name.size() != prefix.size() + kSuffixDigits + kTempExtension.size()) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - kTempExtension.size()) != kTempExtension) return false;
  const std::string_view digits = name.substr(prefix.size(), kSuffixDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

std::unique_ptr<THandleStream> CreateUniqueTempFile(const std::string& dir, std::string_view prefix) {
  // Seeded afresh for each file: a generator state copied into a forked
  // child would repeat its parent's names.
  std::random_device device;
  std::mt19937_64 random{(static_cast<uint64_t>(device()) << 32) ^ device() ^
                         (static_cast<uint64_t>(::getpid()) << 16)};
  constexpr int kAttempts = 100;
  std::string path;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char suffix[kSuffixDigits + 1];
    // Keeps 4 * 12 = 48 bits, the most that 12 hex digits can show. Smaller values are padded, so
    // 0xAB becomes 0000000000AB and the name always has the length IsTempFileName expects.
    const uint64_t value = random() & ((uint64_t{1} << (4 * kSuffixDigits)) - 1);
    std::snprintf(suffix, sizeof suffix, "%012llX", static_cast<unsigned long long>(value));
    path = JoinPath(dir, std::string(prefix) + suffix + std::string(kTempExtension));
    // Created without any permission and opened 0600 only once locked, so
    // a remover never sees an unlocked 0600 file whose creator still lives.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) {
      // Held until the descriptor closes; a later cache in the same folder
      // takes an unlocked file of this pattern for one whose creator died.
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd, 0600) != 0) {
        // The clean-up calls may overwrite errno, and the message after the loop is built from it.
        const int error = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = error;
        break;
      }
      return std::make_unique<THandleStream>(fd, path);
    }
    // Only a name already taken is worth another suffix; any other error leaves the loop with
    // errno intact for the message.
    if (errno != EEXIST) break;
  }
  throw EFCreateError(Format("Cannot create file \"%s\". %s", path, std::strerror(errno)));
}

int RemoveAbandonedTempFiles(const std::string& dir, std::string_view prefix) {
  const std::string folder = dir.empty() ? std::string(".") : dir;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (!IsTempFileName(name, prefix)) continue;
    const std::string path = JoinPath(folder, name);
    // O_NONBLOCK keeps the open from hanging on a FIFO that happens to match the pattern, and
    // O_NOFOLLOW refuses a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // Tested on the open descriptor, so the answers belong to the very file that gets locked. The
    // mode test also passes over a file still at mode 0, whose creator may not have locked it yet.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      (st.st_mode & 07777) == 0600 && st.st_nlink == 1;
    // A lock we can take means no live stream holds the file.
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now {};
      // Only the file we examined is removed, not one put in its place since.
      if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
          ::unlink(path.c_str()) == 0)
        ++removed;
    }
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

// ---------------------------------------------------------------- TStreamWindow

TStreamWindow::TStreamWindow(TStream& base, int64_t start, int64_t end)
    : FBase(base), FStart(std::max<int64_t>(0, start)), FEnd(std::max(FStart, end)) {}

int64_t TStreamWindow::Read(void* buffer, int64_t count) {
  // Zero or negative once Seek has gone to or past the end of the window, which then reads as end
  // of data.
  const int64_t left = FEnd - FStart - FPosition;
  if (count <= 0 || left <= 0) return 0;
  count = std::min(count, left);
  int64_t n = 0;
  // ReadAt leaves a handle stream's own position alone; other streams are repositioned and not put
  // back.
  if (auto* handle = dynamic_cast<THandleStream*>(&FBase)) {
    n = handle->ReadAt(FStart + FPosition, buffer, count);
  } else {
    FBase.Seek(FStart + FPosition, soBeginning);
    n = FBase.Read(buffer, count);
  }
  if (n > 0) FPosition += n;
  return n > 0 ? n : 0;
}

int64_t TStreamWindow::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FEnd - FStart; break;
  }
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

}  // namespace qb
