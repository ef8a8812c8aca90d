// `qbgfx render`: draws a picture into a new bitmap of the asked size and
// writes it as PNG, BMP or JPEG (chosen by the output's extension).
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/Conversions.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/PngImage.h"
#include "svg/style/qbSVGColor.h"

namespace qbgfx {

namespace {

// Larger outputs are refused rather than attempted.
constexpr double kMaxOutputPixels = 256.0 * 1024 * 1024;

std::string Extension(const std::string& file) {
  return qb::LowerCase(std::filesystem::path(file).extension().string());
}

qb::TColor BackgroundColour(const std::optional<std::string>& text) {
  if (!text) return qb::clWhite;
  qb::TSVGColor colour{0, 0, 0, -1};
  qb::ParseColor(*text, colour);
  if (colour.Alpha < 0) throw UsageError("--background needs a colour, not '" + *text + "'");
  return static_cast<qb::TColor>(colour.R | (colour.G << 8) | (colour.B << 16));
}

void Save(qb::TBitmap& bitmap, const std::string& file) {
  const std::string ext = Extension(file);
  if (ext == ".png") {
    qb::TPngImage png;
    png.Assign(bitmap);
    png.SaveToFile(file);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    qb::TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(file);
  } else if (ext == ".bmp") {
    bitmap.SetPixelFormat(qb::pf24bit);
    bitmap.SaveToFile(file);
  } else {
    throw qb::EInvalidGraphic("cannot write '" + ext + "' files (use .png, .bmp or .jpg)");
  }
}

int RunRender(const Invocation& inv) {
  const std::string& in = inv.Operands()[0];
  const std::string& out = inv.Operands()[1];
  const std::optional<double> width = inv.PositiveNumber("width");
  const std::optional<double> height = inv.PositiveNumber("height");
  const double scale = inv.PositiveNumber("scale").value_or(1.0);
  const qb::TColor background = BackgroundColour(inv.Value("background"));
  try {
    if (Extension(in) == ".svg") {
      ReportError(in, "drawing SVG documents is not part of this build yet (qbgfx info reads them)");
      return 1;
    }
    qb::TPicture picture;
    picture.LoadFromFile(in);
    qb::TGraphic* graphic = picture.Graphic();
    if (!graphic || graphic->Empty()) {
      ReportError(in, "the picture is empty");
      return 1;
    }
    // The natural size, fitted to what was asked: one side keeps the aspect.
    double w = graphic->Width(), h = graphic->Height();
    if (width && height) {
      w = *width;
      h = *height;
    } else if (width) {
      h = h * *width / w;
      w = *width;
    } else if (height) {
      w = w * *height / h;
      h = *height;
    }
    w = std::max(1.0, std::round(w * scale));
    h = std::max(1.0, std::round(h * scale));
    if (w * h > kMaxOutputPixels) {
      ReportError(in, "the output would be too large");
      return 1;
    }
    qb::TBitmap bitmap(static_cast<int>(w), static_cast<int>(h));
    bitmap.SetPixelFormat(qb::pf32bit);
    qb::TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(background);
    const qb::TRect all{0, 0, static_cast<int>(w), static_cast<int>(h)};
    canvas.FillRect(all);
    qb::gdi::SetStretchBltMode(canvas.Handle(), qb::gdi::HALFTONE);
    canvas.StretchDraw(all, *graphic);
    Save(bitmap, out);
  } catch (const qb::Exception& e) {
    ReportError(in, e.Message());
    return 1;
  }
  return 0;
}

}  // namespace

constexpr Option kRenderOptions[] = {
    {"width", 'w', "W", "output width in pixels (alone, the height keeps the aspect)"},
    {"height", 0, "H", "output height in pixels (alone, the width keeps the aspect)"},
    {"scale", 's', "S", "scale factor applied after --width/--height"},
    {"background", 'b', "COLOR", "fill the output with COLOR (any SVG colour) before drawing"},
};

constexpr Command kRenderCommand{
    .Name = "render",
    .Operands = "IN OUT",
    .Summary = "Draw a picture into a PNG, BMP or JPEG file (the format from OUT's extension).",
    .Options = kRenderOptions,
    .MinOperands = 2,
    .MaxOperands = 2,
    .Run = RunRender,
};

}  // namespace qbgfx
