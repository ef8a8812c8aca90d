#include "cache/qbPictureCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <optional>

#include "corelib/qbCoreUtils.h"
#include "corelib/qbXML.h"
#include "formats/qbPictureGraphics.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TempFiles.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Picture.h"

namespace qb {

namespace {
// Signalled when a background builder leaves its cache, so that the cache
// can stop one and wait for its loop to end.
std::condition_variable gBuilderEnded;
}  // namespace

// ---------------------------------------------------------------- codec

std::unique_ptr<TGraphic> TkqPictureCodec::Decode(TStream& Stream) const {
  return GetGraphicFormats().LoadFromStream(Stream);
}

void TkqPictureCodec::DecodeInto(TPicture& Picture, TStream& Stream) const {
  if (!GetGraphicFormats().LoadFromStream(Picture, Stream)) throw EInvalidGraphic("Unknown picture format");
}

std::unique_ptr<TGraphic> TkqPictureCodec::Scale(TGraphic& Graphic, int NewWidth, int NewHeight) const {
  return GetGraphicFormats().ScaleGraphicToNew(Graphic, NewWidth, NewHeight);
}

std::string TkqPictureCodec::Digest(std::string_view Bytes) const {
  // MD5 names the picture as the host's documents always did; SHA-256 beside
  // it makes two different pictures with one MD5 two different keys.
  unsigned char sha[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(Bytes.data(), Bytes.size(), sha, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = qbMD5String(Bytes);
  key += ':';
  for (unsigned int i = 0; i < length; ++i) {
    key += kHex[sha[i] >> 4];
    key += kHex[sha[i] & 15];
  }
  return key;
}

const TkqPictureCodec& TkqPictureCodec::Default() {
  static const TkqPictureCodec codec;
  return codec;
}

// ---------------------------------------------------------------- TkqCacheList

PkqCacheItem TkqCacheList::Add() {
  FItems.push_back(std::make_unique<TkqCacheItem>());
  return FItems.back().get();
}

PkqCacheItem TkqCacheList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

TSize TkqCacheList::GetSize(int Index) const {
  const PkqCacheItem item = Get(Index);
  return {item->Width, item->Height};
}

// ---------------------------------------------------------------- store

namespace {

std::string EncodeGraphic(TGraphic& Graphic) {
  TMemoryStream stream;
  Graphic.SaveToStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Whole pairs of hex digits up to the first character that is not one.
std::string DecodeHex(std::string_view Text) {
  std::string bytes;
  bytes.reserve(Text.size() / 2);
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    const int hi = HexValue(Text[i]);
    const int lo = HexValue(Text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes += static_cast<char>(hi << 4 | lo);
  }
  return bytes;
}

std::string EncodeHex(std::string_view Bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(Bytes.size() * 2, '0');
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(Bytes[i]);
    text[2 * i] = kHex[b >> 4];
    text[2 * i + 1] = kHex[b & 15];
  }
  return text;
}

}  // namespace

struct TkqInternalPictureCache::TSegment {
  std::unique_ptr<TStream> Stream;  // TMemoryStream or THandleStream
  std::string FileName;             // empty in memory
};

TkqInternalPictureCache::TkqInternalPictureCache(const TkqPictureCodec& Codec) : FCodec(Codec) {}

TkqInternalPictureCache::~TkqInternalPictureCache() { ClearSegments(); }

void TkqInternalPictureCache::ClearSegments() noexcept {
  for (auto& segment : FSegments) {
    segment->Stream.reset();  // closes the file before it goes
    if (!segment->FileName.empty()) DeleteFile(segment->FileName);
  }
  FSegments.clear();
  FTempFile.clear();
  FItems.Clear();
}

void TkqInternalPictureCache::Clear() {
  std::lock_guard lock(FCrit);
  ClearSegments();
}

int TkqInternalPictureCache::Count() const {
  std::lock_guard lock(FCrit);
  return FItems.Count();
}

bool TkqInternalPictureCache::UseFileCache() const {
  std::lock_guard lock(FCrit);
  return FUseFileCache;
}

std::string TkqInternalPictureCache::TempDir() const {
  std::lock_guard lock(FCrit);
  return FTempDir;
}

void TkqInternalPictureCache::SetUseFileCache(bool Value) {
  std::lock_guard lock(FCrit);
  if (FSegments.empty()) FUseFileCache = Value;
}

void TkqInternalPictureCache::SetTempDir(const std::string& Value) {
  std::lock_guard lock(FCrit);
  if (FSegments.empty()) FTempDir = Value;
}

std::vector<std::string> TkqInternalPictureCache::TempFiles() const {
  std::lock_guard lock(FCrit);
  return FTempFile;
}

void TkqInternalPictureCache::AddSegment() {
  auto segment = std::make_unique<TSegment>();
  if (!FUseFileCache) {
    segment->Stream = std::make_unique<TMemoryStream>();
  } else {
    const std::string dir = FTempDir.empty() ? GetTempDirectory() : FTempDir;
    // Files of caches whose process died are ours to remove; nothing else.
    if (FSegments.empty()) RemoveAbandonedTempFiles(dir, kTempPrefix);
    std::unique_ptr<THandleStream> file = CreateUniqueTempFile(dir, kTempPrefix);
    segment->FileName = file->FileName();
    segment->Stream = std::move(file);
  }
  FTempFile.push_back(segment->FileName);
  try {
    FSegments.push_back(std::move(segment));
  } catch (...) {
    FTempFile.pop_back();
    throw;
  }
}

PkqCacheItem TkqInternalPictureCache::AppendItem() {
  if (FSegments.empty() || FSegments.back()->Stream->Size() >= kSegmentLimit) AddSegment();
  const PkqCacheItem item = FItems.Add();
  item->Segment = static_cast<int32_t>(FSegments.size() - 1);
  item->Offset = FSegments.back()->Stream->Size();
  return item;
}

void TkqInternalPictureCache::WriteItem(int Index, std::string_view Bytes) {
  const PkqCacheItem item = FItems.Get(Index);
  TStream& stream = *FSegments[static_cast<size_t>(item->Segment)]->Stream;
  stream.Seek(item->Offset, soBeginning);
  stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

int TkqInternalPictureCache::AddPicture(TGraphic* aGraphic, std::optional<TSize> RecordedSize) {
  if (!aGraphic || (aGraphic->Width() == 0 && aGraphic->Height() == 0)) return 0;
  std::string bytes;
  try {
    bytes = EncodeGraphic(*aGraphic);
  } catch (...) {
    // The index stays used, by an item that never becomes readable.
    std::lock_guard lock(FCrit);
    AppendItem();
    throw;
  }
  std::lock_guard lock(FCrit);
  const PkqCacheItem item = AppendItem();
  const int index = FItems.Count();
  WriteItem(index - 1, bytes);
  const TSize size = RecordedSize.value_or(TSize{aGraphic->Width(), aGraphic->Height()});
  item->Width = size.cx;
  item->Height = size.cy;
  // Cleared last: a reader never sees the item before its bytes and size.
  item->Loading.exchange(0);
  return index;
}

int TkqInternalPictureCache::AddPlaceholder() {
  std::lock_guard lock(FCrit);
  const PkqCacheItem item = AppendItem();
  item->Loading.exchange(0);
  return FItems.Count();
}

int TkqInternalPictureCache::AddPictureAt(int Index, TGraphic* aGraphic, std::optional<TSize> RecordedSize) {
  std::lock_guard lock(FCrit);
  if (Index < 1 || FItems.Count() >= Index) return 0;
  while (FItems.Count() < Index - 1) AddPlaceholder();
  int stored = 0;
  try {
    stored = AddPicture(aGraphic, RecordedSize);
  } catch (...) {
    if (FItems.Count() < Index) AddPlaceholder();
    throw;
  }
  if (stored == 0) AddPlaceholder();
  return Index;
}

std::pair<int64_t, int64_t> TkqInternalPictureCache::ItemRange(int Index) const {
  const PkqCacheItem item = FItems.Get(Index);
  const int64_t start = item->Offset;
  int64_t end = FSegments[static_cast<size_t>(item->Segment)]->Stream->Size();
  if (Index + 1 < FItems.Count()) {
    const PkqCacheItem next = FItems.Get(Index + 1);
    if (next->Segment == item->Segment) end = next->Offset;
  }
  return {start, std::max(start, end)};
}

bool TkqInternalPictureCache::IsReadable(int ImageIndex) const {
  return ImageIndex >= 1 && ImageIndex <= FItems.Count() && !FSegments.empty() &&
         FItems.Get(ImageIndex - 1)->Loading.load() == 0;
}

std::string TkqInternalPictureCache::ReadItemBytes(int Index) const {
  if (FItems.Get(Index)->Loading.load() != 0) return {};
  const auto [start, end] = ItemRange(Index);
  TStreamWindow window(*FSegments[static_cast<size_t>(FItems.Get(Index)->Segment)]->Stream, start, end);
  std::string bytes(static_cast<size_t>(end - start), '\0');
  window.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

std::string TkqInternalPictureCache::GetBytes(int ImageIndex) const {
  std::lock_guard lock(FCrit);
  if (!IsReadable(ImageIndex)) return {};
  return ReadItemBytes(ImageIndex - 1);
}

std::unique_ptr<TGraphic> TkqInternalPictureCache::GetPicture(int ImageIndex) const {
  std::lock_guard lock(FCrit);
  if (!IsReadable(ImageIndex)) return nullptr;
  const auto [start, end] = ItemRange(ImageIndex - 1);
  if (end == start) return nullptr;
  TStreamWindow window(*FSegments[static_cast<size_t>(FItems.Get(ImageIndex - 1)->Segment)]->Stream, start, end);
  try {
    return FCodec.Decode(window);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TkqInternalPictureCache::GetPicture(TGraphic& aGraphic, int ImageIndex) const {
  std::lock_guard lock(FCrit);
  if (!IsReadable(ImageIndex)) return;
  const auto [start, end] = ItemRange(ImageIndex - 1);
  TStreamWindow window(*FSegments[static_cast<size_t>(FItems.Get(ImageIndex - 1)->Segment)]->Stream, start, end);
  aGraphic.LoadFromStream(window);
}

void TkqInternalPictureCache::GetPicture(TPicture& Picture, int ImageIndex) const {
  std::lock_guard lock(FCrit);
  if (!IsReadable(ImageIndex)) return;
  const auto [start, end] = ItemRange(ImageIndex - 1);
  TStreamWindow window(*FSegments[static_cast<size_t>(FItems.Get(ImageIndex - 1)->Segment)]->Stream, start, end);
  FCodec.DecodeInto(Picture, window);
}

bool TkqInternalPictureCache::IsExist(int ImageIndex) const {
  std::lock_guard lock(FCrit);
  return ImageIndex >= 1 && ImageIndex <= FItems.Count() && !FSegments.empty();
}

TSize TkqInternalPictureCache::GetSize(int ImageIndex) const {
  std::lock_guard lock(FCrit);
  return FItems.GetSize(ImageIndex - 1);
}

void TkqInternalPictureCache::SetSize(int ImageIndex, int Width, int Height) {
  std::lock_guard lock(FCrit);
  const PkqCacheItem item = FItems.Get(ImageIndex - 1);
  item->Width = Width;
  item->Height = Height;
}

void TkqInternalPictureCache::SaveToXML(TqbXMLItem& Item) const {
  std::lock_guard lock(FCrit);
  Item.Clear();
  for (int i = 0; i < FItems.Count(); ++i) {
    TqbXMLItem* child = Item.Add("item");
    // An item whose save failed is written empty, so indexes stay aligned.
    child->SetText("stream=\"" + EncodeHex(ReadItemBytes(i)) + "\"");
    const PkqCacheItem item = FItems.Get(i);
    TqbXMLItem* size = child->Add("size");
    size->SetText("w=\"" + IntToStr(item->Width) + "\" h=\"" + IntToStr(item->Height) + "\"");
  }
}

void TkqInternalPictureCache::LoadFromXML(const TqbXMLItem& Item) {
  TkqInternalPictureCache fresh(FCodec);
  {
    std::lock_guard lock(FCrit);
    fresh.FUseFileCache = FUseFileCache;
    fresh.FTempDir = FTempDir;
  }
  for (const auto& child : Item.Items()) {
    const std::string bytes = DecodeHex(child->GetProp("stream"));
    int width = 0;
    int height = 0;
    if (child->GetCount() > 0) {
      const TqbXMLItem* size = child->GetItems(0);
      const std::string w = size->GetProp("w");
      const std::string h = size->GetProp("h");
      if (!w.empty()) width = StrToInt(w);
      if (!h.empty()) height = StrToInt(h);
    }
    const PkqCacheItem item = fresh.AppendItem();
    fresh.WriteItem(fresh.FItems.Count() - 1, bytes);
    item->Width = width;
    item->Height = height;
    item->Loading.exchange(0);
  }
  std::lock_guard lock(FCrit);
  ClearSegments();
  std::swap(FItems, fresh.FItems);
  std::swap(FSegments, fresh.FSegments);
  std::swap(FTempFile, fresh.FTempFile);
}

// ---------------------------------------------------------------- duplicate map

TkqPictureHashMap::TkqPictureHashMap(bool RealHash) : FRealHash(RealHash) {}

void TkqPictureHashMap::SetRealHash(bool Value) {
  if (Value == FRealHash) return;
  FMap.clear();
  FRealHash = Value;
}

int TkqPictureHashMap::Find(const std::string& Key) const {
  const auto it = FMap.find(Key);
  return it == FMap.end() ? 0 : it->second;
}

void TkqPictureHashMap::Add(const std::string& Key, int ImageIndex) { FMap.emplace(Key, ImageIndex); }

// ---------------------------------------------------------------- handles

TkqAutoRefGraphic::TkqAutoRefGraphic(TkqPictureCache* Cache, int Index, TkqCachedGraphicType CacheType)
    : FPictureCache(Cache), FIndex(Index), FCacheType(CacheType), FKeyType(CacheType) {}

TkqAutoRefGraphic::~TkqAutoRefGraphic() {
  if (FPictureCache) FPictureCache->ForgetHandle(*this);
}

// ---------------------------------------------------------------- cache

namespace {

TkqCachedGraphicType StoreType(TkqCachedGraphicType CacheType) {
  return CacheType == cgThumbnail ? cgThumbnail : cgOriginal;
}

}  // namespace

TkqPictureCache::TkqPictureCache(const TkqPictureCodec& Codec)
    : FCodec(Codec),
      FPictureCache(std::make_unique<TkqInternalPictureCache>(Codec)),
      FThumbnailCache(std::make_unique<TkqInternalPictureCache>(Codec)) {}

TkqPictureCache::~TkqPictureCache() {
  StopBuilder();
  DetachHandles();
}

void TkqPictureCache::UpdatePictureCacheOptions() {
  if (FkqPictureHashMap.RealHash() != FPictureCacheOptions.CalculateHash())
    FkqPictureHashMap.SetRealHash(FPictureCacheOptions.CalculateHash());
}

void TkqPictureCache::SetPictureCacheOptions(const TkqPictureCacheOptions& Value) {
  FPictureCacheOptions.Assign(Value);
  UpdatePictureCacheOptions();
}

bool TkqPictureCache::IsAutoRefMode() { return FPictureCacheOptions.CachedImagesBuildType() != tbtNone; }

TSize TkqPictureCache::CalcThumbnailSize(int Width, int Height, TkqCachedGraphicType CacheType) const {
  const int p = FPictureCacheOptions.GetPercentFor(CacheType, Width, Height) % 128;
  // In 64 bits: (100 - p) * W would overflow 32 bits for wide pictures.
  int w = static_cast<int>((100 - p) * static_cast<int64_t>(Width) / 100);
  int h = static_cast<int>((100 - p) * static_cast<int64_t>(Height) / 100);
  if (w == 0) w = Width;
  if (h == 0) h = Height;
  return {w, h};
}

int TkqPictureCache::AddPictureTo(TGraphic& Graphic, TkqInternalPictureCache& Store,
                                  const TkqPictureCacheOptions& Options, int ThumbnailIndex) {
  const TkqCachedGraphicType type = &Store == FThumbnailCache.get() ? cgThumbnail : cgOriginal;
  const int w = Graphic.Width();
  const int h = Graphic.Height();
  const int p = Options.GetPercentFor(type, w, h) % 128;
  int nw = static_cast<int>((100 - p) * static_cast<int64_t>(w) / 100);
  int nh = static_cast<int>((100 - p) * static_cast<int64_t>(h) / 100);
  if (nw == 0) nw = w;
  if (nh == 0) nh = h;
  std::unique_ptr<TGraphic> scaled;
  if ((nw != w || nh != h) && Options.CachedImagesBuildType() != tbtNone) scaled = FCodec.Scale(Graphic, nw, nh);
  TGraphic* stored = scaled ? scaled.get() : &Graphic;
  // A reduced copy records the original's size.
  const std::optional<TSize> size = scaled ? std::optional<TSize>(TSize{w, h}) : std::nullopt;
  return ThumbnailIndex > 0 ? Store.AddPictureAt(ThumbnailIndex, stored, size) : Store.AddPicture(stored, size);
}

int TkqPictureCache::AddPicture(TGraphic* aGraphic) {
  UpdatePictureCacheOptions();
  if (!aGraphic || aGraphic->Empty()) return 0;
  std::string key;
  if (FkqPictureHashMap.RealHash()) {
    key = FCodec.Digest(EncodeGraphic(*aGraphic));
    if (const int known = FkqPictureHashMap.Find(key)) return known;
  }
  const int index = AddPictureTo(*aGraphic, *FPictureCache, FPictureCacheOptions);
  if (index > 0 && FPictureCacheOptions.CachedImagesBuildType() == tbtAtPrepare) {
    std::lock_guard builder(FBuilderLock);
    AddPictureTo(*aGraphic, *FThumbnailCache, FPictureCacheOptions, index);
  }
  // Entered only once stored, under the index the store gave it.
  if (index > 0 && FkqPictureHashMap.RealHash()) FkqPictureHashMap.Add(key, index);
  return index;
}

void TkqPictureCache::GetGraphic(TGraphic& aGraphic, int ImageIndex) { FPictureCache->GetPicture(aGraphic, ImageIndex); }

std::unique_ptr<TGraphic> TkqPictureCache::GetGraphic(int ImageIndex) { return FPictureCache->GetPicture(ImageIndex); }

void TkqPictureCache::GetPicture(TPicture& APicture, int ImageIndex) { FPictureCache->GetPicture(APicture, ImageIndex); }

TSize TkqPictureCache::GetSize(TkqCachedGraphicType, int ImageIndex) { return FPictureCache->GetSize(ImageIndex); }

std::unique_ptr<TGraphic> TkqPictureCache::FetchPicture(int ImageIndex, TkqCachedGraphicType CacheType) {
  if (StoreType(CacheType) == cgThumbnail) {
    if (FIsUpdating.load()) return nullptr;
    return FThumbnailCache->GetPicture(ImageIndex);
  }
  return FPictureCache->GetPicture(ImageIndex);
}

TIntfPtr<IkqCachedGraphic> TkqPictureCache::GetCachedBitmap(TkqCachedGraphicType CacheType, int ImageIndex) {
  if (ImageIndex < 1) return {};
  const TkqCachedGraphicType type = StoreType(CacheType);
  const THandleKey key{ImageIndex, type};
  if (const auto it = FCahcedBitmap.find(key); it != FCahcedBitmap.end()) {
    TkqAutoRefGraphic* handle = it->second;
    if (handle->FFallback) {
      // The thumbnail may exist by now: the handle shows it from then on.
      if (std::unique_ptr<TGraphic> g = FetchPicture(ImageIndex, cgThumbnail)) {
        handle->FGraphic = std::move(g);
        handle->FFallback = false;
        handle->FCacheType = cgThumbnail;
      }
    }
    return TIntfPtr<IkqCachedGraphic>(handle);
  }
  std::shared_ptr<TGraphic> graphic = FetchPicture(ImageIndex, type);
  bool fallback = false;
  if (!graphic) {
    if (type != cgThumbnail) return {};
    TIntfPtr<IkqCachedGraphic> original = GetCachedBitmap(cgOriginal, ImageIndex);
    if (!original) return {};
    graphic = static_cast<TkqAutoRefGraphic*>(original.get())->SharedGraphic();
    fallback = true;
  }
  auto* handle = new TkqAutoRefGraphic(this, ImageIndex, type);
  TIntfPtr<IkqCachedGraphic> result(handle);
  handle->FGraphic = std::move(graphic);
  handle->FFallback = fallback;
  if (FPictureCache->IsExist(ImageIndex)) {
    const TSize size = FPictureCache->GetSize(ImageIndex);
    handle->FOriginalWidth = size.cx;
    handle->FOriginalHeight = size.cy;
  }
  FCahcedBitmap[key] = handle;
  return result;
}

void TkqPictureCache::ForgetHandle(TkqAutoRefGraphic& Handle) noexcept {
  const auto it = FCahcedBitmap.find({Handle.FIndex, Handle.FKeyType});
  if (it != FCahcedBitmap.end() && it->second == &Handle) FCahcedBitmap.erase(it);
  Handle.FPictureCache = nullptr;
  Handle.FIndex = -1;
}

void TkqPictureCache::DetachHandles() noexcept {
  for (auto& [key, handle] : FCahcedBitmap) handle->FPictureCache = nullptr;
  FCahcedBitmap.clear();
}

bool TkqPictureCache::BuildThumbnail(int Index, const TkqPictureCacheOptions& Options) {
  std::lock_guard builder(FBuilderLock);
  if (FThumbnailCache->IsExist(Index)) return false;
  std::unique_ptr<TGraphic> original = FPictureCache->GetPicture(Index);
  if (!original) {
    FThumbnailCache->AddPictureAt(Index, nullptr);
    return true;
  }
  AddPictureTo(*original, *FThumbnailCache, Options, Index);
  return true;
}

void TkqPictureCache::BuildThumbnailFromCache() {
  FIsUpdating = true;
  struct TClearUpdating {
    std::atomic<bool>& Flag;
    ~TClearUpdating() { Flag = false; }
  } clear{FIsUpdating};
  const int n = FPictureCache->Count();
  for (int i = 1; i <= n; ++i) BuildThumbnail(i, FPictureCacheOptions);
}

void TkqPictureCache::BuildFinished() {
  if (FPictureCacheOptions.CachedImagesBuildType() == tbtAtPreview) FIsUpdating = true;
}

void TkqPictureCache::ThumbnailUpdate(TkqThumbnailsUpdateState UpdateState) {
  FIsUpdating = false;
  if (OnThumbnailUpdated) OnThumbnailUpdated(*this, UpdateState);
}

void TkqPictureCache::StopBuilder() {
  std::unique_lock lock(FThreadLock);
  if (FBuilder) FBuilder->Terminate();
  gBuilderEnded.wait(lock, [this] { return FBuilder == nullptr; });
}

void TkqPictureCache::Clear() {
  StopBuilder();
  DetachHandles();
  FPictureCache->Clear();
  FThumbnailCache->Clear();
  FkqPictureHashMap.Clear();
  ThumbnailUpdate(tusClear);
  UpdatePictureCacheOptions();
}

void TkqPictureCache::SaveToXML(TqbXMLItem& Item) {
  FPictureCache->SaveToXML(*Item.FindItem("picturecache"));
  const TkqThumbnailBuildType build = FPictureCacheOptions.CachedImagesBuildType();
  if (build == tbtAtPrepare || build == tbtAtSave) {
    if (build == tbtAtSave) BuildThumbnailFromCache();
    FThumbnailCache->SaveToXML(*Item.FindItem("thumbnailcache"));
  } else if (Item.Find("thumbnailcache") >= 0) {
    // Thumbnails of an earlier save would no longer match the pictures.
    Item.Delete(Item.Find("thumbnailcache"));
  }
}

void TkqPictureCache::LoadFromXML(const TqbXMLItem& Item) {
  UpdatePictureCacheOptions();
  StopBuilder();
  const int pictureIndex = Item.Find("picturecache");
  const int thumbnailIndex = Item.Find("thumbnailcache");
  // Both indexes are read completely before anything changes.
  auto pictures = std::make_unique<TkqInternalPictureCache>(FCodec);
  pictures->SetUseFileCache(FPictureCache->UseFileCache());
  pictures->SetTempDir(FPictureCache->TempDir());
  if (pictureIndex >= 0) pictures->LoadFromXML(*Item.GetItems(pictureIndex));
  auto thumbnails = std::make_unique<TkqInternalPictureCache>(FCodec);
  if (thumbnailIndex >= 0) thumbnails->LoadFromXML(*Item.GetItems(thumbnailIndex));

  DetachHandles();
  FkqPictureHashMap.Clear();
  if (pictureIndex >= 0) {
    std::lock_guard builder(FBuilderLock);
    FPictureCache = std::move(pictures);
    // Thumbnails of other pictures would be shown for the new ones.
    if (thumbnailIndex < 0) FThumbnailCache->Clear();
  }
  if (thumbnailIndex < 0) return;
  {
    std::lock_guard builder(FBuilderLock);
    FThumbnailCache = std::move(thumbnails);
  }
  if (FPictureCacheOptions.CachedImagesBuildType() == tbtNone)
    FPictureCacheOptions.SetCachedImagesBuildType(tbtOriginal);
}

// ---------------------------------------------------------------- thread

TkqThumbnailThread::TkqThumbnailThread(TkqPictureCache& ACache)
    : TThread(false), FCache(&ACache) {
  FOptions.Assign(ACache.PictureCacheOptions());
  std::lock_guard lock(ACache.FThreadLock);
  // A second builder waits its turn on the cache's builder lock.
  if (!ACache.FBuilder) ACache.FBuilder = this;
}

TkqThumbnailThread::~TkqThumbnailThread() {
  Terminate();
  WaitFor();
  // A thread that never ran still holds its place and its reference.
  if (FCache) {
    {
      std::lock_guard lock(FCache->FThreadLock);
      if (FCache->FBuilder == this) FCache->FBuilder = nullptr;
    }
    gBuilderEnded.notify_all();
  }
}

void TkqThumbnailThread::Execute() {
  TkqPictureCache& cache = *FCache;
  try {
    const int n = cache.FPictureCache->Count();
    for (int i = 1; i <= n && !Terminated(); ++i) cache.BuildThumbnail(i, FOptions);
  } catch (...) {
    // A failure ends the run; what was built stays.
  }
  {
    std::lock_guard lock(cache.FThreadLock);
    if (cache.FBuilder == this) cache.FBuilder = nullptr;
  }
  gBuilderEnded.notify_all();
  // The report runs on the main thread and releases the cache there.
  ::qb::Queue([ref = std::move(FCache)]() mutable {
    ref->ThumbnailUpdate(tusAdded);
    ref.reset();
  });
}

}  // namespace qb
