// Feeds arbitrary bytes to what `qbgfx info` does with an input: format
// sniffing, gzip and UTF-16 text preparation, the header readers of every
// format and the decoders behind them. Any failure must come back as a
// damaged-file message, and the facts must write as valid JSON text.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Info.h"
#include "library/qbLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qb::TLibraryScope library;
  qb::TMemoryStream bytes;
  bytes.WriteBuffer(data, static_cast<int64_t>(size));
  bytes.SetPosition(0);
  std::string error;
  const qbgfx::Facts facts = qbgfx::DescribeBytes("fuzz", bytes, error);
  std::ostringstream json;
  facts.WriteJson(json);
  const std::string text = json.str();
  if (text.empty() || text.front() != '{' || text.back() != '}') std::abort();
  return 0;
}
