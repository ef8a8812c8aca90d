// The picture cache of a document: pictures kept as the bytes their own
// graphic class writes, in memory or in temporary files, found again by a
// 1-based image index; duplicates recognised by digest; reduced originals and
// thumbnails; shared, reference-counted picture handles; a background
// thumbnail builder; and the cache's index inside the host's XML document.
//
// Layers, each with one job:
//   TkqInternalPictureCache  one append-only store of encoded pictures with
//                            its own lock (every operation runs under it)
//   TkqPictureHashMap        digest of encoded bytes -> image index
//   TkqPictureCache          two stores (pictures, thumbnails), options,
//                            duplicate map, handles; the host's interface
//   TkqAutoRefGraphic        one decoded picture shared by its holders
//   TkqThumbnailThread       builds missing thumbnails on a worker thread
//
// Thumbnail i always belongs to picture i: a picture that gives no
// thumbnail leaves an empty placeholder, so later thumbnails never shift.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/qbCacheTypes.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Threads.h"

namespace qb {

class TGraphic;
class TPicture;
class TqbXMLItem;
class TkqPictureCache;

// How the cache decodes, scales and digests pictures. The default decodes
// and scales through the picture format registry and digests with MD5 and
// SHA-256; tests inject their own (a colliding digest, say).
class TkqPictureCodec {
public:
  virtual ~TkqPictureCodec() = default;
  // A new graphic of the format the bytes hold, or null when none reads them.
  virtual std::unique_ptr<TGraphic> Decode(TStream& Stream) const;
  // Loads the bytes into `Picture`; raises what the loader raises.
  virtual void DecodeInto(TPicture& Picture, TStream& Stream) const;
  // A copy of `Graphic` at NewWidth x NewHeight, or null when its format
  // cannot be painted anew (icons, GIF and SVG pictures stay unscaled).
  virtual std::unique_ptr<TGraphic> Scale(TGraphic& Graphic, int NewWidth, int NewHeight) const;
  // The duplicate key of encoded bytes.
  virtual std::string Digest(std::string_view Bytes) const;

  static const TkqPictureCodec& Default();
};

// ---------------------------------------------------------------- store

struct TkqCacheItem {
  int32_t Segment = 0;
  int64_t Offset = 0;
  std::atomic<int32_t> Loading{1};  // 1 while the bytes are written
  int32_t Width = 0;
  int32_t Height = 0;
};
using PkqCacheItem = TkqCacheItem*;

// The items of a store; owns them. Positions are 0-based; a position out of
// range raises EListError.
class TkqCacheList {
public:
  PkqCacheItem Add();
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  PkqCacheItem Get(int Index) const;
  TSize GetSize(int Index) const;
  void Clear() noexcept { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TkqCacheItem>> FItems;
};

class TkqInternalPictureCache {
public:
  // A segment is closed to new pictures once it holds this many bytes.
  static constexpr int64_t kSegmentLimit = 0x6AAAAAAA;
  static constexpr std::string_view kTempPrefix = "qbPic";

  explicit TkqInternalPictureCache(const TkqPictureCodec& Codec = TkqPictureCodec::Default());
  ~TkqInternalPictureCache();
  TkqInternalPictureCache(const TkqInternalPictureCache&) = delete;
  TkqInternalPictureCache& operator=(const TkqInternalPictureCache&) = delete;

  // Frees every segment (deleting segment files) and forgets every item;
  // the settings stay.
  void Clear();
  int Count() const;

  // Stores the bytes aGraphic writes; answers the new 1-based index, or 0
  // (storing nothing) for no graphic or one of 0 x 0 pixels. When the graphic
  // raises while saving, the index is used by an empty item that stays marked
  // loading, and the exception goes on.
  // RecordedSize, when given, is recorded instead of the graphic's own size
  // (a reduced copy records its original's).
  int AddPicture(TGraphic* aGraphic, std::optional<TSize> RecordedSize = std::nullopt);
  // Appends an empty item that reads as nothing (keeps indexes aligned).
  int AddPlaceholder();
  // Stores aGraphic as picture `Index` when the store holds exactly
  // Index - 1 items, after filling any gap below Index with placeholders;
  // answers 0 and stores nothing when Index is already there. The check and
  // the append are one step under the store's lock.
  int AddPictureAt(int Index, TGraphic* aGraphic, std::optional<TSize> RecordedSize = std::nullopt);

  // A new graphic decoded from picture ImageIndex, or null (out of range,
  // still loading, empty, undecodable).
  std::unique_ptr<TGraphic> GetPicture(int ImageIndex) const;
  // Loads picture ImageIndex into aGraphic with its own loader (raises what
  // the loader raises); does nothing for an index without a picture.
  void GetPicture(TGraphic& aGraphic, int ImageIndex) const;
  void GetPicture(TPicture& Picture, int ImageIndex) const;
  // The encoded bytes of picture ImageIndex (empty when it has none).
  std::string GetBytes(int ImageIndex) const;

  bool IsExist(int ImageIndex) const;
  // The original size recorded for ImageIndex; EListError out of range.
  TSize GetSize(int ImageIndex) const;
  void SetSize(int ImageIndex, int Width, int Height);

  bool UseFileCache() const;
  std::string TempDir() const;
  // Take effect only while the store has no segment.
  void SetUseFileCache(bool Value);
  void SetTempDir(const std::string& Value);
  // The segment files of a file-backed store, in order.
  std::vector<std::string> TempFiles() const;

  // The index: one child "item" per picture with attribute stream (upper-case
  // hex of the bytes) and a child "size" with attributes w and h.
  void SaveToXML(TqbXMLItem& Item) const;
  // Reads an index into a new set of segments and swaps it in only when the
  // whole index was read: a bad w or h raises EConvertError and leaves the
  // store as it was.
  void LoadFromXML(const TqbXMLItem& Item);

private:
  struct TSegment;
  using TSegments = std::vector<std::unique_ptr<TSegment>>;

  PkqCacheItem AppendItem();
  void AddSegment();
  // [start, end) of item Index (0-based) in its segment.
  std::pair<int64_t, int64_t> ItemRange(int Index) const;
  std::string ReadItemBytes(int Index) const;
  bool IsReadable(int ImageIndex) const;
  void WriteItem(int Index, std::string_view Bytes);
  void ClearSegments() noexcept;

  const TkqPictureCodec& FCodec;
  TkqCacheList FItems;
  TSegments FSegments;
  std::vector<std::string> FTempFile;
  std::string FTempDir;
  bool FUseFileCache = false;
  mutable std::recursive_mutex FCrit;
};

// ---------------------------------------------------------------- duplicate map

// In real mode, the key of a picture's encoded bytes with the image index it
// was stored under; in counting mode every picture is new.
class TkqPictureHashMap {
public:
  explicit TkqPictureHashMap(bool RealHash);
  bool RealHash() const noexcept { return FRealHash; }
  void SetRealHash(bool Value);
  // The image index stored for Key, or 0.
  int Find(const std::string& Key) const;
  // Records Key for ImageIndex (a key already known keeps its first index).
  void Add(const std::string& Key, int ImageIndex);
  void Clear() noexcept { FMap.clear(); }
  int Count() const noexcept { return static_cast<int>(FMap.size()); }

private:
  std::map<std::string, int, std::less<>> FMap;
  bool FRealHash;
};

// ---------------------------------------------------------------- handles

enum class TkqThumbnailsUpdateState { tusAdded, tusClear };
using enum TkqThumbnailsUpdateState;
using TkqThumbnailsUpdate = std::function<void(TkqPictureCache& Sender, TkqThumbnailsUpdateState UpdateState)>;

// One decoded picture of one (index, cache type), shared by its holders. The
// graphic is shared too: a fallback thumbnail handle shows the original
// handle's graphic without decoding it again.
class TkqAutoRefGraphic : public TInterfacedObject<IkqCachedGraphic> {
public:
  TkqAutoRefGraphic(TkqPictureCache* Cache, int Index, TkqCachedGraphicType CacheType);
  ~TkqAutoRefGraphic() override;

  void Draw(TCanvas&, int, int, int, int) override {}
  TGraphic* GetGraphic(TkqCachedGraphicType) override { return FGraphic.get(); }
  TkqCachedGraphicType GetCacheType() override { return FCacheType; }
  void SetCacheType(TkqCachedGraphicType CacheType) override { FCacheType = CacheType; }
  TSize GetOriginalSize() override { return {FOriginalWidth, FOriginalHeight}; }
  bool IsFallback() override { return FFallback; }

  int Index() const noexcept { return FIndex; }
  std::shared_ptr<TGraphic> SharedGraphic() const noexcept { return FGraphic; }

private:
  friend class TkqPictureCache;
  TkqPictureCache* FPictureCache;  // null once the cache detached the handle
  std::shared_ptr<TGraphic> FGraphic;
  int FOriginalWidth = 0;
  int FOriginalHeight = 0;
  int FIndex;
  TkqCachedGraphicType FCacheType;
  TkqCachedGraphicType FKeyType;  // the store it was made for (its key)
  bool FFallback = false;
};

// ---------------------------------------------------------------- cache

class TkqThumbnailThread;

class TkqPictureCache : public TInterfacedObject<IkqPictureCache> {
public:
  explicit TkqPictureCache(const TkqPictureCodec& Codec = TkqPictureCodec::Default());
  ~TkqPictureCache() override;

  // IkqPictureCache
  int AddPicture(TGraphic* aGraphic) override;
  void GetGraphic(TGraphic& aGraphic, int ImageIndex) override;
  std::unique_ptr<TGraphic> GetGraphic(int ImageIndex) override;
  void GetPicture(TPicture& APicture, int ImageIndex) override;
  TIntfPtr<IkqCachedGraphic> GetCachedBitmap(TkqCachedGraphicType CacheType, int ImageIndex) override;
  bool IsAutoRefMode() override;
  TSize GetSize(TkqCachedGraphicType CacheType, int ImageIndex) override;

  // Detaches every live handle, stops a running builder and empties both
  // stores and the duplicate map; raises OnThumbnailUpdated(tusClear).
  void Clear();
  // The host's report that the document is built: in tbtAtPreview mode,
  // thumbnail requests are served from the originals until a builder ends.
  void BuildFinished();
  // Builds missing thumbnails on the calling thread.
  void BuildThumbnailFromCache();
  void SaveToXML(TqbXMLItem& Item);
  void LoadFromXML(const TqbXMLItem& Item);

  int Count() const { return FPictureCache->Count(); }
  bool UseFileCache() const { return FPictureCache->UseFileCache(); }
  void SetUseFileCache(bool Value) { FPictureCache->SetUseFileCache(Value); }
  std::string TempDir() const { return FPictureCache->TempDir(); }
  void SetTempDir(const std::string& Value) { FPictureCache->SetTempDir(Value); }
  TkqPictureCacheOptions& PictureCacheOptions() noexcept { return FPictureCacheOptions; }
  void SetPictureCacheOptions(const TkqPictureCacheOptions& Value);
  TkqThumbnailsUpdate OnThumbnailUpdated;

  TkqInternalPictureCache& Pictures() noexcept { return *FPictureCache; }
  TkqInternalPictureCache& Thumbnails() noexcept { return *FThumbnailCache; }
  // The reduced size of a W x H picture in that store.
  TSize CalcThumbnailSize(int Width, int Height, TkqCachedGraphicType CacheType) const;
  // Whether thumbnails are being built (thumbnail reads are refused meanwhile).
  bool IsUpdating() const noexcept { return FIsUpdating.load(); }

private:
  friend class TkqAutoRefGraphic;
  friend class TkqThumbnailThread;

  using THandleKey = std::pair<int, TkqCachedGraphicType>;

  void UpdatePictureCacheOptions();
  // Stores Graphic in Store, reduced as the options say for that store.
  int AddPictureTo(TGraphic& Graphic, TkqInternalPictureCache& Store, const TkqPictureCacheOptions& Options,
                   int ThumbnailIndex = 0);
  // Thumbnail Index from picture Index unless it exists; answers false when
  // there was nothing to do. Serialised with every other builder.
  bool BuildThumbnail(int Index, const TkqPictureCacheOptions& Options);
  std::unique_ptr<TGraphic> FetchPicture(int ImageIndex, TkqCachedGraphicType CacheType);
  void ThumbnailUpdate(TkqThumbnailsUpdateState UpdateState);
  void DetachHandles() noexcept;
  void ForgetHandle(TkqAutoRefGraphic& Handle) noexcept;
  void StopBuilder();

  const TkqPictureCodec& FCodec;
  std::unique_ptr<TkqInternalPictureCache> FPictureCache;
  std::unique_ptr<TkqInternalPictureCache> FThumbnailCache;
  std::map<THandleKey, TkqAutoRefGraphic*> FCahcedBitmap;  // live handles, not owned
  std::atomic<bool> FIsUpdating{false};
  TkqPictureCacheOptions FPictureCacheOptions;
  TkqPictureHashMap FkqPictureHashMap{false};
  std::mutex FBuilderLock;           // one thumbnail builder at a time
  std::mutex FThreadLock;            // guards FBuilder
  TkqThumbnailThread* FBuilder = nullptr;  // the running background builder, not owned
};

// Builds the thumbnails a cache is missing on a worker thread, then reports
// on the main thread (queued, so the worker never waits for the main thread).
// The thread holds a reference on the cache until its report has run.
class TkqThumbnailThread : public TThread {
public:
  explicit TkqThumbnailThread(TkqPictureCache& ACache);
  ~TkqThumbnailThread() override;

protected:
  void Execute() override;

private:
  friend class TkqPictureCache;
  TIntfPtr<TkqPictureCache> FCache;
  TkqPictureCacheOptions FOptions;  // snapshot taken when the thread was made
  std::mutex FCacheLock;            // guards FCache against the cache's detach
};

}  // namespace qb
