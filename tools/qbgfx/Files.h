// Where qbgfx's bytes come from and go to. Every input is read once, whole,
// from a file, a pipe, a FIFO or standard input ("-"), so that format
// detection and decoding see the same bytes. Every output is written to a
// temporary file beside its destination and renamed over it only when the
// whole write succeeded: a failed write (a full disk, a cut pipe) never
// clobbers an existing file, and the message names the system's reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"

namespace qbgfx {

// An input or output that could not be read or written; what() is the cause
// ("cannot open file (No such file or directory)"), the caller names the file.
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Inputs beyond this size are refused rather than read into memory.
constexpr int64_t kMaxInputBytes = int64_t{2} << 30;

// True for "-", the name of standard input or output.
inline bool IsStdio(std::string_view name) { return name == "-"; }
// The name used in messages: "standard input"/"standard output" for "-".
std::string DisplayName(const std::string& name, bool output = false);

// The whole input `name` ("-": standard input), position 0.
void ReadInput(const std::string& name, qb::TMemoryStream& into);

// Writes `size` bytes to `name` ("-": standard output) through a temporary
// file beside it. Throws FileError; the destination is then as it was.
void WriteOutput(const std::string& name, const void* data, size_t size);
inline void WriteOutput(const std::string& name, qb::TMemoryStream& bytes) {
  WriteOutput(name, bytes.Memory(), static_cast<size_t>(bytes.Size()));
}

}  // namespace qbgfx
