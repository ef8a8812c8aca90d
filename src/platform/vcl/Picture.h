// TPicture: a holder of one graphic of any registered class, and the
// process-wide list of picture file formats (extension, description, graphic
// class) through which files and streams find the class that reads them.
// The platform's own classes (bmp, ico, jpg, jpeg, png) are registered from
// the start; library modules add theirs with RegisterFileFormat.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Graphics.h"

namespace qb {

class TIcon;

struct TFileFormat {
  std::string Extension;  // without the dot, as registered
  std::string Description;
  TGraphicClass GraphicClass = nullptr;
};

class TPicture : public TPersistent {
public:
  TPicture();
  ~TPicture() override;
  std::string ClassName() const override { return "TPicture"; }

  // The graphic held (owned by the picture), or null.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Keeps a copy of `graphic` (a new object of its class assigned from it);
  // null empties the picture.
  void SetGraphic(const TGraphic* graphic);
  // The graphic as a TBitmap, replacing any other kind by an empty bitmap.
  TBitmap& Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // A picture source is copied, a graphic source kept as a copy.
  void Assign(const TPersistent& source) override;

  // Chooses the class by the file's extension, or by its content when no
  // format has that extension; raises EInvalidGraphic "Unknown picture file
  // extension (.%s)" when neither finds one.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  // Chooses the class by the stream's content; raises EInvalidGraphic
  // "Unknown picture format" when no registered class recognises it.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

  // Format registration (thread-safe). A later registration of an extension
  // wins over an earlier one.
  static void RegisterFileFormat(std::string_view extension, std::string_view description, TGraphicClass graphicClass);
  // Removes every format whose class is `graphicClass` or derives from it.
  static void UnregisterGraphicClass(TGraphicClass graphicClass);
  // The registered formats, oldest first.
  static std::vector<TFileFormat> FileFormats();
  // The class registered for an extension (with or without its dot, any
  // case), or null.
  static TGraphicClass FindExtension(std::string_view extension);
  // The first registered class (newest first) whose stream test accepts the
  // stream's content, or null; the position is kept.
  static TGraphicClass FindByContent(TStream& stream);

  std::function<void(TPicture&)> OnChange;

protected:
  // "Data": the graphic's class name as a short string (a length byte and
  // the name), then the graphic's own "Data" bytes.
  void DefineProperties(TFiler& filer) override;

private:
  void Changed();
  void ReadData(TStream& stream);
  void WriteData(TStream& stream);
  void Adopt(std::unique_ptr<TGraphic> graphic);

  std::unique_ptr<TGraphic> FGraphic;
};

// The first registered extension of a class, with its dot (".bmp"), or "".
std::string GraphicExtension(TGraphicClass graphicClass);
// "*.ext1;*.ext2" of every format of a class (and its descendants).
std::string GraphicFileMask(TGraphicClass graphicClass);

}  // namespace qb
