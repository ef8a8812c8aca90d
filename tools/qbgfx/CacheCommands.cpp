// `qbgfx cache build|info|extract`: a document's picture cache as a file.
//
// A cache document is an XML file whose root element "qbgfxcache" holds the
// cache's own children ("picturecache", "thumbnailcache"), exactly as a host
// document would hold them.
#include <algorithm>
#include <filesystem>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Files.h"
#include "cache/qbPictureCache.h"
#include "corelib/qbCoreUtils.h"
#include "corelib/qbXML.h"
#include "formats/qbPictureGraphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Picture.h"

namespace qbgfx {

namespace {

namespace fs = std::filesystem;

// RunCacheBuild writes this name as the root element and LoadCache insists on it, so changing it
// makes cache documents saved earlier unreadable.
constexpr std::string_view kRootName = "qbgfxcache";

// The reduction that brings the largest picture into W x H; pictures already
// inside keep their size (the reducer's window starts just above W and H).
void SetThumbnailBox(qb::TkqPictureCacheOptions& options, int boxW, int boxH, int largestW, int largestH) {
  qb::TkqPictureConverterOptions& r = options.ThumbnailQualityReducer();
  r.SetMinWidth(boxW + 1);
  r.SetMinHeight(boxH + 1);
  // The tighter side decides. For a 100 x 100 box and a largest size of 400 x 300 the ratios are
  // 0.25 and 0.33, so fit is 0.25. A side already inside the box gives 1.0, so fit never asks for
  // enlargement.
  const double fit = std::min(largestW > boxW ? static_cast<double>(boxW) / largestW : 1.0,
                              largestH > boxH ? static_cast<double>(boxH) / largestH : 1.0);
  // Flooring the kept share rounds the reduction up: 300 pixels into 100 keeps 33 percent and
  // reduces by 67. Reducing by 66 would leave 102 pixels, just outside the box.
  r.SetReducePercent(static_cast<int>(100 - std::floor(fit * 100)));
}

// Throws when the codec answers nothing or the graphic is empty, so a caller that gets a result
// has a picture with pixels, which it owns.
std::unique_ptr<qb::TGraphic> LoadPicture(const std::string& file) {
  qb::TMemoryStream stream;
  ReadInput(file, stream);
  std::unique_ptr<qb::TGraphic> graphic = qb::TkqPictureCodec::Default().Decode(stream);
  if (!graphic) throw qb::EInvalidGraphic("not a picture format that qbgfx can store");
  if (graphic->Empty()) throw qb::EInvalidGraphic("the picture holds no pixels");
  return graphic;
}

// Checks the options, adds the pictures, runs the thumbnail thread if asked, saves, then prints
// the indexes. Bad usage throws before any picture is read. A picture that fails is reported and
// skipped: the others are still saved, and the status becomes 1.
int RunCacheBuild(const Invocation& inv) {
  const std::vector<std::string>& operands = inv.Operands();
  const std::string out = operands[0];
  const std::vector<std::string> files(operands.begin() + 1, operands.end());
  // --memory matters only for this check, since pictures stay in memory unless --files is given.
  if (inv.Flag("memory") && inv.Value("files")) throw UsageError("--memory and --files exclude each other");
  const std::optional<long> reduce = inv.Integer("reduce", 0, 100);
  std::optional<std::pair<int, int>> box;
  if (const auto text = inv.Value("thumbnails")) {
    int w = 0;
    int h = 0;
    char x = 0;
    std::istringstream in(*text);
    // eof() holds only when reading the height ran to the end of the text: 120x90 passes, while
    // 120x90px leaves text over and 120x has no height to read.
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || w <= 0 || h <= 0 || !in.eof())
      throw UsageError("--thumbnails needs a size WxH, not '" + *text + "'");
    box = {w, h};
  }
  const bool thread = inv.Flag("thread");
  if (thread && !box) throw UsageError("--thread builds thumbnails: give --thumbnails WxH");

  qb::TIntfPtr<qb::TkqPictureCache> cache(new qb::TkqPictureCache);
  qb::TkqPictureCacheOptions options;
  options.SetCalculateHash(inv.Flag("hash"));
  // Tests whether the option was given, not its value, so --reduce 0 also comes in here.
  if (reduce) {
    options.OriginalQualityReducer().SetReducePercent(static_cast<int>(*reduce));
    options.SetCachedImagesBuildType(qb::tbtOriginal);
  }
  if (const auto dir = inv.Value("files")) {
    if (!fs::is_directory(*dir)) throw UsageError("--files needs an existing folder, not '" + *dir + "'");
    cache->SetUseFileCache(true);
    cache->SetTempDir(*dir);
  }

  // Pictures are decoded one at a time; only the largest size is kept for
  // the thumbnail box.
  int status = 0;
  // Width and height are tracked apart and may come from different pictures: 400 x 100 and 100 x
  // 300 give 400 x 300.
  int largestW = 0;
  int largestH = 0;
  Progress progress("cache", files.size());
  std::vector<std::pair<std::string, int>> added;
  for (const std::string& file : files) {
    progress.Step(file);
    try {
      std::unique_ptr<qb::TGraphic> graphic = LoadPicture(file);
      largestW = std::max(largestW, graphic->Width());
      largestH = std::max(largestH, graphic->Height());
      if (box) {
        // Worked out again for every picture before it is added, so that the reduction in force
        // already takes its size into account.
        SetThumbnailBox(options, box->first, box->second, largestW, largestH);
        options.SetCachedImagesBuildType(thread ? qb::tbtAtPreview : qb::tbtAtSave);
      }
      cache->SetPictureCacheOptions(options);
      const int index = cache->AddPicture(graphic.get());
      // Image indexes start at 1, which leaves 0 to mean a refusal. Throwing sends it down the
      // same path as a picture that failed to decode.
      if (index == 0) throw qb::EInvalidGraphic("the cache refused the picture");
      added.emplace_back(file, index);
    } catch (const FileError& e) {
      ReportError(file, e.what());
      status = 1;
    } catch (const qb::Exception& e) {
      ReportError(file, e.Message());
      status = 1;
    }
  }
  if (thread) {
    cache->BuildFinished();
    bool reported = false;
    // Set before the thread exists, so that its report cannot be missed. The first call ends the
    // wait below, whatever state it carries.
    cache->OnThumbnailUpdated = [&](qb::TkqPictureCache&, qb::TkqThumbnailsUpdateState) { reported = true; };
    // The builder works on the cache while this thread keeps calling CheckSynchronize, which runs
    // the calls that other threads hand over to it.
    auto builder = qb::TThread::Create<qb::TkqThumbnailThread>(*cache);
    while (!reported) qb::CheckSynchronize(100);
    // The builder was given this same cache, so it is released before the options change and the
    // cache is saved.
    builder.reset();
    options.SetCachedImagesBuildType(qb::tbtAtPrepare);  // saved as built, not built again
    cache->SetPictureCacheOptions(options);
  }
  qb::TqbValuedXMLDocument doc;
  doc.Root().SetName(std::string(kRootName));
  cache->SaveToXML(doc.Root());
  doc.SaveToFile(out);
  // Printed after the save, so that indexes appear only for a document that has been written.
  for (const auto& [file, index] : added) std::cout << index << '\t' << file << '\n';
  return status;
}

// The cache document's pictures, read back into a cache.
qb::TIntfPtr<qb::TkqPictureCache> LoadCache(const std::string& file) {
  qb::TqbValuedXMLDocument doc;
  doc.LoadFromFile(file);
  // Checked before LoadFromXML, so that an unrelated XML file ends in a clear message instead of
  // being read as a cache.
  if (doc.Root().Name() != kRootName)
    throw qb::EInvalidGraphic("not a qbgfx cache document (its root element is not " + std::string(kRootName) + ")");
  qb::TIntfPtr<qb::TkqPictureCache> cache(new qb::TkqPictureCache);
  cache->LoadFromXML(doc.Root());
  return cache;
}

// The usual extension of the format the bytes hold ("png"), or empty.
std::string FormatOf(const std::string& bytes) {
  qb::TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  const qb::TkqCustomGraphicFormatClass format = qb::GetGraphicFormats().FindByFormat(stream);
  if (!format) return {};
  const std::string ext = format->GetGraphicExt();
  // The first character, the dot, is cut off: .PNG gives png. A lone dot or an empty extension
  // gives an empty string.
  return ext.size() > 1 ? qb::LowerCase(ext.substr(1)) : std::string();
}

// Walks the pictures by index and looks up each thumbnail under the same index. Only a failure to
// load is reported here with status 1; an exception during the listing goes on to the caller.
int RunCacheInfo(const Invocation& inv) {
  const std::string& file = inv.Operands()[0];
  const bool json = inv.Flag("json");
  qb::TIntfPtr<qb::TkqPictureCache> cache;
  try {
    cache = LoadCache(file);
  } catch (const qb::Exception& e) {
    ReportError(file, e.Message());
    return 1;
  }
  qb::TkqInternalPictureCache& pictures = cache->Pictures();
  qb::TkqInternalPictureCache& thumbnails = cache->Thumbnails();
  // The JSON is written piece by piece. The array opened here is closed after the loop, so a cache
  // without pictures still gives a valid empty list.
  if (json) std::cout << "{\"schema\":1,\"file\":" << JsonString(file) << ",\"pictures\":[";
  else std::cout << file << ": " << pictures.Count() << " pictures, " << thumbnails.Count() << " thumbnails\n";
  for (int i = 1; i <= pictures.Count(); ++i) {
    const std::string bytes = pictures.GetBytes(i);
    const qb::TSize size = pictures.GetSize(i);
    const std::string format = FormatOf(bytes);
    // An entry without bytes gets no digest rather than the MD5 of empty data; the text form then
    // shows a dash and the JSON an empty string.
    const std::string digest = bytes.empty() ? std::string() : qb::qbMD5String(bytes);
    std::string thumb;
    if (thumbnails.IsExist(i)) {
      // An entry that exists may still give no picture, and is then listed as having no thumbnail.
      if (auto t = thumbnails.GetPicture(i)) thumb = std::to_string(t->Width()) + "x" + std::to_string(t->Height());
    }
    if (json) {
      std::cout << (i > 1 ? "," : "") << "{\"index\":" << i << ",\"format\":" << JsonString(format)
                << ",\"bytes\":" << bytes.size() << ",\"width\":" << size.cx << ",\"height\":" << size.cy
                << ",\"md5\":" << JsonString(digest) << ",\"thumbnail\":" << JsonString(thumb) << "}";
    } else {
      std::cout << "  " << i << ": " << (format.empty() ? "?" : format) << ' ' << size.cx << 'x' << size.cy << ", "
                << bytes.size() << " bytes, md5 " << (digest.empty() ? "-" : digest) << ", thumbnail "
                << (thumb.empty() ? "-" : thumb) << '\n';
    }
  }
  if (json) std::cout << "]}\n";
  return 0;
}

int RunCacheExtract(const Invocation& inv) {
  const std::string& file = inv.Operands()[0];
  const fs::path dir = inv.Operands()[1];
  qb::TIntfPtr<qb::TkqPictureCache> cache;
  try {
    cache = LoadCache(file);
    // Comes after the load, so that an unreadable document leaves no new folder behind. A folder
    // that already exists is accepted.
    fs::create_directories(dir);
  } catch (const qb::Exception& e) {
    ReportError(file, e.Message());
    return 1;
  } catch (const fs::filesystem_error& e) {
    ReportError(dir.string(), e.code().message());
    return 1;
  }
  int status = 0;
  // Names come from the indexes only, never from text in the document.
  const auto extract = [&](qb::TkqInternalPictureCache& store, const char* kind) {
    for (int i = 1; i <= store.Count(); ++i) {
      const std::string bytes = store.GetBytes(i);
      // An empty entry writes no file but keeps its number: if entry 2 is empty, picture-0001 is
      // followed by picture-0003.
      if (bytes.empty()) continue;
      const std::string format = FormatOf(bytes);
      std::ostringstream name;
      // setw pads only the index that follows it: 7 becomes 0007, while 12345 keeps its five
      // digits.
      name << kind << '-' << std::setw(4) << std::setfill('0') << i << '.' << (format.empty() ? "bin" : format);
      try {
        // The path is printed only once its file is written. A failure is reported and sets the
        // status, and the remaining entries are still tried.
        WriteOutput((dir / name.str()).string(), bytes.data(), bytes.size());
        std::cout << (dir / name.str()).string() << '\n';
      } catch (const std::exception& e) {
        ReportError((dir / name.str()).string(), e.what());
        status = 1;
      }
    }
  };
  extract(cache->Pictures(), "picture");
  extract(cache->Thumbnails(), "thumbnail");
  return status;
}

// The long names must match the strings RunCacheBuild asks for. An entry with a placeholder such
// as DIR takes a value; one with {} is a plain flag.
constexpr Option kBuildOptions[] = {
    {"memory", 'm', {}, "keep the pictures in memory while building (the default)"},
    {"files", 'f', "DIR", "keep the pictures in private temporary files in DIR while building"},
    {"hash", 0, {}, "store each distinct picture once (duplicates found by digest)"},
    {"reduce", 'r', "P", "reduce the stored originals by P percent (0..100)"},
    {"thumbnails", 't', "WxH", "make thumbnails that fit into W x H pixels"},
    {"thread", 0, {}, "build the thumbnails on the background thumbnail thread"},
};

constexpr Option kInfoOptions[] = {
    {"json", 'j', {}, "write one JSON document instead of text"},
};

// The minimum of two stands for the output and one picture; RunCacheBuild takes operands[0]
// without a check of its own.
constexpr Command kCacheBuild{
    .Name = "build",
    .Operands = "OUT.xml FILES...",
    .Summary = "Add pictures to a new picture cache and save it as a cache document.",
    .Options = kBuildOptions,
    .MinOperands = 2,
    .MaxOperands = kAnyCount,
    .Run = RunCacheBuild,
    .Details = "Prints the image index of every picture added. A duplicate (with --hash) answers the index of "
               "its first copy.",
};

constexpr Command kCacheInfo{
    .Name = "info",
    .Operands = "IN.xml",
    .Summary = "List a cache document's pictures: format, original size, bytes, MD5, thumbnail size.",
    .Options = kInfoOptions,
    .MinOperands = 1,
    .MaxOperands = 1,
    .Run = RunCacheInfo,
};

// RunCacheExtract reads operands 0 and 1 unchecked and relies on these limits.
constexpr Command kCacheExtract{
    .Name = "extract",
    .Operands = "IN.xml OUTDIR",
    .Summary = "Write every picture and thumbnail of a cache document back as files, named by index.",
    .Options = {},
    .MinOperands = 2,
    .MaxOperands = 2,
    .Run = RunCacheExtract,
    .Details = "Files are named picture-NNNN.EXT and thumbnail-NNNN.EXT, EXT from the picture's content.",
};

constexpr const Command* kCacheSubcommands[] = {&kCacheBuild, &kCacheInfo, &kCacheExtract};

}  // namespace

// Commands.h declares this name extern, which gives the constant external linkage; without that
// include it would be local to this file.
constexpr Command kCacheCommand{
    .Name = "cache",
    .Operands = {},
    .Summary = "Picture caches: build one from files, inspect it, extract it.",
    .Options = {},
    .Run = nullptr,
    .Subcommands = kCacheSubcommands,
};

}  // namespace qbgfx
