// Any bytes as an SVG document: read into an element tree, prepared (cascade,
// use copies, bounds), given matrices, and every element asked for the
// values painting reads. Only the library's exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGBase.h"

namespace {

void Query(qb::TSVGElementObj& e) {
  using namespace qb;
  const TSVGAttribute asked[] = {at_fill, at_stroke, at_stroke_width, at_font_size, at_stroke_dasharray,
                                 at_font_weight, at_display, at_transform};
  for (TSVGAttribute a : asked) {
    if (!e.IsAttrEnabled(a)) continue;
    try {
      switch (a) {
        case at_fill:
        case at_stroke: e.atPaint(a); break;
        case at_stroke_width:
        case at_font_size: e.atLengthInherit(a); break;
        case at_stroke_dasharray: e.atLengthListNoneInherit(a); break;
        case at_font_weight: e.atFontWeight(); break;
        case at_transform: e.atMatrix(a); break;
        default: e.atSpecificWord(a); break;
      }
    } catch (const qb::Exception&) {
      // "Wrong Direction" and the like: documented answers to odd values.
    }
  }
  e.CalcFillOpacity();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::TSVGRootObj root;
  try {
    root.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    root.CalculateMatrices();
  } catch (const qb::Exception&) {
    return 0;
  }
  std::vector<qb::TSVGElementObj*> stack{&root};
  while (!stack.empty()) {
    qb::TSVGElementObj* e = stack.back();
    stack.pop_back();
    Query(*e);
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
  return 0;
}
