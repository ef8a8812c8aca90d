// The picture cache: reducer options, the store of encoded pictures (bounded
// reads, file segments, XML index), duplicates, handles and thumbnails.
// Pictures are small BMPs whose pixels tell them apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cache/qbPictureCache.h"
#include "corelib/qbXML.h"
#include "library/qbLibrary.h"
#include "platform/rtl/Persistence.h"
#include "platform/rtl/TempFiles.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Picture.h"
#include "support/TestSupport.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

// Pictures are read back through the format registry, which the library's
// start-up fills.
class TLibraryEnvironment : public ::testing::Environment {
public:
  void SetUp() override { qbLibraryInitialize(); }
  void TearDown() override { qbLibraryFinalize(); }
};
// Registered while static objects are initialised, so the registry is filled before the first test
// runs. Googletest takes ownership of the environment and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);

// Sets only the pixel at (0, 0); the tests compare that one pixel to tell pictures apart. The
// 24-bit format holds each colour exactly, so it can be compared after encoding and decoding. Two
// calls with the same arguments must encode alike, which the duplicate tests rely on.
std::unique_ptr<TBitmap> MakeBitmap(int w, int h, TColor colour) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas().SetPixels(0, 0, colour);
  return b;
}

// Answers clNone for null as well as for a graphic that is not a bitmap, because dynamic_cast on
// null gives null. A picture that could not be read thus fails the comparison instead of crashing
// the test.
TColor FirstPixel(TGraphic* g) {
  auto* b = dynamic_cast<TBitmap*>(g);
  return b ? b->Canvas().Pixels(0, 0) : clNone;
}

// Gives bare names without the folder and does not descend into subfolders. A missing folder
// raises, so an empty result means the folder exists and holds nothing.
std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// ---------------------------------------------------------------- options

TEST(PictureCacheOptions, PercentAppliesWhenEitherSideIsInsideItsWindow) {
  TkqPictureCacheOptions o;
  // An untouched minimum reads as 0, but a value passed through the setter is raised to at least
  // 32, so 10 becomes 32.
  EXPECT_EQ(o.OriginalQualityReducer().MinWidth(), 0);
  o.OriginalQualityReducer().SetMinWidth(10);
  EXPECT_EQ(o.OriginalQualityReducer().MinWidth(), 32);
  o.OriginalQualityReducer().SetReducePercent(50);
  o.OriginalQualityReducer().SetMinWidth(100);
  o.OriginalQualityReducer().SetMinHeight(100);
  // With both minimums at 100, 50x300 qualifies through its height alone, while 50x60 misses on
  // both sides and answers 0. cgNone is treated like cgOriginal. cgThumbnail asks the other
  // reducer, whose percent was never set, and gets 0.
  const struct {
    TkqCachedGraphicType type;
    int w, h, percent;
  } cases[] = {
      {cgOriginal, 50, 300, 50}, {cgOriginal, 50, 60, 0}, {cgNone, 50, 300, 50},
      {cgThumbnail, 50, 300, 0}, {cgOriginal, 20, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(o.GetPercentFor(c.type, c.w, c.h), c.percent);
  }
  // Only the percent is set here, so the minimums never went through their setters. 20x20 must
  // still be refused.
  TkqPictureCacheOptions fresh;
  fresh.ThumbnailQualityReducer().SetReducePercent(30);
  EXPECT_EQ(fresh.GetPercentFor(cgThumbnail, 20, 20), 0);  // both below the effective minimum 32
}

TEST(PictureCacheOptions, ReducedSizesKeepAtLeastOnePixelAndAHundredPercentKeepsTheOriginal) {
  TkqPictureCache cache;
  auto& r = cache.PictureCacheOptions().OriginalQualityReducer();
  r.SetReducePercent(50);
  // Half of 3 is 1.5 and is cut to 1, while 1000 becomes 500.
  EXPECT_EQ(cache.CalcThumbnailSize(3, 1000, cgOriginal), (TSize{1, 500}));
  // Half of 1 would be cut to 0, an unusable width, so the side is held at 1.
  EXPECT_EQ(cache.CalcThumbnailSize(1, 1000, cgOriginal), (TSize{1, 500}));
  r.SetReducePercent(100);
  EXPECT_EQ(cache.CalcThumbnailSize(640, 480, cgOriginal), (TSize{640, 480}));
  r.SetReducePercent(250);  // never wraps
  EXPECT_EQ(r.ReducePercent(), 100);
}

TEST(PictureCacheOptions, AssignCopiesThroughTheSettersAndIgnoresOtherClasses) {
  TkqPictureCacheOptions source;
  source.SetCalculateHash(true);
  source.SetCachedImagesBuildType(tbtAtSave);
  source.ThumbnailQualityReducer().SetReducePercent(40);
  TkqPictureCacheOptions dest;
  dest.Assign(source);
  EXPECT_TRUE(dest.CalculateHash());
  EXPECT_EQ(dest.CachedImagesBuildType(), tbtAtSave);
  EXPECT_EQ(dest.ThumbnailQualityReducer().ReducePercent(), 40);
  EXPECT_EQ(dest.ThumbnailQualityReducer().MinWidth(), 32);  // fresh 0 became 32
  // A different options class is passed over quietly: no exception, and the values copied before
  // stay in place.
  TkqPictureConverterOptions other;
  EXPECT_NO_THROW(dest.Assign(other));
  EXPECT_TRUE(dest.CalculateHash());
}

TEST(PictureCacheOptions, StreamAndReadBackAndClampAPercentBeyondAHundred) {
  TkqPictureCacheOptions o;
  o.SetCalculateHash(true);
  o.SetCachedImagesBuildType(tbtAtPreview);
  o.OriginalQualityReducer().SetReducePercent(25);
  o.OriginalQualityReducer().SetMaxWidth(2000);
  TMemoryStream s;
  TWriter(s).WriteObject(o);
  // Writing leaves the position at the end, so the stream must be rewound before the reader
  // starts.
  s.SetPosition(0);
  TkqPictureCacheOptions back;
  TReader(s).ReadObject(back);
  EXPECT_TRUE(back.CalculateHash());
  EXPECT_EQ(back.CachedImagesBuildType(), tbtAtPreview);
  EXPECT_EQ(back.OriginalQualityReducer().ReducePercent(), 25);
  EXPECT_EQ(back.OriginalQualityReducer().MaxWidth(), 2000);

  // A stream that says 300 percent.
  TkqPictureConverterOptions r;
  r.SetReducePercent(100);
  TMemoryStream t;
  TWriter(t).WriteObject(r);
  std::string bytes(reinterpret_cast<const char*>(t.Memory()), static_cast<size_t>(t.Size()));
  // Finds the property name in the written bytes and steps over it and one tag byte. The next two
  // bytes are overwritten with 300, low byte first: 0x2C, then 0x01.
  const size_t at = bytes.find("ReducePercent") + std::string("ReducePercent").size() + 1;  // after the tag
  bytes[at] = static_cast<char>(300 & 0xFF);
  bytes[at + 1] = static_cast<char>(300 >> 8);
  TStringStream u(bytes);
  TkqPictureConverterOptions read;
  TReader(u).ReadObject(read);
  // The setter is not the only way in, so the limit must hold for streamed values too. The check
  // accepts any value up to 100, not just 100 itself.
  EXPECT_LE(read.ReducePercent(), 100);
}

// ---------------------------------------------------------------- store

// Decodes like the default codec and remembers how many bytes each stream
// offered, so a test sees whether a read was bounded to its picture.
class TSizeRecordingCodec : public TkqPictureCodec {
public:
  std::unique_ptr<TGraphic> Decode(TStream& Stream) const override {
    Sizes.push_back(Stream.Size());
    return TkqPictureCodec::Decode(Stream);
  }
  // Mutable because Decode is const. It gains one entry per decode, in call order.
  mutable std::vector<int64_t> Sizes;
};

TEST(PictureCacheStore, EachPictureIsReadThroughAViewOfItsOwnBytes) {
  // Declared before the store so that it is destroyed after the store that was built on it.
  TSizeRecordingCodec codec;
  TkqInternalPictureCache store(codec);
  auto red = MakeBitmap(4, 3, clRed);
  auto blue = MakeBitmap(5, 2, clBlue);
  EXPECT_EQ(store.AddPicture(red.get()), 1);
  EXPECT_EQ(store.AddPicture(blue.get()), 2);
  // Indexes start at 1. Both 0 and one past the last answer null, whereas GetSize and SetSize
  // further down raise EListError for such indexes.
  EXPECT_EQ(store.GetPicture(0), nullptr);
  EXPECT_EQ(store.GetPicture(3), nullptr);
  const auto first = store.GetPicture(1);
  const auto second = store.GetPicture(2);
  EXPECT_EQ(FirstPixel(first.get()), clRed);
  EXPECT_EQ(FirstPixel(second.get()), clBlue);
  // Four requests were made but only two reached the decoder: the indexes out of range are turned
  // away earlier. If a stream exposed the whole segment, its size would exceed that of the single
  // picture compared below.
  ASSERT_EQ(codec.Sizes.size(), 2u);
  EXPECT_EQ(codec.Sizes[0], static_cast<int64_t>(store.GetBytes(1).size()));
  EXPECT_EQ(codec.Sizes[1], static_cast<int64_t>(store.GetBytes(2).size()));
  EXPECT_EQ(store.GetSize(2), (TSize{5, 2}));
  EXPECT_THROW(store.GetSize(3), EListError);
  EXPECT_THROW(store.SetSize(0, 1, 1), EListError);
}

TEST(PictureCacheStore, EmptyAndFailingPicturesKeepTheIndexesAligned) {
  TkqInternalPictureCache store;
  TBitmap empty;
  // A bitmap without a size and a null pointer both answer 0 and take no index, so the next real
  // picture still becomes number 1.
  EXPECT_EQ(store.AddPicture(&empty), 0);
  EXPECT_EQ(store.AddPicture(nullptr), 0);
  auto red = MakeBitmap(2, 5, clRed);
  EXPECT_EQ(store.AddPicture(red.get()), 1);

  // A graphic that raises while saving uses an index and reads as nothing.
  class TFailingBitmap : public TBitmap {
  public:
    void SaveToStream(TStream&) override { throw EWriteError("disk full"); }
  } failing;
  // Given a size so that the bitmap is not turned away as empty before its SaveToStream is
  // reached.
  failing.SetSize(2, 2);
  EXPECT_THROW(store.AddPicture(&failing), EWriteError);
  auto green = MakeBitmap(2, 2, clLime);
  // The failed save has used up index 2, so this picture becomes 3. Indexes given out earlier or
  // later never move because of a failure.
  EXPECT_EQ(store.AddPicture(green.get()), 3);
  EXPECT_EQ(store.GetPicture(2), nullptr);
  EXPECT_EQ(FirstPixel(store.GetPicture(3).get()), clLime);

  // The failed item is written empty, and the index reads back aligned.
  TqbXMLItem root;
  store.SaveToXML(root);
  // All three indexes get an item, the failed one included. Leaving it out would turn picture 3
  // into picture 2 on loading.
  ASSERT_EQ(root.GetCount(), 3);
  EXPECT_EQ(root.GetItems(1)->GetProp("stream"), "");
  TkqInternalPictureCache back;
  back.LoadFromXML(root);
  EXPECT_EQ(back.GetPicture(2), nullptr);  // 0 bytes answer nothing, never the next picture
  EXPECT_EQ(FirstPixel(back.GetPicture(3).get()), clLime);
}

TEST(PictureCacheStore, XmlIndexIsUpperCaseHexWithSizesAndReadsBack) {
  TkqInternalPictureCache store;
  auto red = MakeBitmap(3, 2, clRed);
  store.AddPicture(red.get());
  // The size is kept apart from the pixels: 30x20 is recorded for a 3x2 picture and must survive
  // saving and loading as recorded.
  store.SetSize(1, 30, 20);
  TqbXMLItem root;
  store.SaveToXML(root);
  ASSERT_EQ(root.GetCount(), 1);
  const TqbXMLItem* item = root.GetItems(0);
  EXPECT_EQ(item->Name(), "item");
  const std::string hex = item->GetProp("stream");
  EXPECT_EQ(hex.substr(0, 4), "424D");  // "BM"
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  ASSERT_EQ(item->GetCount(), 1);
  EXPECT_EQ(item->GetItems(0)->Name(), "size");
  // The size travels as attribute text of a child item, in decimal, unlike the hex of the picture
  // bytes.
  EXPECT_EQ(item->GetItems(0)->Text(), "w=\"30\" h=\"20\"");

  TkqInternalPictureCache back;
  back.LoadFromXML(root);
  // Compares the encoded bytes rather than a decoded picture, so a single altered byte would show.
  EXPECT_EQ(back.GetBytes(1), store.GetBytes(1));
  EXPECT_EQ(back.GetSize(1), (TSize{30, 20}));
}

TEST(PictureCacheStore, HexDecodingKeepsOnlyWholeDigitPairsAndBadSizesLeaveTheStore) {
  TqbXMLItem root;
  // Decoding goes pair by pair. "41424" loses its lone last digit and gives "AB"; "41zz43" stops
  // at the first bad pair and gives "A", without going on to 43. Lower-case digits count, and an
  // item with no stream property gives no bytes.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {{"stream=\"414243\"", "ABC"}, {"stream=\"41424\"", "AB"}, {"stream=\"41zz43\"", "A"},
               {"stream=\"6a6B\"", "jk"},   {"", ""}};
  for (const auto& c : cases) root.Add("item")->SetText(c.text);
  TkqInternalPictureCache store;
  store.LoadFromXML(root);
  // Each item takes an index, even the one without a stream, so the five texts land on indexes 1
  // to 5.
  ASSERT_EQ(store.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(store.GetBytes(i + 1), cases[i].bytes) << cases[i].text;
    EXPECT_EQ(store.GetSize(i + 1), (TSize{0, 0}));  // no size child
  }

  TqbXMLItem bad;
  TqbXMLItem* item = bad.Add("item");
  item->SetText("stream=\"00\"");
  item->Add("size")->SetText("w=\"x1\" h=\"2\"");
  // "x1" is not a number, so the conversion raises. The five pictures loaded before must still be
  // there: a load replaces the contents only once the whole index has been read.
  EXPECT_THROW(store.LoadFromXML(bad), EConvertError);
  EXPECT_EQ(store.Count(), 5);
  EXPECT_EQ(store.GetBytes(1), "ABC");
}

TEST(PictureCacheStore, FileSegmentsArePrivateFilesRemovedWithTheStore) {
  const fs::path dir = ScratchDir("cache-files");
  auto red = MakeBitmap(2, 2, clRed);
  std::vector<std::string> files;
  {
    TkqInternalPictureCache store;
    store.SetUseFileCache(true);
    store.SetTempDir(dir.string());
    store.AddPicture(red.get());
    store.SetUseFileCache(false);  // ignored once a segment exists
    // The segment was created above, so its file stays in the first folder, as the parent_path
    // check shows.
    store.SetTempDir("/nonexistent");
    EXPECT_TRUE(store.UseFileCache());
    files = store.TempFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).parent_path(), dir);
    EXPECT_EQ(fs::path(files[0]).filename().string().substr(0, 5), "qbPic");
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    // The file may be read and written by its owner only; group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FirstPixel(store.GetPicture(1).get()), clRed);
    // Clear deletes the file at once, without waiting for the store to be destroyed.
    store.Clear();
    EXPECT_FALSE(fs::exists(files[0]));
    // Names the real folder again, so that the next picture does not depend on whether
    // "/nonexistent" was remembered.
    store.SetTempDir(dir.string());
    store.AddPicture(red.get());
    // The path is copied out because the store is gone when the file is looked for below.
    files = store.TempFiles();
  }
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(PictureCacheStore, FilesOfADeadCacheAreRemovedAndOtherFilesAreLeft) {
  const fs::path dir = ScratchDir("cache-abandoned");
  // A child process stores a picture and dies without cleaning up.
  const pid_t child = ::fork();
  // A negative value means that fork failed and there is no child, so the rest of the test would
  // have nothing to check.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never deleted, and _exit runs no destructors or exit handlers, so the file remains just as
    // after a crash. Returning normally would also let the child run the rest of the test program.
    auto* store = new TkqInternalPictureCache;
    store->SetUseFileCache(true);
    store->SetTempDir(dir.string());
    auto red = MakeBitmap(2, 2, clRed);
    store->AddPicture(red.get());
    ::_exit(0);
  }
  // Waiting makes sure that the child has finished writing and is dead before the folder is
  // inspected. The status itself is not examined; the single file expected below shows that the
  // child got far enough.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(FilesIn(dir).size(), 1u);
  const std::string abandoned = *FilesIn(dir).begin();
  // Look-alikes that are not provably ours stay.
  const fs::path other = dir / "qbPicABCDEF012345.tmp";
  { std::ofstream(other) << "not a cache file"; }
  // The name has the form of a cache file, but the mode becomes 0640 instead of the 0600 that a
  // store gives its own files.
  fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path unrelated = dir / "notes.txt";
  { std::ofstream(unrelated) << "x"; }
  // A live store's file is not taken either.
  TkqInternalPictureCache live;
  live.SetUseFileCache(true);
  live.SetTempDir(dir.string());
  auto blue = MakeBitmap(2, 2, clBlue);
  live.AddPicture(blue.get());
  const std::string liveFile = fs::path(live.TempFiles()[0]).filename().string();

  // No call asks for cleaning up: it happens while a store sets up its own file. Either `live` or
  // `next` may have removed the abandoned file, so the checks come after both have stored a
  // picture.
  TkqInternalPictureCache next;
  next.SetUseFileCache(true);
  next.SetTempDir(dir.string());
  next.AddPicture(blue.get());
  const auto names = FilesIn(dir);
  EXPECT_EQ(names.count(abandoned), 0u);
  EXPECT_EQ(names.count("qbPicABCDEF012345.tmp"), 1u);
  EXPECT_EQ(names.count("notes.txt"), 1u);
  EXPECT_EQ(names.count(liveFile), 1u);
  // The name still being listed is not enough; the picture must also be readable from the live
  // store's file.
  EXPECT_EQ(FirstPixel(live.GetPicture(1).get()), clBlue);
}

// ---------------------------------------------------------------- duplicates

// Every picture gets the same MD5 part; only the confirming digest differs.
class TCollidingCodec : public TkqPictureCodec {
public:
  // The real digest starts with 32 hex digits of MD5 and one separator, so substr(33) keeps just
  // the confirming part. Putting the same text in front of it makes each pair of pictures collide
  // on MD5.
  std::string Digest(std::string_view Bytes) const override {
    return "same-md5:" + TkqPictureCodec::Digest(Bytes).substr(33);
  }
};

TEST(PictureCacheDuplicates, AreFoundByDigestOnlyWhenHashingIsOnAndAnswerTheStoredIndex) {
  auto red = MakeBitmap(3, 3, clRed);
  auto redAgain = MakeBitmap(3, 3, clRed);
  auto blue = MakeBitmap(3, 3, clBlue);
  {
    // Hashing is off by default, so equal pictures get an entry each.
    TkqPictureCache off;
    EXPECT_EQ(off.AddPicture(red.get()), 1);
    EXPECT_EQ(off.AddPicture(redAgain.get()), 2);
  }
  TkqPictureCache cache;
  // Pictures stored before hashing is switched on do not shift what
  // duplicates answer later.
  EXPECT_EQ(cache.AddPicture(blue.get()), 1);
  cache.PictureCacheOptions().SetCalculateHash(true);
  TBitmap empty;
  EXPECT_EQ(cache.AddPicture(&empty), 0);
  // The answer is 2, the index in the store. Red is the first picture with a digest, so a position
  // among the digests would wrongly name blue. The empty bitmap before it took no index either.
  EXPECT_EQ(cache.AddPicture(red.get()), 2);
  EXPECT_EQ(cache.AddPicture(redAgain.get()), 2);
  EXPECT_EQ(cache.Count(), 2);

  TCollidingCodec colliding;
  TkqPictureCache collide(colliding);
  collide.PictureCacheOptions().SetCalculateHash(true);
  EXPECT_EQ(collide.AddPicture(red.get()), 1);
  // Blue shares its MD5 part with red but not the confirming digest, so it gets its own entry. The
  // second red must then still find entry 1.
  EXPECT_EQ(collide.AddPicture(blue.get()), 2);
  EXPECT_EQ(collide.AddPicture(redAgain.get()), 1);
  EXPECT_EQ(FirstPixel(collide.GetGraphic(2).get()), clBlue);
}

TEST(PictureCacheDuplicates, AfterLoadingAnIndexADuplicateNeverAnswersAnotherPicture) {
  auto red = MakeBitmap(3, 3, clRed);
  auto blue = MakeBitmap(3, 3, clBlue);
  TqbXMLItem doc;
  {
    TkqPictureCache first;
    first.AddPicture(red.get());
    first.AddPicture(blue.get());
    first.SaveToXML(doc);
  }
  TkqPictureCache cache;
  cache.PictureCacheOptions().SetCalculateHash(true);
  // The index was written by a cache without hashing, and the digest setting is already on when it
  // is loaded.
  cache.LoadFromXML(doc);
  // The test leaves the index open: finding the loaded blue and storing it anew are both
  // acceptable. What must hold is that the index leads to a blue picture and that asking again
  // gives the same one.
  const int index = cache.AddPicture(blue.get());
  EXPECT_EQ(FirstPixel(cache.GetGraphic(index).get()), clBlue);
  EXPECT_EQ(cache.AddPicture(blue.get()), index);
}

// ---------------------------------------------------------------- handles and thumbnails

TEST(PictureCacheReduction, OriginalsAreReducedOnlyWhenTheModeSaysSoAndKeepTheirSize) {
  // At 50 percent a width of 200 becomes 100, but with tbtNone the picture is stored at full width
  // although the percent is set.
  const struct {
    TkqThumbnailBuildType build;
    int storedWidth;
  } cases[] = {{tbtNone, 200}, {tbtOriginal, 100}, {tbtAtSave, 100}};
  auto big = MakeBitmap(200, 120, clRed);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.build));
    TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
    cache->PictureCacheOptions().SetCachedImagesBuildType(c.build);
    cache->PictureCacheOptions().OriginalQualityReducer().SetReducePercent(50);
    ASSERT_EQ(cache->AddPicture(big.get()), 1);
    EXPECT_EQ(cache->GetGraphic(1)->Width(), c.storedWidth);
    // GetSize reports the size before reduction, so callers can lay out a picture by its real
    // dimensions even though fewer pixels are stored.
    EXPECT_EQ(cache->GetSize(cgOriginal, 1), (TSize{200, 120}));
  }
  // A GIF has no descriptor that paints it anew: it is stored as it is.
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtOriginal);
  cache->PictureCacheOptions().OriginalQualityReducer().SetReducePercent(50);
  TPicture gif;
  gif.LoadFromFile((fs::path(QB_SOURCE_DIR) / "samples" / "bounce.gif").string());
  ASSERT_EQ(cache->AddPicture(gif.Graphic()), 1);
  // The same options halved the bitmap above; 64 is the full width, where a reduced copy would be
  // 32.
  EXPECT_EQ(cache->GetGraphic(1)->Width(), 64);
}

TEST(PictureCacheHandles, HoldersShareOneHandleAndTheNextRequestDecodesAfresh) {
  TkqPictureCache* raw = new TkqPictureCache;
  // The counted pointer takes over the cache, which must not be deleted through `raw`.
  TIntfPtr<IkqPictureCache> cache(raw);
  auto red = MakeBitmap(3, 3, clRed);
  cache->AddPicture(red.get());
  TIntfPtr<IkqCachedGraphic> a = cache->GetCachedBitmap(cgOriginal, 1);
  TIntfPtr<IkqCachedGraphic> b = cache->GetCachedBitmap(cgOriginal, 1);
  ASSERT_TRUE(a);
  // While a handle is held, further requests answer the very same object, so the picture is not
  // decoded once per holder.
  EXPECT_EQ(a, b);
  EXPECT_EQ(FirstPixel(a->GetGraphic(cgOriginal)), clRed);
  EXPECT_EQ(a->GetOriginalSize(), (TSize{3, 3}));
  TGraphic* first = a->GetGraphic(cgOriginal);
  a.reset();
  b.reset();
  // Both holders have let go, so this request starts anew. The new graphic is not compared with
  // `first`, because the freed address may be used again.
  TIntfPtr<IkqCachedGraphic> c = cache->GetCachedBitmap(cgOriginal, 1);
  EXPECT_NE(c->GetGraphic(cgOriginal), nullptr);
  (void)first;
  // Indexes out of range answer an empty pointer here and do not raise.
  EXPECT_FALSE(cache->GetCachedBitmap(cgOriginal, 0));
  EXPECT_FALSE(cache->GetCachedBitmap(cgOriginal, 2));
}

TEST(PictureCacheHandles, AMissingThumbnailIsServedByTheOriginalWithoutRelabellingItsHandle) {
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtPreview);
  auto red = MakeBitmap(3, 3, clRed);
  cache->AddPicture(red.get());
  cache->BuildFinished();
  TIntfPtr<IkqCachedGraphic> original = cache->GetCachedBitmap(cgOriginal, 1);
  // No thumbnail has been built, so the handle borrows the original's graphic. It is still a
  // handle of its own: it says cgThumbnail, and the original's handle goes on saying cgOriginal.
  TIntfPtr<IkqCachedGraphic> thumb = cache->GetCachedBitmap(cgThumbnail, 1);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetCacheType(), cgThumbnail);
  EXPECT_TRUE(thumb->IsFallback());
  EXPECT_EQ(original->GetCacheType(), cgOriginal);
  EXPECT_EQ(thumb->GetGraphic(cgThumbnail), original->GetGraphic(cgOriginal));  // shared, not decoded again
  // Fallback handles are shared among holders like ordinary ones.
  EXPECT_EQ(cache->GetCachedBitmap(cgThumbnail, 1), thumb);

  // Once a builder has made the thumbnail, the fallback handle shows it.
  cache->BuildThumbnailFromCache();
  TIntfPtr<IkqCachedGraphic> again = cache->GetCachedBitmap(cgThumbnail, 1);
  // The handle is updated in place. Holders who got it before the thumbnail existed see the new
  // graphic through the pointer they already have.
  EXPECT_EQ(again, thumb);
  EXPECT_FALSE(thumb->IsFallback());
  EXPECT_NE(thumb->GetGraphic(cgThumbnail), original->GetGraphic(cgOriginal));
  // Replacing the borrowed graphic must not free or alter the one that the original's handle still
  // uses.
  EXPECT_EQ(FirstPixel(original->GetGraphic(cgOriginal)), clRed);
}

TEST(PictureCacheHandles, ClearDetachesHandlesAndReportsIt) {
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  std::vector<TkqThumbnailsUpdateState> reports;
  cache->OnThumbnailUpdated = [&](TkqPictureCache&, TkqThumbnailsUpdateState s) { reports.push_back(s); };
  auto red = MakeBitmap(3, 3, clRed);
  cache->AddPicture(red.get());
  TIntfPtr<IkqCachedGraphic> held = cache->GetCachedBitmap(cgOriginal, 1);
  cache->Clear();
  // Comparing the whole vector also proves that Clear reports exactly once.
  EXPECT_EQ(reports, std::vector<TkqThumbnailsUpdateState>{tusClear});
  EXPECT_EQ(cache->Count(), 0);
  // The graphic is first asked for after Clear, when the store is empty. The handle must therefore
  // hold its picture by itself and cannot go back to the store.
  EXPECT_EQ(FirstPixel(held->GetGraphic(cgOriginal)), clRed);
  cache.reset();  // the handle outlives the cache
  EXPECT_EQ(FirstPixel(held->GetGraphic(cgOriginal)), clRed);
}

TEST(PictureCacheThumbnails, ThumbnailIBelongsToPictureIEvenWhenAPictureGivesNone) {
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtSave);
  auto red = MakeBitmap(3, 3, clRed);
  auto blue = MakeBitmap(3, 3, clBlue);
  cache->AddPicture(red.get());
  // Bytes that no decoder reads, loaded as picture 2.
  TqbXMLItem doc;
  cache->SaveToXML(doc);
  TqbXMLItem* pictures = doc.FindItem("picturecache");
  // The hex is well formed, so the four bytes load and take index 2; the failure comes only when
  // they are decoded.
  pictures->Add("item")->SetText("stream=\"00112233\"");
  cache->LoadFromXML(doc);
  cache->AddPicture(blue.get());
  ASSERT_EQ(cache->Count(), 3);
  cache->BuildThumbnailFromCache();
  // Picture 2 gets an empty place among the thumbnails. Without it blue's thumbnail would move to
  // index 2 and be shown for the wrong picture.
  EXPECT_EQ(cache->Thumbnails().Count(), 3);
  EXPECT_EQ(FirstPixel(cache->Thumbnails().GetPicture(1).get()), clRed);
  EXPECT_EQ(cache->Thumbnails().GetPicture(2), nullptr);
  EXPECT_EQ(FirstPixel(cache->Thumbnails().GetPicture(3).get()), clBlue);
}

TEST(PictureCacheThumbnails, SavingWritesThumbnailsOnlyWhenTheModeKeepsThemAndDropsStaleOnes) {
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtPrepare);
  auto red = MakeBitmap(3, 3, clRed);
  EXPECT_EQ(cache->AddPicture(red.get()), 1);
  // In this mode the thumbnail is made while the picture is added; no builder has been called.
  EXPECT_EQ(cache->Thumbnails().Count(), 1);
  TqbXMLItem doc;
  cache->SaveToXML(doc);
  ASSERT_GE(doc.Find("thumbnailcache"), 0);
  EXPECT_EQ(doc.FindItem("thumbnailcache")->GetCount(), 1);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtOriginal);
  // Saves into the same document on purpose: the thumbnails written the first time must be taken
  // out, not just left unwritten.
  cache->SaveToXML(doc);
  EXPECT_EQ(doc.Find("thumbnailcache"), -1);

  // Loading pictures without thumbnails forgets the old thumbnails.
  TqbXMLItem onlyPictures;
  // Called for the empty item it adds; the result is not needed. Find, by contrast, only looks and
  // answers -1 when there is no such item.
  onlyPictures.FindItem("picturecache");
  cache->LoadFromXML(onlyPictures);
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(cache->Thumbnails().Count(), 0);

  // A thumbnail index alone keeps the pictures and turns tbtNone into tbtOriginal.
  TIntfPtr<TkqPictureCache> other(new TkqPictureCache);
  other->AddPicture(red.get());
  TqbXMLItem onlyThumbs;
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtPrepare);
  cache->AddPicture(red.get());
  cache->SaveToXML(onlyThumbs);
  // Removes the pictures from the saved index, so that `other` is given thumbnails and nothing
  // else.
  onlyThumbs.Delete(onlyThumbs.Find("picturecache"));
  other->LoadFromXML(onlyThumbs);
  EXPECT_EQ(other->Count(), 1);
  EXPECT_EQ(other->PictureCacheOptions().CachedImagesBuildType(), tbtOriginal);
}

TEST(PictureCacheThumbnails, TheThreadBuildsWhatIsMissingAndReportsOnTheMainThread) {
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtPreview);
  std::vector<std::unique_ptr<TBitmap>> pictures;
  for (TColor c : {clRed, clLime, clBlue}) {
    pictures.push_back(MakeBitmap(4, 4, c));
    cache->AddPicture(pictures.back().get());
  }
  // Supplies the thumbnail of picture 1 beforehand, which leaves 2 and 3 for the thread to build.
  cache->Thumbnails().AddPictureAt(1, pictures[0].get());
  cache->BuildFinished();
  int reports = 0;
  std::unique_ptr<TkqThumbnailThread> thread;
  cache->OnThumbnailUpdated = [&](TkqPictureCache&, TkqThumbnailsUpdateState s) {
    EXPECT_EQ(s, tusAdded);
    EXPECT_TRUE(IsMainThread());
    ++reports;
    thread.reset();  // the host frees the thread from its handler
  };
  // The handler cannot run before this assignment is done, since reports are delivered inside
  // CheckSynchronize, which this thread calls below. That is why the handler may reset `thread`.
  thread = TThread::Create<TkqThumbnailThread>(*cache);
  // Carries out the calls that the thread has queued for the main thread; without it no report
  // would arrive. The loop gives up after 200 waits of at most 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && reports == 0; ++i) CheckSynchronize(50);
  ASSERT_EQ(reports, 1);
  EXPECT_EQ(thread, nullptr);
  EXPECT_FALSE(cache->IsUpdating());
  // Three and not five or one: the thumbnail supplied earlier is neither repeated nor lost.
  EXPECT_EQ(cache->Thumbnails().Count(), 3);
  TIntfPtr<IkqCachedGraphic> thumb = cache->GetCachedBitmap(cgThumbnail, 3);
  EXPECT_FALSE(thumb->IsFallback());
  EXPECT_EQ(FirstPixel(thumb->GetGraphic(cgThumbnail)), clBlue);
}

TEST(PictureCacheThumbnails, AThreadTerminatedAtOnceStillReportsAndReleasesTheCache) {
  // Declared outside the block because the handler writes to it through a reference for as long as
  // the cache lives.
  std::vector<TkqThumbnailsUpdateState> reports;
  {
    TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
    auto red = MakeBitmap(4, 4, clRed);
    cache->AddPicture(red.get());
    cache->OnThumbnailUpdated = [&](TkqPictureCache&, TkqThumbnailsUpdateState s) { reports.push_back(s); };
    auto thread = TThread::Create<TkqThumbnailThread>(*cache);
    // May take effect before the thread has begun its work. Even so, a report must follow, or a
    // host waiting for it would wait forever.
    thread->Terminate();
    cache.reset();  // the thread's reference keeps the cache alive
    thread->WaitFor();
    // The report may already be in after WaitFor, and then the loop does not run. Otherwise it
    // waits up to 100 times 20 ms, about 2 seconds.
    for (int i = 0; i < 100 && reports.empty(); ++i) CheckSynchronize(20);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], tusAdded);
}

TEST(PictureCacheThumbnails, TheMainThreadKeepsUsingTheCacheWhileTheThreadBuilds) {
  std::vector<std::unique_ptr<TBitmap>> pictures;
  // Widths run from 40 to 63 and the colours are distinct multiples of 0x010203, so no picture is
  // a duplicate and a thumbnail at a wrong index shows by its colour.
  for (int i = 0; i < 24; ++i) pictures.push_back(MakeBitmap(40 + i, 30, static_cast<TColor>(0x010203 * i)));
  TqbXMLItem doc;
  // Each round ends differently while the thread may still be building: nothing special, Clear, a
  // reload, and dropping the main thread's reference. Rounds 1 and 3 also use the file cache.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
    cache->PictureCacheOptions().SetCachedImagesBuildType(tbtAtSave);
    cache->PictureCacheOptions().SetCalculateHash(true);
    cache->SetUseFileCache(round % 2 == 1);
    // Half of the pictures are there when the thread starts, and the others arrive while it runs.
    for (size_t i = 0; i < 12; ++i) cache->AddPicture(pictures[i].get());
    auto thread = TThread::Create<TkqThumbnailThread>(*cache);
    for (size_t i = 12; i < pictures.size(); ++i) {
      cache->AddPicture(pictures[i].get());
      // `i` counts from 0 and indexes from 1, so this asks for the picture before the one just
      // added: with i = 12 there are 13 pictures and number 12 is requested. Its thumbnail may not
      // exist yet; a fallback handle is enough.
      TIntfPtr<IkqCachedGraphic> h = cache->GetCachedBitmap(cgThumbnail, static_cast<int>(i));
      EXPECT_TRUE(h);
    }
    cache->SaveToXML(doc);
    if (round == 1) cache->Clear();
    if (round == 2) cache->LoadFromXML(doc);
    if (round == 3) cache.reset();  // the thread keeps the last reference
    // The thread must be gone before the thumbnails are read below. CheckSynchronize(0) then
    // carries out what it left queued, without waiting.
    thread.reset();
    CheckSynchronize(0);
    if (cache) {
      for (int i = 1; i <= cache->Count(); ++i) {
        // A missing thumbnail is allowed, since the thread may have been overtaken. One that
        // exists must belong to its picture.
        if (auto t = cache->Thumbnails().GetPicture(i)) {
          EXPECT_EQ(FirstPixel(t.get()), FirstPixel(pictures[i - 1].get()));
        }
      }
    }
  }
  // `doc` was last written in round 3. In this mode saving gives each of the 24 pictures its
  // place, however far the thread had got.
  EXPECT_EQ(doc.FindItem("thumbnailcache")->GetCount(), 24);
}

TEST(PictureCacheStore, ManyStoresInOneFolderFromSeveralThreads) {
  const fs::path dir = ScratchDir("cache-threads");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // `t` is captured by value because the loop changes it while the threads are already running;
  // the rest is shared by reference and outlives them, as they are joined below.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      auto bitmap = MakeBitmap(8, 8, static_cast<TColor>(0x112233 * (t + 1)));
      for (int k = 0; k < 5; ++k) {
        TkqInternalPictureCache store;
        store.SetUseFileCache(true);
        store.SetTempDir(dir.string());
        for (int i = 0; i < 3; ++i) store.AddPicture(bitmap.get());
        // The same bitmap is stored three times, so pictures 1 and 3 must have equal bytes. Stores
        // clean up the folder as they start, and one that took a neighbour's file would spoil this
        // comparison.
        if (store.GetBytes(3) == store.GetBytes(1)) ++good;
      }
    });
  for (auto& th : threads) th.join();
  // Four threads with five stores each make 20.
  EXPECT_EQ(good.load(), 20);
  EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(PictureCacheDocument, AHandWrittenIndexLoadsAndSavesBackByteForByte) {
  const std::string text = ReadFileText(DataPath("cache/handwritten.xml"));
  TqbValuedXMLDocument doc;
  doc.LoadFromXML(text);
  TIntfPtr<TkqPictureCache> cache(new TkqPictureCache);
  cache->LoadFromXML(doc.Root());
  ASSERT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->GetGraphic(1)->Width(), 1);
  // The second item takes an index although it yields no picture, and it must still be written
  // back.
  EXPECT_EQ(cache->GetGraphic(2), nullptr);
  cache->SaveToXML(doc.Root());
  // Compares text and not structure, so the order of items and attributes, the hex digits and the
  // layout must all come back as they were.
  EXPECT_EQ(doc.SaveToXML(), text);
}

// ---------------------------------------------------------------- host document

TEST(XmlDocumentSaving, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const fs::path dir = ScratchDir("xml-save");
  const fs::path file = dir / "doc.xml";
  { std::ofstream(file) << "old"; }
  TqbValuedXMLDocument doc;
  doc.LoadFromXML("<doc><a x=\"1\"/></doc>");
  doc.SaveToFile(file.string());
  // Looks only for the start of the tag, which leaves open how the writer closes an empty element.
  EXPECT_NE(ReadFileText(file).find("<a x=\"1\""), std::string::npos);
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{"doc.xml"});
  EXPECT_THROW(doc.SaveToFile((dir / "missing" / "doc.xml").string()), Exception);
  // A save that fails must leave the folder as it was, with no half-written file behind.
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{"doc.xml"});
}

}  // namespace
}  // namespace qb::test
