// Handle table, stock objects, device-context state and the object functions
// of the GDI stand-in.
#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRegionOps.h"
#include "platform/gdi/GdiSurface.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qb::gdi {

// ================================================================ handle table
namespace {

// Keeps GDI objects in one locked table keyed by handle and builds the device-context, bitmap,
// region and palette functions on it. Objects enter the table through RegisterObject; the API
// functions resolve a handle with LookupObject or LookupDC on each call and then work on the plain
// pointer. SelectCount ties lifetimes together: a DC's current state and its saved states each
// hold a count on the objects they name, and deleting a selected object other than a bitmap waits
// for the last Deselect. Stock objects stay outside this counting and are not freed. The lock
// covers the map alone, not the contents of the objects.
struct HandleTable {
  std::mutex Lock;
  std::unordered_map<const void*, std::unique_ptr<GdiObject>> Objects;
};

// Built on first use. C++ runs the initialiser of a local static once even when several threads
// arrive together, so no start-up call is needed.
HandleTable& Table() {
  static HandleTable* table = new HandleTable();  // outlives every static destructor
  return *table;
}

// Removes an object from the table; the caller destroys it outside the lock
// (a DC's destructor deselects objects, which takes the lock again).
std::unique_ptr<GdiObject> Extract(GdiObject* obj) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  // Searches by the object's address while RegisterObject stores under Handle(), so the two must
  // remain the same pointer value.
  auto it = t.Objects.find(obj);
  if (it == t.Objects.end()) return nullptr;
  // Ownership leaves the map before the erase. Erasing the entry first would run the destructor
  // while the guard is held, and a DC's destructor would then try to lock a mutex its own thread
  // already has.
  std::unique_ptr<GdiObject> owned = std::move(it->second);
  t.Objects.erase(it);
  return owned;
}

}  // namespace

// Takes ownership and gives back the handle; a null object gives a null handle.
HGDIOBJ RegisterObject(std::unique_ptr<GdiObject> obj) {
  if (!obj) return nullptr;
  // Read before the move below, which leaves obj empty.
  HGDIOBJ h = obj->Handle();
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.Objects.emplace(h, std::move(obj));
  return h;
}

// Resolves a handle to its object; objType 0 accepts objects of every type. The lock is released
// on return, so the pointer is good only as long as nobody releases the object.
GdiObject* LookupObject(HGDIOBJ h, int objType) {
  if (!h) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  // The handle is merely compared as a key here. A value that is not in the table is answered with
  // null and is not dereferenced.
  auto it = t.Objects.find(h);
  if (it == t.Objects.end()) return nullptr;
  GdiObject* obj = it->second.get();
  // A deleted object that is still selected stays in the table for the DC that uses it, but its
  // handle no longer resolves for callers.
  if (obj->DeletePending) return nullptr;
  if (objType != 0 && obj->ObjectType() != objType) return nullptr;
  return obj;
}

// Three type codes stand for device contexts, so the lookup takes any type and the check follows.
// DCObjectType yields just these three, which is what makes the downcast valid.
DeviceContext* LookupDC(HDC h) {
  GdiObject* obj = LookupObject(h, 0);
  if (!obj) return nullptr;
  int t = obj->ObjectType();
  if (t != OBJ_DC && t != OBJ_MEMDC && t != OBJ_ENHMETADC) return nullptr;
  return static_cast<DeviceContext*>(obj);
}

// Has four outcomes: a stock object reports success and stays, a selected bitmap is refused,
// another selected object is marked for Deselect to free, and an unselected one is destroyed on
// return. True therefore does not mean that the memory is gone.
bool ReleaseObject(GdiObject* obj) {
  if (!obj) return false;
  if (obj->IsStock) return true;
  if (obj->SelectCount > 0) {
    if (obj->ObjectType() == OBJ_BITMAP) return false;  // Win32 refuses a selected bitmap
    obj->DeletePending = true;
    return true;
  }
  // The object dies when this local goes out of scope, after Extract has given up the lock.
  std::unique_ptr<GdiObject> owned = Extract(obj);
  return owned != nullptr;
}

// Gives back one count taken by AddRefs, Select or SelectPalette. With a count of 2 the object
// merely drops to 1; from 1 it reaches 0 and is destroyed if a delete was waiting, so the pointer
// must not be used afterwards.
void Deselect(GdiObject* obj) {
  if (!obj || obj->IsStock) return;  // stock objects are shared by every thread and never freed
  if (--obj->SelectCount > 0) return;
  // Resets a count that went below zero, so that later selections start from 0 again.
  obj->SelectCount = 0;
  // The returned owner is discarded, which destroys the object at the end of this statement.
  if (obj->DeletePending && !obj->IsStock) Extract(obj);
}

// ================================================================ stock objects
namespace {

// Heights follow the LOGFONT convention: a positive value is the cell height, a negative one such
// as -11 is the character height without internal leading.
LOGFONTW StockLogFont(int height, int weight, BYTE pitchAndFamily, const char* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitchAndFamily;
  SetFaceName(lf, face);
  return lf;
}

// The 20 static colours of the Windows default palette.
constexpr std::array<COLORREF, 20> kDefaultPalette = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
    RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
    RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
    RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255),
};

// Objects is indexed by the stock constants, and slots that Stock() does not fill stay null. The
// bitmap sits apart because no stock index leads to it; it is reached through StockBitmap. The
// pointers do not own anything, as the handle table does.
struct StockSet {
  std::array<GdiObject*, 20> Objects{};
  Bitmap* DefaultBitmap = nullptr;
};

// The flag is set before registration, so the object cannot be found in the table as an ordinary,
// deletable one. The cast back from the handle relies on the handle being the object's address.
GdiObject* MakeStock(std::unique_ptr<GdiObject> obj) {
  obj->IsStock = true;
  return static_cast<GdiObject*>(RegisterObject(std::move(obj)));
}

// Builds the whole set on the first call and leaves it allocated for the rest of the process,
// since DCs keep raw pointers to these objects.
const StockSet& Stock() {
  static const StockSet* set = [] {
    auto* s = new StockSet();
    s->Objects[WHITE_BRUSH] = MakeStock(std::make_unique<Brush>(BS_SOLID, RGB(255, 255, 255)));
    s->Objects[LTGRAY_BRUSH] = MakeStock(std::make_unique<Brush>(BS_SOLID, RGB(192, 192, 192)));
    s->Objects[GRAY_BRUSH] = MakeStock(std::make_unique<Brush>(BS_SOLID, RGB(128, 128, 128)));
    s->Objects[DKGRAY_BRUSH] = MakeStock(std::make_unique<Brush>(BS_SOLID, RGB(64, 64, 64)));
    s->Objects[BLACK_BRUSH] = MakeStock(std::make_unique<Brush>(BS_SOLID, RGB(0, 0, 0)));
    s->Objects[NULL_BRUSH] = MakeStock(std::make_unique<Brush>(BS_NULL, 0));
    s->Objects[WHITE_PEN] = MakeStock(std::make_unique<Pen>(0, 1, RGB(255, 255, 255)));
    s->Objects[BLACK_PEN] = MakeStock(std::make_unique<Pen>(0, 1, RGB(0, 0, 0)));
    s->Objects[NULL_PEN] = MakeStock(std::make_unique<Pen>(5, 1, 0));
    s->Objects[OEM_FIXED_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal")));
    s->Objects[ANSI_FIXED_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier New")));
    s->Objects[ANSI_VAR_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(13, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif")));
    s->Objects[SYSTEM_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System")));
    s->Objects[DEVICE_DEFAULT_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System")));
    auto pal = std::make_unique<Palette>();
    // Splits each COLORREF by channel, because a PALETTEENTRY stores red, green and blue as
    // separate bytes.
    for (COLORREF c : kDefaultPalette) pal->Entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
    s->Objects[DEFAULT_PALETTE] = MakeStock(std::move(pal));
    s->Objects[SYSTEM_FIXED_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys")));
    s->Objects[DEFAULT_GUI_FONT] =
        MakeStock(std::make_unique<Font>(StockLogFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg")));
    // The placeholder a new memory DC holds until a real bitmap is selected: one monochrome pixel,
    // where index 0 is black and 1 is white. With 2-byte row alignment its stride is (1 + 15) / 16
    // * 2 = 2 bytes.
    auto bmp = std::make_unique<Bitmap>();
    bmp->Allocate(1, 1, 1, 2, true);
    bmp->Colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    s->DefaultBitmap = static_cast<Bitmap*>(MakeStock(std::move(bmp)));
    return s;
  }();
  return *set;
}

}  // namespace

GdiObject* StockObject(int index) {
  // The range is tested before the index is converted to size_t, so a negative index cannot turn
  // into a huge one. A valid index may still give null for an unfilled slot.
  if (index < 0 || index >= static_cast<int>(Stock().Objects.size())) return nullptr;
  return Stock().Objects[static_cast<size_t>(index)];
}

Bitmap* StockBitmap() { return Stock().DefaultBitmap; }

HGDIOBJ GetStockObject(int index) {
  GdiObject* obj = StockObject(index);
  return obj ? obj->Handle() : nullptr;
}

// ================================================================ bitmaps
bool Bitmap::Allocate(int width, int height, int bitsPerPixel, int rowAlignment, bool topDown) {
  // Sizes and depths that are refused return before any field is touched. rowAlignment is in bytes
  // and must be positive, since the stride calculation divides by it.
  if (width <= 0 || height <= 0) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
      bitsPerPixel != 32)
    return false;
  // Rounds the row up to whole alignment units, in 64 bits so that a wide row cannot overflow. For
  // width 5 at 24 bits and alignment 4: 120 bits, (120 + 31) / 32 = 4 units, so a stride of 16
  // bytes for 15 bytes of pixels.
  int64_t rowBits = int64_t{width} * bitsPerPixel;
  int64_t alignBits = int64_t{rowAlignment} * 8;
  int64_t stride = (rowBits + alignBits - 1) / alignBits * rowAlignment;
  // The stride is tested alone first, so the product is formed only from a stride already within
  // the limit.
  if (stride > kMaxBitmapBytes || stride * height > kMaxBitmapBytes) return false;
  size_t bytes = static_cast<size_t>(stride * height);
  // calloc: large blocks come as fresh zero pages, with no second clearing.
  FStorage.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (!FStorage) return false;
  Width = width;
  Height = height;
  BitsPerPixel = bitsPerPixel;
  Stride = static_cast<int>(stride);
  TopDown = topDown;
  Bits = FStorage.get();
  return true;
}

namespace {

// The colour count of a DIB header's colour table (0 for 16/24/32 bits without masks).
int ColorTableCount(const BITMAPINFOHEADER& h) {
  // A header may state fewer colours than the depth allows. At 8 bits, biClrUsed 16 gives 16
  // entries, while 0 or 300 gives the full 256.
  if (h.biBitCount <= 8) {
    int full = 1 << h.biBitCount;
    return h.biClrUsed != 0 && static_cast<int>(h.biClrUsed) < full ? static_cast<int>(h.biClrUsed) : full;
  }
  return 0;
}

}  // namespace

// Wraps a caller's DIB as a Bitmap without copying the pixels. The colour table is copied, but
// Bits points into the caller's memory, so that memory must outlive the view.
std::unique_ptr<Bitmap> Bitmap::ViewOfDIB(const BITMAPINFO* info, const void* bits, UINT colorUse,
                                          const std::vector<RGBQUAD>* dcPalette) {
  if (!info || !bits) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Larger header versions pass, as biSize also says where the table begins. The smallest 32-bit
  // height is refused because its negation below would overflow.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return nullptr;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return nullptr;
  // A negative height means the rows are stored top-down; the sign moves into TopDown and Height
  // stays positive.
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // DIB rows are padded to 32 bits. Width 10 at 24 bits is 240 bits, (240 + 31) / 32 = 8 units, so
  // 32 bytes.
  int64_t stride = (int64_t{h.biWidth} * bpp + 31) / 32 * 4;
  if (stride * height > kMaxBitmapBytes) return nullptr;
  // A stated image size smaller than the rows would be read is refused.
  if (h.biSizeImage != 0 && h.biSizeImage < stride * height) return nullptr;
  auto view = std::make_unique<Bitmap>();
  view->Width = h.biWidth;
  view->Height = height;
  view->BitsPerPixel = bpp;
  view->Stride = static_cast<int>(stride);
  view->TopDown = h.biHeight < 0;
  view->IsDIBSection = true;
  view->Compression = h.biCompression;
  // Masks and colours can share this start because they never occur together: BI_BITFIELDS is
  // accepted only at 16 and 32 bits, a colour table is read only up to 8.
  const uint8_t* tableStart = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(view->Masks, tableStart, sizeof view->Masks);
  }
  int colors = ColorTableCount(h);
  if (colors > 0) {
    view->Colors.resize(static_cast<size_t>(colors));
    // With DIB_PAL_COLORS the table holds 16-bit indices into the DC's palette instead of colours.
    // An index beyond the palette, or a missing palette, leaves the entry at the zeros written by
    // resize, which is black.
    if (colorUse == DIB_PAL_COLORS) {
      const auto* indices = reinterpret_cast<const WORD*>(tableStart);
      for (int i = 0; i < colors; ++i) {
        WORD idx = indices[i];
        if (dcPalette && idx < dcPalette->size()) view->Colors[static_cast<size_t>(i)] = (*dcPalette)[idx];
      }
    } else {
      std::memcpy(view->Colors.data(), tableStart, sizeof(RGBQUAD) * static_cast<size_t>(colors));
    }
  }
  // The const is dropped only to fit the field. Writing through the view would change the caller's
  // pixels.
  view->Bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  return view;
}

// ================================================================ device contexts
namespace {

// Counts one reference for each object a state names. An object selected now and also present in
// two saved states thus has a count of 3, and each of those states must later pass through
// DropRefs exactly once.
void AddRefs(const DCState& s) {
  for (GdiObject* o : {static_cast<GdiObject*>(s.SelBitmap), static_cast<GdiObject*>(s.SelBrush),
                       static_cast<GdiObject*>(s.SelPen), static_cast<GdiObject*>(s.SelFont),
                       static_cast<GdiObject*>(s.SelPalette)})
    if (o && !o->IsStock) ++o->SelectCount;
}

// The reverse of AddRefs. It may destroy objects whose delete was waiting, so the state's pointers
// are not to be used afterwards. Null and stock entries are skipped inside Deselect.
void DropRefs(const DCState& s) {
  for (GdiObject* o : {static_cast<GdiObject*>(s.SelBitmap), static_cast<GdiObject*>(s.SelBrush),
                       static_cast<GdiObject*>(s.SelPen), static_cast<GdiObject*>(s.SelFont),
                       static_cast<GdiObject*>(s.SelPalette)})
    Deselect(o);
}

// Judges by the number of rectangles alone, so the answer depends on how the region operations cut
// the area.
int RegionType(const std::vector<RECT>& rects) {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int DCObjectType(DCKind kind) {
  switch (kind) {
    case DCKind::Memory: return OBJ_MEMDC;
    case DCKind::Metafile: return OBJ_ENHMETADC;
    // Screen and printer DCs share one type code; code that must tell them apart asks Kind().
    default: return OBJ_DC;
  }
}

}  // namespace

// Starts from stock objects, so brush, pen, font and palette are filled before the first
// selection. Only a memory DC gets a bitmap; for the other kinds SelBitmap stays null.
DeviceContext::DeviceContext(DCKind kind, const DeviceCaps& caps)
    : GdiObject(DCObjectType(kind)), FKind(kind), FCaps(caps) {
  FState.SelBrush = static_cast<Brush*>(StockObject(WHITE_BRUSH));
  FState.SelPen = static_cast<Pen*>(StockObject(BLACK_PEN));
  FState.SelFont = static_cast<Font*>(StockObject(SYSTEM_FONT));
  FState.SelPalette = static_cast<Palette*>(StockObject(DEFAULT_PALETTE));
  if (kind == DCKind::Memory) FState.SelBitmap = StockBitmap();
  AddRefs(FState);
}

// Saved states that were never restored still hold their own counts, so they are dropped as well
// as the current one. Otherwise a brush deleted while selected here would never be freed.
DeviceContext::~DeviceContext() {
  for (const DCState& s : FSaved) DropRefs(s);
  DropRefs(FState);
}

// Null makes SelectClip and GetClipBox take the surface size from the device caps instead of a
// bitmap.
Bitmap* DeviceContext::Target() { return FKind == DCKind::Memory ? FState.SelBitmap : nullptr; }

// Puts the object in the slot of its type and returns the handle it replaced. Null means refused,
// with nothing changed; palettes and regions end there too, as SelectPalette and SelectClip handle
// them.
HGDIOBJ DeviceContext::Select(GdiObject* obj) {
  if (!obj) return nullptr;
  GdiObject** slot = nullptr;
  switch (obj->ObjectType()) {
    case OBJ_BITMAP: {
      if (FKind != DCKind::Memory) return nullptr;
      auto* bmp = static_cast<Bitmap*>(obj);
      // A bitmap shows in one memory DC at a time (the stock bitmap excepted).
      if (!bmp->IsStock && bmp->SelectCount > 0 && FState.SelBitmap != bmp) return nullptr;
      slot = reinterpret_cast<GdiObject**>(&FState.SelBitmap);
      break;
    }
    case OBJ_BRUSH: slot = reinterpret_cast<GdiObject**>(&FState.SelBrush); break;
    case OBJ_PEN: slot = reinterpret_cast<GdiObject**>(&FState.SelPen); break;
    case OBJ_FONT: slot = reinterpret_cast<GdiObject**>(&FState.SelFont); break;
    default: return nullptr;
  }
  GdiObject* old = *slot;
  // Selecting what is already selected leaves the counts alone.
  if (old == obj) return old->Handle();
  // The new object is counted here, before the old one is given up below.
  if (!obj->IsStock) ++obj->SelectCount;
  *slot = obj;
  // Deselecting may free an object that was deleted while selected.
  HGDIOBJ oldHandle = old ? old->Handle() : nullptr;
  // The handle was read above because old may be gone after this call. In that case the returned
  // handle no longer resolves in LookupObject.
  Deselect(old);
  return oldHandle;
}

// Only the low 24 bits are kept, so 0x12FFFFFF is stored as white. A stored colour can therefore
// not be mistaken for CLR_INVALID, which the API wrappers use for a bad handle.
COLORREF DeviceContext::SetBkColor(COLORREF c) { return std::exchange(FState.BkColor, c & 0xFFFFFF); }
COLORREF DeviceContext::SetTextColor(COLORREF c) { return std::exchange(FState.TextColor, c & 0xFFFFFF); }

// An unknown mode answers 0 and keeps the current one; otherwise the previous mode is returned.
int DeviceContext::SetBkMode(int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return std::exchange(FState.BkMode, mode);
}

int DeviceContext::SetStretchBltMode(int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(FState.StretchMode, mode);
}

POINT DeviceContext::SetViewportOrg(POINT p) { return std::exchange(FState.ViewportOrg, p); }
POINT DeviceContext::SetWindowOrg(POINT p) { return std::exchange(FState.WindowOrg, p); }
POINT DeviceContext::SetBrushOrg(POINT p) { return std::exchange(FState.BrushOrg, p); }

// Returns the new depth, which is the level Restore expects: the first save gives 1. The copy
// needs its own references because two states now name the same objects.
int DeviceContext::Save() {
  FSaved.push_back(FState);
  AddRefs(FSaved.back());
  return static_cast<int>(FSaved.size());
}

// A positive level counts from the oldest save, a negative one back from the newest. With three
// saves, -1 gives 3 + 1 - 1 = 3, the newest. The restored level and those above it are removed:
// Restore(2) takes the second, drops the third and leaves one.
bool DeviceContext::Restore(int level) {
  int count = static_cast<int>(FSaved.size());
  int target = level < 0 ? count + 1 + level : level;
  if (level == 0 || target < 1 || target > count) return false;
  DCState restored = FSaved[static_cast<size_t>(target - 1)];  // keeps the saved references
  for (int i = target; i < count; ++i) DropRefs(FSaved[static_cast<size_t>(i)]);
  // Removes the target's slot without DropRefs, since its references now belong to the copy that
  // becomes the current state. Dropping them here would count them down twice.
  FSaved.resize(static_cast<size_t>(target - 1));
  DCState old = std::move(FState);
  FState = std::move(restored);
  // Released last, when the restored state is already in place.
  DropRefs(old);
  return true;
}

Palette* DeviceContext::SelectPalette(Palette* pal) {
  if (!pal) return nullptr;
  Palette* old = FState.SelPalette;
  if (old == pal) return old;
  if (!pal->IsStock) ++pal->SelectCount;
  FState.SelPalette = pal;
  Deselect(old);
  return old;
}

int DeviceContext::SelectClip(const std::vector<RECT>* rects, int mode) {
  // A null list removes the clip, which makes sense only for RGN_COPY; with another mode there is
  // nothing to combine.
  if (!rects) {
    if (mode != RGN_COPY) return ERROR;
    FState.HasClip = false;
    FState.Clip.clear();
    return SIMPLEREGION;
  }
  // Having no clip means the whole surface, so the other modes need that as a real rectangle. On
  // an unclipped 100 by 50 bitmap, RGN_DIFF with {0, 0, 100, 20} leaves {0, 20, 100, 50}.
  std::vector<RECT> current;
  if (FState.HasClip) {
    current = FState.Clip;
  } else {
    Bitmap* t = Target();
    current = {t ? RECT{0, 0, t->Width, t->Height} : RECT{0, 0, FCaps.HorzRes, FCaps.VertRes}};
  }
  std::vector<RECT> result;
  switch (mode) {
    case RGN_COPY: result = region::Normalized(*rects); break;
    case RGN_AND: result = region::Intersect(current, *rects); break;
    case RGN_OR: result = region::Union(current, *rects); break;
    case RGN_DIFF: result = region::Subtract(current, *rects); break;
    case RGN_XOR: result = region::Xor(current, *rects); break;
    default: return ERROR;
  }
  // Set even when the result is empty. An empty clip lets nothing through, whereas HasClip false
  // leaves the surface unrestricted.
  FState.HasClip = true;
  FState.Clip = std::move(result);
  return RegionType(FState.Clip);
}

BOOL DeviceContext::GdiComment(UINT, const BYTE*) { return TRUE; }

int DeviceContext::DeviceCapsValue(int index) {
  const DeviceCaps& c = FCaps;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return c.Technology;
    case HORZRES: return c.HorzRes;
    case VERTRES: return c.VertRes;
    // Pixels to millimetres in whole numbers: 25.4 / dpi is written as 254 / (dpi * 10). 1920
    // pixels at 96 dpi give 487680 / 960 = 508. A dpi of 0 answers 0 instead of dividing by it.
    case HORZSIZE: return c.DpiX > 0 ? static_cast<int>(c.HorzRes * 254L / (c.DpiX * 10L)) : 0;
    case VERTSIZE: return c.DpiY > 0 ? static_cast<int>(c.VertRes * 254L / (c.DpiY * 10L)) : 0;
    case LOGPIXELSX: return c.DpiX;
    case LOGPIXELSY: return c.DpiY;
    case BITSPIXEL: return c.BitsPixel;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    // Up to 8 bits the number of colours is a power of two, 256 at 8 bits; deeper devices answer
    // -1.
    case NUMCOLORS: return c.BitsPixel <= 8 ? 1 << c.BitsPixel : -1;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    // For printers the physical page equals the drawable area, in keeping with the zero offsets
    // below. Other devices report 0.
    case PHYSICALWIDTH: return c.Technology == DT_RASPRINTER ? c.HorzRes : 0;
    case PHYSICALHEIGHT: return c.Technology == DT_RASPRINTER ? c.VertRes : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    case SHADEBLENDCAPS: return c.ShadeBlendCaps;
    default: return 0;
  }
}

// The DC owns its page, so the page's pixels last only as long as the DC.
PrinterDC::PrinterDC(const DeviceCaps& caps, std::unique_ptr<Bitmap> page)
    : DeviceContext(DCKind::Printer, caps), FPage(std::move(page)) {}

PrinterDC::~PrinterDC() = default;

// ================================================================ DC functions
namespace {

DeviceCaps ScreenCaps() { return DeviceCaps{}; }

template <typename H>
H AsHandle(HGDIOBJ h) {
  return static_cast<H>(h);
}

}  // namespace

// Each call registers a fresh DC in its default state and ignores the window. Nothing is cached,
// so the DC stays in the table until ReleaseDC or DeleteDC.
HDC GetDC(HWND) { return static_cast<HDC>(RegisterObject(std::make_unique<DeviceContext>(DCKind::Screen, ScreenCaps()))); }

int ReleaseDC(HWND, HDC dc) {
  DeviceContext* d = LookupDC(dc);
  // Only DCs of the screen kind are released here; memory, printer and metafile DCs get 0 and need
  // DeleteDC.
  if (!d || d->Kind() != DCKind::Screen) return 0;
  return ReleaseObject(d) ? 1 : 0;
}

// A null reference means the screen, but a handle that does not resolve is an error. A metafile
// reference also gets the screen's caps.
HDC CreateCompatibleDC(HDC dc) {
  DeviceCaps caps = ScreenCaps();
  if (dc) {
    DeviceContext* ref = LookupDC(dc);
    if (!ref) return nullptr;
    if (ref->Kind() != DCKind::Metafile) caps = ref->Caps();
  }
  return static_cast<HDC>(RegisterObject(std::make_unique<DeviceContext>(DCKind::Memory, caps)));
}

BOOL DeleteDC(HDC dc) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return FALSE;
  return ReleaseObject(d) ? TRUE : FALSE;
}

HDC CreateTestPrinterDC(int width, int height, int dpi, int blendCaps, int bitsPerPixel) {
  if (dpi <= 0 || bitsPerPixel < 1 || bitsPerPixel > 32) return nullptr;
  auto page = std::make_unique<Bitmap>();
  // The page always has 32 bits and runs top-down; bitsPerPixel affects only what the caps report.
  // Zero or negative sizes are refused by Allocate.
  if (!page->Allocate(width, height, 32, 4, true)) return nullptr;
  page->IsDIBSection = true;
  // Makes the page white with a zero fourth byte: everything becomes 0xFF, then bytes 3, 7, 11 and
  // so on are cleared, leaving FF FF FF 00 for each pixel.
  std::memset(page->Bits, 0xFF, page->ByteSize());
  for (size_t i = 3; i < page->ByteSize(); i += 4) page->Bits[i] = 0;
  DeviceCaps caps;
  caps.Technology = DT_RASPRINTER;
  caps.HorzRes = width;
  caps.VertRes = height;
  caps.DpiX = dpi;
  caps.DpiY = dpi;
  caps.BitsPixel = bitsPerPixel;
  caps.ShadeBlendCaps = blendCaps;
  return static_cast<HDC>(RegisterObject(std::make_unique<PrinterDC>(caps, std::move(page))));
}

HBITMAP GetPrinterPage(HDC dc) {
  DeviceContext* d = LookupDC(dc);
  if (!d || d->Kind() != DCKind::Printer) return nullptr;
  return static_cast<HBITMAP>(d->Target()->Handle());
}

int GetDeviceCaps(HDC dc, int index) {
  DeviceContext* d = LookupDC(dc);
  return d ? d->DeviceCapsValue(index) : 0;
}

int SaveDC(HDC dc) {
  DeviceContext* d = LookupDC(dc);
  return d ? d->Save() : 0;
}

BOOL RestoreDC(HDC dc, int saved) {
  DeviceContext* d = LookupDC(dc);
  return d && d->Restore(saved) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  DeviceContext* d = LookupDC(dc);
  GdiObject* o = LookupObject(obj);
  if (!d || !o) return nullptr;
  // A region is not held by the DC: its rectangles are copied into the clip. No count is taken, so
  // the region may be changed or deleted straight afterwards.
  if (o->ObjectType() == OBJ_REGION) {
    int r = d->SelectClip(&static_cast<Region*>(o)->Rects, RGN_COPY);
    // On success the value is the region type packed into a pointer, not a handle to the former
    // clip, so it cannot be selected back.
    return r == ERROR ? HGDI_ERROR() : reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(r));
  }
  if (o->ObjectType() == OBJ_PAL) return nullptr;  // palettes go through SelectPalette
  return d->Select(o);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT objType) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return nullptr;
  const DCState& s = d->State();
  GdiObject* o = nullptr;
  switch (objType) {
    case OBJ_BITMAP: o = s.SelBitmap; break;
    case OBJ_BRUSH: o = s.SelBrush; break;
    case OBJ_PEN: o = s.SelPen; break;
    case OBJ_FONT: o = s.SelFont; break;
    case OBJ_PAL: o = s.SelPalette; break;
    default: break;
  }
  // An object deleted while selected is still reported here, although its handle no longer
  // resolves elsewhere.
  return o ? o->Handle() : nullptr;
}

namespace {

// Runs f on the DC behind `dc`, or answers `failure` for a bad handle.
template <typename R, typename F>
R WithDC(HDC dc, R failure, F f) {
  DeviceContext* d = LookupDC(dc);
  return d ? f(*d) : failure;
}

}  // namespace

// The colour functions signal a bad handle with CLR_INVALID because 0 is black, a valid answer.
// The mode functions below use 0, which their setters also return for a refused mode.
COLORREF SetBkColor(HDC dc, COLORREF c) { return WithDC(dc, CLR_INVALID, [c](DeviceContext& d) { return d.SetBkColor(c); }); }
COLORREF GetBkColor(HDC dc) { return WithDC(dc, CLR_INVALID, [](DeviceContext& d) { return d.State().BkColor; }); }
COLORREF SetTextColor(HDC dc, COLORREF c) {
  return WithDC(dc, CLR_INVALID, [c](DeviceContext& d) { return d.SetTextColor(c); });
}
COLORREF GetTextColor(HDC dc) { return WithDC(dc, CLR_INVALID, [](DeviceContext& d) { return d.State().TextColor; }); }
int SetBkMode(HDC dc, int mode) { return WithDC(dc, 0, [mode](DeviceContext& d) { return d.SetBkMode(mode); }); }
int GetBkMode(HDC dc) { return WithDC(dc, 0, [](DeviceContext& d) { return d.State().BkMode; }); }
int SetStretchBltMode(HDC dc, int mode) {
  return WithDC(dc, 0, [mode](DeviceContext& d) { return d.SetStretchBltMode(mode); });
}
int GetStretchBltMode(HDC dc) { return WithDC(dc, 0, [](DeviceContext& d) { return d.State().StretchMode; }); }
// MM_TEXT is the only mode, so nothing is stored and the previous mode returned is MM_TEXT too.
// GetClipBox depends on this, as it treats the mapping as a plain shift.
int SetMapMode(HDC dc, int mode) { return WithDC(dc, 0, [mode](DeviceContext&) { return mode == MM_TEXT ? MM_TEXT : 0; }); }
int GetMapMode(HDC dc) { return LookupDC(dc) ? MM_TEXT : 0; }

namespace {

// Shared by the three origin setters, which differ only in the member function passed in. The
// previous point is written only if the caller asks for it.
BOOL SetPoint(HDC dc, int x, int y, POINT* old, POINT (DeviceContext::*setter)(POINT)) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return FALSE;
  POINT prev = (d->*setter)(POINT{x, y});
  if (old) *old = prev;
  return TRUE;
}

// The reading counterpart of SetPoint, where a null output is a failure because there is nowhere
// to put the result.
BOOL GetPoint(HDC dc, POINT* p, POINT DCState::*field) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !p) return FALSE;
  *p = d->State().*field;
  return TRUE;
}

}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, x, y, old, &DeviceContext::SetViewportOrg); }
BOOL GetViewportOrgEx(HDC dc, POINT* p) { return GetPoint(dc, p, &DCState::ViewportOrg); }
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, x, y, old, &DeviceContext::SetWindowOrg); }
BOOL GetWindowOrgEx(HDC dc, POINT* p) { return GetPoint(dc, p, &DCState::WindowOrg); }
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) { return SetPoint(dc, x, y, old, &DeviceContext::SetBrushOrg); }
BOOL GetBrushOrgEx(HDC dc, POINT* p) { return GetPoint(dc, p, &DCState::BrushOrg); }

BOOL GdiFlush() { return TRUE; }

BOOL GdiComment(HDC dc, UINT size, const BYTE* data) {
  DeviceContext* d = LookupDC(dc);
  if (!d || (size > 0 && !data)) return FALSE;
  return d->GdiComment(size, data);
}

// ================================================================ surface contract
bool GetSurfaceInfo(HDC dc, SurfaceInfo& info) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return false;
  // Clears what the caller passed in, so a DC without bitmap or clip does not keep values from an
  // earlier call.
  info = SurfaceInfo{};
  switch (d->Kind()) {
    case DCKind::Memory: info.Kind = SurfaceKind::Memory; break;
    case DCKind::Screen: info.Kind = SurfaceKind::Screen; break;
    case DCKind::Printer: info.Kind = SurfaceKind::Printer; break;
    case DCKind::Metafile: info.Kind = SurfaceKind::Metafile; break;
  }
  const DCState& s = d->State();
  if (Bitmap* t = d->Target()) {
    // Bits and Colors are borrowed from the bitmap, not copied; they are valid only while the
    // bitmap and its colour table stay as they are.
    info.Pixels.Bits = t->Bits;
    info.Pixels.Width = t->Width;
    info.Pixels.Height = t->Height;
    info.Pixels.BitsPerPixel = t->BitsPerPixel;
    info.Pixels.Stride = t->Stride;
    info.Pixels.TopDown = t->TopDown;
    info.Pixels.Colors = t->Colors.empty() ? nullptr : t->Colors.data();
    info.Pixels.ColorCount = static_cast<int>(t->Colors.size());
    if (s.HasClip) {
      info.HasClip = true;
      // The stored clip may reach past the bitmap, for instance after RGN_COPY or OffsetClipRgn,
      // so it is cut to the pixels that exist. Without a bitmap the clip is passed on as stored.
      info.ClipRects = region::Intersect(s.Clip, {RECT{0, 0, t->Width, t->Height}});
    }
  } else if (s.HasClip) {
    info.HasClip = true;
    info.ClipRects = s.Clip;
  }
  info.ViewportOrg = s.ViewportOrg;
  info.WindowOrg = s.WindowOrg;
  info.DpiX = d->Caps().DpiX;
  info.DpiY = d->Caps().DpiY;
  info.Technology = d->Caps().Technology;
  return true;
}

bool AddSurfaceRecords(HDC dc, const void* data, size_t size) {
  DeviceContext* d = LookupDC(dc);
  // The size limit keeps the narrowing to a 32-bit UINT below from losing bits.
  if (!d || d->Kind() != DCKind::Metafile || size > 0xFFFFFF00u) return false;
  return d->AddEmfPlusRecords(static_cast<UINT>(size), static_cast<const BYTE*>(data)) != FALSE;
}

// ================================================================ objects
BOOL DeleteObject(HGDIOBJ obj) {
  GdiObject* o = LookupObject(obj);
  if (!o) return FALSE;
  int t = o->ObjectType();
  if (t == OBJ_DC || t == OBJ_MEMDC || t == OBJ_ENHMETADC) return FALSE;  // DeleteDC's job
  return ReleaseObject(o) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  GdiObject* o = LookupObject(obj);
  return o ? static_cast<DWORD>(o->ObjectType()) : 0;
}

namespace {

// A null buffer asks for the size needed. A buffer that is too short receives the leading bytes,
// and the number copied is returned.
int CopyOut(const void* src, int srcSize, int size, void* out) {
  if (!out) return srcSize;
  if (size <= 0) return 0;
  int n = std::min(size, srcSize);
  std::memcpy(out, src, static_cast<size_t>(n));
  return n;
}

}  // namespace

int GetObjectW(HGDIOBJ obj, int size, void* out) {
  GdiObject* o = LookupObject(obj);
  if (!o) return 0;
  switch (o->ObjectType()) {
    case OBJ_BITMAP: {
      auto* b = static_cast<Bitmap*>(o);
      DIBSECTION ds{};
      ds.dsBm.bmType = 0;
      ds.dsBm.bmWidth = b->Width;
      ds.dsBm.bmHeight = b->Height;
      ds.dsBm.bmWidthBytes = b->Stride;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(b->BitsPerPixel);
      ds.dsBm.bmBits = b->IsDIBSection ? b->Bits : nullptr;
      // A DIB section is described in full only when the buffer holds a whole DIBSECTION; with a
      // smaller size the caller gets just the BITMAP part. A size query with size 0 therefore
      // answers sizeof(BITMAP).
      if (!b->IsDIBSection || size < static_cast<int>(sizeof(DIBSECTION)))
        return CopyOut(&ds.dsBm, sizeof(BITMAP), size, out);
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = b->Width;
      // The sign carries the row order, the reverse of what ViewOfDIB does when it reads a header.
      ds.dsBmih.biHeight = b->TopDown ? -b->Height : b->Height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = static_cast<WORD>(b->BitsPerPixel);
      ds.dsBmih.biCompression = b->Compression;
      ds.dsBmih.biSizeImage = static_cast<DWORD>(b->ByteSize());
      ds.dsBmih.biClrUsed = static_cast<DWORD>(b->Colors.size());
      std::memcpy(ds.dsBitfields, b->Masks, sizeof ds.dsBitfields);
      return CopyOut(&ds, sizeof ds, size, out);
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{b->Style, b->Color, 0};
      return CopyOut(&lb, sizeof lb, size, out);
    }
    case OBJ_FONT: {
      auto* f = static_cast<Font*>(o);
      return CopyOut(&f->Log, sizeof(LOGFONTW), size, out);
    }
    case OBJ_PAL: {
      // For a palette the answer is a 16-bit entry count; the colours themselves come from
      // GetPaletteEntries.
      WORD n = static_cast<WORD>(static_cast<Palette*>(o)->Entries.size());
      return CopyOut(&n, sizeof n, size, out);
    }
    case OBJ_PEN: {
      auto* p = static_cast<Pen*>(o);
      // Has the layout of the Win32 LOGPEN, where the width is the x of a POINT and y is unused.
      struct {
        UINT style;
        POINT width;
        COLORREF color;
      } lp{static_cast<UINT>(p->Style), POINT{p->Width, 0}, p->Color};
      return CopyOut(&lp, sizeof lp, size, out);
    }
    default: return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return AsHandle<HBRUSH>(RegisterObject(std::make_unique<Brush>(BS_SOLID, color & 0xFFFFFF)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  // Only solid and null brushes can be made; hatched and pattern styles give null.
  if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL)) return nullptr;
  return AsHandle<HBRUSH>(RegisterObject(std::make_unique<Brush>(lb->lbStyle, lb->lbColor & 0xFFFFFF)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < 0 || style > 6) return nullptr;
  return AsHandle<HPEN>(RegisterObject(std::make_unique<Pen>(style, width, color & 0xFFFFFF)));
}

namespace {

// The classic Windows colour scheme.
constexpr std::array<COLORREF, 31> kSysColors = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

}  // namespace

COLORREF GetSysColor(int index) {
  // Out of range answers 0, which is also the value of black, so the result alone does not reveal
  // a bad index.
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return 0;
  return kSysColors[static_cast<size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) {
  // One brush per system colour, made on the first call and marked as stock. Repeated calls return
  // the same handle, and DeleteObject on it reports success without freeing it.
  static std::array<GdiObject*, kSysColors.size()>* brushes = [] {
    auto* a = new std::array<GdiObject*, kSysColors.size()>();
    for (size_t i = 0; i < kSysColors.size(); ++i) (*a)[i] = MakeStock(std::make_unique<Brush>(BS_SOLID, kSysColors[i]));
    return a;
  }();
  if (index < 0 || index >= static_cast<int>(kSysColors.size())) return nullptr;
  return AsHandle<HBRUSH>((*brushes)[static_cast<size_t>(index)]->Handle());
}

// ================================================================ palettes
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palNumEntries == 0) return nullptr;
  auto pal = std::make_unique<Palette>();
  // palPalEntry is the start of a trailing array, so the caller must supply palNumEntries entries
  // behind it.
  pal->Entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return AsHandle<HPALETTE>(RegisterObject(std::move(pal)));
}

HPALETTE CreateHalftonePalette(HDC) {
  auto pal = std::make_unique<Palette>();
  // A 6 by 6 by 6 cube of 216 colours in steps of 51, so that 5 * 51 reaches 255. Blue varies
  // fastest: red 1, green 2, blue 3 is entry 36 + 12 + 3 = 51, with the colour (51, 102, 153).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        pal->Entries.push_back(PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51),
                                            static_cast<BYTE>(b * 51), 0});
  return AsHandle<HPALETTE>(RegisterObject(std::move(pal)));
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  auto* p = Lookup<Palette>(pal, OBJ_PAL);
  if (!p) return 0;
  UINT n = static_cast<UINT>(p->Entries.size());
  if (!entries) return n;
  if (start >= n) return 0;
  // The subtraction cannot wrap because start < n was checked above. With 216 entries, start 210
  // and count 20, 6 are copied.
  UINT copied = std::min(count, n - start);
  std::copy_n(p->Entries.begin() + start, copied, entries);
  return copied;
}

HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL) {
  DeviceContext* d = LookupDC(dc);
  auto* p = Lookup<Palette>(pal, OBJ_PAL);
  if (!d || !p) return nullptr;
  Palette* old = d->SelectPalette(p);
  return old ? AsHandle<HPALETTE>(old->Handle()) : nullptr;
}

UINT RealizePalette(HDC dc) { return LookupDC(dc) ? 0 : GDI_ERROR; }

// ================================================================ regions
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto rgn = std::make_unique<Region>();
  rgn->Rects = region::Normalized({RECT{left, top, right, bottom}});
  return AsHandle<HRGN>(RegisterObject(std::move(rgn)));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!r) return FALSE;
  r->Rects = region::Normalized({RECT{left, top, right, bottom}});
  return TRUE;
}

// dst must already be a region and may also be a source, as the result is computed before it is
// stored. For RGN_COPY src2 is not looked at and may be null. An unknown mode leaves dst
// unchanged.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  auto* d = Lookup<Region>(dst, OBJ_REGION);
  auto* a = Lookup<Region>(src1, OBJ_REGION);
  if (!d || !a) return ERROR;
  if (mode == RGN_COPY) {
    d->Rects = a->Rects;
    return RegionType(d->Rects);
  }
  auto* b = Lookup<Region>(src2, OBJ_REGION);
  if (!b) return ERROR;
  switch (mode) {
    case RGN_AND: d->Rects = region::Intersect(a->Rects, b->Rects); break;
    case RGN_OR: d->Rects = region::Union(a->Rects, b->Rects); break;
    case RGN_DIFF: d->Rects = region::Subtract(a->Rects, b->Rects); break;
    case RGN_XOR: d->Rects = region::Xor(a->Rects, b->Rects); break;
    default: return ERROR;
  }
  return RegionType(d->Rects);
}

int GetRgnBox(HRGN rgn, RECT* rect) {
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!r || !rect) return ERROR;
  *rect = region::Bounds(r->Rects);
  return RegionType(r->Rects);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!r) return ERROR;
  region::Offset(r->Rects, dx, dy);
  return RegionType(r->Rects);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!r) return FALSE;
  POINT p{x, y};
  // The point is inside if one rectangle holds it. PtInRect leaves out the right and bottom edges,
  // so those of the region do not count either.
  for (const RECT& rc : r->Rects)
    if (PtInRect(&rc, p)) return TRUE;
  return FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto* ra = Lookup<Region>(a, OBJ_REGION);
  auto* rb = Lookup<Region>(b, OBJ_REGION);
  if (!ra || !rb) return FALSE;
  // Compares areas, not lists: both differences must be empty. A 10 by 10 square equals the same
  // square stored as two halves. One difference alone would also accept a region that merely lies
  // inside the other.
  return region::Subtract(ra->Rects, rb->Rects).empty() && region::Subtract(rb->Rects, ra->Rects).empty();
}

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return ERROR;
  // A null region removes the clip in RGN_COPY mode and is an error in the others. A handle that
  // is given but does not resolve is an error in every mode.
  if (!rgn) return d->SelectClip(nullptr, mode);
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!r) return ERROR;
  std::vector<RECT> rects = r->Rects;  // copied: the DC keeps its own clip
  return d->SelectClip(&rects, mode);
}

int GetClipRgn(HDC dc, HRGN rgn) {
  DeviceContext* d = LookupDC(dc);
  auto* r = Lookup<Region>(rgn, OBJ_REGION);
  if (!d || !r) return -1;
  // Three answers: -1 for a bad handle, 0 for no clip with rgn left untouched, and 1 when the clip
  // was copied. An empty clip still answers 1.
  if (!d->State().HasClip) return 0;
  r->Rects = d->State().Clip;
  return 1;
}

namespace {

// Clips are kept in device units, whereas IntersectClipRect and ExcludeClipRect receive logical
// ones, so both corners are mapped first.
std::vector<RECT> LogicalRectToDevice(DeviceContext* d, int left, int top, int right, int bottom) {
  POINT a = d->ToDevice(left, top);
  POINT b = d->ToDevice(right, bottom);
  return region::Normalized({RECT{a.x, a.y, b.x, b.y}});
}

}  // namespace

int GetClipBox(HDC dc, RECT* rect) {
  DeviceContext* d = LookupDC(dc);
  if (!d || !rect) return ERROR;
  std::vector<RECT> area;
  Bitmap* t = d->Target();
  RECT surface = t ? RECT{0, 0, t->Width, t->Height} : RECT{0, 0, d->Caps().HorzRes, d->Caps().VertRes};
  area = d->State().HasClip ? region::Intersect(d->State().Clip, {surface}) : std::vector<RECT>{surface};
  RECT box = region::Bounds(area);
  // Takes the box back to logical units by subtracting the device position of logical (0, 0). If
  // that is (10, 20), the device box {10, 20, 110, 70} is reported as {0, 0, 100, 50}. This holds
  // only while the mapping is a shift without scaling.
  POINT o = d->ToDevice(0, 0);
  OffsetRect(&box, -o.x, -o.y);
  *rect = box;
  return RegionType(area);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return ERROR;
  std::vector<RECT> rects = LogicalRectToDevice(d, left, top, right, bottom);
  // On a DC without a clip this intersects with the whole surface, so the resulting clip does not
  // extend beyond it.
  return d->SelectClip(&rects, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return ERROR;
  std::vector<RECT> rects = LogicalRectToDevice(d, left, top, right, bottom);
  return d->SelectClip(&rects, RGN_DIFF);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
  DeviceContext* d = LookupDC(dc);
  if (!d) return ERROR;
  // Without a clip there is nothing to move, and the DC stays unclipped.
  if (!d->State().HasClip) return SIMPLEREGION;
  // Works on a copy and goes back through SelectClip, so the clip is changed in one place. The
  // offsets are applied in device units, without mapping.
  std::vector<RECT> rects = d->State().Clip;
  region::Offset(rects, dx, dy);
  return d->SelectClip(&rects, RGN_COPY);
}

// ================================================================ rectangles
BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
// Null counts as empty, and so does a rectangle with equal or reversed edges, such as {5, 0, 5,
// 10}.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local, so out may be the same rectangle as a or b. Neighbours that only touch, {0,
  // 0, 10, 10} and {10, 0, 20, 10}, get left 10 and right 10, which is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Empty rectangles are left out; otherwise an empty one at (500, 500) would stretch the result
  // to that point. The union is the bounding box, so it may cover area that neither input has.
  if (IsRectEmpty(a)) {
    *out = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  *r = RECT{region::AddClamped(r->left, dx), region::AddClamped(r->top, dy), region::AddClamped(r->right, dx),
            region::AddClamped(r->bottom, dy)};
  return TRUE;
}
// Moves each edge outwards, and negative amounts shrink the rectangle: {10, 10, 20, 20} with 2 and
// 3 becomes {8, 7, 22, 23}. The amounts are widened to 64 bits before negation, because the
// smallest int has no positive counterpart.
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  *r = RECT{region::AddClamped(r->left, -int64_t{dx}), region::AddClamped(r->top, -int64_t{dy}),
            region::AddClamped(r->right, dx), region::AddClamped(r->bottom, dy)};
  return TRUE;
}
// Left and top belong to the rectangle, right and bottom do not, so neighbours sharing an edge
// never both contain a point.
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// Compares the edges as numbers, so two empty rectangles at different places are not equal. Null
// on either side gives false.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // namespace qb::gdi
