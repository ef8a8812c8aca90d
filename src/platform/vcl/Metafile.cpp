/*
 * Holds a picture as an enhanced metafile handle, reads it from EMF or WMF data and writes it back
 * in either format. WMF input is converted to EMF on loading, so drawing always plays an EMF;
 * FEnhanced only selects the format for saving. The size is kept apart from the handle, in
 * hundredths of a millimetre, and pixel sizes are derived from it at 96 per inch. FWmfSource holds
 * the original bytes of a placeable WMF until the handle or size changes. TMetafileCanvas records
 * new drawing and hands the result to its metafile when it is destroyed.
 */
#include "platform/vcl/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace qb {

namespace {

constexpr int kScreenPpi = 96;

// hi - lo + extra of two frame bounds read from the file, kept within int.
int FrameSpan(int64_t lo, int64_t hi, int64_t extra) {
  return static_cast<int>(std::clamp<int64_t>(hi - lo + extra, INT32_MIN, INT32_MAX));
}

// a * b / c rounded to nearest, halves away from zero for a positive c, and clamped to int. A
// width of 1000 hundredths of a millimetre gives (96000 + 1270) / 2540 = 38 pixels. A zero divisor
// yields 0.
int MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const int64_t v = (a * b + (a * b >= 0 ? c / 2 : -c / 2)) / c;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::vector<uint8_t> ReadRest(TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  std::vector<uint8_t> bytes;
  if (left <= 0) return bytes;
  // Checked before the buffer is allocated, so an oversized stream costs no memory.
  if (static_cast<uint64_t>(left) > metafile::kMaxMetafileBytes) throw EInvalidGraphic("Metafile is too large");
  bytes.resize(static_cast<size_t>(left));
  // Trims the buffer to what was really read, should the stream deliver less than its size
  // promised.
  bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), left)));
  return bytes;
}

// Both helpers write the low byte first, the order metafiles use, whatever the byte order of the
// machine.
void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(static_cast<uint8_t>(x)), v.push_back(static_cast<uint8_t>(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, static_cast<uint16_t>(x)), Put16(v, static_cast<uint16_t>(x >> 16)); }

}  // namespace

QB_DEFINE_GRAPHIC_CLASS(TMetafile, TGraphic, &TMetafile::CanLoadFromStream)

TMetafile::TMetafile() { TGraphic::SetTransparentValue(true); }

TMetafile::~TMetafile() {
  if (FHandle) gdi::DeleteEnhMetaFile(FHandle);
}

bool TMetafile::CanLoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  // Zero-filled so that a short stream still gives defined values for the comparisons below; the
  // checks on got then demand a full header, 22 bytes for a placeable WMF or 44 for the start of
  // an EMF.
  uint8_t head[44] = {0};
  const int64_t got = stream.Read(head, sizeof(head));
  stream.SetPosition(pos);
  uint32_t first = 0, sig = 0;
  std::memcpy(&first, head, 4);
  std::memcpy(&sig, head + 40, 4);
  if (got >= 22 && first == metafile::kPlaceableKey) return true;
  // An EMF begins with a header record of type 1 and carries its signature at byte 40.
  return got >= 44 && first == 1 && sig == 0x464D4520;
}

void TMetafile::Clear() {
  if (FHandle) gdi::DeleteEnhMetaFile(FHandle);
  FHandle = nullptr;
  FMMWidth = FMMHeight = FInch = 0;
  FWmfSource.clear();
  Changed();
}

// Takes ownership of handle and deletes the one held before. Passing the current handle must
// return early, or the picture would be deleted while still in use. The size is read from the new
// header, so a caller that wants another size sets it afterwards.
void TMetafile::SetHandle(gdi::HENHMETAFILE handle) {
  if (handle == FHandle) return;
  if (FHandle) gdi::DeleteEnhMetaFile(FHandle);
  FHandle = handle;
  FWmfSource.clear();
  FInch = 0;
  gdi::ENHMETAHEADER h{};
  if (handle && gdi::GetEnhMetaFileHeader(handle, sizeof(h), &h)) {
    FMMWidth = FrameSpan(h.rclFrame.left, h.rclFrame.right, 0);
    FMMHeight = FrameSpan(h.rclFrame.top, h.rclFrame.bottom, 0);
  } else {
    FMMWidth = FMMHeight = 0;
  }
  Changed();
}

// The caller becomes the owner and must delete the handle. The size stays behind, so a
// TMetafileCanvas made next still records at that size.
gdi::HENHMETAFILE TMetafile::ReleaseHandle() {
  gdi::HENHMETAFILE h = FHandle;
  FHandle = nullptr;
  FWmfSource.clear();
  Changed();
  return h;
}

void TMetafile::SetEnhanced(bool value) {
  if (FEnhanced == value) return;
  FEnhanced = value;
  Changed();
}

void TMetafile::SetMMWidth(int value) {
  if (FMMWidth == value) return;
  FMMWidth = value;
  // The stored WMF bytes describe the old size; dropping them makes WriteWmf render the picture
  // again.
  FWmfSource.clear();
  Changed();
}

void TMetafile::SetMMHeight(int value) {
  if (FMMHeight == value) return;
  FMMHeight = value;
  FWmfSource.clear();
  Changed();
}

// 2540 hundredths of a millimetre make one inch, so a width of 2540 is 96 pixels. Setting a pixel
// size converts the other way, with rounding.
int TMetafile::GetWidth() const { return MulDiv(FMMWidth, kScreenPpi, 2540); }
int TMetafile::GetHeight() const { return MulDiv(FMMHeight, kScreenPpi, 2540); }
void TMetafile::SetWidthValue(int value) { SetMMWidth(MulDiv(value, 2540, kScreenPpi)); }
void TMetafile::SetHeightValue(int value) { SetMMHeight(MulDiv(value, 2540, kScreenPpi)); }

std::string TMetafile::Description() const {
  if (!FHandle) return {};
  // The first call, without a buffer, returns the number of bytes needed; the second fills them
  // in.
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(FHandle, 0, nullptr));
  gdi::GetEnhMetaFileBits(FHandle, static_cast<gdi::UINT>(bytes.size()), bytes.data());
  metafile::EmfFacts facts;
  std::string error;
  return metafile::InspectEmf(bytes.data(), bytes.size(), facts, error) ? facts.Description : std::string();
}

void TMetafile::Assign(const TPersistent& source) {
  if (&source == this) return;
  const auto* graphic = dynamic_cast<const TGraphic*>(&source);
  if (!graphic || !graphic->Is<TMetafile>()) return TGraphic::Assign(source);
  const auto& src = static_cast<const TMetafile&>(source);
  // Each object deletes its own handle, so the picture is duplicated in memory and not shared. The
  // copy is made before the old handle goes.
  gdi::HENHMETAFILE copy = src.FHandle ? gdi::CopyEnhMetaFileW(src.FHandle, nullptr) : nullptr;
  if (FHandle) gdi::DeleteEnhMetaFile(FHandle);
  FHandle = copy;
  FEnhanced = src.FEnhanced;
  FMMWidth = src.FMMWidth;
  FMMHeight = src.FMMHeight;
  FInch = src.FInch;
  FWmfSource = src.FWmfSource;
  TGraphic::SetTransparentValue(src.Transparent());
  Changed();
}

// Everything is built in locals, and members change only once a valid handle exists, so data that
// is refused leaves the current picture in place.
void TMetafile::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRest(stream);
  std::string error;
  gdi::HENHMETAFILE h = nullptr;
  bool enhanced = true;
  int mmW = 0, mmH = 0, inch = 0;
  std::vector<uint8_t> wmf;
  if (metafile::IsWmf(bytes.data(), bytes.size())) {
    std::vector<uint8_t> emf;
    metafile::WmfPlaceable ph;
    if (!metafile::WmfToEmf(bytes.data(), bytes.size(), emf, error, &ph)) throw EInvalidGraphic(error);
    h = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(emf.size()), emf.data());
    enhanced = false;
    gdi::ENHMETAHEADER hdr{};
    if (h && gdi::GetEnhMetaFileHeader(h, sizeof(hdr), &hdr)) {
      mmW = FrameSpan(hdr.rclFrame.left, hdr.rclFrame.right, 1);
      mmH = FrameSpan(hdr.rclFrame.top, hdr.rclFrame.bottom, 1);
    }
    // A placeable header states the size itself and overrides the converted frame: a box 1440
    // units wide at 1440 units per inch gives 2540, which is 96 pixels. Only in this case are the
    // file's bytes kept for saving.
    if (ph.Inch && ph.Right != ph.Left) {
      inch = ph.Inch;
      mmW = MulDiv(std::abs(ph.Right - ph.Left), 2540, ph.Inch);
      mmH = MulDiv(std::abs(ph.Bottom - ph.Top), 2540, ph.Inch);
      wmf = bytes;
    }
  } else {
    metafile::EmfFacts facts;
    if (!metafile::InspectEmf(bytes.data(), bytes.size(), facts, error)) throw EInvalidGraphic(error);
    mmW = FrameSpan(facts.Header.rclFrame.left, facts.Header.rclFrame.right, 0);
    mmH = FrameSpan(facts.Header.rclFrame.top, facts.Header.rclFrame.bottom, 0);
    h = gdi::SetEnhMetaFileBits(static_cast<gdi::UINT>(bytes.size()), bytes.data());
  }
  if (!h) throw EInvalidGraphic(error.empty() ? "Invalid metafile" : error);
  if (FHandle) gdi::DeleteEnhMetaFile(FHandle);
  FHandle = h;
  FEnhanced = enhanced;
  FMMWidth = mmW;
  FMMHeight = mmH;
  FInch = inch;
  FWmfSource = std::move(wmf);
  Changed();
}

void TMetafile::SaveToStream(TStream& stream) {
  if (!FHandle) return;
  if (!FEnhanced) return WriteWmf(stream);
  std::vector<uint8_t> bytes(gdi::GetEnhMetaFileBits(FHandle, 0, nullptr));
  gdi::GetEnhMetaFileBits(FHandle, static_cast<gdi::UINT>(bytes.size()), bytes.data());
  // The frame follows the picture's size.
  if (bytes.size() >= 40) {
    int32_t frame[4];
    std::memcpy(frame, bytes.data() + 24, sizeof(frame));
    if (FrameSpan(frame[0], frame[2], 0) != FMMWidth || FrameSpan(frame[1], frame[3], 0) != FMMHeight) {
      // Computes left + width, and below top + height, using FrameSpan for its clamping: with left
      // = 100 and FMMWidth = 5000 the right edge becomes 5100. Negating in 64 bits keeps the
      // lowest int from overflowing.
      frame[2] = FrameSpan(-int64_t{frame[0]}, FMMWidth, 0);
      frame[3] = FrameSpan(-int64_t{frame[1]}, FMMHeight, 0);
      std::memcpy(bytes.data() + 24, frame, sizeof(frame));
    }
  }
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A placeable WMF: the one loaded when unchanged, otherwise the picture
// rendered at its pixel size into one 24-bit bitmap record.
void TMetafile::WriteWmf(TStream& stream) {
  if (!FWmfSource.empty()) {
    stream.WriteBuffer(FWmfSource.data(), static_cast<int64_t>(FWmfSource.size()));
    return;
  }
  const int w = std::max(1, GetWidth()), h = std::max(1, GetHeight());
  // Rows of 24-bit pixels are padded to whole 32-bit units: 5 pixels take 15 bytes and a stride of
  // 16.
  const int64_t stride = ((int64_t{w} * 24 + 31) / 32) * 4;
  // WMF coordinates are signed 16-bit values, so neither side may exceed 0x7FFF; the pixel data is
  // limited to 64 MB.
  if (stride * h > (int64_t{1} << 26) || w > 0x7FFF || h > 0x7FFF)
    throw EInvalidGraphicOperation("Metafile is too large to save as a Windows metafile");
  gdi::BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  gdi::HBITMAP bmp = gdi::CreateDIBSection(nullptr, &bi, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) throw EOutOfResources("Out of system resources");
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bmp);
  const gdi::RECT r{0, 0, w, h};
  // The bitmap has no alpha, so parts the picture does not paint come out white.
  gdi::FillRect(dc, &r, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
  gdi::PlayEnhMetaFile(dc, FHandle, &r);
  // GDI may batch drawing calls; they must be finished before the pixels are read through bits.
  gdi::GdiFlush();
  std::vector<uint8_t> out;
  // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
  Put32(out, metafile::kPlaceableKey);
  Put16(out, 0);
  Put16(out, 0), Put16(out, 0), Put16(out, static_cast<uint16_t>(w)), Put16(out, static_cast<uint16_t>(h));
  // With 96 units per inch one unit is one pixel, so the box of w by h gives the same pixel size
  // when the file is loaded again.
  Put16(out, kScreenPpi);
  Put32(out, 0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it.
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
  Put16(out, sum);
  const size_t headerAt = out.size();
  // WMF record sizes count 16-bit words: 3 for size and function number, 11 for the parameters,
  // then the DIB. A picture of 5 x 2 pixels has 40 + 32 bytes of DIB, that is 36 words, and a
  // record of 50.
  const uint32_t dibWords = static_cast<uint32_t>((40 + stride * h + 1) / 2);
  const uint32_t stretchWords = 3 + 11 + dibWords;
  Put16(out, 1), Put16(out, 9), Put16(out, 0x0300);
  Put32(out, 0);  // size, filled in below
  Put16(out, 0);  // objects
  Put32(out, stretchWords);
  Put16(out, 0);
  // Appends a record with its size in words. Parameters are stored last one first, which is why
  // height precedes width in the calls below.
  auto record = [&](uint16_t fn, std::initializer_list<int16_t> params) {
    Put32(out, static_cast<uint32_t>(3 + params.size()));
    Put16(out, fn);
    for (int16_t p : params) Put16(out, static_cast<uint16_t>(p));
  };
  record(0x0103, {8});                                                        // SETMAPMODE anisotropic
  record(0x020B, {0, 0});                                                     // SETWINDOWORG
  record(0x020C, {static_cast<int16_t>(h), static_cast<int16_t>(w)});         // SETWINDOWEXT
  // STRETCHDIB: rop, usage, source and destination rectangles, then the DIB.
  Put32(out, stretchWords);
  Put16(out, 0x0f43);
  Put32(out, 0x00CC0020);
  for (int16_t p : {int16_t{0}, static_cast<int16_t>(h), static_cast<int16_t>(w), int16_t{0}, int16_t{0},
                    static_cast<int16_t>(h), static_cast<int16_t>(w), int16_t{0}, int16_t{0}})
    Put16(out, static_cast<uint16_t>(p));
  const size_t dibAt = out.size();
  out.resize(dibAt + 40);
  std::memcpy(out.data() + dibAt, &bi.bmiHeader, 40);
  const auto* px = static_cast<const uint8_t*>(bits);
  out.insert(out.end(), px, px + stride * h);
  if ((out.size() - dibAt) % 2) out.push_back(0);
  record(0x0000, {});  // EOF
  // The size field counts words from the standard header on, without the placeable header, and is
  // only known now. It lies 6 bytes into that header.
  const uint32_t words = static_cast<uint32_t>((out.size() - headerAt) / 2);
  std::memcpy(out.data() + headerAt + 6, &words, 4);
  // A bitmap cannot be deleted while selected into a device context, so the old one is put back
  // first. Deleting the bitmap also frees the memory behind bits, whose pixels have been copied
  // into out by now.
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(bmp);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
  if (!FHandle) return;
  const gdi::RECT r = rect.ToRECT();
  gdi::PlayEnhMetaFile(canvas.Handle(), FHandle, &r);
}

// ---------------------------------------------------------------- TMetafileCanvas

TCanvasClass TMetafileCanvas::StaticClass() noexcept {
  // A function-local static is built on the first call, so the parent's class info is ready
  // whatever the order in which source files are initialised.
  static const TCanvasClassInfo info("TMetafileCanvas", TCanvas::StaticClass());
  return &info;
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, gdi::HDC referenceDevice)
    : TMetafileCanvas(metafile, referenceDevice, std::string(), std::string()) {}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, gdi::HDC referenceDevice, const std::string& createdBy,
                                 const std::string& description)
    : FMetafile(metafile) {
  // The frame is in hundredths of a millimetre, the same unit as MMWidth. Unless both sides are
  // positive, no frame is passed and GDI derives one from what is drawn.
  gdi::RECT frame{0, 0, metafile.MMWidth(), metafile.MMHeight()};
  const bool sized = metafile.MMWidth() > 0 && metafile.MMHeight() > 0;
  std::u16string desc;
  if (!createdBy.empty() || !description.empty()) {
    // GDI expects both texts in one string, each ended by a zero, with a further zero at the end:
    // "App", 0, "Title", 0, 0.
    desc = Utf8ToUtf16(createdBy);
    desc.push_back(u'\0');
    desc += Utf8ToUtf16(description);
    desc.append(2, u'\0');
  }
  gdi::HDC dc = gdi::CreateEnhMetaFileW(referenceDevice, nullptr, sized ? &frame : nullptr,
                                        desc.empty() ? nullptr : reinterpret_cast<const gdi::WCHAR*>(desc.c_str()));
  if (!dc) throw EOutOfResources("Out of system resources");
  SetHandle(dc);
}

// Recording ends here, so the metafile must outlive the canvas and shows the new drawing only
// afterwards. Until then it keeps its old picture, which can therefore be drawn onto this canvas.
TMetafileCanvas::~TMetafileCanvas() {
  gdi::HDC dc = Handle();
  // The tools are deselected while the device context still exists. The canvas then lets go of it,
  // because CloseEnhMetaFile below ends its life.
  DeselectTools();
  SetHandle(nullptr);
  const bool enhanced = FMetafile.Enhanced();
  // Read before SetHandle, which overwrites the size with the frame of the new recording.
  const int mmW = FMetafile.MMWidth(), mmH = FMetafile.MMHeight();
  FMetafile.SetHandle(gdi::CloseEnhMetaFile(dc));
  FMetafile.SetEnhanced(enhanced);
  // A metafile that had a size keeps it.
  if (mmW > 0 && mmH > 0) {
    FMetafile.SetMMWidth(mmW);
    FMetafile.SetMMHeight(mmH);
  }
}

}  // namespace qb
