#include "library/qbLibrary.h"

#include <mutex>

#include "formats/qbGIFGraphics.h"
#include "formats/qbICOGraphics.h"
#include "formats/qbJPEGGraphics.h"
#include "formats/qbMetafileGraphics.h"
#include "formats/qbPNGGraphics.h"
#include "formats/qbPictureGraphics.h"
#include "formats/qbSVGGraphics.h"
#include "gif/qbGIFGraphic.h"
#include "render/qbGDIPKerning.h"
#include "render/qbGDIPOBJ.h"
#include "svg/document/qbSVGGraphic.h"
#include "svg/style/qbSVGColor.h"

namespace qb {

namespace {

// One module's start-up and shut-down.
struct TModuleHooks {
  const char* Name;
  void (*Initialize)();
  void (*Finalize)();
};

// In start-up order. The picture format descriptors register in the order
// the registry's lookups break ties by: the metafile descriptors come first,
// then PNG, SVG, ICO, JPEG, bitmap and GIF.
constexpr TModuleHooks kModules[] = {
    {"qbGDIPOBJ", qbGDIPOBJInitialize, qbGDIPOBJFinalize},
    {"qbGIFGraphic", qbGIFGraphicInitialize, qbGIFGraphicFinalize},
    {"qbMetafileGraphics", qbMetafileGraphicsInitialize, qbMetafileGraphicsFinalize},
    {"qbPNGGraphics", qbPNGGraphicsInitialize, qbPNGGraphicsFinalize},
    {"qbSVGColor", qbSVGColorInitialize, qbSVGColorFinalize},
    {"qbGDIPKerning", KerningTextFinalize, KerningTextFinalize},
    {"qbSVGGraphic", qbSVGGraphicInitialize, qbSVGGraphicFinalize},
    {"qbSVGGraphics", qbSVGGraphicsInitialize, qbSVGGraphicsFinalize},
    {"qbICOGraphics", qbICOGraphicsInitialize, qbICOGraphicsFinalize},
    {"qbJPEGGraphics", qbJPEGGraphicsInitialize, qbJPEGGraphicsFinalize},
    {"qbPictureGraphics", qbPictureGraphicsInitialize, qbPictureGraphicsFinalize},
    {"qbGIFGraphics", qbGIFGraphicsInitialize, qbGIFGraphicsFinalize},
};

std::mutex gLock;
int gStarted = 0;  // how many modules of kModules have started

}  // namespace

void qbLibraryInitialize() {
  std::lock_guard guard(gLock);
  if (gStarted > 0) return;
  try {
    for (const TModuleHooks& m : kModules) {
      m.Initialize();
      ++gStarted;
    }
  } catch (...) {
    // Leave nothing half started: undo what did start, then report.
    while (gStarted > 0) kModules[--gStarted].Finalize();
    throw;
  }
}

void qbLibraryFinalize() {
  std::lock_guard guard(gLock);
  while (gStarted > 0) kModules[--gStarted].Finalize();
}

bool qbLibraryInitialized() noexcept {
  std::lock_guard guard(gLock);
  return gStarted > 0;
}

}  // namespace qb
