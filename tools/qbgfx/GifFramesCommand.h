// `qbgfx gif frames IN.gif OUTDIR`: writes each composed frame of a GIF
// animation as OUTDIR/frame_000.png, frame_001.png, ... with the frame's
// transparency as the PNG's alpha channel.
#pragma once

#include <iosfwd>
#include <string>

namespace qbgfx {

// Answers the exit status (0 success, 1 failure) and reports failures as
// "qbgfx: FILE: MESSAGE" on `err`. OUTDIR is created when missing.
int RunGifFrames(const std::string& in, const std::string& outDir, std::ostream& err);

}  // namespace qbgfx
