/*
 * Defines a metafile class whose drawing is one GDI playback, skipped while it has no handle.
 */
#include "formats/qbGraphicUtils.h"

namespace qb {

QB_DEFINE_GRAPHIC_CLASS(TkqMetafile, TMetafile, &TMetafile::CanLoadFromStream)

void TkqMetafile::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (!Handle()) return;
  const gdi::RECT r = Rect.ToRECT();
  gdi::PlayEnhMetaFile(ACanvas.Handle(), Handle(), &r);
}

}  // namespace qb
