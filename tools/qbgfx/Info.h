// What `qbgfx info` finds in one input's bytes, for the command and for the
// fuzz target that feeds it any bytes.
#pragma once

#include <string>

#include "Facts.h"
#include "platform/rtl/Classes.h"

namespace qbgfx {

// The facts of `bytes` (the whole of the input `name`), as `info` reports
// them; `error` becomes "" or the cause the file is damaged.
Facts DescribeBytes(const std::string& name, qb::TMemoryStream& bytes, std::string& error);

}  // namespace qbgfx
