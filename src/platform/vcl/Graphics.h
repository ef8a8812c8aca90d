// TGraphic, the base of every picture class (bitmaps, icons, PNG, JPEG,
// metafiles, GIF and SVG graphics), and the class metaobject through which
// pictures are created and recognised by class: one immutable TGraphicClassInfo
// per class, compared by address; "derives from" follows the parent chain.
//
// A graphic class declares QB_GRAPHIC_CLASS(T) in its body and
// QB_DEFINE_GRAPHIC_CLASS(T, Parent, Sniffer) in its source file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Persistence.h"
#include "platform/vcl/GraphicsTypes.h"

namespace qb {

class TCanvas;
class TGraphic;

// The metaobject of a graphic class: its name, its parent class, a factory
// (absent for abstract classes) and an optional test whether a stream holds
// this class's format (the position is left unchanged).
class TGraphicClassInfo {
public:
  using TFactory = std::unique_ptr<TGraphic> (*)();
  using TSniffer = bool (*)(TStream& stream);

  constexpr TGraphicClassInfo(std::string_view name, const TGraphicClassInfo* parent, TFactory factory,
                              TSniffer sniffer = nullptr)
      : FName(name), FParent(parent), FFactory(factory), FSniffer(sniffer) {}
  TGraphicClassInfo(const TGraphicClassInfo&) = delete;
  TGraphicClassInfo& operator=(const TGraphicClassInfo&) = delete;

  std::string_view ClassName() const noexcept { return FName; }
  const TGraphicClassInfo* ClassParent() const noexcept { return FParent; }
  // True when this class is `ancestor` or derives from it.
  bool InheritsFrom(const TGraphicClassInfo* ancestor) const noexcept;
  // A new graphic of this class made with its default constructor; null for
  // an abstract class.
  std::unique_ptr<TGraphic> Create() const { return FFactory ? FFactory() : nullptr; }
  bool IsAbstract() const noexcept { return FFactory == nullptr; }
  // The class's own stream test, inherited from the parent when the class has
  // none; false when no class in the chain has one.
  bool CanLoadFromStream(TStream& stream) const;

private:
  std::string_view FName;
  const TGraphicClassInfo* FParent;
  TFactory FFactory;
  TSniffer FSniffer;
};
// A class reference of a graphic class (the platform's "class of TGraphic").
using TGraphicClass = const TGraphicClassInfo*;

#define QB_GRAPHIC_CLASS(T)                                \
public:                                                    \
  static ::qb::TGraphicClass StaticClass() noexcept;       \
  ::qb::TGraphicClass ClassType() const noexcept override; \
  std::string ClassName() const override { return std::string(StaticClass()->ClassName()); }

// `Sniffer` is a function bool(TStream&) or nullptr.
#define QB_DEFINE_GRAPHIC_CLASS(T, Parent, Sniffer)                                                     \
  ::qb::TGraphicClass T::StaticClass() noexcept {                                                       \
    static const ::qb::TGraphicClassInfo info(                                                          \
        #T, Parent::StaticClass(), []() -> std::unique_ptr<::qb::TGraphic> { return std::make_unique<T>(); }, \
        Sniffer);                                                                                        \
    return &info;                                                                                       \
  }                                                                                                     \
  ::qb::TGraphicClass T::ClassType() const noexcept { return StaticClass(); }

// The clipboard format of bitmaps.
inline constexpr uint16_t CF_BITMAP = 2;

using TNotifyEvent = std::function<void(TGraphic& sender)>;

// Failures of decoding raise EInvalidGraphic (or a class derived from it),
// impossible operations EInvalidGraphicOperation (both from platform/rtl).
class TGraphic : public TPersistent {
public:
  TGraphic();
  ~TGraphic() override;

  static TGraphicClass StaticClass() noexcept;
  virtual TGraphicClass ClassType() const noexcept { return StaticClass(); }
  std::string ClassName() const override { return "TGraphic"; }
  // True when this graphic's class is `cls` or derives from it.
  bool InheritsFrom(TGraphicClass cls) const noexcept { return ClassType()->InheritsFrom(cls); }
  template <typename T>
  bool Is() const noexcept {
    return InheritsFrom(T::StaticClass());
  }

  bool Empty() const { return GetEmpty(); }
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  void SetWidth(int value) { SetWidthValue(value); }
  void SetHeight(int value) { SetHeightValue(value); }
  virtual void SetSize(int width, int height);
  bool Transparent() const { return GetTransparent(); }
  void SetTransparent(bool value) { SetTransparentValue(value); }
  // The picture's palette object (owned by the graphic), or null.
  virtual gdi::HPALETTE Palette() { return nullptr; }
  // Whether the class can keep partial (per-pixel) transparency.
  virtual bool SupportsPartialTransparency() const { return false; }

  bool Modified() const { return FModified; }
  void SetModified(bool value);

  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName);
  // Clipboard exchange in the platform's terms: a clipboard format number and
  // a data handle (for CF_BITMAP an HBITMAP the receiver owns). A graphic
  // class that has no clipboard form does nothing.
  virtual void LoadFromClipboardFormat(uint16_t format, uintptr_t data, gdi::HPALETTE palette);
  virtual void SaveToClipboardFormat(uint16_t& format, uintptr_t& data, gdi::HPALETTE& palette);

  // Called after every change of the picture (Changed).
  TNotifyEvent OnChange;

protected:
  friend class TCanvas;
  friend class TPicture;

  // Draws the picture stretched into `rect` of `canvas`.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidthValue(int value) = 0;
  virtual void SetHeightValue(int value) = 0;
  virtual bool GetTransparent() const { return FTransparent; }
  virtual void SetTransparentValue(bool value);

  // Marks the graphic modified and calls OnChange.
  virtual void Changed();
  // The binary property "Data" written by WriteData and read by ReadData
  // (a graphic that is empty writes nothing).
  void DefineProperties(TFiler& filer) override;
  // The property's bytes are the graphic's own stream form by default.
  virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
  virtual void WriteData(TStream& stream) { SaveToStream(stream); }
  // The form of "Data" that bitmaps and JPEG images use: a 32-bit
  // little-endian byte count, then that many bytes (EReadError "Stream read
  // error" when the stream holds fewer).
  static std::vector<uint8_t> ReadCountedData(TStream& stream);
  static void WriteCountedData(TStream& stream, const uint8_t* data, size_t size);

private:
  bool FTransparent = false;
  bool FModified = false;
};

}  // namespace qb
