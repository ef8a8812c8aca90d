// The vocabulary of the SVG renderer: keywords with their spellings, element
// kinds with their tag names, behaviour options and own attribute sets, and
// attribute kinds with their names, percentage directions and CSS reach.
// Pure constant data; every name comparison here is exact and case-sensitive.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qb {

// ---------------------------------------------------------------- tables and sets

// A constant array indexed by an enumeration: SVGElement[el_rect].Name.
template <typename E, typename T, size_t N>
struct TEnumArray {
  T Items[N];

  constexpr const T& operator[](E e) const { return Items[static_cast<size_t>(e)]; }
  static constexpr size_t size() { return N; }
  constexpr const T* begin() const { return Items; }
  constexpr const T* end() const { return Items + N; }
};

// A set over the N values 0..N-1 of an enumeration, stored as a bit set.
// Members are given by value: TSVGElementSet(el_rect, el_circle).
template <typename E, size_t N>
class TEnumSet {
public:
  using Enum = E;
  static constexpr size_t Capacity = N;

  constexpr TEnumSet() = default;
  template <std::same_as<E>... Es>
  constexpr TEnumSet(E first, Es... rest) {
    Include(first);
    (Include(rest), ...);
  }

  // The set of every value of the enumeration.
  static constexpr TEnumSet All() {
    TEnumSet s;
    for (size_t i = 0; i < N; ++i) s.Include(static_cast<E>(i));
    return s;
  }

  constexpr bool Contains(E e) const {
    const size_t i = static_cast<size_t>(e);
    return i < N && (FBits[i / 64] >> (i % 64) & 1u) != 0;
  }
  constexpr TEnumSet& Include(E e) {
    const size_t i = static_cast<size_t>(e);
    if (i < N) FBits[i / 64] |= uint64_t{1} << (i % 64);
    return *this;
  }
  constexpr TEnumSet& Exclude(E e) {
    const size_t i = static_cast<size_t>(e);
    if (i < N) FBits[i / 64] &= ~(uint64_t{1} << (i % 64));
    return *this;
  }
  constexpr bool IsEmpty() const {
    for (uint64_t w : FBits)
      if (w != 0) return false;
    return true;
  }
  constexpr size_t Count() const {
    size_t n = 0;
    for (size_t i = 0; i < N; ++i) n += Contains(static_cast<E>(i)) ? 1 : 0;
    return n;
  }
  constexpr void Clear() { FBits = {}; }

  // Union, difference and intersection.
  friend constexpr TEnumSet operator+(TEnumSet a, const TEnumSet& b) {
    for (size_t w = 0; w < Words; ++w) a.FBits[w] |= b.FBits[w];
    return a;
  }
  friend constexpr TEnumSet operator-(TEnumSet a, const TEnumSet& b) {
    for (size_t w = 0; w < Words; ++w) a.FBits[w] &= ~b.FBits[w];
    return a;
  }
  friend constexpr TEnumSet operator*(TEnumSet a, const TEnumSet& b) {
    for (size_t w = 0; w < Words; ++w) a.FBits[w] &= b.FBits[w];
    return a;
  }
  constexpr TEnumSet& operator+=(const TEnumSet& b) { return *this = *this + b; }
  constexpr TEnumSet& operator-=(const TEnumSet& b) { return *this = *this - b; }
  friend constexpr bool operator==(const TEnumSet&, const TEnumSet&) = default;

private:
  static constexpr size_t Words = (N + 63) / 64;
  std::array<uint64_t, Words> FBits{};
};

// The enumerations below are declared from one list each (identifier, text),
// so that the enumeration, its spelling table and the identifier texts used
// by diagnostics and tests cannot drift apart. Enumerators are scoped but
// exported into namespace qb (`using enum`): their prefixes already scope them.
#define QB_SVG_ENUM_ID(id, ...) id,
#define QB_SVG_ENUM_COUNT(id, ...) +1
#define QB_SVG_ENUM_IDTEXT(id, ...) #id,
#define QB_SVG_ENUM_TEXT(id, text, ...) text,

// ---------------------------------------------------------------- keywords

// Values 0..2 are not keywords: they tag how a parsed value was given
// (kq_noMater: an ordinary value; kq_RGBA: an explicit colour; kq_URI: a
// url(...) reference) and have empty spellings.
#define QB_SVG_SPECIFIC_WORDS(X)                     \
  X(kq_noMater, "")                                  \
  X(kq_RGBA, "")                                     \
  X(kq_URI, "")                                      \
  X(css_font, "font")                                \
  X(svg_align, "align")                              \
  X(svg_alphabetic, "alphabetic")                    \
  X(svg_arcs, "arcs")                                \
  X(svg_auto, "auto")                                \
  X(svg_bevel, "bevel")                              \
  X(svg_bold, "bold")                                \
  X(svg_bolder, "bolder")                            \
  X(svg_butt, "butt")                                \
  X(svg_catch_all, "catch-all")                      \
  X(svg_central, "central")                          \
  X(svg_collapse, "collapse")                        \
  X(svg_context_fill, "context-fill")                \
  X(svg_context_stroke, "context-stroke")            \
  X(svg_currentcolor, "currentcolor")                \
  X(svg_end, "end")                                  \
  X(svg_evenodd, "evenodd")                          \
  X(svg_exact, "exact")                              \
  X(svg_hanging, "hanging")                          \
  X(svg_hidden, "hidden")                            \
  X(svg_ideographic, "ideographic")                  \
  X(svg_inherit, "inherit")                          \
  X(svg_italic, "italic")                            \
  X(svg_left, "left")                                \
  X(svg_lighter, "lighter")                          \
  X(svg_line_through, "line-through")                \
  X(svg_mathematical, "mathematical")                \
  X(svg_meet, "meet")                                \
  X(svg_middle, "middle")                            \
  X(svg_miter, "miter")                              \
  X(svg_miter_clip, "miter-clip")                    \
  X(svg_no_change, "no-change")                      \
  X(svg_none, "none")                                \
  X(svg_nonzero, "nonzero")                          \
  X(svg_normal, "normal")                            \
  X(svg_objectBoundingBox, "objectBoundingBox")      \
  X(svg_oblique, "oblique")                          \
  X(svg_overline, "overline")                        \
  X(svg_pad, "pad")                                  \
  X(svg_reflect, "reflect")                          \
  X(svg_repeat, "repeat")                            \
  X(svg_reset_size, "reset-size")                    \
  X(svg_right, "right")                              \
  X(svg_round, "round")                              \
  X(svg_slice, "slice")                              \
  X(svg_square, "square")                            \
  X(svg_start, "start")                              \
  X(svg_stretch, "stretch")                          \
  X(svg_text_after_edge, "text-after-edge")          \
  X(svg_text_before_edge, "text-before-edge")        \
  X(svg_text_bottom, "text-bottom")                  \
  X(svg_text_top, "text-top")                        \
  X(svg_transparent, "transparent")                  \
  X(svg_underline, "underline")                      \
  X(svg_use_script, "use-script")                    \
  X(svg_userSpaceOnUse, "userSpaceOnUse")            \
  X(svg_visible, "visible")                          \
  X(svg_xMinYMin, "xMinYMin")                        \
  X(svg_xMinYMid, "xMinYMid")                        \
  X(svg_xMinYMax, "xMinYMax")                        \
  X(svg_xMidYMin, "xMidYMin")                        \
  X(svg_xMidYMid, "xMidYMid")                        \
  X(svg_xMidYMax, "xMidYMax")                        \
  X(svg_xMaxYMin, "xMaxYMin")                        \
  X(svg_xMaxYMid, "xMaxYMid")                        \
  X(svg_xMaxYMax, "xMaxYMax")

enum class TSVGSpecificWord : uint8_t { QB_SVG_SPECIFIC_WORDS(QB_SVG_ENUM_ID) };
using enum TSVGSpecificWord;
inline constexpr size_t SVGSpecificWordCount = 0 QB_SVG_SPECIFIC_WORDS(QB_SVG_ENUM_COUNT);
static_assert(SVGSpecificWordCount == 69);

using TSVGSpecificWordSet = TEnumSet<TSVGSpecificWord, SVGSpecificWordCount>;

// The spelling of each keyword (empty for the three value tags).
inline constexpr TEnumArray<TSVGSpecificWord, std::string_view, SVGSpecificWordCount>
    SVGSpecificWord = {{QB_SVG_SPECIFIC_WORDS(QB_SVG_ENUM_TEXT)}};
// The identifier of each keyword as text ("svg_catch_all"), for messages and tests.
inline constexpr TEnumArray<TSVGSpecificWord, std::string_view, SVGSpecificWordCount>
    SVGSpecificWordIdent = {{QB_SVG_SPECIFIC_WORDS(QB_SVG_ENUM_IDTEXT)}};

// ---------------------------------------------------------------- element options

enum class TSVGElementOptions : uint8_t {
  eoHaveChild,    // reads its XML children into child elements
  eoSelfBounds,   // has a geometry of its own (its bounds operation)
  eoChildBounds,  // its bounds include the union of its children's bounds
  eoPaint,        // is painted, and takes part in clip-path construction
  eoMatrix,       // its matrices are computed, descending into its children
  eoBaseSet,      // BaseAttributes are enabled besides its own set
};
using enum TSVGElementOptions;
using TSVGElementOptionsSet = TEnumSet<TSVGElementOptions, 6>;

// ---------------------------------------------------------------- element kinds

// The first two kinds are not XML elements: el_PathElement is the kind of the
// path-data segment objects, el_PlainText the name under which character data
// is recognised. Rows: identifier, tag name, (options), (own attributes).
#define QB_SVG_ELEMENTS(X)                                                                          \
  X(el_PathElement, "#pathelement", (), ())                                                         \
  X(el_PlainText, "#text", (), ())                                                                  \
  X(el_a, "a", (eoHaveChild, eoChildBounds, eoPaint, eoMatrix, eoBaseSet),                          \
    (at_href, at_systemLanguage))                                                                   \
  X(el_circle, "circle", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                              \
    (at_cx, at_cy, at_r, at_systemLanguage))                                                        \
  X(el_clipPath, "clipPath", (eoHaveChild, eoMatrix, eoBaseSet),                                    \
    (at_clipPathUnits, at_systemLanguage))                                                          \
  X(el_defs, "defs", (eoHaveChild, eoMatrix, eoBaseSet), (at_systemLanguage))                       \
  X(el_ellipse, "ellipse", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                            \
    (at_cx, at_cy, at_rx, at_ry, at_systemLanguage))                                                \
  X(el_g, "g", (eoHaveChild, eoChildBounds, eoPaint, eoMatrix, eoBaseSet), (at_systemLanguage))     \
  X(el_image, "image", (eoSelfBounds, eoPaint, eoMatrix),                                           \
    (at_clip_path, at_display, at_height, at_href, at_opacity, at_preserveAspectRatio,              \
     at_systemLanguage, at_transform, at_visibility, at_width, at_x, at_y))                         \
  X(el_line, "line", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                                  \
    (at_systemLanguage, at_x1, at_x2, at_y1, at_y2))                                                \
  X(el_linearGradient, "linearGradient", (eoHaveChild, eoMatrix, eoBaseSet),                        \
    (at_gradientTransform, at_gradientUnits, at_href, at_spreadMethod, at_x1, at_x2, at_y1, at_y2)) \
  X(el_path, "path", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet), (at_d, at_systemLanguage))       \
  X(el_pattern, "pattern", (eoHaveChild, eoBaseSet),                                                \
    (at_height, at_href, at_patternContentUnits, at_patternTransform, at_patternUnits,              \
     at_preserveAspectRatio, at_systemLanguage, at_viewBox, at_width, at_x, at_y))                  \
  X(el_polygon, "polygon", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                            \
    (at_points, at_systemLanguage))                                                                 \
  X(el_polyline, "polyline", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                          \
    (at_points, at_systemLanguage))                                                                 \
  X(el_radialGradient, "radialGradient", (eoHaveChild, eoMatrix, eoBaseSet),                        \
    (at_cx, at_cy, at_fr, at_fx, at_fy, at_gradientTransform, at_gradientUnits, at_href, at_r,      \
     at_spreadMethod))                                                                              \
  X(el_rect, "rect", (eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                                  \
    (at_height, at_rx, at_ry, at_systemLanguage, at_width, at_x, at_y))                             \
  X(el_stop, "stop", (), (at_color, at_offset, at_stop_color, at_stop_opacity))                     \
  X(el_style, "style", (), ())                                                                      \
  X(el_svg, "svg", (eoHaveChild, eoSelfBounds, eoPaint, eoMatrix, eoBaseSet),                       \
    (at_height, at_preserveAspectRatio, at_systemLanguage, at_viewBox, at_width, at_x, at_y))       \
  X(el_switch, "switch", (eoHaveChild, eoChildBounds, eoPaint, eoMatrix, eoBaseSet),                \
    (at_systemLanguage))                                                                            \
  X(el_text, "text", (eoHaveChild, eoSelfBounds, eoChildBounds, eoPaint, eoMatrix, eoBaseSet),      \
    (at_dominant_baseline, at_dx, at_dy, at_systemLanguage, at_x, at_y))                            \
  X(el_textPath, "textPath", (eoHaveChild, eoSelfBounds, eoChildBounds, eoPaint, eoMatrix,          \
                              eoBaseSet),                                                           \
    (at_dominant_baseline, at_href, at_startOffset, at_systemLanguage))                             \
  X(el_tspan, "tspan", (eoHaveChild, eoSelfBounds, eoChildBounds, eoPaint, eoMatrix, eoBaseSet),    \
    (at_dominant_baseline, at_dx, at_dy, at_systemLanguage, at_x, at_y))                            \
  X(el_use, "use", (eoChildBounds, eoPaint, eoMatrix, eoBaseSet),                                   \
    (at_height, at_href, at_systemLanguage, at_width, at_x, at_y))

enum class TSVGElement : uint8_t { QB_SVG_ELEMENTS(QB_SVG_ENUM_ID) };
using enum TSVGElement;
inline constexpr size_t SVGElementCount = 0 QB_SVG_ELEMENTS(QB_SVG_ENUM_COUNT);
static_assert(SVGElementCount == 25);

using TSVGElementSet = TEnumSet<TSVGElement, SVGElementCount>;

// ---------------------------------------------------------------- directions

// The reference dimension of a percentage value.
enum class TSVGDirection : uint8_t {
  sdNo,          // percentages have no reference ("Wrong Direction" when resolved)
  sdHorizontal,  // the reference width
  sdVertical,    // the reference height
  sdDiagonal,    // sqrt((width^2 + height^2) / 2)
};
using enum TSVGDirection;
using TSVGDirectionArray = std::vector<TSVGDirection>;

// ---------------------------------------------------------------- attribute kinds

// Rows: identifier, name, direction, element kinds whose value may also come
// from CSS (ALL: every kind; an empty list: none).
#define QB_SVG_ATTRIBUTES(X)                                                   \
  X(at_class, "class", sdNo, ())                                               \
  X(at_clip_path, "clip-path", sdNo, ALL)                                      \
  X(at_clip_rule, "clip-rule", sdNo, ALL)                                      \
  X(at_clipPathUnits, "clipPathUnits", sdNo, ())                               \
  X(at_color, "color", sdNo, ALL)                                              \
  X(at_cx, "cx", sdHorizontal, (el_circle, el_ellipse))                        \
  X(at_cy, "cy", sdVertical, (el_circle, el_ellipse))                          \
  X(at_d, "d", sdNo, ())                                                       \
  X(at_display, "display", sdNo, ALL)                                          \
  X(at_dominant_baseline, "dominant-baseline", sdNo, ALL)                      \
  X(at_dx, "dx", sdHorizontal, ())                                             \
  X(at_dy, "dy", sdVertical, ())                                               \
  X(at_fill, "fill", sdNo, ALL)                                                \
  X(at_fill_opacity, "fill-opacity", sdNo, ALL)                                \
  X(at_fill_rule, "fill-rule", sdNo, ALL)                                      \
  X(at_font_family, "font-family", sdNo, ALL)                                  \
  X(at_font_size, "font-size", sdDiagonal, ALL)                                \
  X(at_font_style, "font-style", sdNo, ALL)                                    \
  X(at_font_weight, "font-weight", sdNo, ALL)                                  \
  X(at_fr, "fr", sdDiagonal, ())                                               \
  X(at_fx, "fx", sdHorizontal, ())                                             \
  X(at_fy, "fy", sdVertical, ())                                               \
  X(at_gradientTransform, "gradientTransform", sdNo, ())                       \
  X(at_gradientUnits, "gradientUnits", sdNo, ())                               \
  X(at_height, "height", sdVertical, (el_image, el_rect, el_svg, el_use))      \
  X(at_href, "href", sdNo, ())                                                 \
  X(at_id, "id", sdNo, ())                                                     \
  X(at_method, "method", sdNo, ())                                             \
  X(at_offset, "offset", sdNo, ())                                             \
  X(at_opacity, "opacity", sdNo, ALL)                                          \
  X(at_path, "path", sdNo, ())                                                 \
  X(at_patternContentUnits, "patternContentUnits", sdNo, ())                   \
  X(at_patternTransform, "patternTransform", sdNo, ())                         \
  X(at_patternUnits, "patternUnits", sdNo, ())                                 \
  X(at_points, "points", sdNo, ())                                             \
  X(at_preserveAspectRatio, "preserveAspectRatio", sdNo, ())                   \
  X(at_r, "r", sdDiagonal, (el_circle))                                        \
  X(at_rx, "rx", sdHorizontal, (el_ellipse, el_rect))                          \
  X(at_ry, "ry", sdVertical, (el_ellipse, el_rect))                            \
  X(at_side, "side", sdNo, ())                                                 \
  X(at_spacing, "spacing", sdNo, ())                                           \
  X(at_spreadMethod, "spreadMethod", sdNo, ())                                 \
  X(at_startOffset, "startOffset", sdDiagonal, ())                             \
  X(at_stop_color, "stop-color", sdNo, ALL)                                    \
  X(at_stop_opacity, "stop-opacity", sdNo, ALL)                                \
  X(at_stroke, "stroke", sdNo, ALL)                                            \
  X(at_stroke_dasharray, "stroke-dasharray", sdDiagonal, ALL)                  \
  X(at_stroke_dashoffset, "stroke-dashoffset", sdDiagonal, ALL)                \
  X(at_stroke_linecap, "stroke-linecap", sdNo, ALL)                            \
  X(at_stroke_linejoin, "stroke-linejoin", sdNo, ALL)                          \
  X(at_stroke_miterlimit, "stroke-miterlimit", sdDiagonal, ALL)                \
  X(at_stroke_opacity, "stroke-opacity", sdNo, ALL)                            \
  X(at_stroke_width, "stroke-width", sdDiagonal, ALL)                          \
  X(at_style, "style", sdNo, ())                                               \
  X(at_systemLanguage, "systemLanguage", sdNo, ())                             \
  X(at_transform, "transform", sdNo, ALL)                                      \
  X(at_text_anchor, "text-anchor", sdNo, ALL)                                  \
  X(at_text_decoration, "text-decoration", sdNo, ALL)                          \
  X(at_viewBox, "viewBox", sdNo, ())                                           \
  X(at_visibility, "visibility", sdNo, ALL)                                    \
  X(at_width, "width", sdHorizontal, (el_image, el_rect, el_svg, el_use))      \
  X(at_x, "x", sdHorizontal, (el_image, el_rect, el_svg, el_use))              \
  X(at_x1, "x1", sdHorizontal, ())                                             \
  X(at_x2, "x2", sdHorizontal, ())                                             \
  X(at_y, "y", sdVertical, (el_image, el_rect, el_svg, el_use))                \
  X(at_y1, "y1", sdVertical, ())                                               \
  X(at_y2, "y2", sdVertical, ())

enum class TSVGAttribute : uint8_t { QB_SVG_ATTRIBUTES(QB_SVG_ENUM_ID) };
using enum TSVGAttribute;
inline constexpr size_t SVGAttributeCount = 0 QB_SVG_ATTRIBUTES(QB_SVG_ENUM_COUNT);
static_assert(SVGAttributeCount == 67);

using TSVGAttributeSet = TEnumSet<TSVGAttribute, SVGAttributeCount>;

// ---------------------------------------------------------------- element and attribute tables

struct TSVGElementData {
  std::string_view Name;             // tag name as it appears in the XML
  TSVGElementOptionsSet Options;     // behaviour options of the kind
  TSVGAttributeSet Attributes;       // the kind's own attributes
};

struct TSVGAttributeData {
  std::string_view Name;             // the attribute's (and CSS property's) name
  TSVGDirection Direction;           // reference dimension of a percentage
  TSVGElementSet CSS;                // kinds for which CSS may also give the value
};

#define QB_SVG_ELEMENT_ROW(id, name, options, attributes) \
  TSVGElementData{name, TSVGElementOptionsSet options, TSVGAttributeSet attributes},
#define QB_SVG_ATTRIBUTE_ROW(id, name, direction, css) \
  TSVGAttributeData{name, direction, TSVGElementSet css},
#pragma push_macro("ALL")
#undef ALL
#define ALL ::All()

inline constexpr TEnumArray<TSVGElement, TSVGElementData, SVGElementCount> SVGElement = {
    {QB_SVG_ELEMENTS(QB_SVG_ELEMENT_ROW)}};
inline constexpr TEnumArray<TSVGElement, std::string_view, SVGElementCount> SVGElementIdent = {
    {QB_SVG_ELEMENTS(QB_SVG_ENUM_IDTEXT)}};

inline constexpr TEnumArray<TSVGAttribute, TSVGAttributeData, SVGAttributeCount> SVGAttribute = {
    {QB_SVG_ATTRIBUTES(QB_SVG_ATTRIBUTE_ROW)}};
inline constexpr TEnumArray<TSVGAttribute, std::string_view, SVGAttributeCount> SVGAttributeIdent = {
    {QB_SVG_ATTRIBUTES(QB_SVG_ENUM_IDTEXT)}};

#pragma pop_macro("ALL")
#undef QB_SVG_ELEMENT_ROW
#undef QB_SVG_ATTRIBUTE_ROW

// The presentation attributes enabled on every kind with eoBaseSet, besides
// the kind's own set. "dominant-baseline", "stop-color" and "stop-opacity"
// are not here: they come from the kinds' own sets.
inline constexpr TSVGAttributeSet BaseAttributes(
    at_clip_path, at_clip_rule, at_color, at_display, at_fill, at_fill_opacity, at_fill_rule,
    at_font_family, at_font_size, at_font_style, at_font_weight, at_opacity, at_stroke,
    at_stroke_dasharray, at_stroke_dashoffset, at_stroke_linecap, at_stroke_linejoin,
    at_stroke_miterlimit, at_stroke_opacity, at_stroke_width, at_transform, at_text_anchor,
    at_text_decoration, at_visibility);

// ---------------------------------------------------------------- lookups

// The first kind (in enumeration order) whose tag name equals `name` exactly;
// false, with `element` untouched, when none does.
bool IsElementByName(std::string_view name, TSVGElement& element);

// True when `s` is the spelling of a member of `words`; false for an empty `s`.
bool IsInSWSet(std::string_view s, const TSVGSpecificWordSet& words);

}  // namespace qb
