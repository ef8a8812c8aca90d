/*
 * Keeps one process-wide list of picture formats behind a lock and uses it to find the graphic
 * class for a file name, a stream's content or a class name stored in a "Data" property. Lookups
 * search a copy of the list, so the lock is not held while a graphic class tests a stream. Each
 * load creates a new graphic, fills it and only then passes it to Adopt, so an exception while
 * reading leaves the picture with the graphic it had. Adopt is the one place where the held
 * graphic is replaced, and it reports the change.
 */
#include "platform/vcl/Picture.h"

#include <mutex>

#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/PngImage.h"

namespace qb {

namespace {

// The platform's own picture classes come first.
struct TFormatList {
  std::mutex Lock;
  std::vector<TFileFormat> Items{
      {"bmp", "Bitmaps", TBitmap::StaticClass()},
      {"ico", "Icons", TIcon::StaticClass()},
      {"jpg", "JPEG Image File", TJPEGImage::StaticClass()},
      {"jpeg", "JPEG Image File", TJPEGImage::StaticClass()},
      {"png", "Portable Network Graphics", TPngImage::StaticClass()},
      {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
      {"wmf", "Metafiles", TMetafile::StaticClass()},
  };
};

// The list is built on the first call, so code that registers a format during static
// initialisation finds it ready.
TFormatList& Formats() {
  static TFormatList list;
  return list;
}

std::string_view WithoutDot(std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return ext;
}

// A dot before the last slash belongs to a directory: "a.b/c" gives an empty extension, while
// "x/y.tar.gz" gives "gz".
std::string ExtensionOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot + 1);
}

// A new graphic of `cls`; an abstract class (registered by mistake) is refused.
std::unique_ptr<TGraphic> NewGraphic(TGraphicClass cls) {
  std::unique_ptr<TGraphic> graphic = cls->Create();
  if (!graphic)
    throw EInvalidGraphicOperation(Format("Cannot create a graphic of the abstract class %s", cls->ClassName()));
  return graphic;
}

}  // namespace

void TPicture::RegisterFileFormat(std::string_view extension, std::string_view description,
                                  TGraphicClass graphicClass) {
  // The searches call through GraphicClass without a null test, so a null class must not enter the
  // list.
  if (!graphicClass) return;
  TFormatList& f = Formats();
  std::lock_guard guard(f.Lock);
  // An extension that is already listed is added again, not replaced; the older entry is found
  // again once the newer class is unregistered.
  f.Items.push_back(TFileFormat{std::string(WithoutDot(extension)), std::string(description), graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
  TFormatList& f = Formats();
  std::lock_guard guard(f.Lock);
  std::erase_if(f.Items, [&](const TFileFormat& item) { return item.GraphicClass->InheritsFrom(graphicClass); });
}

std::vector<TFileFormat> TPicture::FileFormats() {
  TFormatList& f = Formats();
  std::lock_guard guard(f.Lock);
  return f.Items;
}

TGraphicClass TPicture::FindExtension(std::string_view extension) {
  const std::vector<TFileFormat> items = FileFormats();
  extension = WithoutDot(extension);
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (SameText(it->Extension, extension)) return it->GraphicClass;
  return nullptr;
}

TGraphicClass TPicture::FindByContent(TStream& stream) {
  const std::vector<TFileFormat> items = FileFormats();
  // An abstract class may be registered, but NewGraphic could not create it, so it is passed over
  // here.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!it->GraphicClass->IsAbstract() && it->GraphicClass->CanLoadFromStream(stream)) return it->GraphicClass;
  return nullptr;
}

// Only the exact class counts, not a descendant, and the oldest entry wins: TJPEGImage gives
// ".jpg", not ".jpeg".
std::string GraphicExtension(TGraphicClass graphicClass) {
  for (const auto& f : TPicture::FileFormats())
    if (f.GraphicClass == graphicClass) return "." + f.Extension;
  return {};
}

std::string GraphicFileMask(TGraphicClass graphicClass) {
  std::string mask;
  for (const auto& f : TPicture::FileFormats()) {
    if (!f.GraphicClass->InheritsFrom(graphicClass)) continue;
    if (!mask.empty()) mask += ';';
    mask += "*." + LowerCase(f.Extension);
  }
  return mask;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(*this);
}

// Destroys the previous graphic, so references taken from Graphic() or Bitmap() end here. The
// handler is attached after loading or assigning, so those steps cause one notification, the one
// below.
void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
  FGraphic = std::move(graphic);
  if (FGraphic) FGraphic->OnChange = [this](TGraphic&) { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* graphic) {
  if (!graphic) {
    Adopt(nullptr);
    return;
  }
  // The picture's own graphic is already in place; nothing is copied and OnChange is not called.
  if (graphic == FGraphic.get()) return;
  std::unique_ptr<TGraphic> copy = NewGraphic(graphic->ClassType());
  copy->Assign(*graphic);
  Adopt(std::move(copy));
}

TBitmap& TPicture::Bitmap() {
  if (!FGraphic || !FGraphic->Is<TBitmap>()) Adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap&>(*FGraphic);
}

void TPicture::Assign(const TPersistent& source) {
  if (const auto* picture = dynamic_cast<const TPicture*>(&source)) {
    if (picture != this) SetGraphic(picture->Graphic());
    return;
  }
  if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
    SetGraphic(graphic);
    return;
  }
  TPersistent::Assign(source);
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string ext = ExtensionOf(fileName);
  TGraphicClass cls = FindExtension(ext);
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  // Content is tested only when the extension is unknown; a known extension decides even if the
  // data is of another kind.
  if (!cls) cls = FindByContent(stream);
  if (!cls) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext));
  std::unique_ptr<TGraphic> graphic = NewGraphic(cls);
  graphic->LoadFromStream(stream);
  Adopt(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
  if (FGraphic) FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromStream(TStream& stream) {
  TGraphicClass cls = FindByContent(stream);
  if (!cls) throw EInvalidGraphic("Unknown picture format");
  std::unique_ptr<TGraphic> graphic = NewGraphic(cls);
  graphic->LoadFromStream(stream);
  Adopt(std::move(graphic));
}

void TPicture::SaveToStream(TStream& stream) {
  if (FGraphic) FGraphic->SaveToStream(stream);
}

void TPicture::DefineProperties(TFiler& filer) {
  filer.DefineBinaryProperty(
      "Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); },
      FGraphic != nullptr && !FGraphic->Empty());
}

void TPicture::ReadData(TStream& stream) {
  const uint8_t length = stream.ReadByte();
  std::string name(length, '\0');
  if (length) stream.ReadBuffer(name.data(), length);
  TGraphicClass cls = nullptr;
  // The name must match exactly, and the search runs to the end so that the newest registration
  // wins.
  for (const auto& f : FileFormats())
    if (f.GraphicClass->ClassName() == name) cls = f.GraphicClass;
  if (!cls) throw EReadError(Format("Class %s not found", name));
  std::unique_ptr<TGraphic> graphic = NewGraphic(cls);
  graphic->ReadData(stream);
  Adopt(std::move(graphic));
}

void TPicture::WriteData(TStream& stream) {
  const std::string name = FGraphic ? FGraphic->ClassName() : std::string();
  // The length has one byte, so it and the characters written are both cut at 255 and stay in
  // step.
  stream.WriteByte(static_cast<uint8_t>(std::min<size_t>(name.size(), 255)));
  stream.WriteBuffer(name.data(), static_cast<int64_t>(std::min<size_t>(name.size(), 255)));
  if (FGraphic) FGraphic->WriteData(stream);
}

}  // namespace qb
