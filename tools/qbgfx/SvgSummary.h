// A summary of an SVG document as read by the library's SVG reader: element
// counts by tag, the rules of its style sheets and the paints it uses.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/rtl/Classes.h"

namespace qbgfx {

struct SvgSummary {
  size_t Elements = 0;
  std::map<std::string, size_t> Tags;  // tag name -> count
  size_t StyleRules = 0;               // rules of all style elements
  size_t InlineStyles = 0;             // elements with a style attribute
  std::set<std::string> Colours;       // distinct colours as #rrggbb (or rgba())
  std::set<std::string> References;    // url(#id) paints
  std::string Width, Height, ViewBox;  // of the outermost svg element
};

// Reads the SVG text (UTF-8) from the stream; raises the library's
// exceptions when it cannot.
SvgSummary SummarizeSvg(qb::TStream& text);

}  // namespace qbgfx
