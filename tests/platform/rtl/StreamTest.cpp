/*
 * Checks the stream classes over memory, strings, read-only memory and files. The cases centre on
 * the limits: short reads, writes beyond the end, seeks near the 64-bit range and files that
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace qb {
namespace {

TEST(Streams, ExactReadRaisesOnShortInput) {
  TStringStream s("abc");
  // One byte more than the text, zeroed, so that the three characters read later form a terminated
  // string.
  char buf[4] = {};
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
  s.SetPosition(0);
  s.ReadBuffer(buf, 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(s.Read(buf, 1), 0);
}

TEST(Streams, MemoryStreamWritesPastEndFillWithZeros) {
  TMemoryStream m;
  m.SetPosition(4);
  m.WriteByte(7);
  ASSERT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Memory()[0], 0);
  EXPECT_EQ(m.Memory()[4], 7);
  // Shrinking pulls the position back from 5 to the new end.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
}

// Offsets come from file headers: no seek may overflow, and a position far
// past the end reads nothing and cannot be written to.
TEST(Streams, MemoryStreamSeeksFarPastTheEndSafely) {
  TStringStream s("abc");
  s.SetPosition(10);
  EXPECT_EQ(s.Seek(INT64_MAX, soCurrent), INT64_MAX);
  // 3 plus INT64_MIN is negative, and a target before the start becomes 0.
  EXPECT_EQ(s.Seek(INT64_MIN, soEnd), 0);
  EXPECT_EQ(s.Seek(INT64_MAX, soEnd), INT64_MAX);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.ReadString(2), "");
  EXPECT_THROW(s.WriteByte(1), EStreamError);
  // One byte more does not overflow at this position, so the write must be refused for its size
  // and not by an overflow check alone.
  s.SetPosition(INT64_MAX / 2);
  EXPECT_THROW(s.WriteByte(1), EStreamError);
  EXPECT_THROW(s.SetSize(INT64_MAX / 2), EStreamError);
  EXPECT_EQ(s.DataString(), "abc");

  TStringStream empty;
  empty.SetPosition(5);
  EXPECT_EQ(empty.ReadString(1), "");
  TReadOnlyMemoryStream view("xy", 2);
  view.SetPosition(1);
  EXPECT_EQ(view.Seek(INT64_MAX, soCurrent), INT64_MAX);
  EXPECT_EQ(view.Read(&c, 1), 0);
}

TEST(Streams, FileStreamRoundTripAndOpenError) {
  const auto dir = test::ScratchDir("streams");
  const std::string path = (dir / "a.bin").string();
  {
    TFileStream f(path, fmCreate);
    f.WriteDWord(0x11223344);
  }
  TFileStream f(path, fmOpenRead);
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.ReadDWord(), 0x11223344u);
  // fmCreate combines with a share flag, as callers write it on the platform.
  const std::string shared = (dir / "b.bin").string();
  // The temporary closes the file at the end of the statement; the exclusive share would otherwise
  // still be held when the next line opens it.
  TFileStream(shared, fmCreate | fmShareExclusive).WriteByte(9);
  EXPECT_EQ(TFileStream(shared, fmOpenRead | fmShareDenyNone).ReadByte(), 9);
  try {
    TFileStream missing((dir / "none").string(), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \""), std::string::npos);
  }
}

TEST(Streams, CopyFromZeroCopiesWholeSource) {
  TStringStream src("hello");
  // With a count of 0 the source's position does not matter: all 5 characters are copied, not the
  // 2 that remain.
  src.SetPosition(3);
  TStringStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), 5);
  EXPECT_EQ(dst.DataString(), "hello");
}

}  // namespace
}  // namespace qb
