// Path data: the "d" text of a path element read into segments that each
// hold absolute points, and the outline built from them through the canvas
// class. Segments are compact value records, not element objects; the path
// element keeps them packed (a header byte and only the numbers a segment
// needs, a copy made for `use` sharing them): a path of millions of numbers
// costs a few bytes per number, and reading is one pass over the text.
//
// Malformed data follows SVG's error rule: the segments before the first
// one that cannot be read completely (numbers run out, a coordinate is not
// finite) are kept, and the path ends there. Nothing here raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "svg/document/qbSVGBase.h"

namespace qb {

enum class TSVGPathSegmentKind : uint8_t {
  psMove,            // M, m
  psLine,            // L, l, H, h, V, v
  psCubicCurve,      // C, c, S, s
  psQuadraticCurve,  // Q, q, T, t: kept as the equivalent cubic
  psEllipticArc,     // A, a
  psClose,           // Z, z
};
using enum TSVGPathSegmentKind;

struct TSVGPathSegment {
  TSVGPathSegmentKind Kind = psMove;
  uint8_t Large = 0;  // arcs: the flags, 0 or 1
  uint8_t Sweep = 0;
  TSinglePoint Start;  // the previous segment's Stop ((0, 0) for the first)
  TSinglePoint Stop;   // a close segment stops at its figure's move point
  TSinglePoint Control1, Control2;  // curves: the cubic controls
  float RX = 0, RY = 0, XRot = 0;    // arcs: radii (>= 0), rotation in degrees
};

using TSVGPathSegments = std::vector<TSVGPathSegment>;

// Reads path data into segments (appended to Segments).
void ReadPathData(std::string_view Text, TSVGPathSegments& Segments);
// Reads path data into the segments of AParent when it is a path element;
// other elements hold no path data and are left alone.
void ParsePath(std::string_view Text, TSVGElementObj& AParent);

// Adds one segment to an outline: a move starts a figure, a close closes it,
// lines and curves are added as such and arcs as cubic pieces of at most 90
// degrees. An arc whose radii or rotation are not finite (or whose centre
// cannot be computed) is added as a straight line.
void AddToPath(const TSVGPathSegment& Segment, TSVGCanvasPath& Path);

class TSVGPackedSegments;

class Tel_path : public TSVGBaseObj {
public:
  Tel_path();
  QB_SVG_ELEMENT_NEW(Tel_path)

  // Reads "d" (on first use) and builds the outline through the document's
  // canvas class.
  void ConstructPath() override;
  // Shares the segments read so far with the copy.
  void AssignTo(TPersistent& Dest) const override;

  // The segments read from "d" (empty before it was read), unpacked on
  // first request and kept with the packed ones.
  const TSVGPathSegments& Segments() const;
  void SetSegments(const TSVGPathSegments& Segments);

private:
  std::shared_ptr<const TSVGPackedSegments> FSegments;
};

}  // namespace qb
