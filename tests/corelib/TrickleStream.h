// A read-only stream that hands out a few bytes per Read (1 to 7, varying),
// so that every token of a document crosses a reader's buffer refills
// somewhere. Shared by the XML and GIF reading tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/Classes.h"

namespace qb::test {

class TTrickleStream : public TStream {
public:
  explicit TTrickleStream(std::string data) : FData(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 1 + (FPos % 7), static_cast<int64_t>(FData.size()) - FPos});
    std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos : static_cast<int64_t>(FData.size());
    FPos = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(FData.size()));
    return FPos;
  }

private:
  std::string FData;
  int64_t FPos = 0;
};

}  // namespace qb::test
