/*
 * Checks how objects are written to and read from a compact binary stream. Each test class
 * declares its properties to a filer, and the same declaration serves both directions. The stream
 * holds a signature, the class name, then name, tag and value for each stored property, and a zero
 * byte at the end. Expected bytes are spelled out in several tests, so a change of format shows up
 * here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/rtl/Persistence.h"

namespace qb {
namespace {

enum class TBuild { tbtNone, tbtOriginal, tbtAtPrepare };
using enum TBuild;
// Indexed by enumerator value, so the names must stay in the order of TBuild.
constexpr std::array<std::string_view, 3> kBuildNames = {"tbtNone", "tbtOriginal", "tbtAtPrepare"};

// Shaped like the cache's quality reducer: a setter that corrects, a
// property without default, defaults that differ from the created values.
class TReducer : public TPersistent {
public:
  int32_t FReducePercent = 0;
  int32_t FMinWidth = 0;
  int32_t FMaxWidth = 2147483647;
  // Raises anything below 32 to 32; a direct write to FMinWidth skips this, which the tests use to
  // get smaller values into a stream.
  void SetMinWidth(int32_t v) { FMinWidth = v < 32 ? 32 : v; }

  void Assign(const TPersistent& source) override {
    if (const auto* r = dynamic_cast<const TReducer*>(&source)) {
      FReducePercent = r->FReducePercent;
      SetMinWidth(r->FMinWidth);
      FMaxWidth = r->FMaxWidth;
      return;
    }
    // Any other source type goes to the base class, which raises the EConvertError checked in
    // AssignAndAssignErrors.
    TPersistent::Assign(source);
  }

protected:
  void DefinePublishedProperties(TFiler& filer) override {
    // The declared default is 32 but a new reducer holds 0, so an untouched object still writes
    // MinWidth, and reading that 0 back through the setter gives 32.
    filer.DefineIntegerProperty(
        "MinWidth", [this] { return FMinWidth; }, [this](int32_t v) { SetMinWidth(v); }, 32);
    filer.DefineIntegerProperty("MaxWidth", FMaxWidth, 2147483647);
    // Without a default there is nothing to compare with, so the value is written even when it is
    // 0.
    filer.DefineIntegerProperty("ReducePercent", FReducePercent, std::nullopt);
  }
};

class TOptions : public TPersistent {
public:
  bool FCalculateHash = false;
  TBuild FBuild = tbtNone;
  TReducer FOriginal;
  TReducer FThumbnail;

protected:
  void DefinePublishedProperties(TFiler& filer) override {
    filer.DefineBooleanProperty("CalculateHash", FCalculateHash, false);
    filer.DefineObjectProperty("OriginalQualityReducer", FOriginal);
    filer.DefineEnumProperty<TBuild>("CachedImagesBuildType", kBuildNames, FBuild, tbtNone);
    filer.DefineObjectProperty("ThumbnailQualityReducer", FThumbnail);
  }
};

// Shaped like a graphic: a binary "Data" property holding a 4-byte length
// and the source bytes, always written.
class TDataGraphic : public TPersistent {
public:
  std::string FSource;
  std::string FTitle = "untitled";

protected:
  void DefinePublishedProperties(TFiler& filer) override {
    filer.DefineStringProperty(
        "Title", [this] { return FTitle; }, [this](const std::string& v) { FTitle = v; }, "untitled");
  }
  void DefineProperties(TFiler& filer) override {
    filer.DefineBinaryProperty(
        "Data",
        [this](TStream& s) {
          // Must mirror the writer below: a four-byte count first, then exactly that many bytes.
          const uint32_t n = s.ReadDWord();
          FSource.assign(n, '\0');
          s.ReadBuffer(FSource.data(), n);
        },
        [this](TStream& s) {
          s.WriteDWord(static_cast<uint32_t>(FSource.size()));
          s.WriteBuffer(FSource.data(), static_cast<int64_t>(FSource.size()));
        },
        true);
  }
};

// Rewinds first, and a count of 0 makes CopyFrom take the whole source. The stream's position is
// changed for the caller.
std::string Bytes(TStream& s) {
  TStringStream out;
  s.SetPosition(0);
  out.CopyFrom(s, 0);
  return out.DataString();
}

TEST(Persistence, DefaultValuedPropertiesAreNotWritten) {
  TOptions fresh;
  TStringStream s;
  WriteObjectToStream(s, fresh);
  // Stored: MinWidth (created 0, declared default 32) and ReducePercent (no
  // default) of both reducers; MaxWidth, CalculateHash and the build type
  // hold their defaults.
  std::string expected("QBP1\x08TOptions", 13);
  for (const char* name : {"OriginalQualityReducer.MinWidth", "OriginalQualityReducer.ReducePercent",
                           "ThumbnailQualityReducer.MinWidth", "ThumbnailQualityReducer.ReducePercent"}) {
    // Names carry a one-byte length in front, and a nested property is stored under its dotted
    // path.
    expected += static_cast<char>(std::strlen(name));
    expected += name;
    // Tag 1 and a four-byte zero. The explicit length 5 is needed because a plain literal would
    // end at its first zero byte.
    expected += std::string("\x01\0\0\0\0", 5);
  }
  // An empty name, that is a length of 0, closes the property list.
  expected += '\0';
  EXPECT_EQ(Bytes(s), expected);
}

TEST(Persistence, RoundTripThroughSettersNestedObjectsAndEnums) {
  TOptions source;
  source.FCalculateHash = true;
  source.FBuild = tbtAtPrepare;
  source.FOriginal.FReducePercent = 50;
  source.FOriginal.SetMinWidth(100);
  source.FThumbnail.FMaxWidth = 640;
  source.FThumbnail.FMinWidth = 10;  // bypasses the setter; reading goes through it
  TStringStream s;
  WriteObjectToStream(s, source);
  // Tag 4, then length 12, then the twelve characters of the enumerator's name.
  EXPECT_NE(s.DataString().find("\x04\x0ctbtAtPrepare"), std::string::npos);  // enum stored by name

  TOptions back;
  s.SetPosition(0);
  ReadObjectFromStream(s, back);
  EXPECT_TRUE(back.FCalculateHash);
  EXPECT_EQ(back.FBuild, tbtAtPrepare);
  EXPECT_EQ(back.FOriginal.FReducePercent, 50);
  EXPECT_EQ(back.FOriginal.FMinWidth, 100);
  EXPECT_EQ(back.FThumbnail.FMaxWidth, 640);
  EXPECT_EQ(back.FThumbnail.FMinWidth, 32);
  // The reader has to consume the closing zero byte as well, so that data following an object
  // could be read next.
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(Persistence, BinaryDataPropertyCarriesItsOwnLength) {
  TDataGraphic g;
  // The length is given because of the zero byte inside: 5 + 1 + 6 = 12.
  g.FSource = std::string("<svg>\0</svg>", 12);
  TStringStream s;
  WriteObjectToStream(s, g);
  const std::string bytes = s.DataString();
  // name, tag, the filer's length (16), then the graphic's own length (12).
  const std::string data = std::string("\x04" "Data\x05\x10\0\0\0\x0c\0\0\0", 14) + g.FSource;
  EXPECT_NE(bytes.find(data), std::string::npos);
  TDataGraphic back;
  // Old content shows that reading replaces the value and does not append to it.
  back.FSource = "old";
  s.SetPosition(0);
  ReadObjectFromStream(s, back);
  EXPECT_EQ(back.FSource, g.FSource);
  EXPECT_EQ(back.FTitle, "untitled");
}

TEST(Persistence, ReadingRejectsWhatTheObjectDoesNotDeclare) {
  TDataGraphic g;
  // A title equal to the default would not be written, and the reader would then not meet Title at
  // all.
  g.FTitle = "x";
  TStringStream s;
  WriteObjectToStream(s, g);
  TReducer reducer;
  s.SetPosition(0);
  try {
    ReadObjectFromStream(s, reducer);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Error reading TReducer.Title: Property Title does not exist");
  }

  // A value of the wrong kind, an unknown enumeration name, a bad signature.
  const auto readOptions = [](const std::string& bytes) {
    TStringStream in(bytes);
    TOptions o;
    ReadObjectFromStream(in, o);
  };
  const std::string head("QBP1\x08TOptions", 13);
  try {
    // Tag 1 marks an integer, as in the expected bytes of the first test, but CalculateHash is
    // declared as a boolean.
    readOptions(head + "\x0d" "CalculateHash" "\x01\x01\0\0\0" + std::string(1, '\0'));
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Error reading TOptions.CalculateHash: Invalid property value");
  }
  // The stored name "tbt" begins every entry of kBuildNames but equals none, so a prefix match
  // must not be accepted.
  EXPECT_THROW(readOptions(head + "\x15" "CachedImagesBuildType" "\x04\x03" "tbt" + std::string(1, '\0')), EReadError);
  EXPECT_THROW(readOptions("QBP2" + head.substr(4) + std::string(1, '\0')), EReadError);
}

TEST(Persistence, TruncatedOrLyingStreamsFailCleanly) {
  TDataGraphic g;
  g.FSource = "abcdef";
  TStringStream s;
  WriteObjectToStream(s, g);
  const std::string full = s.DataString();
  // Cuts at every length from 0 to one byte short of the whole, so losing just the closing zero
  // must raise EReadError too.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TStringStream in(full.substr(0, cut));
    TDataGraphic back;
    EXPECT_THROW(ReadObjectFromStream(in, back), EReadError) << cut;
  }
  // A binary length far beyond the stream is refused before any allocation.
  std::string lying = full;
  // Skips the length byte, the four letters of the name and the tag, 6 bytes in all, to reach the
  // filer's length.
  const size_t at = lying.find("\x04" "Data\x05") + 6;
  // The length is little-endian, so this sets its highest byte: 10 (4 + 6 source bytes) becomes
  // 0x7F00000A.
  lying[at + 3] = '\x7f';
  TStringStream in(lying);
  TDataGraphic back;
  EXPECT_THROW(ReadObjectFromStream(in, back), EReadError);
}

TEST(Persistence, AssignAndAssignErrors) {
  TReducer a, b;
  a.FReducePercent = 20;
  a.FMinWidth = 0;
  b.Assign(a);
  EXPECT_EQ(b.FReducePercent, 20);
  EXPECT_EQ(b.FMinWidth, 32);  // copied through the setter
  TOptions options;
  try {
    b.Assign(options);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TOptions to a TReducer");
  }
}

TEST(Persistence, ReadNewObjectCreatesRegisteredClasses) {
  // The reader creates the object from the class name in the stream, which works only while that
  // class is registered.
  RegisterClass<TReducer>();
  TReducer r;
  r.FMaxWidth = 7;
  TStringStream s;
  WriteObjectToStream(s, r);
  s.SetPosition(0);
  TReader reader(s);
  std::unique_ptr<TPersistent> obj = reader.ReadNewObject();
  auto* back = dynamic_cast<TReducer*>(obj.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->FMaxWidth, 7);
  // The same bytes must now fail, which shows that the lookup depends on the registry and not on
  // the stream.
  UnRegisterClass("TReducer");
  s.SetPosition(0);
  TReader again(s);
  try {
    again.ReadNewObject();
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TReducer not found");
  }
}

}  // namespace
}  // namespace qb
