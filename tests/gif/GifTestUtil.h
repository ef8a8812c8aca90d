// Helpers of the GIF codec tests: loading files into TGif, the corpus
// manifest, and an RGBA compositor that follows the corpus's rendering model
// (transparent canvas, disposal 2 clears to transparent, disposal 3 restores).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gif/qbGif1.h"
#include "support/TestSupport.h"

namespace qb::test::gif {

// A file's load result: the model (possibly partial) and the error message,
// empty when the load succeeded.
struct Loaded {
  std::unique_ptr<TGif> gif = std::make_unique<TGif>();
  std::string error;
};

inline Loaded LoadBytes(const std::vector<uint8_t>& bytes) {
  Loaded r;
  TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    r.gif->LoadFromStream(stream);
  } catch (const EInvalidGraphicOperation& e) {
    r.error = e.what();
  }
  return r;
}

inline Loaded LoadFile(const std::filesystem::path& path) { return LoadBytes(ReadFileBytes(path)); }

inline std::vector<uint8_t> SaveBytes(const TGif& gif) {
  TMemoryStream stream;
  gif.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// One line of corpus/gif/manifest.tsv.
struct ManifestRow {
  std::string path;
  std::string width, height;  // "-" when the file has no screen descriptor
  int frames = 0;
  int loop = -1;
  bool interlaced = false;
  bool transparency = false;
  std::string notes;
};

inline std::vector<ManifestRow> ReadManifest(const std::filesystem::path& gifCorpus) {
  std::vector<ManifestRow> rows;
  std::istringstream in(ReadFileText(gifCorpus / "manifest.tsv"));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, '\t')) f.push_back(cell);
    if (f.size() < 7) continue;
    ManifestRow r;
    r.path = f[0];
    r.width = f[1];
    r.height = f[2];
    r.frames = std::stoi(f[3]);
    r.loop = std::stoi(f[4]);
    r.interlaced = f[5] == "yes";
    r.transparency = f[6] == "yes";
    r.notes = f.size() > 7 ? f[7] : "";
    rows.push_back(r);
  }
  return rows;
}

// Raw delay (1/100 s) of an image's first graphic-control extension, 0 without one.
inline int RawDelay(const TGifImageDescriptor& image) {
  for (const TGifExtension& e : image.rExtensionList)
    if (e.rLabel == kGifGraphicLabel) return e.rDelayTime;
  return 0;
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline Rgba TableColor(const TGifColorTable& table, int index) {
  if (index >= table.rSize) return {0, 0, 0, 255};
  const uint32_t c = table.rColors[static_cast<size_t>(index)];
  return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
}

// A composed frame: the whole canvas after the images that form it.
struct Frame {
  std::vector<Rgba> pixels;
  int delay = 0;  // of the image that closes the frame
};

// Composes the model's images into displayed frames: an image closes a frame
// when its delay is above 0, when it is the last one, or always with
// `everyImageIsFrame`. A model without images gives one transparent frame.
inline std::vector<Frame> Compose(const TGif& gif, bool everyImageIsFrame) {
  const int W = gif.GetWidth(), H = gif.GetHeight();
  std::vector<Rgba> canvas(static_cast<size_t>(W) * H), saved;
  std::vector<Frame> frames;
  auto forRect = [&](int i, auto&& fn) {
    const TGifImageDescriptor& d = *gif.GetImageDescriptor(i);
    for (int y = 0; y < d.rHeight; ++y)
      for (int x = 0; x < d.rWidth; ++x) {
        const int sx = d.rLeft + x, sy = d.rTop + y;
        if (sx < W && sy < H) fn(x, y, static_cast<size_t>(sy) * W + sx);
      }
  };
  for (int i = 0; i < gif.GetImageCount(); ++i) {
    if (i > 0) {
      const int disposal = gif.GetImageDisposal(i - 1);
      if (disposal == 2) forRect(i - 1, [&](int, int, size_t at) { canvas[at] = Rgba(); });
      if (disposal == 3) forRect(i - 1, [&](int, int, size_t at) { canvas[at] = saved[at]; });
    }
    if (gif.GetImageDisposal(i) == 3) saved = canvas;
    const TGifImageDescriptor& d = *gif.GetImageDescriptor(i);
    const TGifColorTable& table = *gif.GetColorTable(d.rLocalColorTable);
    const int t = gif.GetTransparentIndex(i);
    forRect(i, [&](int x, int y, size_t at) {
      const int index = d.rPixelList[static_cast<size_t>(y) * d.rWidth + x];
      if (index != t) canvas[at] = TableColor(table, index);
    });
    const int delay = RawDelay(d);
    if (everyImageIsFrame || delay > 0 || i + 1 == gif.GetImageCount()) frames.push_back({canvas, delay});
  }
  if (frames.empty()) frames.push_back({canvas, 0});
  return frames;
}

// The image's own rectangle as RGBA: transparent index gives alpha 0 and
// keeps the table's colour.
inline std::vector<uint8_t> ImageRgba(const TGif& gif, int i) {
  const TGifImageDescriptor& d = *gif.GetImageDescriptor(i);
  const TGifColorTable& table = *gif.GetColorTable(d.rLocalColorTable);
  const int t = gif.GetTransparentIndex(i);
  std::vector<uint8_t> out(d.rPixelList.size() * 4);
  uint8_t* p = out.data();
  for (uint8_t index : d.rPixelList) {
    const uint32_t c = table.rColors[index];
    *p++ = uint8_t(c);
    *p++ = uint8_t(c >> 8);
    *p++ = uint8_t(c >> 16);
    *p++ = uint8_t(index == t ? 0 : 255);
  }
  return out;
}

// The INI sections of a suite .conf file: section -> key -> value.
using Conf = std::map<std::string, std::map<std::string, std::string>>;

inline Conf ReadConf(const std::filesystem::path& path) {
  Conf conf;
  std::istringstream in(ReadFileText(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    conf[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return conf;
}

// Every data byte of an extension's sub-blocks, concatenated.
inline std::vector<uint8_t> BlockBytes(const TGifExtension& ext) {
  std::vector<uint8_t> out;
  for (const TGifDataBlock& b : ext.rDataBlockList) out.insert(out.end(), b.rData.begin(), b.rData.begin() + b.rSize);
  return out;
}

// All extensions of the model in stream order (image lists, then trailing).
inline std::vector<const TGifExtension*> AllExtensions(const TGif& gif) {
  std::vector<const TGifExtension*> out;
  for (int i = 0; i < gif.GetImageCount(); ++i)
    for (const TGifExtension& e : gif.GetImageDescriptor(i)->rExtensionList) out.push_back(&e);
  for (const TGifExtension& e : gif.GetTrailingExtensions()) out.push_back(&e);
  return out;
}

// The first application extension with this 11-byte identifier and code.
inline const TGifExtension* FindApplication(const TGif& gif, std::string_view idAndCode) {
  for (const TGifExtension* e : AllExtensions(gif)) {
    if (e->rLabel != kGifApplicationLabel || e->rBlockSize != 11) continue;
    std::string id(e->rIdentifier.data(), 8);
    id.append(reinterpret_cast<const char*>(e->rAuthentication.data()), 3);
    if (id == idAndCode) return e;
  }
  return nullptr;
}

// Compares two models field by field; answers the first difference, empty when equal.
inline std::string ModelDifference(const TGif& a, const TGif& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return "screen size";
  if (a.GetLoopCount() != b.GetLoopCount()) return "loop count";
  if (a.GetImageCount() != b.GetImageCount()) return "image count";
  auto sameExt = [](const TGifExtension& x, const TGifExtension& y) {
    return x.rLabel == y.rLabel && x.rDisposal == y.rDisposal && x.rUserInputValid == y.rUserInputValid &&
           x.rTransparentValid == y.rTransparentValid && x.rDelayTime == y.rDelayTime &&
           x.rTransparentIndex == y.rTransparentIndex && x.rGridLeft == y.rGridLeft && x.rGridTop == y.rGridTop &&
           x.rGridWidth == y.rGridWidth && x.rGridHeight == y.rGridHeight && x.rCellWidth == y.rCellWidth &&
           x.rCellHeight == y.rCellHeight && x.rForegroundIndex == y.rForegroundIndex &&
           x.rBackgroundIndex == y.rBackgroundIndex && x.rIdentifier == y.rIdentifier &&
           x.rAuthentication == y.rAuthentication && BlockBytes(x) == BlockBytes(y);
  };
  auto sameExtList = [&](const TGifExtensionList& x, const TGifExtensionList& y) {
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k)
      if (!sameExt(x[k], y[k])) return false;
    return true;
  };
  for (int i = 0; i < a.GetImageCount(); ++i) {
    const TGifImageDescriptor &x = *a.GetImageDescriptor(i), &y = *b.GetImageDescriptor(i);
    const std::string at = "image " + std::to_string(i) + ": ";
    if (x.rLeft != y.rLeft || x.rTop != y.rTop || x.rWidth != y.rWidth || x.rHeight != y.rHeight)
      return at + "rectangle";
    if (x.rInterlaced != y.rInterlaced || x.rLocalColorValid != y.rLocalColorValid) return at + "flags";
    if (x.rPixelList != y.rPixelList) return at + "pixels";
    const TGifColorTable &tx = *a.GetColorTable(x.rLocalColorTable), &ty = *b.GetColorTable(y.rLocalColorTable);
    for (int k = 0; k < tx.rSize; ++k)
      if (tx.rColors[k] != ty.rColors[k]) return at + "colour table";
    if (!sameExtList(x.rExtensionList, y.rExtensionList)) return at + "extensions";
  }
  if (!sameExtList(a.GetTrailingExtensions(), b.GetTrailingExtensions())) return "trailing extensions";
  return "";
}

}  // namespace qb::test::gif
