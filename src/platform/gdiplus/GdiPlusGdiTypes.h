// The GDI handle and record types that the GDI+ flat API takes (device
// contexts, bitmaps, palettes, logical fonts), taken from the GDI stand-in so
// that a handle from one passes straight to the other.
#pragma once

#include "platform/gdi/WinTypes.h"

namespace qb::gdiplus {

using gdi::HANDLE;
using gdi::HBITMAP;
using gdi::HDC;
using gdi::HPALETTE;
using gdi::HWND;
using gdi::LOGFONTW;

}  // namespace qb::gdiplus
