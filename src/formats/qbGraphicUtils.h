// TkqMetafile: the enhanced metafile of the host's own QBEMF pictures. It is
// a TMetafile that draws by playing its records into exactly the target
// rectangle, and nothing when it holds no metafile.
#pragma once

#include "platform/vcl/Metafile.h"

namespace qb {

class TkqMetafile : public TMetafile {
  QB_GRAPHIC_CLASS(TkqMetafile)

protected:
  void Draw(TCanvas& ACanvas, const TRect& Rect) override;
};

}  // namespace qb
