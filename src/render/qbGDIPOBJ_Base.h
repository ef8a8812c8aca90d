// The root of the GDI+ wrapper classes and the rules every wrapper follows.
//
// A wrapper owns one flat-API object (its native handle) and never raises:
// every operation answers the flat function's Status, and the wrapper keeps
// the last failure until GetLastStatus reads it. A constructor that fails
// leaves a null handle; later operations on it answer InvalidParameter, as the
// flat API does for null objects. Wrappers are not copyable; operations that
// make new wrappers (Clone, GetFamily, ...) return std::unique_ptr, which the
// caller owns. Wrapper arguments are passed as pointers: null stands for "no
// object" and reaches the flat function as a null handle.
#pragma once

#include <cstddef>
#include <memory>

#include "render/qbGDIPAPI.h"

namespace qb {

class TGPGraphics;
class TGPPen;
class TGPBrush;
class TGPSolidBrush;
class TGPHatchBrush;
class TGPTextureBrush;
class TGPLinearGradientBrush;
class TGPPathGradientBrush;
class TGPMatrix;
class TGPGraphicsPath;
class TGPRegion;
class TGPFontFamily;
class TGPFontCollection;
class TGPInstalledFontCollection;
class TGPPrivateFontCollection;
class TGPFont;
class TGPStringFormat;
class TGPImage;
class TGPBitmap;
class TGPImageAttributes;

// Reaches the protected handles and constructors of the wrappers from the
// layer's own sources (render/qbGDIPOBJ_Native.h); not for other code.
struct GdipAccess;

class TGdiplusBase {
public:
  // Wrapper objects live in memory from GdipAlloc and are released with
  // GdipFree; a failed allocation raises std::bad_alloc like any new.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  TGdiplusBase(const TGdiplusBase&) = delete;
  TGdiplusBase& operator=(const TGdiplusBase&) = delete;
  virtual ~TGdiplusBase() = default;

  // The last failure recorded (Ok when none); reading it resets it to Ok.
  Status GetLastStatus() {
    const Status s = lastResult;
    lastResult = Ok;
    return s;
  }
  // Records `status` when it is not Ok (an Ok never hides an earlier
  // failure) and answers it unchanged.
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult = status;
    return status;
  }

protected:
  explicit TGdiplusBase(Status status = Ok) : lastResult(status) {}

  // Getters are const; recording their status is not a change of the object.
  mutable Status lastResult;
};

// The seven transform operations that graphics, pens, texture brushes and
// gradient brushes share: set the object's transform, read it into `matrix`,
// reset it to the identity, or combine it with a matrix, a translation, a
// scaling or a rotation (degrees, clockwise in y-down space). `order` says
// whether the new step applies before (prepend) or after (append) the
// current transform.
#define QB_GDIP_TRANSFORM_OPERATIONS                                                         \
  Status SetTransform(const TGPMatrix* matrix);                                              \
  Status GetTransform(TGPMatrix* matrix) const;                                              \
  Status ResetTransform();                                                                   \
  Status MultiplyTransform(const TGPMatrix* matrix, MatrixOrder order = MatrixOrderPrepend); \
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);       \
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);           \
  Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);

// ------------------------------------------------------------ module life
// Starts GDI+ (version 1, no debug callback, no suppressed thread or codecs)
// and keeps its token. The layer also works without this call: every object
// is created on demand. Calling it again while started does nothing.
void qbGDIPOBJInitialize();
// Frees the cached generic font families and string formats, then shuts GDI+
// down when qbGDIPOBJInitialize started it. Safe to call more than once.
void qbGDIPOBJFinalize();

// The installed image codecs (forwarded to the flat functions of the names).
Status GetImageDecodersSize(unsigned& numDecoders, unsigned& size);
Status GetImageDecoders(unsigned numDecoders, unsigned size, ImageCodecInfo* decoders);
Status GetImageEncodersSize(unsigned& numEncoders, unsigned& size);
Status GetImageEncoders(unsigned numEncoders, unsigned size, ImageCodecInfo* encoders);

}  // namespace qb
