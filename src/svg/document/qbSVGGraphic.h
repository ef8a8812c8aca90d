// TkqSVGGraphic makes an SVG document usable wherever the host uses
// pictures: a TGraphic that holds one document root, loads and saves its
// source text, reports a natural size, streams itself as the binary property
// "Data" and draws the document scaled into any rectangle of any canvas.
// TkqSVGGraphicCache keeps loaded graphics keyed by the MD5 digest of their
// source, so that the same picture is parsed once. qbSVGGraphicInitialize
// registers the class with TPicture under "SVG".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "corelib/qbCoreUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/GraphicsTypes.h"

namespace qb {

class TSVGRootObj;

class TkqSVGGraphic : public TGraphic {
  QB_GRAPHIC_CLASS(TkqSVGGraphic)

public:
  // A graphic whose root paints with the GDI+ canvas.
  TkqSVGGraphic();
  ~TkqSVGGraphic() override;

  // True when the stream, from its position, starts with "<svg" or "<?xml"
  // (any case), optionally after a UTF-8 byte-order mark; fewer than 8
  // bytes left is False. The position is kept.
  static bool CanLoadFromStream(TStream& Stream);

  // Never raise: a broken document leaves what the root read. Changed follows.
  void LoadFromStream(TStream& Stream) override;
  void LoadFromText(std::string_view Text);
  // Errors of the file or the document propagate.
  void LoadFromFile(const std::string& FileName) override;
  // The source text (UTF-8 with a byte-order mark, CR LF line ends).
  void SaveToStream(TStream& Stream) override;
  // No clipboard form.
  void LoadFromClipboardFormat(uint16_t, uintptr_t, gdi::HPALETTE) override {}
  void SaveToClipboardFormat(uint16_t&, uintptr_t&, gdi::HPALETTE&) override {}

  void Clear();
  const std::string& GetSource() const;
  // The root's width or height is a percentage: the picture takes the size
  // of the rectangle it is drawn into.
  bool IsAutoSize() const;
  void SetExternalParams(const TRect& Rect, float ScaleX, float ScaleY, bool Centered);
  // Toggles drawing every fill and stroke fully opaque.
  void SwitchFullOpacity();
  // Re-renders the document into Rect of the canvas: absolute sizes are
  // stretched to fill it (x and y independently), percentage sizes lay the
  // document out in it at scale 1. A natural size of 0 draws nothing. The
  // root's external bounds are restored afterwards, also when painting
  // fails.
  void DrawToSize(TCanvas& ACanvas, const TRect& Rect);

  TSVGRootObj& RootObj() const noexcept { return *FRootObj; }

  // The metafile branch of Draw: a metafile module installs a function that
  // answers true when it has drawn into ACanvas (a metafile canvas) itself;
  // every other canvas is drawn directly.
  using TMetafileDraw = bool (*)(TkqSVGGraphic& Graphic, TCanvas& ACanvas, const TRect& Rect);
  static void SetMetafileDraw(TMetafileDraw Hook) noexcept;

protected:
  // Into another TkqSVGGraphic: its root becomes a deep copy of this one.
  void AssignTo(TPersistent& Dest) const override;
  // "Data", always written: a 32-bit little-endian byte count, then the source.
  void DefineProperties(TFiler& Filer) override;
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
  bool GetEmpty() const override;
  // The natural size rounded to whole units (preparing the document).
  int GetWidth() const override;
  int GetHeight() const override;
  // Sets the viewport that percentages and "auto" sizes refer to; does not
  // scale the picture.
  void SetWidthValue(int Value) override;
  void SetHeightValue(int Value) override;
  // Refuses a length that is negative or beyond the bytes left (EReadError
  // "Stream read error"); loader errors propagate.
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;

private:
  std::unique_ptr<TSVGRootObj> FRootObj;
};

// One cached graphic and the digest of the source it was loaded from.
class TSVGGraphicCacheObj {
public:
  // Each loads a new graphic; an empty AMD5 is computed from the file, the
  // stream (from its position) or the loaded source text.
  static std::unique_ptr<TSVGGraphicCacheObj> CreateFromFile(const std::string& FileName, std::string AMD5);
  static std::unique_ptr<TSVGGraphicCacheObj> CreateFromStream(TStream& Stream, std::string AMD5);
  static std::unique_ptr<TSVGGraphicCacheObj> CreateFromText(std::string_view Text, std::string AMD5);

  TkqSVGGraphic& Graphic() const noexcept { return *FGraphic; }
  const std::string& MD5() const noexcept { return FMD5; }

private:
  TSVGGraphicCacheObj() = default;
  std::unique_ptr<TkqSVGGraphic> FGraphic;
  std::string FMD5;
};

// Graphics by source digest, in insertion order, owned; no size limit and
// no eviction. One thread at a time.
class TkqSVGGraphicCache : public TqbOwnObjList<TSVGGraphicCacheObj> {
public:
  // The cached graphic of the same source, or a new entry loaded from it.
  // The graphic stays owned by the cache.
  TkqSVGGraphic& GraphicFromFile(const std::string& FileName);
  TkqSVGGraphic& GraphicFromStream(TStream& Stream);
  // The digest is taken over the text's UTF-8 bytes.
  TkqSVGGraphic& GraphicFromText(std::string_view Text);
  // Linear search for an entry with exactly this digest.
  bool IsFindHash(std::string_view MD5, int& Index) const;

private:
  template <typename TMake>
  TkqSVGGraphic& Find(std::string MD5, TMake Make);
};

// Register TkqSVGGraphic with TPicture for "SVG" ("Scalable Vector
// Graphics") and unregister it; both may be called any number of times.
void qbSVGGraphicInitialize();
void qbSVGGraphicFinalize();

}  // namespace qb
