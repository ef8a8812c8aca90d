// `qbgfx render`: draws pictures into new bitmaps of the asked size and
// writes them as PNG, BMP or JPEG.
//
// One input and one output (`render IN OUT`), or any number of inputs into a
// folder (`render IN... -o DIR`, spread over the cores). The output keeps the
// picture's transparency (PNG alpha) unless a background is given; BMP and
// JPEG, which hold no alpha, are laid over white then. Raster pictures that
// are shrunk are area-averaged (HALFTONE) unless --filter nearest asks for
// nearest-pixel sampling.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Batch.h"
#include "Cli.h"
#include "Commands.h"
#include "Files.h"
#include "Pictures.h"
#include "formats/qbPictureGraphics.h"
#include "gif/qbGIFGraphic.h"
#include "gif/qbGif1Frames.h"
#include "platform/gdi/Gdi.h"
#include "platform/rtl/Conversions.h"
#include "platform/vcl/DibImage.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/JpegImage.h"
#include "platform/vcl/PngImage.h"
#include "svg/document/qbSVGGraphic.h"
#include "svg/style/qbSVGColor.h"

namespace qbgfx {

namespace {

// Larger outputs are refused rather than attempted: a bitmap holds at most
// the library's pixel memory limit of 32-bit pixels (8192 x 8192 by default).
int64_t MaxOutputPixels() { return static_cast<int64_t>(qb::MaxPixelBytes() / 4); }
constexpr int kMaxOutputSide = 1 << 20;

enum class OutputFormat { Png, Bmp, Jpeg };

struct FormatName {
  std::string_view Name;
  OutputFormat Format;
  std::string_view Extension;
};
constexpr FormatName kFormats[] = {
    {"png", OutputFormat::Png, ".png"},
    {"bmp", OutputFormat::Bmp, ".bmp"},
    {"jpeg", OutputFormat::Jpeg, ".jpg"},
    {"jpg", OutputFormat::Jpeg, ".jpg"},
};

std::optional<OutputFormat> FormatFromName(std::string_view name) {
  for (const FormatName& f : kFormats)
    if (f.Name == name) return f.Format;
  return std::nullopt;
}

std::string_view ExtensionOf(OutputFormat format) {
  for (const FormatName& f : kFormats)
    if (f.Format == format) return f.Extension;
  return ".png";
}

// What every picture of one run is drawn with.
struct Settings {
  std::optional<double> Width, Height;
  double Scale = 1;
  std::optional<qb::TColor> Background;  // none: keep transparency
  std::optional<long> Frame;
  std::optional<std::pair<int, int>> Entry;
  int Quality = 90;
  bool KeepAspect = false;
  bool Center = false;
  bool Average = true;  // HALFTONE when shrinking
  qb::TkqGraphicQuality DrawQuality = qb::gqDefault;
  bool Transparent = false;  // DrawExt's fgdTransparent
};

struct Job {
  std::string In, Out;
  OutputFormat Format;
};

std::optional<qb::TColor> ParseBackground(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string value = qb::LowerCase(*text);
  if (value == "none" || value == "transparent") return std::nullopt;
  qb::TSVGColor colour{0, 0, 0, -1};
  qb::ParseColor(*text, colour);
  if (colour.Alpha < 0) throw UsageError("--background needs a colour or none, not '" + *text + "'");
  return static_cast<qb::TColor>(colour.R | (colour.G << 8) | (colour.B << 16));
}

// --quality: a number is the JPEG quality (1 to 100), a name the drawing
// quality of DrawExt.
void ParseQuality(const std::optional<std::string>& text, Settings& s) {
  if (!text) return;
  constexpr std::pair<std::string_view, qb::TkqGraphicQuality> kQualities[] = {
      {"default", qb::gqDefault}, {"fast", qb::gqFast}, {"high", qb::gqHiQuality}, {"print", qb::gqPrint}};
  for (const auto& [name, quality] : kQualities)
    if (qb::LowerCase(*text) == name) {
      s.DrawQuality = quality;
      return;
    }
  int q = 0;
  if (!qb::TryStrToInt(*text, q) || q < 1 || q > 100)
    throw UsageError("--quality needs a JPEG quality 1 to 100 or default, fast, high or print, not '" + *text + "'");
  s.Quality = q;
}

std::optional<std::pair<int, int>> ParseEntry(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int w = 0, h = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text->c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w <= 0 ||
      h <= 0 || w > 4096 || h > 4096)
    throw UsageError("--entry needs a size WxH such as 32x32, not '" + *text + "'");
  return std::pair{w, h};
}

// ---------------------------------------------------------------- choosing what to draw

// The frame or icon entry that the settings ask for, as a graphic to draw;
// null when the loaded graphic itself is drawn.
std::unique_ptr<qb::TGraphic> Select(qb::TGraphic& graphic, const Settings& s, const std::string& format) {
  if (auto* icon = dynamic_cast<qb::TIcon*>(&graphic)) {
    // The asked entry, or else the largest (then the deepest) one.
    const auto& entries = icon->Entries();
    const qb::TIconEntry* pick = nullptr;
    std::string sizes;
    for (const qb::TIconEntry& e : entries) {
      sizes += (sizes.empty() ? "" : ", ") + std::to_string(e.Width) + "x" + std::to_string(e.Height);
      if (s.Entry) {
        if (e.Width == s.Entry->first && e.Height == s.Entry->second) pick = pick ? pick : &e;
      } else if (!pick || int64_t{e.Width} * e.Height > int64_t{pick->Width} * pick->Height ||
                 (int64_t{e.Width} * e.Height == int64_t{pick->Width} * pick->Height && e.BitCount > pick->BitCount)) {
        pick = &e;
      }
    }
    if (!pick)
      throw qb::Exception("the icon has no " + std::to_string(s.Entry->first) + "x" + std::to_string(s.Entry->second) +
                          " entry (its entries: " + sizes + ")");
    icon->SetSize(pick->Width, pick->Height);
  } else if (s.Entry) {
    throw qb::Exception("--entry chooses an icon entry, and this is a " + format + " picture");
  }
  if (!s.Frame) return nullptr;
  const long n = *s.Frame;
  if (auto* gif = dynamic_cast<qb::TkqGIFGraphic*>(&graphic)) {
    const qb::TkqGIFImage& image = gif->GIFImage();
    if (n >= image.NumFrames())
      throw qb::Exception("there is no frame " + std::to_string(n) + " (the GIF has " +
                          std::to_string(image.NumFrames()) + (image.NumFrames() == 1 ? " frame" : " frames") +
                          ", numbered from 0)");
    if (n == 0) return nullptr;
    return image.ComposedFrame(static_cast<int>(n) + 1);
  }
  if (n != 0) throw qb::Exception("there is no frame " + std::to_string(n) + " (a " + format + " picture has one)");
  return nullptr;
}

// ---------------------------------------------------------------- drawing

bool IsVector(const std::string& format) { return format == "SVG" || format == "WMF" || format == "EMF"; }

// A w x h 32-bit bitmap filled with `fill`. Marked premultiplied before any
// pixel is set (the mark converts the bytes it finds), so that the bytes
// written afterwards are taken as they are.
std::unique_ptr<qb::TBitmap> NewBitmap(int w, int h, std::optional<qb::TColor> fill) {
  auto bitmap = std::make_unique<qb::TBitmap>(w, h);
  bitmap->SetPixelFormat(qb::pf32bit);
  bitmap->SetAlphaFormat(qb::afPremultiplied);
  if (fill) {
    qb::TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().SetColor(*fill);
    canvas.FillRect(qb::TRect{0, 0, w, h});
  }
  return bitmap;
}

// Draws the graphic through its format descriptor's DrawExt (stretched, with
// --keep-aspect and --center as DrawExt's aspect and centre options when
// `fitted`, else into `place`), at the --quality drawing quality and with
// --transparent as its transparency option. A graphic no descriptor serves is
// stretched into `place`.
void DrawExt(qb::TCanvas& canvas, qb::TGraphic& graphic, int w, int h, const qb::TRect& place, const Settings& s,
             bool fitted) {
  const qb::TkqCustomGraphicFormatClass format = qb::GetGraphicFormats().FindByGraphic(graphic.ClassType());
  if (!format) {
    canvas.StretchDraw(place, graphic);
    return;
  }
  qb::TkqGraphicDrawProps props{qb::fgdStretch};
  if (fitted && s.KeepAspect) props.Include(qb::fgdKeepAspectRatio);
  if (fitted && s.Center) props.Include(qb::fgdCenter);
  if (s.Transparent) props.Include(qb::fgdTransparent);
  const qb::TRect area = fitted ? qb::TRect{0, 0, w, h} : place;
  format->DrawExt(qb::TkqDrawGraphicExt{props, qb::clNone, s.DrawQuality}, canvas, graphic, area, 1, 1);
}

// The graphic drawn into `place` of a premultiplied w x h bitmap, with its
// transparency: drawn once over black and once over white, the two results
// give every pixel's coverage (255 minus their difference) and its
// premultiplied colour (the result over black). This holds for every way a
// graphic draws itself: key colours, masks, alpha blending, anti-aliasing.
std::unique_ptr<qb::TBitmap> DrawWithAlpha(qb::TGraphic& graphic, int w, int h, const qb::TRect& place,
                                           const Settings& s, bool fitted) {
  std::unique_ptr<qb::TBitmap> black = NewBitmap(w, h, qb::clBlack);
  DrawExt(black->Canvas(), graphic, w, h, place, s, fitted);
  std::unique_ptr<qb::TBitmap> white = NewBitmap(w, h, qb::clWhite);
  DrawExt(white->Canvas(), graphic, w, h, place, s, fitted);
  for (int y = 0; y < h; ++y) {
    uint8_t* b = black->ScanLine(y);
    const uint8_t* wr = white->ScanLine(y);
    for (int x = 0; x < w; ++x, b += 4, wr += 4) {
      int spread = 0;
      for (int c = 0; c < 3; ++c) spread = std::max(spread, int{wr[c]} - int{b[c]});
      const uint8_t alpha = static_cast<uint8_t>(255 - std::clamp(spread, 0, 255));
      for (int c = 0; c < 3; ++c) b[c] = std::min(b[c], alpha);
      b[3] = alpha;
    }
  }
  return black;
}

// Where the picture goes in a w x h output: the whole of it, or with
// --keep-aspect its fitted rectangle (at the top left or, with --center,
// in the middle).
qb::TRect Placement(int w, int h, int naturalW, int naturalH, const Settings& s) {
  if (!s.KeepAspect || naturalW <= 0 || naturalH <= 0) return {0, 0, w, h};
  const double k = std::min(double(w) / naturalW, double(h) / naturalH);
  const int pw = std::max(1, static_cast<int>(std::lround(naturalW * k)));
  const int ph = std::max(1, static_cast<int>(std::lround(naturalH * k)));
  const int left = s.Center ? (w - pw) / 2 : 0;
  const int top = s.Center ? (h - ph) / 2 : 0;
  return {left, top, left + pw, top + ph};
}

// The output size for a picture of the given natural size.
std::pair<int, int> OutputSize(int naturalW, int naturalH, const Settings& s) {
  double w = naturalW, h = naturalH;
  if (s.Width && s.Height) {
    w = *s.Width;
    h = *s.Height;
  } else if (s.Width) {
    h = naturalW > 0 ? h * *s.Width / naturalW : *s.Width;
    w = *s.Width;
  } else if (s.Height) {
    w = naturalH > 0 ? w * *s.Height / naturalH : *s.Height;
    h = *s.Height;
  }
  w = std::max(1.0, std::round(w * s.Scale));
  h = std::max(1.0, std::round(h * s.Scale));
  if (w > kMaxOutputSide || h > kMaxOutputSide || w * h > double(MaxOutputPixels())) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the output of %.0f x %.0f pixels is beyond the limit of %lld pixels (%llu MiB of 32-bit pixels)",
                  w, h, static_cast<long long>(MaxOutputPixels()),
                  static_cast<unsigned long long>(qb::MaxPixelBytes() >> 20));
    throw qb::Exception(text);
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

// The picture drawn into a premultiplied w x h bitmap.
std::unique_ptr<qb::TBitmap> Draw(qb::TGraphic& graphic, bool vector, int w, int h, const Settings& s) {
  const int nw = graphic.Width(), nh = graphic.Height();
  const qb::TRect place = Placement(w, h, nw, nh, s);
  const bool shrinking = place.Width() < nw || place.Height() < nh;
  // Area averaging needs the picture at its own size first; a picture too
  // large for that is sampled.
  const bool average = !vector && shrinking && s.Average && int64_t{nw} * nh <= MaxOutputPixels();
  if (graphic.Is<qb::TkqSVGGraphic>()) {
    // SVG documents draw their own coverage onto transparent pixels.
    std::unique_ptr<qb::TBitmap> out = NewBitmap(w, h, std::nullopt);
    out->Canvas().StretchDraw(place, graphic);
    return out;
  }
  if (!average) return DrawWithAlpha(graphic, w, h, place, s, true);
  std::unique_ptr<qb::TBitmap> natural = DrawWithAlpha(graphic, nw, nh, qb::TRect{0, 0, nw, nh}, s, false);
  std::unique_ptr<qb::TBitmap> out = NewBitmap(w, h, std::nullopt);  // all zero: transparent
  qb::gdi::HDC dc = out->Canvas().Handle();
  qb::gdi::SetStretchBltMode(dc, qb::gdi::HALFTONE);
  const qb::gdi::BLENDFUNCTION blend{qb::gdi::AC_SRC_OVER, 0, 255, qb::gdi::AC_SRC_ALPHA};
  qb::gdi::AlphaBlend(dc, place.Left, place.Top, place.Width(), place.Height(), natural->Canvas().Handle(), 0, 0, nw,
                      nh, blend);
  return out;
}

// Lays a premultiplied bitmap over an opaque colour, in place.
void Flatten(qb::TBitmap& bitmap, qb::TColor colour) {
  const int bg[3] = {static_cast<int>((colour >> 16) & 255), static_cast<int>((colour >> 8) & 255),
                     static_cast<int>(colour & 255)};  // B, G, R as stored
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 4) {
      const int inverse = 255 - p[3];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + (bg[c] * inverse + 127) / 255));
      p[3] = 255;
    }
  }
}

bool Opaque(qb::TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      if (p[4 * x + 3] != 255) return false;
  }
  return true;
}

void Encode(qb::TBitmap& bitmap, OutputFormat format, int quality, qb::TMemoryStream& into) {
  switch (format) {
    case OutputFormat::Png: {
      // An opaque result is written without an alpha channel.
      if (Opaque(bitmap)) bitmap.SetAlphaFormat(qb::afIgnored);
      qb::TPngImage png;
      png.Assign(bitmap);
      png.SaveToStream(into);
      return;
    }
    case OutputFormat::Jpeg: {
      bitmap.SetAlphaFormat(qb::afIgnored);
      qb::TJPEGImage jpeg;
      jpeg.SetCompressionQuality(quality);
      jpeg.Assign(bitmap);
      jpeg.SaveToStream(into);
      return;
    }
    case OutputFormat::Bmp:
      bitmap.SetAlphaFormat(qb::afIgnored);
      bitmap.SetPixelFormat(qb::pf24bit);
      bitmap.SaveToStream(into);
      return;
  }
}

// A thread that frees Graphic; when no thread can start, Graphic is freed
// at once.
std::jthread FreeAside(std::unique_ptr<qb::TGraphic> Graphic) {
  try {
    return std::jthread([g = std::move(Graphic)]() mutable { g.reset(); });
  } catch (const std::system_error&) {
    return {};
  }
}

// Renders one job; answers "" or the failure message naming the file.
std::string RenderOne(const Job& job, const Settings& s) {
  const std::string in = DisplayName(job.In);
  qb::TMemoryStream encoded;
  try {
    qb::TMemoryStream bytes;
    ReadInput(job.In, bytes);
    PrepareText(bytes);
    LoadedPicture picture = LoadPicture(job.In, bytes);
    bytes.Clear();
    std::unique_ptr<qb::TGraphic> selected = Select(*picture.Graphic, s, picture.Format);
    qb::TGraphic& graphic = selected ? *selected : *picture.Graphic;
    const auto [w, h] = OutputSize(graphic.Width(), graphic.Height(), s);
    std::unique_ptr<qb::TBitmap> bitmap = Draw(graphic, IsVector(picture.Format), w, h, s);
    selected.reset();
    // A large document takes a while to free: that runs beside the encoding
    // (the thread is joined when this scope ends, whatever happens).
    const std::jthread freeing = FreeAside(std::move(picture.Graphic));
    if (s.Background)
      Flatten(*bitmap, *s.Background);
    else if (job.Format != OutputFormat::Png)
      Flatten(*bitmap, qb::clWhite);
    Encode(*bitmap, job.Format, s.Quality, encoded);
  } catch (const FileError& e) {
    return in + ": " + e.what();
  } catch (const std::bad_alloc&) {
    return in + ": out of memory (the picture needs more memory than this machine has free)";
  } catch (const qb::Exception& e) {
    return in + ": " + Cause(e.Message());
  }
  try {
    WriteOutput(job.Out, encoded);
  } catch (const FileError& e) {
    return DisplayName(job.Out, true) + ": " + e.what();
  }
  return {};
}

// The jobs of a run: IN OUT, or every input into the -o folder.
std::vector<Job> PlanJobs(const Invocation& inv, const std::optional<OutputFormat>& format) {
  const std::vector<std::string>& operands = inv.Operands();
  const std::optional<std::string> dir = inv.Value("output");
  std::vector<Job> jobs;
  if (std::count(operands.begin(), operands.end(), std::string("-")) > (dir ? 1 : 2))
    throw UsageError("standard input can be read only once");
  if (!dir) {
    if (operands.size() != 2)
      throw UsageError(operands.size() < 2 ? "missing operand (IN OUT, or IN... -o DIR)"
                                           : "several inputs need an output folder (-o DIR)");
    std::optional<OutputFormat> f = format;
    if (!f) {
      const std::string ext = qb::LowerCase(std::filesystem::path(operands[1]).extension().string());
      f = IsStdio(operands[1]) ? OutputFormat::Png : FormatFromName(ext.empty() ? ext : ext.substr(1));
      if (!f) throw UsageError("cannot write '" + ext + "' files: name the output .png, .bmp or .jpg, or give --format");
    }
    jobs.push_back({operands[0], operands[1], *f});
    return jobs;
  }
  if (IsStdio(*dir)) throw UsageError("-o names a folder; write one picture to standard output as: render IN -");
  const OutputFormat f = format.value_or(OutputFormat::Png);
  // Outputs are named after the inputs' stems; inputs whose stems meet (a
  // folder of a.gif beside a.png) keep their whole name (a.gif.png).
  auto stem = [](const std::string& in, bool whole) {
    if (IsStdio(in)) return std::string("stdin");
    const std::filesystem::path p(in);
    return (whole ? p.filename() : p.stem()).string();
  };
  std::map<std::string, int> stems;
  for (const std::string& in : operands) ++stems[stem(in, false)];
  std::map<std::string, std::string> taken;  // output -> input
  for (const std::string& in : operands) {
    const std::string name = stem(in, stems[stem(in, false)] > 1) + std::string(ExtensionOf(f));
    const std::string out = (std::filesystem::path(*dir) / name).string();
    const auto [it, fresh] = taken.emplace(out, in);
    if (!fresh) throw UsageError("'" + it->second + "' and '" + in + "' would both be written to '" + out + "'");
    jobs.push_back({in, out, f});
  }
  return jobs;
}

int RunRender(const Invocation& inv) {
  Settings s;
  s.Width = inv.PositiveNumber("width");
  s.Height = inv.PositiveNumber("height");
  s.Scale = inv.PositiveNumber("scale").value_or(1.0);
  s.Background = ParseBackground(inv.Value("background"));
  s.Frame = inv.Integer("frame", 0, 1 << 30);
  s.Entry = ParseEntry(inv.Value("entry"));
  ParseQuality(inv.Value("quality"), s);
  s.Transparent = inv.Flag("transparent");
  s.KeepAspect = inv.Flag("keep-aspect");
  s.Center = inv.Flag("center");
  if (s.Center && !s.KeepAspect) throw UsageError("--center places a picture fitted by --keep-aspect");
  if (const std::optional<std::string> filter = inv.Value("filter")) {
    if (*filter != "average" && *filter != "nearest")
      throw UsageError("--filter needs average or nearest, not '" + *filter + "'");
    s.Average = *filter == "average";
  }
  std::optional<OutputFormat> format;
  if (const std::optional<std::string> name = inv.Value("format")) {
    format = FormatFromName(qb::LowerCase(*name));
    if (!format) throw UsageError("--format needs png, bmp or jpeg, not '" + *name + "'");
  }
  const unsigned jobs = static_cast<unsigned>(inv.Integer("jobs", 1, 1024).value_or(AvailableCores()));
  const std::vector<Job> plan = PlanJobs(inv, format);

  if (const std::optional<std::string> dir = inv.Value("output")) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
      ReportError(*dir, "cannot create the output folder (" + ec.message() + ")");
      return 1;
    }
  }
  std::vector<std::string> names;
  for (const Job& job : plan) names.push_back(DisplayName(job.In));
  const size_t failed =
      RunBatch(plan.size(), jobs, "render", names, [&](size_t i) { return RenderOne(plan[i], s); });
  return failed ? 1 : 0;
}

constexpr Option kRenderOptions[] = {
    {"output", 'o', "DIR", "write every input into DIR, as NAME.png (or the --format's extension)"},
    {"format", 'f', "FMT", "png, bmp or jpeg (default: from OUT's extension; png into -o DIR or to -)"},
    {"width", 'w', "W", "output width in pixels (alone, the height keeps the aspect)"},
    {"height", 0, "H", "output height in pixels (alone, the width keeps the aspect)"},
    {"scale", 's', "S", "scale factor applied after --width/--height"},
    {"background", 'b', "COLOR", "lay the picture over COLOR (any SVG colour); none keeps transparency"},
    {"keep-aspect", 'a', {}, "with --width and --height: fit the picture inside, keeping its aspect"},
    {"center", 0, {}, "with --keep-aspect: put the fitted picture in the middle"},
    {"frame", 0, "N", "draw frame N of a GIF animation (0 is the first)"},
    {"entry", 0, "WxH", "draw the icon entry of that size (default: the largest)"},
    {"filter", 0, "F", "how shrinking samples: average (default) or nearest"},
    {"quality", 'q', "Q", "JPEG quality 1 to 100 (default 90), or drawing quality default, fast, high or print"},
    {"transparent", 't', {}, "draw with the picture's transparency (alpha blended, else masked)"},
    {"jobs", 'j', "N", "draw N pictures at once (default: one per core)"},
};

constexpr std::string_view kRenderDetails =
    "IN and OUT may be '-' for standard input and output. The format of IN is found\n"
    "from its content. Output keeps transparency unless --background is given; BMP\n"
    "and JPEG hold no alpha and are laid over white instead. A failure is reported\n"
    "for its file and the others go on; the exit status is 1 when any failed.";

}  // namespace

constexpr Command kRenderCommand{
    .Name = "render",
    .Operands = "IN OUT | IN... -o DIR",
    .Summary = "Draw pictures into PNG, BMP or JPEG files.",
    .Options = kRenderOptions,
    .MinOperands = 1,
    .MaxOperands = kAnyCount,
    .Run = RunRender,
    .Subcommands = {},
    .Details = kRenderDetails,
};

}  // namespace qbgfx
