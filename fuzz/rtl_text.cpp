// Fuzz target for the run-time library's and core library's text readers:
// delimited text and lines of string lists, float conversion, number-list
// normalisation, Base64, GUID text and the binary property reader. The first
// byte picks the reader; the rest is its input. Besides surviving any input,
// each reader's round trip is checked and a mismatch aborts.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corelib/qbCoreUtils.h"
#include "platform/rtl/Conversions.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Persistence.h"
#include "platform/rtl/StringList.h"

namespace {

using namespace qb;

// Aborts instead of throwing, so the catch in FuzzReader cannot swallow a failed check, and NDEBUG
// does not remove it as it would an assert.
void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::array<std::string_view, 3> kModes = {"mNone", "mSome", "mAll"};

// FChild is a borrowed pointer that must be set before reading or writing. FuzzReader links one
// child and leaves that child's own pointer null, which ends the nesting after one level.
class TFuzzObject : public TPersistent {
public:
  int32_t FNumber = 0;
  bool FFlag = false;
  int32_t FMode = 0;
  std::string FName;
  std::string FData;
  TFuzzObject* FChild = nullptr;

protected:
  void DefinePublishedProperties(TFiler& filer) override {
    filer.DefineIntegerProperty("Number", FNumber, 0);
    filer.DefineBooleanProperty("Flag", FFlag, false);
    filer.DefineEnumProperty(
        "Mode", kModes, [this] { return FMode; }, [this](int32_t v) { FMode = v; }, 0);
    filer.DefineStringProperty(
        "Name", [this] { return FName; }, [this](const std::string& v) { FName = v; }, "");
    if (FChild) filer.DefineObjectProperty("Child", *FChild);
  }
  void DefineProperties(TFiler& filer) override {
    filer.DefineBinaryProperty(
        "Data",
        [this](TStream& s) {
          const uint32_t n = s.ReadDWord();
          // The count comes from the input, so it is compared with the bytes left before any
          // memory is reserved. A count of 4294967295 with 10 bytes left throws here instead of
          // asking for 4 GiB; the cast keeps the comparison in signed 64 bits.
          if (static_cast<int64_t>(n) > s.Size() - s.Position()) throw EReadError("Stream read error");
          FData.assign(n, '\0');
          s.ReadBuffer(FData.data(), n);
        },
        [this](TStream& s) {
          // The 32-bit count must come first, because the reading lambda takes it before the
          // bytes.
          s.WriteDWord(static_cast<uint32_t>(FData.size()));
          s.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
        },
        !FData.empty());
  }
};

void FuzzDelimited(std::string_view text, bool strict) {
  TStringList list;
  list.SetStrictDelimiter(strict);
  list.SetDelimitedText(text);
  TStringList back;
  back.SetStrictDelimiter(strict);
  // The parsed lists are compared, not the texts, since differently written inputs may give the
  // same items.
  back.SetDelimitedText(list.DelimitedText());
  Check(back.ToVector() == list.ToVector());
  list.SetCommaText(text);
  back.SetCommaText(list.CommaText());
  Check(back.ToVector() == list.ToVector());
}

void FuzzLines(std::string_view text) {
  TStringList list;
  list.SetText(text);
  TStringList back;
  back.SetText(list.Text());
  Check(back.ToVector() == list.ToVector());
  (void)list.Values("a");
  (void)list.IndexOfName("b");
  // Sorting reorders the list, so it has to follow the round-trip comparison. Equal neighbours
  // pass the order check below.
  list.SetSorted(true);
  for (int i = 1; i < list.Count(); ++i) Check(list.CompareStrings(list[i - 1], list[i]) <= 0);
}

void FuzzFloat(std::string_view text) {
  double d = 0;
  if (TryStrToFloat(text, d)) {
    // Starts at a value other than d's initial 0, so a conversion that reports success without
    // storing a zero result is noticed. The comparison is exact, and a NaN would fail it because
    // NaN never equals itself.
    double back = 1;
    Check(TryStrToFloat(FloatToStr(d), back) && (back == d));
  }
  float f = 0;
  if (TryStrToFloat(text, f)) {
    float back = 1;
    Check(TryStrToFloat(FloatToStr(f), back) && (back == f));
  }
}

void FuzzNormalize(std::string_view text) {
  const std::string normal = qbNormalizeScientificNotation(text);
  Check(normal.find("  ") == std::string::npos);
  Check(normal.empty() || (normal.front() != ' ' && normal.back() != ' '));
  // Normalising must be idempotent: text already in normal form comes back unchanged.
  Check(qbNormalizeScientificNotation(normal) == normal);
  (void)qbToStringList(normal, ' ');
}

void FuzzBase64(std::string_view text) {
  const std::string bytes = qbBase64Decode(text);
  // Starts the round trip from the decoded bytes, because arbitrary input need not be in the form
  // the encoder writes.
  Check(qbBase64Decode(qbBase64Encode(bytes)) == bytes);
}

void FuzzGuid(std::string_view text) {
  TGUID g;
  if (TryStringToGUID(text, g)) {
    TGUID back;
    Check(TryStringToGUID(GUIDToString(g), back) && back == g);
  }
}

void FuzzReader(std::string_view bytes) {
  TFuzzObject child;
  TFuzzObject object;
  object.FChild = &child;
  TReadOnlyMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    TReader(in).ReadObject(object);
  } catch (const EReadError&) {
    // Only EReadError counts as rejected input; any other exception leaves the target and ends the
    // run as a failure.
    return;
  }
  // What was read writes and reads back to the same values.
  TMemoryStream out;
  WriteObjectToStream(out, object);
  out.SetPosition(0);
  TFuzzObject child2;
  TFuzzObject again;
  // A separate child keeps the second read from overwriting the first child's values, which are
  // compared below.
  again.FChild = &child2;
  ReadObjectFromStream(out, again);
  Check(again.FNumber == object.FNumber && again.FFlag == object.FFlag && again.FMode == object.FMode &&
        again.FName == object.FName && again.FData == object.FData && child2.FNumber == child.FNumber &&
        child2.FData == child.FData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder picks the reader, so byte 11 gives 3 and runs FuzzFloat. Changing the divisor or
  // the case order sends saved inputs to other readers.
  switch (data[0] % 8) {
    case 0: FuzzDelimited(text, false); break;
    case 1: FuzzDelimited(text, true); break;
    case 2: FuzzLines(text); break;
    case 3: FuzzFloat(text); break;
    case 4: FuzzNormalize(text); break;
    case 5: FuzzBase64(text); break;
    case 6: FuzzGuid(text); break;
    case 7: FuzzReader(text); break;
  }
  return 0;
}
