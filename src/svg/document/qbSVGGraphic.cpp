/*
 * Wraps one TSVGRootObj as a host picture: loading, saving, sizes and painting are handed to that
 * root, and the load methods then signal Changed. Drawing lends the root a temporary viewport and
 * scale, paints, and puts the old viewport back. The cache hashes a source first and loads it only
 * when no entry has that digest, so equal sources share one graphic. Registration with TPicture is
 * kept by a flag under a lock.
 */
#include "svg/document/qbSVGGraphic.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Persistence.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Picture.h"
#include "render/qbSVGGDIPCanvas.h"
#include "svg/document/qbSVGBase.h"

namespace qb {

QB_DEFINE_GRAPHIC_CLASS(TkqSVGGraphic, TGraphic, TkqSVGGraphic::CanLoadFromStream)

namespace {
std::atomic<TkqSVGGraphic::TMetafileDraw> gMetafileDraw{nullptr};
}  // namespace

TkqSVGGraphic::TkqSVGGraphic() : FRootObj(std::make_unique<TSVGRootObj>(&TSVGGDIPCanvasClass::Instance())) {}

// Defined here because the header only forward-declares TSVGRootObj, and unique_ptr needs the
// complete type to delete it.
TkqSVGGraphic::~TkqSVGGraphic() = default;

// Null removes the hook, since Draw tests for null before calling it.
void TkqSVGGraphic::SetMetafileDraw(TMetafileDraw Hook) noexcept { gMetafileDraw = Hook; }

bool TkqSVGGraphic::CanLoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  // Eight bytes are just enough for the longest case: a 3-byte mark followed by the 5 characters
  // of "<?xml".
  if (Stream.Size() - start < 8) return false;
  char head[8];
  Stream.ReadBuffer(head, 8);
  // Rewound before the verdict, so that a loader called next reads from the same place.
  Stream.SetPosition(start);
  std::string_view s(head, 8);
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  const std::string upper = UpperCase(std::string(s));
  return upper.starts_with("<SVG") || upper.starts_with("<?XML");
}

void TkqSVGGraphic::LoadFromStream(TStream& Stream) {
  try {
    FRootObj->LoadFromStream(Stream);
  } catch (const std::exception&) {
    // A broken document keeps what was read.
  }
  Changed();
}

void TkqSVGGraphic::LoadFromText(std::string_view Text) {
  try {
    FRootObj->LoadFromText(Text);
  } catch (const std::exception&) {
  }
  Changed();
}

// An exception leaves before Changed, so the notification is sent only for a file that loaded.
void TkqSVGGraphic::LoadFromFile(const std::string& FileName) {
  FRootObj->LoadFromFile(FileName);
  Changed();
}

void TkqSVGGraphic::SaveToStream(TStream& Stream) { FRootObj->SaveToStream(Stream); }

void TkqSVGGraphic::Clear() {
  FRootObj->Clear();
  Changed();
}

const std::string& TkqSVGGraphic::GetSource() const { return FRootObj->Source(); }

// One percentage side is enough: a width of 100% with a height of 50 counts as auto-sized.
bool TkqSVGGraphic::IsAutoSize() const {
  return FRootObj->atIsPercent(at_width) || FRootObj->atIsPercent(at_height);
}

// Only stores the values in the root; nothing is painted. DrawToSize later puts back the bounds
// alone, not the scale or the centering.
void TkqSVGGraphic::SetExternalParams(const TRect& Rect, float ScaleX, float ScaleY, bool Centered) {
  FRootObj->SetExternalBounds({float(Rect.Left), float(Rect.Top), float(Rect.Width()), float(Rect.Height())});
  FRootObj->SetExternalScale({ScaleX, ScaleY});
  FRootObj->SetExternalCentered(Centered);
}

void TkqSVGGraphic::SwitchFullOpacity() { FRootObj->SetIsFullOpacity(!FRootObj->GetIsFullOpacity()); }

// An svg element without children but with a size (a blank page) is a
// picture; a document that gave no svg element, or one with neither content
// nor size, is not.
bool TkqSVGGraphic::GetEmpty() const {
  if (FRootObj->Count() > 0) return false;
  // Written as a negated test so that a NaN size counts as empty too.
  return !(FRootObj->GetOuterWidth() > 0 && FRootObj->GetOuterHeight() > 0);
}

// Rounds to the nearest unit, so 99.5 gives 100 and 0.4 gives 0; DrawToSize treats a natural size
// of 0 on an absolute side as nothing to draw.
int TkqSVGGraphic::GetWidth() const { return static_cast<int>(std::lround(FRootObj->GetOuterWidth())); }

int TkqSVGGraphic::GetHeight() const { return static_cast<int>(std::lround(FRootObj->GetOuterHeight())); }

// Changes a copy of the bounds, so X, Y and the height survive. A value equal within the tolerance
// of IsSameSingle leaves the root untouched.
void TkqSVGGraphic::SetWidthValue(int Value) {
  TSingleBounds b = FRootObj->ExternalBounds();
  if (IsSameSingle(float(Value), b.Width)) return;
  b.Width = float(Value);
  FRootObj->SetExternalBounds(b);
}

void TkqSVGGraphic::SetHeightValue(int Value) {
  TSingleBounds b = FRootObj->ExternalBounds();
  if (IsSameSingle(float(Value), b.Height)) return;
  b.Height = float(Value);
  FRootObj->SetExternalBounds(b);
}

void TkqSVGGraphic::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (Empty()) return;
  // Read once into a local, so the pointer tested is the pointer called even if SetMetafileDraw
  // swaps the hook meanwhile.
  const TMetafileDraw metafile = gMetafileDraw;
  if (metafile && metafile(*this, ACanvas, Rect)) return;
  DrawToSize(ACanvas, Rect);
}

void TkqSVGGraphic::DrawToSize(TCanvas& ACanvas, const TRect& Rect) {
  TSVGRootObj& root = *FRootObj;
  const TSingleBounds kept = root.ExternalBounds();
  // The scale along one side: 1 for a 100 % size, else the rectangle over
  // the natural size; 0 when there is nothing to scale.
  auto scale = [&](TSVGAttribute side, float keptSide, int rectSide, int natural) -> float {
    if (root.atIsPercent(side)) {
      const float resolved = root.atLengthAuto(side);
      return resolved > 0 && std::isfinite(resolved) ? keptSide / resolved : 0;
    }
    return natural > 0 ? float(rectSide) / float(natural) : 0;
  };
  // Both scales are taken while the old bounds are in force, because SetExternalParams replaces
  // the viewport that percentages refer to. An absolute 200 x 100 document drawn into 400 x 100
  // gets sx = 2 and sy = 1.
  const float sx = scale(at_width, kept.Width, Rect.Width(), GetWidth());
  const float sy = scale(at_height, kept.Height, Rect.Height(), GetHeight());
  // The negated comparisons also catch NaN, and an empty or reversed rectangle ends here as well.
  // The root has not been changed yet, so there is nothing to restore.
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
  try {
    SetExternalParams(Rect, sx, sy, false);
    root.PaintTo(ACanvas.Handle());
  } catch (...) {
    root.SetExternalBounds(kept);
    throw;
  }
  root.SetExternalBounds(kept);
}

// A destination of another class is left as it is, without an error.
void TkqSVGGraphic::AssignTo(TPersistent& Dest) const {
  auto* graphic = dynamic_cast<TGraphic*>(&Dest);
  if (!graphic || !graphic->Is<TkqSVGGraphic>()) return;
  auto& target = static_cast<TkqSVGGraphic&>(*graphic);
  if (&target == this) return;
  // The copy is read again from the source text, so that it has the same
  // tree, the same style sheet and the same source to save (a copy of the
  // element tree alone would save nothing and lose the style rules). A
  // source that no longer reads whole falls back to copying the tree.
  auto fresh = std::make_unique<TSVGRootObj>();
  fresh->SetCanvasClass(FRootObj->GetCanvasClass());
  try {
    fresh->LoadFromText(FRootObj->Source());
    // Reached only after a complete load, so the target keeps its old root while the source is
    // being parsed.
    target.FRootObj = std::move(fresh);
  } catch (const Exception&) {
    std::unique_ptr<TSVGElementObj> copy = FRootObj->CloneDetached();
    auto* root = dynamic_cast<TSVGRootObj*>(copy.get());
    // If the clone is not a root, copy still owns it and frees it. Ownership is released only
    // after the cast has succeeded, so the tree has one owner throughout.
    if (!root) return;
    copy.release();
    target.FRootObj.reset(root);
    target.FRootObj->SetCanvasClass(FRootObj->GetCanvasClass());
  }
  target.Changed();
}

void TkqSVGGraphic::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, true);
}

void TkqSVGGraphic::ReadData(TStream& Stream) {
  // A negative length reads as a count beyond the bytes left and is refused.
  const std::vector<uint8_t> bytes = ReadCountedData(Stream);
  // A view over bytes, which must stay alive until the load is done. Loading goes straight to the
  // root rather than through LoadFromStream, which would swallow the loader's errors.
  TReadOnlyMemoryStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
  FRootObj->LoadFromStream(source);
}

void TkqSVGGraphic::WriteData(TStream& Stream) {
  // Saved to memory first because the byte count is written ahead of the source.
  TMemoryStream source;
  FRootObj->SaveToStream(source);
  WriteCountedData(Stream, source.Memory(), static_cast<size_t>(source.Size()));
}

// ================================================================ cache

std::unique_ptr<TSVGGraphicCacheObj> TSVGGraphicCacheObj::CreateFromFile(const std::string& FileName,
                                                                          std::string AMD5) {
  // Plain new, because make_unique cannot reach the private constructor.
  std::unique_ptr<TSVGGraphicCacheObj> entry(new TSVGGraphicCacheObj);
  entry->FGraphic = std::make_unique<TkqSVGGraphic>();
  entry->FGraphic->LoadFromFile(FileName);
  entry->FMD5 = AMD5.empty() ? qbMD5File(FileName) : std::move(AMD5);
  return entry;
}

std::unique_ptr<TSVGGraphicCacheObj> TSVGGraphicCacheObj::CreateFromStream(TStream& Stream, std::string AMD5) {
  std::unique_ptr<TSVGGraphicCacheObj> entry(new TSVGGraphicCacheObj);
  // Hashing comes before loading on the same stream, here and in GraphicFromStream, so qbMD5Stream
  // has to leave the position where it found it.
  if (AMD5.empty()) AMD5 = qbMD5Stream(Stream);
  entry->FGraphic = std::make_unique<TkqSVGGraphic>();
  entry->FGraphic->LoadFromStream(Stream);
  entry->FMD5 = std::move(AMD5);
  return entry;
}

std::unique_ptr<TSVGGraphicCacheObj> TSVGGraphicCacheObj::CreateFromText(std::string_view Text, std::string AMD5) {
  std::unique_ptr<TSVGGraphicCacheObj> entry(new TSVGGraphicCacheObj);
  entry->FGraphic = std::make_unique<TkqSVGGraphic>();
  entry->FGraphic->LoadFromText(Text);
  // A digest computed here covers the source as the root holds it, not the Text argument;
  // GraphicFromText passes its own digest of Text instead.
  entry->FMD5 = AMD5.empty() ? qbMD5String(entry->FGraphic->GetSource()) : std::move(AMD5);
  return entry;
}

// The comparison is exact, so digests must use the same letter case. Index is -1 on a miss.
bool TkqSVGGraphicCache::IsFindHash(std::string_view MD5, int& Index) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->MD5() == MD5) {
      Index = i;
      return true;
    }
  Index = -1;
  return false;
}

template <typename TMake>
TkqSVGGraphic& TkqSVGGraphicCache::Find(std::string MD5, TMake Make) {
  int i = -1;
  if (IsFindHash(MD5, i)) return GetItem(i)->Graphic();
  // Make runs only on a miss and receives the digest, so the source is not hashed again. If it
  // throws, as for an unreadable file, nothing is added; a broken stream or text does not throw
  // and is cached with what was read.
  return GetItem(Add(Make(std::move(MD5))))->Graphic();
}

// Callers with the same source get the same object, so a Clear or SwitchFullOpacity by one is seen
// by the others.
TkqSVGGraphic& TkqSVGGraphicCache::GraphicFromFile(const std::string& FileName) {
  return Find(qbMD5File(FileName), [&](std::string md5) { return TSVGGraphicCacheObj::CreateFromFile(FileName, md5); });
}

TkqSVGGraphic& TkqSVGGraphicCache::GraphicFromStream(TStream& Stream) {
  return Find(qbMD5Stream(Stream), [&](std::string md5) { return TSVGGraphicCacheObj::CreateFromStream(Stream, md5); });
}

TkqSVGGraphic& TkqSVGGraphicCache::GraphicFromText(std::string_view Text) {
  // The digest of the UTF-8 bytes: texts differing in any character differ.
  return Find(qbMD5String(Text), [&](std::string md5) { return TSVGGraphicCacheObj::CreateFromText(Text, md5); });
}

// ================================================================ module start-up

namespace {
std::mutex gRegistrationLock;
bool gRegistered = false;
}  // namespace

void qbSVGGraphicInitialize() {
  std::lock_guard<std::mutex> lock(gRegistrationLock);
  if (gRegistered) return;
  TPicture::RegisterFileFormat("SVG", "Scalable Vector Graphics", TkqSVGGraphic::StaticClass());
  // Set after the registration, so a call that throws leaves the flag false and a later call tries
  // again.
  gRegistered = true;
}

void qbSVGGraphicFinalize() {
  std::lock_guard<std::mutex> lock(gRegistrationLock);
  if (!gRegistered) return;
  TPicture::UnregisterGraphicClass(TkqSVGGraphic::StaticClass());
  // Cleared so that a later qbSVGGraphicInitialize registers the class anew.
  gRegistered = false;
}

}  // namespace qb
