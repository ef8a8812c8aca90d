/*
 * Turns a rectangle given by its edges into origin and size.
 */
#include "render/qbGDIPAPI.h"

#include "platform/vcl/GraphicsTypes.h"

namespace qb {

TGPRect MakeRect(const TRect& rect) {
  return TGPRect{rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top};
}

}  // namespace qb
