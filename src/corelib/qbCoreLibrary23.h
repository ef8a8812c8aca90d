// The core library the graphics library builds on: small utilities, owned
// lists, a hash map, MD5 and Base64, main-thread synchronisation, and the
// XML item, reader and document classes. Include this header for all of it.
#pragma once

#include "corelib/qbCoreUtils.h"
#include "corelib/qbXML.h"
