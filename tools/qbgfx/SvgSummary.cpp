/*
 * Walks a parsed SVG document once and gathers its counts, paints and style rules into one
 * SvgSummary. SummarizeSvg drives the walk and hands paint values from attributes and inline
 * styles to NotePaint as it meets them. Text of style elements collects in one sheet, whose rules
 * are read only after the walk.
 */
#include "SvgSummary.h"

#include <cstdio>
#include <vector>

#include "svg/document/qbSVGHelpersXML.h"
#include "svg/style/qbCSSStyle.h"
#include "svg/style/qbSVGColor.h"

namespace qbgfx {

namespace {

// Properties whose values are paints or colours.
constexpr const char* kPaintProperties[] = {"fill", "stroke", "color", "stop-color", "flood-color",
                                            "lighting-color"};

// Text and CDATA nodes carry marker names such as "#text" and "![CDATA[", so the first character
// tells them from elements.
bool IsElementName(const std::string& name) {
  return !name.empty() && name[0] != '#' && name[0] != '!' && name[0] != '?' && name[0] != '/';
}

void NotePaint(const std::string& text, SvgSummary& s) {
  qb::TSVGPaint paint;
  // Preset so that text which ParsePaint leaves unset records nothing.
  paint.SW = qb::kq_noMater;
  qb::ParsePaint(text, paint);
  char buf[64];
  if (paint.SW == qb::kq_RGBA) {
    // Red at alpha 1 becomes "#ff0000", at alpha 0.5 "rgba(255,0,0,0.5)"; the set merges repeats.
    if (paint.Alpha >= 1)
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", paint.R, paint.G, paint.B);
    else
      std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3g)", paint.R, paint.G, paint.B, paint.Alpha);
    s.Colours.insert(buf);
  } else if (paint.SW == qb::kq_URI) {
    s.References.insert("url(#" + std::string(paint.URI.View()) + ")");
  }
}

// Keys match in any letter case, while SummarizeSvg compares attribute names exactly.
void NoteDeclarations(const qb::TkqCSSStyle& block, SvgSummary& s) {
  for (int i = 0; i < block.Count(); ++i)
    for (const char* p : kPaintProperties)
      if (qb::SameText(block.Keys(i), p)) NotePaint(block.Values(i), s);
}

}  // namespace

SvgSummary SummarizeSvg(qb::TStream& text) {
  qb::TkqSVGXMLDocument doc;
  doc.LoadFromValuedStream(text);
  SvgSummary s;
  qb::TkqSVGXMLItem& root = doc.SVGRoot();
  s.Width = root.GetAttributes("width");
  s.Height = root.GetAttributes("height");
  s.ViewBox = root.GetAttributes("viewBox");

  qb::TkqCSSList sheet;
  // An explicit stack: documents may nest deeper than the call stack allows.
  std::vector<qb::TqbXMLItem*> todo{&root};
  while (!todo.empty()) {
    qb::TqbXMLItem* item = todo.back();
    todo.pop_back();
    // Skipping here also skips the item's children, as they are pushed only below.
    if (!IsElementName(item->Name())) continue;
    auto& element = static_cast<qb::TkqSVGXMLItem&>(*item);
    ++s.Elements;
    ++s.Tags[element.Name()];
    const qb::TkqSVGAttributeNodes& attributes = element.GetAttributeNodes();
    for (int i = 0; i < attributes.GetCount(); ++i) {
      const std::string name(attributes.GetName(i));
      if (name == "style") {
        ++s.InlineStyles;
        qb::TkqCSSStyle block;
        block.SetValuesFromText(attributes.GetValue(i));
        NoteDeclarations(block, s);
      } else {
        for (const char* p : kPaintProperties)
          if (name == p) NotePaint(std::string(attributes.GetValue(i)), s);
      }
    }
    if (element.Name() == "style") {
      for (const auto& child : element.Items())
        if (child->Name() == "#text" || child->Name() == "![CDATA[") sheet.AddText(child->Text());
    }
    // Pushed in reverse so that the first child is popped first: style texts then reach the sheet
    // in document order.
    for (auto it = element.Items().rbegin(); it != element.Items().rend(); ++it) todo.push_back(it->get());
  }
  s.StyleRules = static_cast<size_t>(sheet.GetCount());
  for (int i = 0; i < sheet.GetCount(); ++i) NoteDeclarations(*sheet.GetStyle(i), s);
  return s;
}

}  // namespace qbgfx
