// Private to the object layer's sources: the native handle behind a wrapper
// argument (null for an absent wrapper), the wrapping of a new handle in a
// wrapper through its protected constructor, and the forwarding macros of
// the operation groups that several classes share.
#pragma once

#include "render/qbGDIPOBJ.h"

namespace qb {

struct GdipAccess {
  static gdiplus::GpGraphics* Native(const TGPGraphics* o) { return o ? o->nativeGraphics : nullptr; }
  static gdiplus::GpPen* Native(const TGPPen* o) { return o ? o->nativePen : nullptr; }
  static gdiplus::GpBrush* Native(const TGPBrush* o) { return o ? o->nativeBrush : nullptr; }
  static gdiplus::GpMatrix* Native(const TGPMatrix* o) { return o ? o->nativeMatrix : nullptr; }
  static gdiplus::GpPath* Native(const TGPGraphicsPath* o) { return o ? o->nativePath : nullptr; }
  static gdiplus::GpRegion* Native(const TGPRegion* o) { return o ? o->nativeRegion : nullptr; }
  static gdiplus::GpFontFamily* Native(const TGPFontFamily* o) { return o ? o->nativeFamily : nullptr; }
  static gdiplus::GpFontCollection* Native(const TGPFontCollection* o) { return o ? o->nativeFontCollection : nullptr; }
  static gdiplus::GpFont* Native(const TGPFont* o) { return o ? o->nativeFont : nullptr; }
  static gdiplus::GpStringFormat* Native(const TGPStringFormat* o) { return o ? o->nativeFormat : nullptr; }
  static gdiplus::GpImage* Native(const TGPImage* o) { return o ? o->nativeImage : nullptr; }
  static gdiplus::GpImageAttributes* Native(const TGPImageAttributes* o) { return o ? o->nativeImageAttr : nullptr; }

  // A new wrapper of class T around `native` with `status`. When no wrapper
  // results (the allocation fails) the handle is deleted before the failure
  // goes on, so nothing leaks.
  template <class T, class H>
  static std::unique_ptr<T> Wrap(H* native, Status status) {
    try {
      return std::unique_ptr<T>(new T(native, status));
    } catch (...) {
      Delete(native);
      throw;
    }
  }

private:
  static void Delete(gdiplus::GpMatrix* h) { gdiplus::GdipDeleteMatrix(h); }
  static void Delete(gdiplus::GpPath* h) { gdiplus::GdipDeletePath(h); }
  static void Delete(gdiplus::GpRegion* h) { gdiplus::GdipDeleteRegion(h); }
  static void Delete(gdiplus::GpPen* h) { gdiplus::GdipDeletePen(h); }
  static void Delete(gdiplus::GpBrush* h) { gdiplus::GdipDeleteBrush(h); }
  static void Delete(gdiplus::GpFontFamily* h) { gdiplus::GdipDeleteFontFamily(h); }
  static void Delete(gdiplus::GpFont* h) { gdiplus::GdipDeleteFont(h); }
  static void Delete(gdiplus::GpStringFormat* h) { gdiplus::GdipDeleteStringFormat(h); }
  static void Delete(gdiplus::GpImage* h) { gdiplus::GdipDisposeImage(h); }
  static void Delete(gdiplus::GpImageAttributes* h) { gdiplus::GdipDisposeImageAttributes(h); }
};

// The native handle of a wrapper argument.
template <class T>
auto N(const T* wrapper) {
  return GdipAccess::Native(wrapper);
}

// The handle a flat creation function makes (its last argument), with the
// function's status stored in `status`.
template <class H, class F, class... A>
H* CreateNative(Status& status, F create, A... args) {
  H* native = nullptr;
  status = create(args..., &native);
  return native;
}

// The value a flat getter answers through its last argument, with the
// getter's status recorded by `self`.
template <class T, class F, class... A>
T GetValue(const TGdiplusBase& self, F get, A... args) {
  T value{};
  self.SetStatus(get(args..., &value));
  return value;
}
template <class F, class... A>
bool GetBool(const TGdiplusBase& self, F get, A... args) {
  return GetValue<gdiplus::BOOL>(self, get, args...) != gdiplus::FALSE;
}

inline gdiplus::BOOL ToBOOL(bool b) { return b ? gdiplus::TRUE : gdiplus::FALSE; }

// Defines the seven transform operations of class C on the handle expression
// H through the flat functions GdipSet<K>Transform, GdipGet<K>Transform, ...
#define QB_GDIP_DEFINE_TRANSFORM_OPERATIONS(C, H, K)                                                                  \
  Status C::SetTransform(const TGPMatrix* matrix) { return SetStatus(gdiplus::GdipSet##K##Transform(H, N(matrix))); } \
  Status C::GetTransform(TGPMatrix* matrix) const { return SetStatus(gdiplus::GdipGet##K##Transform(H, N(matrix))); } \
  Status C::ResetTransform() { return SetStatus(gdiplus::GdipReset##K##Transform(H)); }                               \
  Status C::MultiplyTransform(const TGPMatrix* matrix, MatrixOrder order) {                                           \
    return SetStatus(gdiplus::GdipMultiply##K##Transform(H, N(matrix), order));                                       \
  }                                                                                                                   \
  Status C::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {                                                 \
    return SetStatus(gdiplus::GdipTranslate##K##Transform(H, dx, dy, order));                                         \
  }                                                                                                                   \
  Status C::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {                                                     \
    return SetStatus(gdiplus::GdipScale##K##Transform(H, sx, sy, order));                                             \
  }                                                                                                                   \
  Status C::RotateTransform(REAL angle, MatrixOrder order) {                                                          \
    return SetStatus(gdiplus::GdipRotate##K##Transform(H, angle, order));                                             \
  }

}  // namespace qb
