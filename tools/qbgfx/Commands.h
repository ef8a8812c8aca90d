// The commands of qbgfx, as a tree of `Command`s (see Options.h for how a
// command declares its options). Each Run answers the process exit status:
// 0 success, 1 some file failed, 2 bad usage.
#pragma once

#include "Options.h"

namespace qbgfx {

// The tool itself: the root of the tree that main() dispatches.
extern const Command kQbgfx;

extern const Command kRenderCommand;
extern const Command kInfoCommand;
extern const Command kConvertCommand;
extern const Command kGifCommand;    // gif frames, gif resave
extern const Command kCacheCommand;  // cache build, cache info, cache extract

}  // namespace qbgfx
