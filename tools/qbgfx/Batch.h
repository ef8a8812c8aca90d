// Batch work of qbgfx: one task per item, spread over worker processes.
//
// Workers are forked processes rather than threads: every task gets the
// library to itself (the renderer keeps per-document state that two threads
// must not share), and a task that crashes or runs out of memory is reported
// as that item's failure while the other workers go on. Items are handed out
// one at a time through a counter in shared memory, so a slow item does not
// hold back the rest. Results come back through a pipe; the parent prints
// each failure as it arrives and draws the progress bar (on a terminal).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qbgfx {

// Answers "" when item `index` succeeded, else the message to print
// ("qbgfx: FILE: CAUSE" without the "qbgfx: " prefix).
using BatchTask = std::function<std::string(size_t index)>;

// Runs `task` for indexes 0..count-1 on up to `jobs` processes (1: in this
// process), showing `names[index]` in the progress bar labelled `label`.
// Answers the number of items that failed.
size_t RunBatch(size_t count, unsigned jobs, const std::string& label, const std::vector<std::string>& names,
                const BatchTask& task);

// The number of cores this process may use.
unsigned AvailableCores();

}  // namespace qbgfx
