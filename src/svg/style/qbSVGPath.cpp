#include "svg/style/qbSVGPath.h"

namespace qb {

TSVGPathElement::TSVGPathElement() { ConstructAttributes(el_PathElement); }

void TSVGPathElement::AssignTo(TPersistent& Dest) const {
  TSVGElementObj::AssignTo(Dest);
  if (auto* d = dynamic_cast<TSVGPathElement*>(&Dest)) {
    d->FStart = FStart;
    d->FStop = FStop;
  }
}

void TSVGPathCubicCurve::AssignTo(TPersistent& Dest) const {
  TSVGPathElement::AssignTo(Dest);
  if (auto* d = dynamic_cast<TSVGPathCubicCurve*>(&Dest)) {
    d->FControl1 = FControl1;
    d->FControl2 = FControl2;
  }
}

void TSVGPathQuadraticCurve::AssignTo(TPersistent& Dest) const {
  TSVGPathCubicCurve::AssignTo(Dest);
  if (auto* d = dynamic_cast<TSVGPathQuadraticCurve*>(&Dest)) d->FControl0 = FControl0;
}

void TSVGPathEllipticArc::AssignTo(TPersistent& Dest) const {
  TSVGPathElement::AssignTo(Dest);
  if (auto* d = dynamic_cast<TSVGPathEllipticArc*>(&Dest)) {
    d->FRX = FRX;
    d->FRY = FRY;
    d->FXRot = FXRot;
    d->FLarge = FLarge;
    d->FSweep = FSweep;
  }
}

Tel_path::Tel_path() { ConstructAttributes(el_path); }

}  // namespace qb
