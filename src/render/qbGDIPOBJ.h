// The GDI+ object layer: one wrapper class per GDI+ object kind over the flat
// API of platform/gdiplus, and the module's start-up and shut-down. The
// rules every wrapper follows are in qbGDIPOBJ_Base.h; the value types and
// helper routines in qbGDIPAPI.h.
#pragma once

#include "render/qbGDIPAPI.h"
#include "render/qbGDIPOBJ_Base.h"
#include "render/qbGDIPOBJ_Geometry.h"
#include "render/qbGDIPOBJ_Graphics.h"
#include "render/qbGDIPOBJ_Images.h"
#include "render/qbGDIPOBJ_Paint.h"
#include "render/qbGDIPOBJ_Text.h"
