// Path data: the path element and the segment objects its "d" data is read
// into (children of kind el_PathElement, each holding absolute points). The
// classes are shells so far: their kinds and copies exist; reading the data
// and building the outline come with the path drawing code.
#pragma once

#include "svg/document/qbSVGBase.h"

namespace qb {

class TSVGPathElement : public TSVGElementObj {
public:
  void AssignTo(TPersistent& Dest) const override;

  TSinglePoint FStart;
  TSinglePoint FStop;

protected:
  TSVGPathElement();
};

#define QB_SVG_SEGMENT(Class, Base) \
  class Class : public Base {       \
  public:                           \
    Class() = default;              \
    QB_SVG_ELEMENT_NEW(Class)       \
  };

QB_SVG_SEGMENT(TSVGPathMove, TSVGPathElement)
QB_SVG_SEGMENT(TSVGPathLine, TSVGPathElement)
QB_SVG_SEGMENT(TSVGPathClose, TSVGPathElement)

class TSVGPathCubicCurve : public TSVGPathElement {
public:
  TSVGPathCubicCurve() = default;
  QB_SVG_ELEMENT_NEW(TSVGPathCubicCurve)
  void AssignTo(TPersistent& Dest) const override;

  TSinglePoint FControl1;
  TSinglePoint FControl2;
};

class TSVGPathQuadraticCurve : public TSVGPathCubicCurve {
public:
  TSVGPathQuadraticCurve() = default;
  QB_SVG_ELEMENT_NEW(TSVGPathQuadraticCurve)
  void AssignTo(TPersistent& Dest) const override;

  TSinglePoint FControl0;
};

class TSVGPathEllipticArc : public TSVGPathElement {
public:
  TSVGPathEllipticArc() = default;
  QB_SVG_ELEMENT_NEW(TSVGPathEllipticArc)
  void AssignTo(TPersistent& Dest) const override;

  float FRX = 0, FRY = 0, FXRot = 0;
  int FLarge = 0, FSweep = 0;
};

#undef QB_SVG_SEGMENT

class Tel_path : public TSVGBaseObj {
public:
  Tel_path();
  QB_SVG_ELEMENT_NEW(Tel_path)
};

}  // namespace qb
