#include "GifFramesCommand.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "Cli.h"
#include "Files.h"
#include "gif/qbGif1Frames.h"
#include "platform/vcl/PngCodec.h"

namespace qbgfx {

namespace {

// zlib level of the frame files: most of the size of level 6 at a fraction
// of its time.
constexpr int kFrameCompressionLevel = 1;

// One composed frame, ready to encode: RGB rows, with an alpha channel (0
// where the mask is white) when the frame has a mask.
struct TFrameJob {
  std::string File;
  qb::TPngData Png;
};

TFrameJob MakeJob(const qb::TGifFrameComposer& composer, std::string file) {
  TFrameJob job{std::move(file), {}};
  const qb::TDibImage& color = composer.Color();
  const qb::TDibImage* mask = composer.Mask();
  qb::TPngData& png = job.Png;
  png.Header.Width = color.Width;
  png.Header.Height = color.Height;
  png.Header.ColorType = mask ? qb::COLOR_RGBALPHA : qb::COLOR_RGB;
  png.Image = color;
  png.CompressionLevel = kFrameCompressionLevel;
  if (!mask) return job;
  png.Alpha.resize(static_cast<size_t>(color.Width) * static_cast<size_t>(color.Height));
  for (int y = 0; y < color.Height; ++y) {
    const uint8_t* bits = mask->Row(y);
    uint8_t* alpha = png.Alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(color.Width);
    for (int x = 0; x < color.Width; ++x) alpha[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
  }
  return job;
}

// Encodes and writes frames on every core while the caller composes the
// next ones. At most two frames a worker wait, so memory does not grow with
// the number of frames. The first failure stops the work and is kept.
class TFrameWriter {
public:
  explicit TFrameWriter(size_t total) : FProgress("frames", total) {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    FLimit = 2 * n;
    for (unsigned i = 0; i < n; ++i) FWorkers.emplace_back([this] { Work(); });
  }
  ~TFrameWriter() { Finish(); }

  // False once a frame failed.
  bool Add(TFrameJob job) {
    std::unique_lock lock(FLock);
    FRoom.wait(lock, [this] { return FJobs.size() < FLimit || FFailure; });
    if (FFailure) return false;
    FJobs.push_back(std::move(job));
    FReady.notify_one();
    return true;
  }

  // Waits for every frame; answers the first failure as "FILE: MESSAGE".
  std::optional<std::string> Finish() {
    {
      std::lock_guard lock(FLock);
      FClosed = true;
    }
    FReady.notify_all();
    for (std::thread& t : FWorkers) t.join();
    FWorkers.clear();
    return FFailure;
  }

private:
  void Work() {
    for (;;) {
      std::unique_lock lock(FLock);
      FReady.wait(lock, [this] { return !FJobs.empty() || FClosed || FFailure; });
      if (FFailure || FJobs.empty()) return;
      TFrameJob job = std::move(FJobs.front());
      FJobs.pop_front();
      FRoom.notify_one();
      lock.unlock();
      std::optional<std::string> failure;
      try {
        qb::TMemoryStream bytes;
        qb::EncodePng(job.Png, bytes);
        WriteOutput(job.File, bytes);
      } catch (const qb::Exception& e) {
        failure = job.File + ": " + e.Message();
      } catch (const FileError& e) {
        failure = job.File + ": " + e.what();
      }
      lock.lock();
      if (failure && !FFailure) FFailure = failure;
      if (FFailure) {
        FRoom.notify_all();
        FReady.notify_all();
        return;
      }
      FProgress.Step(std::filesystem::path(job.File).filename().string());
    }
  }

  Progress FProgress;  // stepped under FLock
  std::mutex FLock;
  std::condition_variable FReady, FRoom;
  std::deque<TFrameJob> FJobs;
  size_t FLimit = 2;
  bool FClosed = false;
  std::optional<std::string> FFailure;
  std::vector<std::thread> FWorkers;
};

}  // namespace

int RunGifFrames(const std::string& in, const std::string& outDir, std::ostream& err) {
  std::string current = in;
  try {
    qb::TGif gif;
    {
      qb::TFileStream stream(in, qb::fmOpenRead | qb::fmShareDenyWrite);
      gif.LoadFromStream(stream);
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
      err << "qbgfx: " << outDir << ": " << ec.message() << '\n';
      return 1;
    }
    // Frames are composed one after another on one screen and handed to the
    // writer, never gathered into a strip.
    qb::TGifFrameComposer composer(gif);
    TFrameWriter writer(static_cast<size_t>(gif.GetImageCount()));
    while (composer.Next()) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", composer.Frame());
      if (!writer.Add(MakeJob(composer, (std::filesystem::path(outDir) / name).string()))) break;
    }
    if (const std::optional<std::string> failure = writer.Finish()) {
      err << "qbgfx: " << *failure << '\n';
      return 1;
    }
    return 0;
  } catch (const qb::Exception& e) {
    err << "qbgfx: " << current << ": " << Cause(e.Message()) << '\n';
    return 1;
  } catch (const FileError& e) {
    err << "qbgfx: " << current << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace qbgfx
