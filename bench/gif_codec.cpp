// GIF codec speed against giflib in the same run, on the same files:
// decoding (TGif.LoadFromStream vs DGifSlurp), encoding the same indices
// (TGif.SaveToStream vs EGifPutLine), and the hashed LZW encoder against the
// linear table search it replaces (the bytes are checked equal first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../tests/gif/giflib/GiflibPeer.h"
#include "gif/qbGif1.h"

namespace {

using namespace qb;

// A path that can't be opened gives an empty vector rather than an error; add in main takes that
// as "not present" and skips the sample.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds a new TGif on each call, so a decode benchmark that calls this in its loop also pays for
// the model's allocation.
std::unique_ptr<TGif> Load(const std::vector<uint8_t>& bytes) {
  TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  auto gif = std::make_unique<TGif>();
  gif->LoadFromStream(s);
  return gif;
}

// Sums the pixels of the images, not of the screen: two 10 x 10 frames count 200. Decode and
// encode runs share this sum, so their items per second are pixels per second and can be compared.
int64_t PixelCount(const TGif& gif) {
  int64_t n = 0;
  for (int i = 0; i < gif.GetImageCount(); ++i) n += gif.GetImageDescriptor(i)->rPixelCount;
  return n;
}

// The encoder as first written: the string table searched linearly for
// every pixel. Kept here only to prove the hashed encoder's bytes equal.
std::vector<uint8_t> LinearSearchEncode(const TGifImageDescriptor& image) {
  // Codes below clear stand for single pixels, so the pixel values must be below 1 << lzw. With
  // lzw 8, clear is 256, end is 257 and the first string goes into slot 258.
  const int lzw = image.rLZWSize;
  const int clear = 1 << lzw, end = clear + 1, firstSlot = clear + 2;
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096);
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](int code, int width) {
    // Codes are packed low bits first. With 9-bit codes, 256 then 5: the first writes byte 0x00
    // and leaves one bit set, the second makes the accumulator 1 | 5 << 1 = 0x0B and writes that
    // byte, leaving two bits. Fewer than 8 bits stay between calls, so a 12-bit code fits with
    // room to spare.
    acc |= uint64_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const uint8_t* px = image.rPixelList.data();
  const int64_t n = image.rPixelCount;
  int curSize = lzw + 1, nextSlot = firstSlot;
  bool full = false;
  put(clear, curSize);
  int64_t i = 0;
  // The first pixel is read before the count is tested, so the image must have at least one. It
  // goes out alone because no string exists yet to extend.
  int cur = px[i++];
  put(cur, curSize);
  int prev = cur;
  while (i < n) {
    const int k = px[i++];
    // The string added is the last code written plus the pixel after it. It goes in before the
    // search below, so it can be matched at once: for pixels 5 5 5 with lzw 8, slot 258 becomes
    // (5, 5) and the very next code is 258.
    prefix[nextSlot] = uint16_t(prev);
    suffix[nextSlot] = uint8_t(k);
    // Filling slot 4095 ends the growth, so the width stays at 12 bits. Otherwise the width grows
    // as soon as the slot just filled needs it: filling slot 512 makes nextSlot 513, above 1 << 9,
    // and the next code, which may be 512 itself, is written with 10 bits.
    if (++nextSlot == 4096)
      full = true;
    else if (nextSlot > (1 << curSize))
      ++curSize;
    cur = k;
    while (i < n) {
      const uint8_t p = px[i];
      int found = -1;
      // A string has a higher slot than the code it extends, so the search can start just after
      // cur. The first match is the only one, since a pair is added only after the search failed
      // to find it.
      for (int s = cur < clear ? firstSlot : cur + 1; s < nextSlot; ++s)
        if (prefix[s] == cur && suffix[s] == p) {
          found = s;
          break;
        }
      if (found < 0) break;
      cur = found;
      ++i;
    }
    put(cur, curSize);
    prev = cur;
    // The clear code still goes out at the old width; only then do width and slots restart. The
    // next pixel is written alone, as at the start. When no pixels are left, the clear is left out
    // and the end code follows directly.
    if (full && i < n) {
      put(clear, curSize);
      curSize = lzw + 1;
      nextSlot = firstSlot;
      full = false;
      cur = px[i++];
      put(cur, curSize);
      prev = cur;
    }
  }
  put(end, curSize);
  // The last partial byte is padded with zero bits.
  if (bits > 0) out.push_back(uint8_t(acc));
  return out;
}

// A one-image model of 1000 x 1000 noise in 256 colours.
std::unique_ptr<TGif> NoiseModel(int width, int height, unsigned seed, int colours) {
  auto gif = std::make_unique<TGif>();
  TGifColorTable table;
  table.rSize = 256;
  // Repeats the index in three bytes, so entry 2 is 0x020202, a grey.
  for (int i = 0; i < 256; ++i) table.rColors[i] = uint32_t(i) * 0x010101u;
  TGifScreenDescriptor& sd = gif->ScreenDescriptor();
  sd.rWidth = width;
  sd.rHeight = height;
  sd.rColorResolution = 8;
  sd.rGlobalColorValid = true;
  sd.rGlobalColorSize = 256;
  sd.rGlobalColorTable = gif->AddColorTable(table);
  auto image = std::make_unique<TGifImageDescriptor>();
  image->rWidth = width;
  image->rHeight = height;
  image->rLZWSize = 8;
  image->rLocalColorTable = sd.rGlobalColorTable;
  // The count and the list must agree: the encoder runs to rPixelCount while it reads from
  // rPixelList.
  image->rPixelCount = width * height;
  image->rPixelList.resize(size_t(width) * height);
  // The seed fixes the sequence of std::mt19937, so the same arguments give the same pixels on
  // each run. colours must not be zero, as it is a divisor.
  std::mt19937 rng(seed);
  for (auto& p : image->rPixelList) p = uint8_t(rng() % colours);
  gif->AddImage(std::move(image));
  return gif;
}

// A smooth picture with a little noise, like a photograph in 256 colours.
std::unique_ptr<TGif> PhotoModel() {
  // Only the screen, table and image set-up are kept from here; the loop below overwrites each
  // noise pixel.
  auto gif = NoiseModel(1000, 1000, 5, 256);
  TGifImageDescriptor& d = *gif->GetImageDescriptor(0);
  std::mt19937 rng(9);
  // A slow diagonal ramp: x 80, y 60 gives 10 + 10 = 20. About one pixel in three draws a second
  // number and adds 0 to 2. The ramp reaches 124 + 166 = 290 in the far corner, which the mask
  // wraps to 34.
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x)
      d.rPixelList[size_t(y) * 1000 + x] = uint8_t((x / 8 + y / 6 + (rng() % 3 == 0 ? rng() % 3 : 0)) & 0xFF);
  return gif;
}

// Copies the bytes out because the stream ends with this call; the encode benchmark times that
// copy too.
std::vector<uint8_t> Save(const TGif& gif) {
  TMemoryStream s;
  gif.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// frames point into the pixel lists of model, so those lists must not be resized or freed while
// frames is in use.
struct Sample {
  std::string name;
  std::vector<uint8_t> bytes;
  std::unique_ptr<TGif> model;
  std::vector<peer::PeerFrame> frames;  // the model's indices, for giflib's encoder
};

void BM_DecodeOurs(benchmark::State& state, const Sample* s) {
  for (auto _ : state) benchmark::DoNotOptimize(Load(s->bytes));
  state.SetItemsProcessed(state.iterations() * PixelCount(*s->model));
}

void BM_DecodeGiflib(benchmark::State& state, const Sample* s) {
  for (auto _ : state) benchmark::DoNotOptimize(peer::GiflibDecode(s->bytes.data(), s->bytes.size(), false));
  state.SetItemsProcessed(state.iterations() * PixelCount(*s->model));
}

void BM_EncodeOurs(benchmark::State& state, const Sample* s) {
  for (auto _ : state) benchmark::DoNotOptimize(Save(*s->model));
  state.SetItemsProcessed(state.iterations() * PixelCount(*s->model));
}

void BM_EncodeGiflib(benchmark::State& state, const Sample* s) {
  // giflib takes its code size from the table: give it the size our model codes with.
  int lzw = 1;
  // Takes the largest code size of the images, since one table serves all frames: size 2 gives 4
  // greys, size 8 gives 256. The table is built before the loop and so isn't timed.
  for (int i = 0; i < s->model->GetImageCount(); ++i) lzw = std::max(lzw, s->model->GetImageDescriptor(i)->rLZWSize);
  std::vector<uint32_t> grey(size_t(1) << std::min(lzw, 8));
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint32_t(i) * 0x010101u;
  for (auto _ : state)
    benchmark::DoNotOptimize(peer::GiflibEncode(s->model->GetWidth(), s->model->GetHeight(), grey, s->frames));
  state.SetItemsProcessed(state.iterations() * PixelCount(*s->model));
}

// Times the pixel coding alone, without the rest of the file that Save writes.
void BM_LzwHashed(benchmark::State& state, const TGifImageDescriptor* d) {
  for (auto _ : state) benchmark::DoNotOptimize(GifEncodeLZW(*d));
  state.SetItemsProcessed(state.iterations() * d->rPixelCount);
}

void BM_LzwLinear(benchmark::State& state, const TGifImageDescriptor* d) {
  for (auto _ : state) benchmark::DoNotOptimize(LinearSearchEncode(*d));
  state.SetItemsProcessed(state.iterations() * d->rPixelCount);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = QB_CORPUS_DIR "/gif";
  // The benchmarks keep raw Sample pointers, so samples must live until the runs end.
  std::vector<std::unique_ptr<Sample>> samples;
  auto add = [&](std::string name, std::vector<uint8_t> bytes) {
    if (bytes.empty()) {
      std::fprintf(stderr, "skipped %s: not present\n", name.c_str());
      return;
    }
    auto s = std::make_unique<Sample>();
    s->name = std::move(name);
    s->bytes = std::move(bytes);
    s->model = Load(s->bytes);
    for (int i = 0; i < s->model->GetImageCount(); ++i) {
      const TGifImageDescriptor& d = *s->model->GetImageDescriptor(i);
      s->frames.push_back({d.rLeft, d.rTop, d.rWidth, d.rHeight, d.rInterlaced, d.rPixelList.data()});
    }
    samples.push_back(std::move(s));
  };
  for (const char* f : {"samples/image-gif/samples/interlaced.gif", "samples/giflib/solid2.gif",
                        "samples/giflib/porsche.gif", "samples/image-gif/samples/sample_big.gif",
                        "samples/image-gif/samples/gifplayer-muybridge.gif", "samples/libnsgif/waves.gif"})
    add(std::filesystem::path(f).filename().string(), ReadFile(corpus / f));
  // Kept in a variable because the two lzw benchmarks hold a pointer to its image; the photo model
  // can go once its bytes are saved.
  const auto noise = NoiseModel(1000, 1000, 1, 256);
  add("noise-1000x1000", Save(*noise));
  add("photo-1000x1000", Save(*PhotoModel()));

  // The hashed encoder must write exactly the bytes of the linear search.
  const TGifImageDescriptor& noiseImage = *noise->GetImageDescriptor(0);
  for (const auto& s : samples)
    for (int i = 0; i < s->model->GetImageCount(); ++i) {
      const TGifImageDescriptor& d = *s->model->GetImageDescriptor(i);
      if (d.rInterlaced) continue;  // the reference reads rows in order
      // A difference ends the program before a benchmark is registered, so no speeds are printed
      // for encoders that disagree.
      if (GifEncodeLZW(d) != LinearSearchEncode(d)) {
        std::fprintf(stderr, "hashed and linear encoders differ on %s image %d\n", s->name.c_str(), i);
        return 1;
      }
    }
  std::fprintf(stderr, "hashed and linear encoders agree on every image\n");

  for (const auto& s : samples) {
    benchmark::RegisterBenchmark(("decode/ours/" + s->name).c_str(), BM_DecodeOurs, s.get());
    benchmark::RegisterBenchmark(("decode/giflib/" + s->name).c_str(), BM_DecodeGiflib, s.get());
  }
  for (const auto& s : samples) {
    benchmark::RegisterBenchmark(("encode/ours/" + s->name).c_str(), BM_EncodeOurs, s.get());
    benchmark::RegisterBenchmark(("encode/giflib/" + s->name).c_str(), BM_EncodeGiflib, s.get());
  }
  benchmark::RegisterBenchmark("lzw/hashed/noise-1000x1000", BM_LzwHashed, &noiseImage);
  // The iteration count is fixed because a failed search walks the slots after cur, up to 3838 of
  // them, for a single pixel.
  benchmark::RegisterBenchmark("lzw/linear/noise-1000x1000", BM_LzwLinear, &noiseImage)->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
