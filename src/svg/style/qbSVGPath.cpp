#include "svg/style/qbSVGPath.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace qb {

namespace {

// ---------------------------------------------------------------- commands

struct TPathCommand {
  char Letter;
  TSVGPathSegmentKind Kind;
  uint8_t GroupSize;  // numbers per segment
};

constexpr TPathCommand PathCommands[] = {
    {'M', psMove, 2},           //
    {'L', psLine, 2},           //
    {'H', psLine, 1},           //
    {'V', psLine, 1},           //
    {'C', psCubicCurve, 6},     //
    {'S', psCubicCurve, 4},     //
    {'Q', psQuadraticCurve, 4}, //
    {'T', psQuadraticCurve, 2}, //
    {'A', psEllipticArc, 7},    //
    {'Z', psClose, 0},          //
};

const TPathCommand* FindCommand(char c) noexcept {
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (const TPathCommand& command : PathCommands)
    if (command.Letter == upper) return &command;
  return nullptr;
}

bool IsFinite(TSinglePoint p) noexcept { return std::isfinite(p.X) && std::isfinite(p.Y); }

// A number token as path data writes it. Text that is no number reads as 0;
// a magnitude beyond the single range reads as an infinity (which the reader
// then refuses as a coordinate).
float TokenToSingle(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (end != token.data() + token.size()) return 0;
  if (ec == std::errc::result_out_of_range) {
    const size_t e = token.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < token.size() && token[e + 1] == '-') return 0;
    return token.front() == '-' ? -INFINITY : INFINITY;
  }
  if (ec != std::errc()) return 0;
  return static_cast<float>(value);
}

// ---------------------------------------------------------------- reader

// Reads the data in one pass: characters become number tokens, tokens fill
// the number group of the current command, and every complete group becomes
// one segment.
class TPathReader {
public:
  explicit TPathReader(TSVGPathSegments& Segments) : FSegments(Segments) {}

  void Read(std::string_view Text) {
    for (const char c : Text) {
      if (FEnded) return;
      if (c == 'e' || c == 'E') {
        Append(c);
        continue;
      }
      if (const TPathCommand* command = FindCommand(c)) {
        EndToken();
        EndCommand();
        if (!FEnded) BeginCommand(*command, c >= 'a');
        continue;
      }
      switch (c) {
        case ' ': case '\t': case '\n': case '\r': case ',': EndToken(); break;
        case '+': case '-':
          if (!FToken.empty() && FToken.back() != 'e' && FToken.back() != 'E') EndToken();
          Append(c);
          break;
        case '.':
          if (FToken.find('.') != std::string::npos) EndToken();
          Append(c);
          break;
        default:
          if (c >= '0' && c <= '9') Append(c);
          break;  // any other character is skipped without ending the token
      }
    }
    EndToken();
    EndCommand();
  }

private:
  void Append(char c) {
    if (FCommand != nullptr) FToken += c;  // text before the first command is ignored
  }

  void BeginCommand(const TPathCommand& Command, bool Relative) {
    FCommand = &Command;
    FRelative = Relative;
    FFirstGroup = true;
    FCount = 0;
    if (Command.Kind == psClose) AddClose();
  }

  // A command whose numbers run out (or that has none) ends the path.
  void EndCommand() {
    if (FCommand == nullptr || FCommand->Kind == psClose) return;
    if (FCount != 0 || FFirstGroup) FEnded = true;
  }

  void EndToken() {
    if (FToken.empty()) return;
    std::string_view token = FToken;
    // Arc flags are single digits and may be packed without separators
    // ("0110" is the flags 0 and 1 and the number 10).
    while (FCommand != nullptr && FCommand->Kind == psEllipticArc && (FCount == 3 || FCount == 4) &&
           token.size() > 1 && (token.front() == '0' || token.front() == '1')) {
      Take(token.front() == '1' ? 1.0f : 0.0f);
      token.remove_prefix(1);
    }
    Take(TokenToSingle(token));
    FToken.clear();
  }

  void Take(float Number) {
    if (FCommand == nullptr || FCommand->Kind == psClose || FEnded) return;  // numbers after Z are dropped
    FGroup[FCount++] = Number;
    if (FCount < FCommand->GroupSize) return;
    FCount = 0;
    AddSegment();
    FFirstGroup = false;
  }

  TSinglePoint Point(int Index) const {
    TSinglePoint p{FGroup[Index], FGroup[Index + 1]};
    if (FRelative) p = SinglePointSum(p, FCurrent);
    return p;
  }

  void AddSegment() {
    TSVGPathSegment s;
    s.Kind = FCommand->Kind;
    s.Start = FCurrent;
    const char letter = FCommand->Letter;
    TSinglePoint control0{};
    switch (letter) {
      case 'M':
        // Further pairs after a move are lines.
        s.Kind = FFirstGroup ? psMove : psLine;
        s.Stop = Point(0);
        break;
      case 'L': s.Stop = Point(0); break;
      case 'H': s.Stop = {FGroup[0] + (FRelative ? FCurrent.X : 0), FCurrent.Y}; break;
      case 'V': s.Stop = {FCurrent.X, FGroup[0] + (FRelative ? FCurrent.Y : 0)}; break;
      case 'C':
        s.Control1 = Point(0);
        s.Control2 = Point(2);
        s.Stop = Point(4);
        break;
      case 'S':
        // Only a cubic before reflects its second control point.
        s.Control1 = FPreviousKind == psCubicCurve ? Reflect(FPreviousControl) : FCurrent;
        s.Control2 = Point(0);
        s.Stop = Point(2);
        break;
      case 'Q':
        control0 = Point(0);
        s.Stop = Point(2);
        break;
      case 'T':
        control0 = FPreviousKind == psQuadraticCurve ? Reflect(FPreviousControl) : FCurrent;
        s.Stop = Point(0);
        break;
      case 'A':
        s.RX = std::fabs(FGroup[0]);
        s.RY = std::fabs(FGroup[1]);
        s.XRot = FGroup[2];
        s.Large = std::nearbyint(FGroup[3]) != 0;
        s.Sweep = std::nearbyint(FGroup[4]) != 0;
        s.Stop = Point(5);
        break;
      default: break;
    }
    if (s.Kind == psQuadraticCurve) {
      // The exact cubic form: each control is 1/3 of its end and 2/3 of the
      // quadratic's control.
      s.Control1 = {s.Start.X / 3 + 2 * control0.X / 3, s.Start.Y / 3 + 2 * control0.Y / 3};
      s.Control2 = {s.Stop.X / 3 + 2 * control0.X / 3, s.Stop.Y / 3 + 2 * control0.Y / 3};
    }
    const bool curve = s.Kind == psCubicCurve || s.Kind == psQuadraticCurve;
    if (!IsFinite(s.Stop) || (curve && !(IsFinite(s.Control1) && IsFinite(s.Control2)))) {
      FEnded = true;
      return;
    }
    if (s.Kind == psMove) FFigureStart = s.Stop;
    FPreviousKind = s.Kind;
    FPreviousControl = s.Kind == psQuadraticCurve ? control0 : s.Control2;
    FCurrent = s.Stop;
    FSegments.push_back(s);
  }

  TSinglePoint Reflect(TSinglePoint Control) const {
    return {2 * FCurrent.X - Control.X, 2 * FCurrent.Y - Control.Y};
  }

  // Z ends at the figure's move point, remembered when the move was read.
  void AddClose() {
    TSVGPathSegment s;
    s.Kind = psClose;
    s.Start = FCurrent;
    s.Stop = FFigureStart;
    FPreviousKind = psClose;
    FCurrent = s.Stop;
    FSegments.push_back(s);
  }

  TSVGPathSegments& FSegments;
  const TPathCommand* FCommand = nullptr;
  bool FRelative = false;
  bool FFirstGroup = true;
  bool FEnded = false;
  int FCount = 0;
  float FGroup[7] = {};
  std::string FToken;
  TSinglePoint FCurrent{};
  TSinglePoint FFigureStart{};
  TSVGPathSegmentKind FPreviousKind = psClose;
  TSinglePoint FPreviousControl{};
};

// ---------------------------------------------------------------- arcs

// The endpoint-to-centre conversion of the SVG implementation notes, in
// double precision; false when the arc has no finite centre form.
bool AddArc(const TSVGPathSegment& s, TSVGCanvasPath& Path) {
  double rx = s.RX, ry = s.RY;
  const double phi = static_cast<double>(s.XRot) * std::numbers::pi / 180;
  if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(phi)) return false;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double x1 = s.Start.X, y1 = s.Start.Y, x2 = s.Stop.X, y2 = s.Stop.Y;
  const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const double px = cosPhi * dx + sinPhi * dy;
  const double py = -sinPhi * dx + cosPhi * dy;
  double factor = 0;
  const double m = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
  if (m < 0) {
    const double scale = std::sqrt(px * px / (rx * rx) + py * py / (ry * ry));
    rx *= scale;
    ry *= scale;
  } else {
    factor = std::sqrt(m / (rx * rx * py * py + ry * ry * px * px));
    if (s.Large == s.Sweep) factor = -factor;
  }
  const double cxp = factor * rx * py / ry;
  const double cyp = -factor * ry * px / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (a < 0) a += 2 * std::numbers::pi;
    return a;
  };
  const double ux = (px - cxp) / rx, uy = (py - cyp) / ry;
  const double vx = (-px - cxp) / rx, vy = (-py - cyp) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  if (s.Sweep == 0 && delta > 0) delta -= 2 * std::numbers::pi;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta1) || !std::isfinite(delta)) return false;
  const int n = static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9));
  if (n <= 0 || n > 4) return false;
  const double d = delta / n;
  const double k = 4.0 / 3.0 * std::tan(d / 4);
  const auto point = [&](double t) {
    return TSinglePoint{static_cast<float>(cx + cosPhi * rx * std::cos(t) - sinPhi * ry * std::sin(t)),
                        static_cast<float>(cy + sinPhi * rx * std::cos(t) + cosPhi * ry * std::sin(t))};
  };
  const auto derivative = [&](double t) {
    return std::pair{-cosPhi * rx * std::sin(t) - sinPhi * ry * std::cos(t),
                     -sinPhi * rx * std::sin(t) + cosPhi * ry * std::cos(t)};
  };
  // All pieces are computed before any is added: an ellipse that leaves
  // the single range is drawn as its chord instead.
  TSinglePoint pieces[4][3];
  TSinglePoint from = s.Start;
  double theta = theta1;
  for (int i = 0; i < n; ++i) {
    const double next = theta + d;
    const TSinglePoint to = i + 1 == n ? s.Stop : point(next);
    const auto [d1x, d1y] = derivative(theta);
    const auto [d2x, d2y] = derivative(next);
    const TSinglePoint c1{static_cast<float>(from.X + k * d1x), static_cast<float>(from.Y + k * d1y)};
    const TSinglePoint c2{static_cast<float>(to.X - k * d2x), static_cast<float>(to.Y - k * d2y)};
    if (!IsFinite(c1) || !IsFinite(c2) || !IsFinite(to)) return false;
    pieces[i][0] = c1, pieces[i][1] = c2, pieces[i][2] = to;
    from = to;
    theta = next;
  }
  from = s.Start;
  for (int i = 0; i < n; ++i) {
    Path.AddBezier(from, pieces[i][0], pieces[i][1], pieces[i][2]);
    from = pieces[i][2];
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- packing

namespace {

// Header byte of a packed segment: the kind, the arc flags, and which of the
// optional numbers follow. The start is left out when it is the previous
// segment's stop (the first segment's previous stop is (0, 0)); the curve
// controls and the arc numbers when they are all 0. Comparisons are of the
// bits, so unpacking gives back exactly what was packed.
constexpr uint8_t kKindMask = 0x07, kLarge = 0x08, kSweep = 0x10, kStart = 0x20, kControls = 0x40, kArc = 0x80;

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool SameBits(TSinglePoint a, TSinglePoint b) { return SameBits(a.X, b.X) && SameBits(a.Y, b.Y); }
bool IsZero(TSinglePoint p) { return SameBits(p, TSinglePoint{}); }

}  // namespace

class TSVGPackedSegments {
public:
  explicit TSVGPackedSegments(const TSVGPathSegments& Segments) {
    size_t size = 0;
    Pack(Segments, [&size](const void*, size_t n) { size += n; });
    FBytes.reserve(size);
    Pack(Segments, [this](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      FBytes.insert(FBytes.end(), b, b + n);
    });
  }

  // Calls Visit(segment) for each segment in order.
  template <typename F>
  void ForEach(F&& Visit) const {
    size_t at = 0;
    TSinglePoint previous;
    auto point = [&] {
      TSinglePoint p;
      std::memcpy(&p.X, &FBytes[at], 4);
      std::memcpy(&p.Y, &FBytes[at + 4], 4);
      at += 8;
      return p;
    };
    auto number = [&] {
      float v;
      std::memcpy(&v, &FBytes[at], 4);
      at += 4;
      return v;
    };
    while (at < FBytes.size()) {
      const uint8_t h = FBytes[at++];
      TSVGPathSegment s;
      s.Kind = static_cast<TSVGPathSegmentKind>(h & kKindMask);
      s.Large = (h & kLarge) ? 1 : 0;
      s.Sweep = (h & kSweep) ? 1 : 0;
      s.Start = (h & kStart) ? point() : previous;
      s.Stop = point();
      if (h & kControls) s.Control1 = point(), s.Control2 = point();
      if (h & kArc) s.RX = number(), s.RY = number(), s.XRot = number();
      previous = s.Stop;
      Visit(s);
    }
  }

  const TSVGPathSegments& Expanded() const {
    if (!FExpanded) {
      auto all = std::make_unique<TSVGPathSegments>();
      ForEach([&all](const TSVGPathSegment& s) { all->push_back(s); });
      FExpanded = std::move(all);
    }
    return *FExpanded;
  }

private:
  template <typename W>
  static void Pack(const TSVGPathSegments& Segments, W Write) {
    TSinglePoint previous;
    auto point = [&Write](const TSinglePoint& p) {
      Write(&p.X, 4);
      Write(&p.Y, 4);
    };
    for (const TSVGPathSegment& s : Segments) {
      const bool start = !SameBits(s.Start, previous);
      const bool controls = !IsZero(s.Control1) || !IsZero(s.Control2);
      const bool arc = !SameBits(s.RX, 0) || !SameBits(s.RY, 0) || !SameBits(s.XRot, 0);
      const uint8_t h = static_cast<uint8_t>(static_cast<uint8_t>(s.Kind) | (s.Large ? kLarge : 0) |
                                             (s.Sweep ? kSweep : 0) | (start ? kStart : 0) |
                                             (controls ? kControls : 0) | (arc ? kArc : 0));
      Write(&h, 1);
      if (start) point(s.Start);
      point(s.Stop);
      if (controls) point(s.Control1), point(s.Control2);
      if (arc) Write(&s.RX, 4), Write(&s.RY, 4), Write(&s.XRot, 4);
      previous = s.Stop;
    }
  }

  std::vector<uint8_t> FBytes;
  mutable std::unique_ptr<TSVGPathSegments> FExpanded;
};

// ---------------------------------------------------------------- public

void ReadPathData(std::string_view Text, TSVGPathSegments& Segments) { TPathReader(Segments).Read(Text); }

void ParsePath(std::string_view Text, TSVGElementObj& AParent) {
  auto* path = dynamic_cast<Tel_path*>(&AParent);
  if (path == nullptr) return;
  TSVGPathSegments segments(path->Segments());
  ReadPathData(Text, segments);
  path->SetSegments(segments);
}

void AddToPath(const TSVGPathSegment& s, TSVGCanvasPath& Path) {
  switch (s.Kind) {
    case psMove: Path.StartFigure(); break;
    case psLine: Path.AddLine(s.Start, s.Stop); break;
    case psCubicCurve:
    case psQuadraticCurve: Path.AddBezier(s.Start, s.Control1, s.Control2, s.Stop); break;
    case psClose: Path.CloseFigure(); break;
    case psEllipticArc:
      if (IsSameSinglePoint(s.Start, s.Stop)) break;
      if (s.RX == 0 || s.RY == 0 || !AddArc(s, Path)) Path.AddLine(s.Start, s.Stop);
      break;
  }
}

// ---------------------------------------------------------------- Tel_path

Tel_path::Tel_path() { ConstructAttributes(el_path); }

const TSVGPathSegments& Tel_path::Segments() const {
  static const TSVGPathSegments none;
  return FSegments ? FSegments->Expanded() : none;
}

void Tel_path::SetSegments(const TSVGPathSegments& Segments) {
  FSegments = std::make_shared<const TSVGPackedSegments>(Segments);
}

void Tel_path::AssignTo(TPersistent& Dest) const {
  // Reading is lazy; once the cascade is known the data is read here, so
  // that every copy shares one set of segments instead of reading its own.
  if (!FSegments && !StylesApplyingSequence().empty()) const_cast<Tel_path*>(this)->GetAttrObj(at_d);
  TSVGBaseObj::AssignTo(Dest);
  if (auto* d = dynamic_cast<Tel_path*>(&Dest); d != nullptr && d != this) d->FSegments = FSegments;
}

void Tel_path::ConstructPath() {
  TSVGBaseObj::ConstructPath();
  GetAttrObj(at_d);  // reads the data on first use
  const TSVGCanvasClass* canvasClass = GetCanvasClass();
  if (canvasClass == nullptr) return;
  FPath = canvasClass->CreatePath();
  if (!FPath) return;
  if (FSegments) FSegments->ForEach([this](const TSVGPathSegment& s) { AddToPath(s, *FPath); });
}

}  // namespace qb
