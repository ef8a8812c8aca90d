// `qbgfx convert IN OUT`: converts a picture into another format through the
// format registry's Convert. The format of IN is found from its content; the
// format of OUT from its extension (.png, .bmp, .jpg, .emf, .wmf); a format
// the registry cannot convert into (.gif, .ico) is refused with a message
// naming it. Pictures with alpha convert with their alpha where the
// destination keeps it (PNG); --quality sets the JPEG quality.
//
// An SVG picture converted into .emf is recorded, not converted: it is drawn
// on a metafile canvas, so that its GDI+ drawing becomes a dual EMF+ picture
// (EMF+ records with their GDI fallback) whose frame is the document's
// natural size at 96 dpi. Every other conversion into a metafile (.wmf from
// an SVG too) goes through the registry, which records the picture's bitmap.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "Cli.h"
#include "Commands.h"
#include "Files.h"
#include "Pictures.h"
#include "formats/qbPictureGraphics.h"
#include "platform/vcl/Metafile.h"
#include "svg/document/qbSVGGraphic.h"

namespace qbgfx {

namespace {

// The SVG picture recorded as an enhanced metafile at its natural size.
std::unique_ptr<qb::TGraphic> RecordSvg(qb::TkqSVGGraphic& svg) {
  const int w = std::max(1, svg.Width()), h = std::max(1, svg.Height());
  auto emf = std::make_unique<qb::TMetafile>();
  emf->SetEnhanced(true);
  emf->SetWidth(w);
  emf->SetHeight(h);
  {
    qb::TMetafileCanvas canvas(*emf, nullptr, "qbgfx", "SVG picture");
    canvas.StretchDraw(qb::TRect{0, 0, w, h}, svg);
  }  // the recording completes as the canvas goes
  if (emf->Empty()) throw qb::Exception("the recording of the picture would be larger than a metafile may be (1 GiB)");
  return emf;
}

int RunConvert(const Invocation& inv) {
  const std::string& in = inv.Operands()[0];
  const std::string& out = inv.Operands()[1];
  const int quality = static_cast<int>(inv.Integer("quality", 1, 100).value_or(90));
  const std::string ext = qb::LowerCase(std::filesystem::path(out).extension().string());
  qb::TkqGraphicFormats& registry = qb::GetGraphicFormats();
  const qb::TkqCustomGraphicFormatClass dest = registry.FindByExt(ext == ".jpeg" ? ".jpg" : ext);
  if (!dest)
    throw UsageError("cannot tell the output format from '" + ext + "': name OUT .png, .bmp, .jpg, .emf or .wmf");
  if (!dest->HasCapabilities({qb::gcConvert}))
    throw UsageError("the format registry cannot convert into " + dest->GetGraphicName() +
                     " (it converts into " + registry.BuildFormatsString(qb::stName, "/", {qb::gcConvert}) + ")");
  qb::TMemoryStream encoded;
  try {
    qb::TMemoryStream bytes;
    ReadInput(in, bytes);
    PrepareText(bytes);
    LoadedPicture picture = LoadPicture(in, bytes);
    qb::TGraphic& graphic = *picture.Graphic;
    const qb::TPixelFormat format = registry.HasAlphaChanel(graphic) ? qb::pf32bit : qb::pf24bit;
    std::unique_ptr<qb::TGraphic> converted =
        graphic.Is<qb::TkqSVGGraphic>() && dest->GetGraphicName() == "EMF"
            ? RecordSvg(static_cast<qb::TkqSVGGraphic&>(graphic))
            : registry.Convert(graphic, dest->GetGraphicName(), format, quality);
    if (!converted || converted->Empty()) {
      ReportError(DisplayName(in), "the format registry cannot convert a " + picture.Format + " picture into " +
                                       dest->GetGraphicName());
      return 1;
    }
    converted->SaveToStream(encoded);
  } catch (const FileError& e) {
    ReportError(DisplayName(in), e.what());
    return 1;
  } catch (const qb::Exception& e) {
    ReportError(DisplayName(in), Cause(e.Message()));
    return 1;
  }
  try {
    WriteOutput(out, encoded);
  } catch (const FileError& e) {
    ReportError(DisplayName(out, true), e.what());
    return 1;
  }
  return 0;
}

constexpr Option kConvertOptions[] = {
    {"quality", 'q', "Q", "JPEG quality, 1 to 100 (default 90)"},
};

constexpr std::string_view kConvertDetails =
    "The format of IN is found from its content, that of OUT from its extension:\n"
    ".png, .bmp, .jpg, .emf or .wmf, the formats the registry converts into (IN may\n"
    "be '-'). An SVG picture into .emf is recorded as a dual EMF+ picture (vector\n"
    "EMF+ records with GDI fallback records) at its natural size at 96 dpi.";

}  // namespace

constexpr Command kConvertCommand{
    .Name = "convert",
    .Operands = "IN OUT",
    .Summary = "Convert a picture into PNG, BMP, JPEG, EMF or WMF through the format registry.",
    .Options = kConvertOptions,
    .MinOperands = 2,
    .MaxOperands = 2,
    .Run = RunConvert,
    .Subcommands = {},
    .Details = kConvertDetails,
};

}  // namespace qbgfx
