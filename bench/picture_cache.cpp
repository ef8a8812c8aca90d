// The picture cache at document scale: 1,000 and 10,000 pictures (the raster
// corpus repeated, so most are duplicates) added with hashing on, thumbnails
// built on the thumbnail thread, the cache saved into an XML file and read
// back, in memory and in file mode. Beside it, in the same run, the plain
// baseline: every picture's bytes hashed with OpenSSL MD5 and written as hex
// into one XML file by a minimal loop.
//
// Each case runs in a child process so that its peak memory (ru_maxrss) is
// its own; the figures are pictures per second and peak MiB.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cache/qbPictureCache.h"
#include "corelib/qbXML.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/Graphics.h"

namespace {

namespace fs = std::filesystem;

struct TInput {
  std::vector<std::string> Bytes;  // the files as read
  std::vector<std::shared_ptr<qb::TGraphic>> Graphics;  // decoded once, as a host holds them
};

const TInput& Input() {
  static const TInput input = [] {
    TInput in;
    for (const char* folder : {"png", "bmp/g", "jpeg", "gif"}) {
      const fs::path dir = fs::path(QB_CORPUS_DIR) / folder;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> paths;
      for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".md" && e.path().extension() != ".tsv") paths.push_back(e.path());
      std::sort(paths.begin(), paths.end());
      for (const auto& p : paths) {
        std::ifstream f(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        try {
          qb::TReadOnlyMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
          std::unique_ptr<qb::TGraphic> g = qb::TkqPictureCodec::Default().Decode(s);
          if (!g || g->Empty() || g->Width() > 2000 || g->Height() > 2000) continue;
          in.Graphics.push_back(std::move(g));
          in.Bytes.push_back(std::move(bytes));
        } catch (const std::exception&) {
        }
      }
    }
    return in;
  }();
  return input;
}

// Runs `work` in a child process; answers its peak resident memory in MiB.
template <typename F>
double InChild(F work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 15];
  }
  return s;
}

void Baseline(int pictures, const fs::path& file) {
  const TInput& in = Input();
  std::ofstream out(file, std::ios::binary);
  out << "<doc><picturecache>\n";
  for (int i = 0; i < pictures; ++i) {
    const std::string& bytes = in.Bytes[static_cast<size_t>(i) % in.Bytes.size()];
    unsigned char md5[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), md5, &length, EVP_md5(), nullptr);
    out << "<item md5=\"" << Hex(md5, length) << "\" stream=\""
        << Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) << "\"/>\n";
  }
  out << "</picturecache></doc>\n";
}

void Cache(int pictures, bool files, const fs::path& file) {
  const TInput& in = Input();
  qb::TIntfPtr<qb::TkqPictureCache> cache(new qb::TkqPictureCache);
  cache->PictureCacheOptions().SetCalculateHash(true);
  cache->PictureCacheOptions().SetCachedImagesBuildType(qb::tbtAtPreview);
  cache->PictureCacheOptions().ThumbnailQualityReducer().SetReducePercent(75);
  if (files) {
    cache->SetUseFileCache(true);
    cache->SetTempDir(file.parent_path().string());
  }
  for (int i = 0; i < pictures; ++i) cache->AddPicture(in.Graphics[static_cast<size_t>(i) % in.Graphics.size()].get());
  cache->BuildFinished();
  bool done = false;
  cache->OnThumbnailUpdated = [&](qb::TkqPictureCache&, qb::TkqThumbnailsUpdateState) { done = true; };
  auto thread = qb::TThread::Create<qb::TkqThumbnailThread>(*cache);
  while (!done) qb::CheckSynchronize(50);
  thread.reset();
  cache->PictureCacheOptions().SetCachedImagesBuildType(qb::tbtAtPrepare);
  qb::TqbValuedXMLDocument doc;
  doc.Root().SetName("doc");
  cache->SaveToXML(doc.Root());
  doc.SaveToFile(file.string());
  qb::TqbValuedXMLDocument back;
  back.LoadFromFile(file.string());
  qb::TIntfPtr<qb::TkqPictureCache> reloaded(new qb::TkqPictureCache);
  reloaded->LoadFromXML(back.Root());
  if (reloaded->Count() != cache->Count()) ::_exit(3);
}

void Run(benchmark::State& state, int kind) {
  if (Input().Graphics.empty()) {
    state.SkipWithError("the raster corpus (../shared/corpus/{png,bmp,jpeg,gif}) is absent");
    return;
  }
  const int pictures = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / "qbgraphics-bench-cache";
  fs::create_directories(dir);
  const fs::path file = dir / "cache.xml";
  double peak = 0;
  for (auto _ : state) {
    peak = InChild([&] {
      if (kind == 0) Baseline(pictures, file);
      else Cache(pictures, kind == 2, file);
    });
    if (peak < 0) state.SkipWithError("the child process failed");
  }
  state.counters["pictures_per_s"] = benchmark::Counter(pictures, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = peak;
  state.counters["distinct"] = static_cast<double>(std::min<size_t>(Input().Graphics.size(), pictures));
}

void BM_BaselineMd5HexXml(benchmark::State& state) { Run(state, 0); }
void BM_CacheInMemory(benchmark::State& state) { Run(state, 1); }
void BM_CacheInFiles(benchmark::State& state) { Run(state, 2); }

}  // namespace

BENCHMARK(BM_BaselineMd5HexXml)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CacheInMemory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CacheInFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
