// The GIF commands of qbgfx over the GIF codec: `info` for GIF files and
// `gif resave`. Each answers the exit status (0 success, 1 a file failed)
// and reports failures as "qbgfx: FILE: MESSAGE" on `err`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qbgfx {

// Prints, for each file, the logical screen size, loop count (-1: none) and,
// per image, its rectangle, delay (1/100 s, at least 1 as the codec reports
// it), disposal and transparent index (-1: none). The text form writes "none"
// for -1; with `json`, one JSON object per file and line. Every file is tried;
// the status is 1 when any failed.
int RunGifInfo(const std::vector<std::string>& files, bool json, std::ostream& out, std::ostream& err);

// Decodes `in` and encodes the model again into `out`. A stream the load
// shortened (damaged after an image, or an image cut by the screen) is
// refused with what would be lost, unless `lenient`; then it is written as
// loaded, with the same note on `err`.
int RunGifResave(const std::string& in, const std::string& out, bool lenient, std::ostream& err);

}  // namespace qbgfx
