/*
 * Moves whole inputs into memory and whole buffers out through POSIX descriptors, turning system
 * errors into FileError. ReadInput appends blocks to the caller's stream and leaves it rewound.
 * WriteOutput fills a temporary file, sets its mode, closes it and then renames it, in that order.
 * Fd owns a descriptor on every path, including exceptions.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qbgfx {

namespace {

std::string Reason(const char* what, int error) { return std::string(what) + " (" + std::strerror(error) + ")"; }

// Writes all of `data`, resuming after interrupts and short writes.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  // A size of zero succeeds without calling write at all.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes the descriptor when it goes out of scope.
struct Fd {
  int Value = -1;
  ~Fd() {
    if (Value >= 0) ::close(Value);
  }
  // Gives up ownership, so a caller can close the descriptor and check the result without the
  // destructor closing it again.
  int Release() {
    const int v = Value;
    Value = -1;
    return v;
  }
};

}  // namespace

std::string DisplayName(const std::string& name, bool output) {
  if (!IsStdio(name)) return name;
  return output ? "standard output" : "standard input";
}

void ReadInput(const std::string& name, qb::TMemoryStream& into) {
  Fd fd;
  if (IsStdio(name)) {
    // A duplicate is used so that Fd closes the copy and leaves standard input itself open.
    fd.Value = ::dup(STDIN_FILENO);
  } else {
    do fd.Value = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd.Value < 0 && errno == EINTR);
  }
  if (fd.Value < 0) throw FileError(Reason("cannot open file", errno));
  struct stat st {};
  if (::fstat(fd.Value, &st) == 0) {
    // Opening a folder for reading succeeds, so it has to be told apart here.
    if (S_ISDIR(st.st_mode)) throw FileError("cannot read file (it is a folder)");
    if (S_ISREG(st.st_mode)) {
      if (st.st_size > kMaxInputBytes) throw FileError("the file is larger than the 2 GiB that qbgfx reads");
      into.SetSize(st.st_size);  // the usual case: one allocation
      into.SetSize(0);
    }
  }
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.Value, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(Reason("cannot read file", errno));
    }
    // Checked again for each block, because a pipe has no size beforehand and a file may grow.
    // Exactly 2 GiB is still accepted.
    if (into.Size() + n > kMaxInputBytes) throw FileError("the input is larger than the 2 GiB that qbgfx reads");
    into.WriteBuffer(buffer, n);
  }
  into.SetPosition(0);
}

void WriteOutput(const std::string& name, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsStdio(name)) {
    if (!WriteAll(STDOUT_FILENO, bytes, size)) throw FileError(Reason("cannot write", errno));
    return;
  }
  const std::filesystem::path target(name);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The temporary file shares the destination's folder because rename cannot cross file systems.
  // mkostemp overwrites the six X's in place.
  std::string temp = (dir / ("." + target.filename().string() + ".qbgfx-XXXXXX")).string();
  Fd fd;
  fd.Value = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd.Value < 0) throw FileError(Reason("cannot write file", errno));
  // mkstemp makes the file private; an output gets the usual mode, or the
  // mode of the file it replaces.
  struct stat old {};
  mode_t mode = 0666;
  if (::stat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, 0666 becomes 0644.
    mode &= ~mask;
  }
  ::fchmod(fd.Value, mode);
  const bool written = WriteAll(fd.Value, bytes, size);
  // Saved at once, since close and unlink may change errno.
  int error = errno;
  // Some file systems report a failed write only at close, so its result decides whether the
  // rename may happen.
  const bool closed = ::close(fd.Release()) == 0;
  if (written && !closed) error = errno;
  if (written && closed && ::rename(temp.c_str(), name.c_str()) == 0) return;
  if (written && closed) error = errno;
  ::unlink(temp.c_str());
  throw FileError(Reason("cannot write file", error));
}

}  // namespace qbgfx
