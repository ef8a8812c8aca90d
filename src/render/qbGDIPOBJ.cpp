// The wrapper root, the module's start-up and shut-down, the cached generic
// objects and the codec lists.
#include "render/qbGDIPOBJ.h"

#include <new>

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

void* TGdiplusBase::operator new(std::size_t size) {
  if (void* p = GdipAlloc(size)) return p;
  throw std::bad_alloc();
}

void TGdiplusBase::operator delete(void* p) noexcept { GdipFree(p); }

namespace {

// Module-level storage: the GDI+ start-up token and the generic objects,
// each made on first use and freed by qbGDIPOBJFinalize.
struct ModuleState {
  bool started = false;
  ULONG_PTR token = 0;
  std::unique_ptr<TGPFontFamily> sansSerif, serif, monospace;
  std::unique_ptr<TGPStringFormat> genericDefault, genericTypographic;

  // Process exit frees what an explicit shut-down has not.
  ~ModuleState() { Release(); }
  void Release() {
    sansSerif.reset();
    serif.reset();
    monospace.reset();
    genericDefault.reset();
    genericTypographic.reset();
  }
};

ModuleState& Module() {
  static ModuleState state;
  return state;
}

// The generic object in `slot`, made by `get` (a flat getter of the object
// the library keeps) on first use.
template <class T, class H>
T* Generic(std::unique_ptr<T>& slot, Status (*get)(H**)) {
  if (!slot) {
    H* native = nullptr;
    const Status s = get(&native);
    slot = GdipAccess::Wrap<T>(native, s);
  }
  return slot.get();
}

}  // namespace

void qbGDIPOBJInitialize() {
  ModuleState& m = Module();
  if (m.started) return;
  // A static library is always part of an executable here, so the process
  // is never itself a library and GDI+ is started.
  GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  m.started = GdiplusStartup(&m.token, &input, nullptr) == Ok;
}

void qbGDIPOBJFinalize() {
  ModuleState& m = Module();
  m.Release();
  if (!m.started) return;
  GdiplusShutdown(m.token);
  m.started = false;
  m.token = 0;
}

TGPFontFamily* TGPFontFamily::GenericSansSerif() {
  return Generic(Module().sansSerif, GdipGetGenericFontFamilySansSerif);
}
TGPFontFamily* TGPFontFamily::GenericSerif() { return Generic(Module().serif, GdipGetGenericFontFamilySerif); }
TGPFontFamily* TGPFontFamily::GenericMonospace() {
  return Generic(Module().monospace, GdipGetGenericFontFamilyMonospace);
}
TGPStringFormat* TGPStringFormat::GenericDefault() {
  return Generic(Module().genericDefault, GdipStringFormatGetGenericDefault);
}
TGPStringFormat* TGPStringFormat::GenericTypographic() {
  return Generic(Module().genericTypographic, GdipStringFormatGetGenericTypographic);
}

Status GetImageDecodersSize(unsigned& numDecoders, unsigned& size) {
  return GdipGetImageDecodersSize(&numDecoders, &size);
}
Status GetImageDecoders(unsigned numDecoders, unsigned size, ImageCodecInfo* decoders) {
  return GdipGetImageDecoders(numDecoders, size, decoders);
}
Status GetImageEncodersSize(unsigned& numEncoders, unsigned& size) {
  return GdipGetImageEncodersSize(&numEncoders, &size);
}
Status GetImageEncoders(unsigned numEncoders, unsigned size, ImageCodecInfo* encoders) {
  return GdipGetImageEncoders(numEncoders, size, encoders);
}

}  // namespace qb
