// TrueType instruction interpreter: dispatch loop and instruction handlers.
#include "velloria/fonts/TTInterpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velloria::fonts {

using parsers::TTDivFix;
using parsers::TTMul14;
using parsers::TTMul26;
using parsers::TTMulDiv;
using parsers::TTMulFix;
using parsers::TTMulFixRound;

namespace {

// 1.0 in 2.14. Axis tests compare with exactly this value.
constexpr int32_t kOne14 = 0x4000;

// Coordinate sums and differences wrap in 32 bits: a hostile program can push points and distances
// to the ends of the range, where plain int arithmetic would overflow. Ordinary values are unchanged.
inline int32_t WAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// |a - b| without overflow.
inline int64_t AbsDiff(int32_t a, int32_t b) { return std::abs(int64_t(a) - b); }

// Bytes of inline data after an opcode at `pos` (pos points at the opcode); -1 when truncated.
int64_t InlineLength(std::span<const uint8_t> code, size_t pos) {
  // Skipping code needs this length because a pushed data byte can have the same value as an IF,
  // EIF or ENDF opcode.
  uint8_t op = code[pos];
  if (op == 0x40 || op == 0x41) {
    if (pos + 1 >= code.size()) return -1;
    // The count byte itself is included: 0x41 followed by a count of 3 gives 1 + 3 * 2 = 7 bytes.
    return 1 + int64_t(code[pos + 1]) * (op == 0x40 ? 1 : 2);
  }
  if (op >= 0xB0 && op <= 0xB7) return op - 0xB0 + 1;
  if (op >= 0xB8 && op <= 0xBF) return 2 * (op - 0xB8 + 1);
  return 0;
}

// A 2.14 unit vector. The default is the x axis, so the setters below assign components just for
// the y case.
struct Vec {
  int32_t x = kOne14, y = 0;
};

// Runs one program. Run enters RunStream, which fetches opcodes and hands them to Step; calls go
// through Call back into RunStream, so budgets and vectors are shared by nested bodies. Vectors,
// zone pointers, reference points and the loop count live here and start afresh with a new Exec,
// while the stack, CVT, storage, definitions and graphics state live in TTGlobals and outlast it.
// The first error is kept and stops the streams.
class Exec {
 public:
  // zones_ is indexed by zone number, 0 for twilight and 1 for the glyph. The three zone pointers
  // start on the glyph zone.
  Exec(TTZone& twilight, TTZone& glyph, TTGlobals& g) : g_(g), gs_(g.gs) {
    zones_[0] = &twilight;
    zones_[1] = &glyph;
    zp_[0] = zp_[1] = zp_[2] = 1;
  }

  int32_t Run(std::span<const uint8_t> code) {
    // Below 2 ppem the control value and glyph programs are skipped and report success. The font
    // program (kind 1) still runs, since its definitions do not depend on the size.
    if (g_.program_kind != 1 && g_.ppem < 2) return 0;
    // The graphics state may have been copied from defaults, so the scaled width is derived again
    // from the kept font units with the current scale.
    if (gs_.single_width_units != 0) gs_.single_width_value = g_.main_scale(gs_.single_width_units);
    sp_ = 0;
    RunStream(code, 0);
    return error_;
  }

 private:
  TTGlobals& g_;
  // An alias of g.gs: what a program sets here stays in the globals after this object is gone,
  // which is how RunControlValueProgram picks up the new defaults.
  TTGraphicsState& gs_;
  TTZone* zones_[2];
  // Zone numbers, not pointers. Helpers taking `zi`, `ia` or `ib` expect an index into this array.
  int zp_[3];
  Vec pv_, fv_, dv_;
  // Dot product of projection and freedom vectors in 2.14, the divisor used by Move. It must be
  // refreshed through UpdatePF when either vector changes.
  int32_t pf_ = kOne14;
  int32_t factor_ = 0;  // projection ppem factor (16.16) for non-square pixels; 0 until computed
  uint32_t rp_[3] = {0, 0, 0};
  int32_t loop_ = 1;
  // Number of stack entries in use, and so the index of the next free slot.
  uint32_t sp_ = 0;
  int32_t error_ = 0;
  uint32_t budget_ = TrueTypeInterpreter::kInstructionBudget;
  // Counts taken jumps over the whole run and is not given back, unlike calls_, which Call
  // restores on return and which therefore limits nesting depth. Both fail at 1, allowing 9999
  // jumps and 99 nested calls.
  int32_t jumps_ = 10000;
  int32_t calls_ = 100;

  // --- stack ---
  bool Need(uint32_t n) {
    if (sp_ < n) { Fail(kTTErrStackUnderflow); return false; }
    return true;
  }
  // Unchecked: a handler must have passed Need for the number of values it pops, or sp_ would wrap
  // below zero.
  int32_t Pop() { return g_.stack[--sp_]; }
  bool Push(int32_t v) {
    if (sp_ >= g_.max_stack) { Fail(kTTErrStackOverflow); return false; }
    g_.stack[sp_++] = v;
    return true;
  }
  void Fail(int32_t code) {
    // Later failures, often consequences of the first, do not replace its code.
    if (!error_) error_ = code;
  }

  TTZone& Z(int i) { return *zones_[zp_[i]]; }
  bool PointOk(int zi, int32_t p) {
    // The index must be inside both the zone's declared bound and its arrays. The error is
    // recorded here, so callers just leave.
    if (p < 0 || uint32_t(p) >= Z(zi).bound || uint32_t(p) >= Z(zi).size()) { Fail(kTTErrBadPoint); return false; }
    return true;
  }
  bool IsGlyphZone(int zi) { return zp_[zi] == 1; }

  // --- vectors ---
  // (ax * bx + ay * by) in 2.14, rounded once.
  static int32_t Dot14(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // The products are summed in 64 bits and rounded on the magnitude, so negating a vector
    // negates the result exactly.
    int64_t v = int64_t(ax) * bx + int64_t(ay) * by;
    int64_t m = v < 0 ? -v : v;
    m = (m + 0x2000) >> 14;
    return int32_t(v < 0 ? -m : m);
  }
  // p·f: the F2Dot14 dot product, floored.
  void UpdatePF() {
    // The projection vector may have changed, so the cached ppem factor is dropped too.
    factor_ = 0;
    pf_ = int32_t((int64_t(pv_.x) * fv_.x + int64_t(pv_.y) * fv_.y) >> 14);
    // 0x400 is 1/16 in 2.14. Dividing by something smaller would throw a point more than 16 times
    // the wanted distance.
    if (std::abs(pf_) < 0x400) pf_ = kOne14;  // nearly perpendicular: moved as if parallel
  }
  int32_t Project(int32_t dx, int32_t dy) const {
    // Axis-aligned vectors need no multiplication. A vector along a negative axis does not match
    // and goes through Dot14, which applies the sign.
    if (pv_.y == 0 && pv_.x == kOne14) return dx;
    if (pv_.x == 0 && pv_.y == kOne14) return dy;
    return Dot14(dx, dy, pv_.x, pv_.y);
  }
  int32_t DualProject(int32_t dx, int32_t dy) const {
    // The dual vector measures original outlines. It differs from pv_ just after SDPVTL; the other
    // projection setters assign both.
    if (dv_.y == 0 && dv_.x == kOne14) return dx;
    if (dv_.x == 0 && dv_.y == kOne14) return dy;
    return Dot14(dx, dy, dv_.x, dv_.y);
  }
  void Move(TTZone& z, uint32_t p, int32_t d, bool touch = true) {
    // Moves the point along the freedom vector until its projection has changed by d, hence the
    // division by pf_. With projection on x and freedom at 45 degrees, fv is (11585, 11585) and
    // pf_ is 11585, so d = 64 moves x by 64 and y by 64. An axis with a zero component is neither
    // moved nor touched; d = 0 still marks the point as touched, which keeps IUP from moving it.
    if (fv_.x != 0) {
      z.cx[p] = WAdd(z.cx[p], (pf_ == kOne14) ? TTMul14(d, fv_.x) : TTMulDiv(d, fv_.x, pf_));
      if (touch) z.touch[p] |= 1;
    }
    if (fv_.y != 0) {
      z.cy[p] = WAdd(z.cy[p], (pf_ == kOne14) ? TTMul14(d, fv_.y) : TTMulDiv(d, fv_.y, pf_));
      if (touch) z.touch[p] |= 2;
    }
  }
  // Unit vector of (dx, dy) in F2Dot14; a zero vector gives the x axis.
  Vec Normalize(int64_t dx, int64_t dy) const {
    Vec v;
    if (dx == 0 && dy == 0) return v;
    TTNormalizeVector(dx, dy, &v.x, &v.y);
    return v;
  }
  // Current projection of the point difference a - b (zones ia, ib).
  int32_t CurDist(int ia, uint32_t a, int ib, uint32_t b) {
    // The result is signed, a minus b. Callers pass the moved point as a and the reference as b,
    // then move by wanted minus current.
    return Project(WSub(Z(ia).cx[a], Z(ib).cx[b]), WSub(Z(ia).cy[a], Z(ib).cy[b]));
  }
  // Original distance a - b with the dual vector; font units scaled when both are glyph-zone points
  // with valid unscaled coordinates.
  int32_t OrgDist(int ia, uint32_t a, int ib, uint32_t b) {
    TTZone& za = Z(ia);
    TTZone& zb = Z(ib);
    // Subtracting in font units and scaling once avoids two roundings. At a scale of 0.5, points
    // at 4 and 1 scale to 2 and 1, a distance of 1, while the difference 3 scales to 2.
    if (IsGlyphZone(ia) && IsGlyphZone(ib) && za.unscaled_valid) {
      // With different x and y scales the axes must be scaled before projecting, because one
      // factor cannot serve a diagonal distance.
      if (!g_.square)
        return DualProject(g_.x_scale(za.ux[a] - zb.ux[b]), g_.y_scale(za.uy[a] - zb.uy[b]));
      int32_t d = DualProject(za.ux[a] - zb.ux[b], za.uy[a] - zb.uy[b]);
      return g_.main_scale(d);
    }
    // Twilight points have no font units, so a pair that involves one is measured in scaled
    // original coordinates.
    return DualProject(WSub(za.ox[a], zb.ox[b]), WSub(za.oy[a], zb.oy[b]));
  }

  // --- rounding ---
  int32_t RoundValue(int32_t v) {
    // Rounding works on the magnitude and restores the sign at the end, so 90 goes to 64 and -90
    // to -64 on the grid. The 64-bit type lets the smallest int32_t be negated.
    int64_t m = v < 0 ? -int64_t(v) : v;
    int64_t r = 0;
    switch (gs_.round_state) {
      case TTRoundState::kGrid: r = (m + 32) & ~63ll; break;
      case TTRoundState::kHalfGrid: r = (m & ~63ll) + 32; break;
      case TTRoundState::kDoubleGrid: r = (m + 16) & ~31ll; break;
      case TTRoundState::kDownToGrid: r = m & ~63ll; break;
      case TTRoundState::kUpToGrid: r = (m + 63) & ~63ll; break;
      case TTRoundState::kOff: r = m; break;
      case TTRoundState::kSuper: {
        // Finds the last step at or below the value plus threshold: with period 64, phase 0 and
        // threshold 32, m = 90 gives t = 122, k = 1 and r = 64.
        int64_t p = gs_.period > 0 ? gs_.period : 1;
        int64_t t = m + gs_.threshold - gs_.phase;
        // Integer division truncates toward zero, so the negative branch is written to floor: t =
        // -1 with p = 64 gives k = -1, not 0.
        int64_t k = t >= 0 ? t / p : -((-t + p - 1) / p);
        r = gs_.phase + k * p;
        // A magnitude must not turn negative, which would flip the sign of the result; the phase
        // is the smallest value returned.
        if (r < 0) r = gs_.phase;
        break;
      }
      case TTRoundState::kSuper45: {
        int64_t p14 = gs_.period45 > 0 ? gs_.period45 : 1;
        // period45 has eight more fraction bits than threshold and phase, so the offset is
        // multiplied by 256 before dividing, and the product is divided by 256 afterwards.
        int64_t t = (m + gs_.threshold - gs_.phase) * 256;
        int64_t k = t >= 0 ? t / p14 : -((-t + p14 - 1) / p14);
        r = (k * p14) / 256 + gs_.phase;
        if (r < 0) r = gs_.phase;
        break;
      }
    }
    // Rounding up can leave the 32-bit range: 0x7FFFFFFF on the grid becomes 0x80000000.
    if (r > 0x7FFFFFFF) r = 0x7FFFFFFF;
    return int32_t(v < 0 ? -r : r);
  }
  void SetSuperRound(int32_t sel, bool deg45) {
    static const int32_t kP[4] = {32, 64, 128, 999};
    static const int32_t kP45[4] = {23, 45, 91, 4};
    static const int32_t kP45_14[4] = {5795, 11591, 23182, 999};
    // Bits 7-6 of the selector choose the period, bits 5-4 the phase in quarter periods, and bits
    // 3-0 the threshold. 0x48 gives period 64, phase 0 and threshold (64 * 4 + 4) >> 3 = 32, the
    // same as rounding to the grid.
    int pi = (sel >> 6) & 3;
    int32_t p = deg45 ? kP45[pi] : kP[pi];
    gs_.period = p;
    gs_.period45 = kP45_14[pi];
    switch ((sel >> 4) & 3) {
      case 0: gs_.phase = 0; break;
      case 1: gs_.phase = (p + 2) >> 2; break;
      case 2: gs_.phase = (p + 1) >> 1; break;
      default: gs_.phase = (3 * p + 2) >> 2; break;
    }
    int n = sel & 15;
    // A zero field means one less than the period, so with phase 0 a magnitude just above a step
    // goes up to the next one. Other fields are eighths of the period counted from 4, and fields
    // below 4 give negative thresholds.
    gs_.threshold = n == 0 ? p - 1 : (p * (n - 4) + 4) >> 3;
    gs_.round_state = deg45 ? TTRoundState::kSuper45 : TTRoundState::kSuper;
  }

  // With non-square pixels, distances along the projection vector are in units of its own ppem:
  // the ratio of each axis' ppem to the larger, combined along the vector (cached until it changes).
  bool Stretched() const { return !g_.square && g_.program_kind != 1; }
  int32_t PpemFactor() {
    // Zero marks a factor not computed yet. UpdatePF and SVTCA reset it with the vectors.
    if (factor_ == 0) {
      if (pv_.y == 0) factor_ = g_.ratio_x;
      else if (pv_.x == 0) factor_ = g_.ratio_y;
      else {
        // With ratios 1.0 and 0.5 and a vector at 45 degrees, the scaled components are 46340 and
        // 23170 and their length is about 51810, or 0.79 in 16.16. The result is capped at 1.0.
        const int64_t x = TTMulDiv(pv_.x, g_.ratio_x, kOne14), y = TTMulDiv(pv_.y, g_.ratio_y, kOne14);
        const int64_t len = int64_t(std::sqrt(double(x * x + y * y)) + 0.5);
        factor_ = int32_t(std::min<int64_t>(len, 0x10000));
      }
      // A real result of zero would look uncomputed and would be a zero divisor in CvtUnits.
      if (factor_ == 0) factor_ = 1;
    }
    return factor_;
  }
  int32_t ReadCvt(int32_t i, bool* ok) {
    // A zero cvt_count refuses all indices. Otherwise reading may go up to the size of the vector,
    // while CvtWritable stops at cvt_count.
    uint32_t limit = g_.cvt_count == 0 ? 0 : std::max<uint32_t>(g_.cvt_count, uint32_t(g_.cvt.size()));
    if (i < 0 || uint32_t(i) >= limit || uint32_t(i) >= g_.cvt.size()) { Fail(kTTErrBadCvt); *ok = false; return 0; }
    *ok = true;
    return Stretched() ? TTMulFixRound(g_.cvt[i], PpemFactor()) : g_.cvt[i];
  }
  // A distance to store into the CVT, in unstretched units.
  int32_t CvtUnits(int32_t v) {
    // Zero returns before PpemFactor is called, so factor_ keeps its state, which the WCVTP
    // handler tests.
    if (!Stretched() || v == 0) return v;
    // The inverse of the scaling in ReadCvt: with a factor of 0.5, a distance of 64 is stored as
    // 128 and reads back as 64.
    const int64_t f = PpemFactor(), q = (std::abs(int64_t(v)) * 65536 + f / 2) / f;  // rounded
    return int32_t(v < 0 ? -q : q);
  }
  int32_t Ppem() { return Stretched() ? TTMulFixRound(g_.ppem, PpemFactor()) : g_.ppem; }
  int32_t SingleWidth() {
    return Stretched() ? TTMulFixRound(gs_.single_width_value, PpemFactor()) : gs_.single_width_value;
  }
  bool CvtWritable(int32_t i) {
    if (i < 0 || uint32_t(i) >= g_.cvt_count) { Fail(kTTErrBadCvt); return false; }
    return true;
  }

  // Skips to the matching ELSE/EIF (`else_ok`) or ENDF from position `pos`; returns the position after it
  // or code.size() + 1 when not found.
  size_t SkipTo(std::span<const uint8_t> code, size_t pos, bool for_if, bool else_ok, uint8_t* found) {
    // Counts nested IFs, so that an inner ELSE or EIF is not taken for the one being looked for.
    int depth = 0;
    while (pos < code.size()) {
      uint8_t op = code[pos];
      int64_t n = InlineLength(code, pos);
      // Inline data running past the end leaves no next opcode to look at, so the search counts as
      // failed.
      if (n < 0) break;
      if (for_if) {
        if (op == 0x58) ++depth;
        else if (op == 0x59) {
          if (depth == 0) { *found = op; return pos + 1; }
          --depth;
        } else if (op == 0x1B && depth == 0 && else_ok) {
          *found = op;
          return pos + 1;
        }
      } else if (op == 0x2D) {
        *found = op;
        return pos + 1;
      } else if (op == 0x2C || op == 0x89) {
        break;  // nested definitions are not allowed
      }
      pos += 1 + size_t(n);
    }
    // One more than the size, because a match on the last byte already returns the size itself.
    // Callers test for greater than the end.
    return code.size() + 1;
  }

  const uint8_t* ProgramBytes(uint8_t program) {
    return program == 0 ? g_.prep.data() : g_.fpgm.data();
  }
  size_t ProgramSize(uint8_t program) { return program == 0 ? g_.prep.size() : g_.fpgm.size(); }

  void Call(const TTDefinition& d) {
    // RunFontProgram marks empty function slots with program 2, so this catches numbers that were
    // not defined.
    if (d.program > 1) { Fail(kTTErrUndefined); return; }
    if (calls_ <= 1) { Fail(kTTErrCallDepth); return; }
    // The addition is done in size_t, so that offset plus length is compared without wrapping in
    // 32 bits.
    if (size_t(d.offset) + d.length > ProgramSize(d.program)) { Fail(kTTErrUndefined); return; }
    --calls_;
    // The span covers just the body: positions and jumps inside it are relative to its first byte,
    // and reaching its end is the return.
    RunStream(std::span<const uint8_t>(ProgramBytes(d.program) + d.offset, d.length), 0);
    ++calls_;
  }

  uint8_t CurrentProgram() const { return g_.program_kind == 0 ? 0 : 1; }

  void RunStream(std::span<const uint8_t> code, size_t pos);
  // Inlined into the dispatch loop of RunStream: a call per instruction into this large handler
  // (with its register saves) costs as much as the simple instructions themselves.
  [[gnu::always_inline]] inline size_t Step(std::span<const uint8_t> code, size_t start, size_t pos, uint8_t op);
  void Iup(bool x_axis);
  void Delta(uint8_t op);
};

void Exec::RunStream(std::span<const uint8_t> code, size_t pos) {
  // A handler ends its stream by returning the end position, and a recorded error also ends the
  // streams that called it.
  while (pos < code.size() && !error_) {
    // The budget is a member, so instructions in called bodies use up the same allowance. It is
    // what ends a loop that makes no progress.
    if (budget_ == 0) { Fail(kTTErrInstructionBudget); return; }
    --budget_;
    uint8_t op = code[pos];
    pos = Step(code, pos, pos + 1, op);
  }
}

// Moves the untouched points of each contour on one axis, following the touched neighbours on
// either side. It works on the glyph zone whatever the zone pointers say.
void Exec::Iup(bool xa) {
  TTZone& z = *zones_[1];
  if (g_.program_kind != 2) { Fail(kTTErrNotInGlyph); return; }
  std::vector<int32_t>& cur = xa ? z.cx : z.cy;
  std::vector<int32_t>& org = xa ? z.ox : z.oy;
  // Without font units the scaled originals take their place, so the code below needs no second
  // path.
  const std::vector<int32_t>& uns = z.unscaled_valid ? (xa ? z.ux : z.uy) : org;
  uint8_t mask = xa ? 1 : 2;
  uint32_t start = 0;
  for (uint16_t end : z.ends) {
    if (end >= z.size()) break;
    // A contour without a touched point on this axis is left as it is.
    uint32_t first_touched = UINT32_MAX;
    for (uint32_t i = start; i <= end; ++i)
      if (z.touch[i] & mask) { first_touched = i; break; }
    if (first_touched != UINT32_MAX) {
      auto interp = [&](uint32_t p1, uint32_t p2, uint32_t r1, uint32_t r2) {
        // Points strictly after p1 up to before p2, wrapping within the contour. A point is placed
        // by its scaled original coordinate against the two references; between them it is
        // interpolated in font units (scaled coordinates when the units are not available).
        int64_t u1 = uns[r1], u2 = uns[r2];
        // The two references are ordered by original coordinate, and a and b carry their indices
        // along, so that original and current values stay paired.
        uint32_t a = r1, b = r2;
        if (u1 > u2) { std::swap(u1, u2); std::swap(a, b); }
        const int32_t o1 = org[a], o2 = org[b];
        const int32_t c1 = cur[a], c2 = cur[b];
        // Points at or outside the references shift rigidly with the nearer one, by these amounts.
        const int32_t d1 = WSub(c1, o1), d2 = WSub(c2, o2);
        const int64_t range = u2 - u1, disp = int64_t(c2) - c1;
        // A zero range would divide by zero, and a zero displacement puts what lies between the
        // references at the same coordinate.
        const bool flat = range == 0 || disp == 0;
        int32_t scale = 0;
        // Current distance per original unit in 16.16, with half the divisor added for rounding.
        // If 100 units became 150, the scale is 98304 (1.5), and a point 40 units along lands 60
        // from c1.
        if (!flat) scale = int32_t(((disp << 16) + (disp < 0 ? -range / 2 : range / 2)) / range);
        for (uint32_t i = p1;;) {
          // The walk wraps from the contour's last point to its first, so a gap may span the start
          // of the contour.
          i = (i == end) ? start : i + 1;
          if (i == p2) break;
          const int32_t o = org[i];
          if (o <= o1) cur[i] = WAdd(o, d1);
          else if (o >= o2) cur[i] = WAdd(o, d2);
          else if (flat) cur[i] = c1;
          else cur[i] = WAdd(c1, parsers::TTMulFixRound(int32_t(uns[i] - u1), scale));
        }
      };
      uint32_t cur_t = first_touched;
      for (;;) {
        uint32_t next = cur_t;
        do {
          next = (next == end) ? start : next + 1;
        } while (!(z.touch[next] & mask));
        // The search came back to where it began, so this is the sole touched point and there is
        // no second reference to interpolate against.
        if (next == cur_t) {
          // one touched point: shift the whole contour
          int32_t d = WSub(cur[cur_t], org[cur_t]);
          for (uint32_t i = start; i <= end; ++i)
            if (i != cur_t) cur[i] = WAdd(org[i], d);
          break;
        }
        interp(cur_t, next, cur_t, next);
        // Back at the first touched point, the last gap has been filled.
        if (next == first_touched) break;
        cur_t = next;
        if (cur_t == first_touched) break;
      }
    }
    start = uint32_t(end) + 1;
  }
}

void Exec::Delta(uint8_t op) {
  if (!Need(1)) return;
  int32_t n = Pop();
  // Each exception takes two entries. Doubling as unsigned cannot wrap, because n is at most
  // 0x7FFFFFFF.
  if (n < 0 || uint32_t(n) * 2 > sp_) { Fail(kTTErrStackUnderflow); return; }
  int k = 0;
  bool is_c = false;
  switch (op) {
    case 0x5D: k = 0; break;
    case 0x71: k = 1; break;
    case 0x72: k = 2; break;
    case 0x73: k = 0; is_c = true; break;
    case 0x74: k = 1; is_c = true; break;
    case 0x75: k = 2; is_c = true; break;
  }
  // SDB and SDS take any stack value: the range test is done in 64 bits and the shift is held to
  // 0..31, so that extreme values match nothing or shift everything out instead of overflowing.
  const int64_t base = int64_t(gs_.delta_base) + k * 16;
  const int32_t ppem = Ppem();
  const bool in_range = ppem >= base && ppem <= base + 15;
  const int64_t want = ppem - base;
  const int32_t shift = std::clamp(gs_.delta_shift, 0, 31);
  // Every pair is matched by its own ppem nibble; the pairs need not be sorted.
  for (int32_t i = 0; i < n && !error_; ++i) {
    int32_t target = Pop();
    int32_t arg = Pop();
    // Both values were popped before this test, so pairs for other sizes still leave the stack.
    if (!in_range || ((arg >> 4) & 15) != want) continue;
    int32_t sel = arg & 15;
    // The low nibble gives -8 to -1 and then 1 to 8 steps, without a zero. With delta base 9 and
    // shift 3, argument 0x3A under opcode 0x5D applies at 12 ppem: selector 10 is 3 steps, 192 >>
    // 3 = 24, or 3/8 of a pixel.
    int32_t step = (sel < 8 ? sel - 8 : sel - 7) * 64;
    step >>= shift;
    if (is_c) {
      if (!CvtWritable(target)) return;
      g_.cvt[target] = WAdd(g_.cvt[target], CvtUnits(step));
      // The CVT is shared between runs, so a change made by a glyph program is flagged, as for
      // storage writes.
      if (g_.program_kind == 2) g_.glyph_wrote_state = true;
    } else {
      if (!PointOk(0, target)) return;
      Move(Z(0), uint32_t(target), step);
    }
  }
}

// `start` is the position of the opcode and `pos` the byte after it. The return value is the next
// position to run, where `end` finishes the stream.
size_t Exec::Step(std::span<const uint8_t> code, size_t start, size_t pos, uint8_t op) {
  const size_t end = code.size();
  auto fail = [&](int32_t c) { Fail(c); return end; };
#define NEED(n) \
  if (!Need(n)) return end
  switch (op) {
    case 0x00: case 0x01: {  // SVTCA
      Vec v;
      if (op == 0) { v.x = 0; v.y = kOne14; }
      pv_ = fv_ = dv_ = v;
      // Both vectors are the same axis, so the product is exactly 1.0 and UpdatePF is not needed.
      pf_ = kOne14;
      factor_ = 0;
      return pos;
    }
    case 0x02: case 0x03: case 0x04: case 0x05: {  // SPVTCA, SFVTCA
      Vec v;
      if (!(op & 1)) { v.x = 0; v.y = kOne14; }
      if (op < 4) pv_ = dv_ = v; else fv_ = v;
      UpdatePF();
      return pos;
    }
    case 0x06: case 0x07: case 0x08: case 0x09: case 0x86: case 0x87: {  // SPVTL, SFVTL, SDPVTL
      NEED(2);
      int32_t p1 = Pop(), p2 = Pop();
      if (!PointOk(2, p1) || !PointOk(1, p2)) return end;
      // vector from p1 (zp2) to p2 (zp1)
      TTZone& a = Z(2);
      TTZone& b = Z(1);
      // The difference of two 32-bit coordinates may need 33 bits; TTNormalizeVector halves such
      // values until they fit.
      int64_t dx = int64_t(b.cx[p2]) - a.cx[p1], dy = int64_t(b.cy[p2]) - a.cy[p1];
      bool rot = op & 1;
      // Odd opcodes ask for the perpendicular, turned a quarter turn counter-clockwise: (3, 4)
      // becomes (-4, 3).
      if (rot) { int64_t t = dx; dx = -dy; dy = t; }
      Vec v = Normalize(dx, dy);
      if (op == 0x08 || op == 0x09) fv_ = v;
      else {
        pv_ = v;
        if (op >= 0x86) {
          // SDPVTL takes the projection vector from the current outline and the dual vector from
          // the original one, with the same rotation.
          int64_t ox = int64_t(b.ox[p2]) - a.ox[p1], oy = int64_t(b.oy[p2]) - a.oy[p1];
          if (rot) { int64_t t = ox; ox = -oy; oy = t; }
          dv_ = Normalize(ox, oy);
        } else {
          dv_ = v;
        }
      }
      UpdatePF();
      return pos;
    }
    case 0x0A: case 0x0B: {  // SPVFS, SFVFS
      NEED(2);
      int32_t y = Pop(), x = Pop();
      // Normalised like the line-based setters, so that projections stay lengths.
      Vec v = Normalize(int16_t(x), int16_t(y));
      if (op == 0x0A) pv_ = dv_ = v; else fv_ = v;
      UpdatePF();
      return pos;
    }
    case 0x0C: case 0x0D: {  // GPV, GFV
      // Room for both components is checked first, so a full stack does not end up with half a
      // vector.
      if (sp_ + 2 > g_.max_stack) return fail(kTTErrStackOverflow);
      Vec v = op == 0x0C ? pv_ : fv_;
      Push(v.x);
      Push(v.y);
      return pos;
    }
    case 0x0E:  // SFVTPV
      fv_ = pv_;
      UpdatePF();
      return pos;
    case 0x0F: {  // ISECT
      NEED(5);
      int32_t b1 = Pop(), b0 = Pop(), a1 = Pop(), a0 = Pop(), p = Pop();
      if (!PointOk(0, b1) || !PointOk(0, b0) || !PointOk(1, a1) || !PointOk(1, a0) || !PointOk(2, p)) return end;
      TTZone& zb = Z(0);
      TTZone& za = Z(1);
      // 26.6 fixed point: with A = a1 - a0, B = b1 - b0 and D = b0 - a0, the point is
      // a0 + A * (D x B) / (A x B); cross products through MulDiv by 64.
      // Points moved far by a hostile program make these sums leave 32 bits: differences and
      // sums wrap, the cross products saturate (as MulDiv does); ordinary values are unaffected.
      auto cross = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        const int64_t v = int64_t(TTMulDiv(a, b, 64)) + TTMulDiv(c, d, 64);
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      };
      const int32_t dax = WSub(za.cx[a1], za.cx[a0]), day = WSub(za.cy[a1], za.cy[a0]);
      const int32_t dbx = WSub(zb.cx[b1], zb.cx[b0]), dby = WSub(zb.cy[b1], zb.cy[b0]);
      const int32_t dx = WSub(zb.cx[b0], za.cx[a0]), dy = WSub(zb.cy[b0], za.cy[a0]);
      // Numerator and denominator are both negated cross products, so the signs cancel. Line A
      // from (0, 0) to (128, 0) and line B from (64, -64) to (64, 64) give den = -256 and num =
      // -128, and x = -128 * 128 / -256 = 64, y = 0.
      const int32_t den = cross(dax, WSub(0, dby), day, dbx);
      TTZone& zp = Z(2);
      if (den == 0) {  // parallel: the mean of the two lines' midpoints
        zp.cx[p] = int32_t((int64_t(za.cx[a0]) + za.cx[a1] + zb.cx[b0] + zb.cx[b1]) / 4);
        zp.cy[p] = int32_t((int64_t(za.cy[a0]) + za.cy[a1] + zb.cy[b0] + zb.cy[b1]) / 4);
      } else {
        const int32_t num = cross(dx, WSub(0, dby), dy, dbx);
        zp.cx[p] = WAdd(za.cx[a0], TTMulDiv(num, dax, den));
        zp.cy[p] = WAdd(za.cy[a0], TTMulDiv(num, day, den));
      }
      // The point is placed on both axes whatever the freedom vector is, so both are marked.
      zp.touch[p] |= 3;
      return pos;
    }
    // Reference points are stored unchecked, because the zone they refer to depends on the zone
    // pointers at the time of use. Handlers pass them to PointOk then, and a negative value
    // converts back and is refused.
    case 0x10: case 0x11: case 0x12: NEED(1); rp_[op - 0x10] = uint32_t(Pop()); return pos;
    case 0x13: case 0x14: case 0x15: case 0x16: {  // SZP0..2, SZPS
      NEED(1);
      int32_t z = Pop();
      if (z != 0 && z != 1) return fail(kTTErrBadZone);
      if (op == 0x16) zp_[0] = zp_[1] = zp_[2] = z;
      else zp_[op - 0x13] = z;
      return pos;
    }
    case 0x17: {  // SLOOP
      NEED(1);
      int32_t n = Pop();
      if (n < 0) return fail(kTTErrStackUnderflow);
      // Applies to the next instruction that reads loop_, which sets it back to 1. A count of zero
      // makes that instruction handle no points.
      loop_ = n;
      return pos;
    }
    case 0x18: gs_.round_state = TTRoundState::kGrid; return pos;
    case 0x19: gs_.round_state = TTRoundState::kHalfGrid; return pos;
    case 0x3D: gs_.round_state = TTRoundState::kDoubleGrid; return pos;
    case 0x7A: gs_.round_state = TTRoundState::kOff; return pos;
    case 0x7C: gs_.round_state = TTRoundState::kUpToGrid; return pos;
    case 0x7D: gs_.round_state = TTRoundState::kDownToGrid; return pos;
    case 0x76: case 0x77: NEED(1); SetSuperRound(Pop(), op == 0x77); return pos;
    case 0x1A: NEED(1); gs_.min_distance = Pop(); return pos;
    case 0x1D: NEED(1); gs_.cvt_cut_in = Pop(); return pos;
    case 0x1E: NEED(1); gs_.single_width_cut_in = Pop(); return pos;
    case 0x1F: {  // SSW
      NEED(1);
      gs_.single_width_units = int16_t(Pop());
      // The units are kept beside the scaled value so that Run can scale them again at another
      // size.
      gs_.single_width_value = g_.main_scale(gs_.single_width_units);
      return pos;
    }
    case 0x5E: NEED(1); gs_.delta_base = Pop(); return pos;
    case 0x5F: NEED(1); gs_.delta_shift = Pop(); return pos;
    case 0x7E: NEED(1); gs_.angle_weight = Pop(); return pos;
    case 0x4D: gs_.auto_flip = true; return pos;
    case 0x4E: gs_.auto_flip = false; return pos;
    case 0x7F: case 0x4F: NEED(1); Pop(); return pos;  // AA, DEBUG
    case 0x85: NEED(1); gs_.scan_control = Pop() & 0xFFFF; return pos;
    case 0x8D: NEED(1); gs_.scan_type = Pop(); return pos;
    case 0x8E: {  // INSTCTRL
      NEED(2);
      int32_t sel = Pop(), val = Pop();
      // Glyph programs pop the operands but change nothing. Bit 1 of the control makes
      // RunGlyphProgram skip glyph programs, and bit 2 makes RunControlValueProgram keep the
      // built-in defaults.
      if (g_.program_kind != 2) {
        if (sel == 1) gs_.instruct_control &= ~1;
        else if (sel == 2) gs_.instruct_control &= ~2;
        gs_.instruct_control |= val;
      }
      return pos;
    }
    case 0x1B: {  // ELSE reached in the true branch
      uint8_t f = 0;
      // The true branch has just ended, so the ELSE part is skipped up to the matching EIF.
      size_t p = SkipTo(code, pos, true, false, &f);
      if (p > end) return fail(kTTErrNoEif);
      return p;
    }
    case 0x58: {  // IF
      NEED(1);
      if (Pop()) return pos;
      uint8_t f = 0;
      // A false condition continues after the matching ELSE, or after EIF if there is no ELSE.
      size_t p = SkipTo(code, pos, true, true, &f);
      if (p > end) return fail(kTTErrNoEif);
      return p;
    }
    case 0x59: return pos;  // EIF
    case 0x1C: case 0x78: case 0x79: {  // JMPR, JROT, JROF
      int32_t off;
      if (op == 0x1C) {
        NEED(1);
        off = Pop();
      } else {
        NEED(2);
        int32_t cond = Pop();
        off = Pop();
        // JROT jumps on a nonzero condition and JROF on zero. A jump that is not taken costs
        // nothing from jumps_.
        if ((op == 0x78) != (cond != 0)) return pos;
      }
      if (jumps_ <= 1) return fail(kTTErrJumpBudget);
      --jumps_;
      // The offset counts from the jump opcode itself, so 1 means the next instruction.
      int64_t target = int64_t(pos - 1) + off;
      if (target < int64_t(start) - int64_t(start)) return fail(kTTErrJumpBeforeStart);
      if (target < 0) return fail(kTTErrJumpBeforeStart);
      // Jumping to the end or beyond finishes this stream normally, like running off its last
      // byte.
      if (target >= int64_t(end)) return end;
      return size_t(target);
    }
    case 0x20: NEED(1); { int32_t v = g_.stack[sp_ - 1]; Push(v); } return pos;
    case 0x21: NEED(1); Pop(); return pos;
    case 0x22: sp_ = 0; return pos;
    case 0x23: NEED(2); std::swap(g_.stack[sp_ - 1], g_.stack[sp_ - 2]); return pos;
    case 0x24: Push(int32_t(sp_)); return pos;
    case 0x25: case 0x26: {  // CINDEX, MINDEX
      NEED(1);
      int32_t k = Pop();
      // k = 1 is the top entry, counted after k itself has been popped.
      if (k <= 0 || uint32_t(k) > sp_) return fail(kTTErrStackUnderflow);
      int32_t v = g_.stack[sp_ - k];
      if (op == 0x26) {
        // MINDEX closes the gap before putting the value on top: 10 20 30 with k = 3 becomes 20 30
        // 10.
        for (uint32_t i = sp_ - k; i + 1 < sp_; ++i) g_.stack[i] = g_.stack[i + 1];
        g_.stack[sp_ - 1] = v;
      } else {
        Push(v);
      }
      return pos;
    }
    case 0x8A: {  // ROLL
      NEED(3);
      // The third entry comes to the top and the other two move down: 1 2 3 becomes 2 3 1.
      int32_t a = g_.stack[sp_ - 1], b = g_.stack[sp_ - 2], c = g_.stack[sp_ - 3];
      g_.stack[sp_ - 3] = b;
      g_.stack[sp_ - 2] = a;
      g_.stack[sp_ - 1] = c;
      return pos;
    }
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x5A: case 0x5B:
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x8B: case 0x8C: {
      NEED(2);
      int32_t b = Pop(), a = Pop(), r = 0;
      switch (op) {
        case 0x50: r = a < b; break;
        case 0x51: r = a <= b; break;
        case 0x52: r = a > b; break;
        case 0x53: r = a >= b; break;
        case 0x54: r = a == b; break;
        case 0x55: r = a != b; break;
        case 0x5A: r = (a && b); break;
        case 0x5B: r = (a || b); break;
        case 0x60: r = int32_t(uint32_t(a) + uint32_t(b)); break;
        case 0x61: r = int32_t(uint32_t(a) - uint32_t(b)); break;
        case 0x62: {
          if (b == 0) return fail(kTTErrDivideByZero);
          // Multiplying by 64 first keeps the quotient in 26.6: 64 / 128, that is 1.0 / 2.0, gives
          // 32. The division truncates toward zero.
          int64_t q = (int64_t(a) * 64) / b;
          r = int32_t(q);
          break;
        }
        case 0x63: r = TTMul26(a, b); break;
        case 0x8B: r = std::max(a, b); break;
        case 0x8C: r = std::min(a, b); break;
      }
      Push(r);
      return pos;
    }
    case 0x56: case 0x57: case 0x5C: case 0x64: case 0x65: case 0x66: case 0x67: {
      NEED(1);
      int32_t v = Pop(), r = 0;
      switch (op) {
        // ODD and EVEN round to the pixel grid regardless of the round state, and bit 6 is then
        // the parity of the pixel: 96 (1.5) rounds to 128 and is even.
        case 0x56: r = (parsers::TTRound(v) & 64) != 0; break;
        case 0x57: r = (parsers::TTRound(v) & 64) == 0; break;
        case 0x5C: r = v == 0; break;
        // Negation in unsigned arithmetic is defined for the smallest int32_t, which stays as it
        // is.
        case 0x64: r = v < 0 ? int32_t(0u - uint32_t(v)) : v; break;
        case 0x65: r = int32_t(0u - uint32_t(v)); break;
        case 0x66: r = int32_t(uint32_t(v) & ~63u); break;
        case 0x67: r = int32_t((uint32_t(v) + 63u) & ~63u); break;
      }
      Push(r);
      return pos;
    }
    case 0x68: case 0x69: case 0x6A: case 0x6B: NEED(1); { int32_t v = Pop(); Push(RoundValue(v)); } return pos;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return pos;  // NROUND: compensation only (always 0)
    case 0x40: case 0x41: case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: {
      uint32_t n;
      bool words;
      if (op == 0x40 || op == 0x41) {
        if (pos >= end) return fail(kTTErrStackUnderflow);
        n = code[pos++];
        words = op == 0x41;
      } else {
        words = op >= 0xB8;
        n = (op & 7) + 1;
      }
      size_t bytes = size_t(n) * (words ? 2 : 1);
      // Data and stack room are checked for the whole push before the first write, so the loop
      // below can index without tests.
      if (end - pos < bytes) return fail(kTTErrStackUnderflow);
      if (sp_ + n > g_.max_stack) return fail(kTTErrStackOverflow);
      for (uint32_t i = 0; i < n; ++i) {
        if (words) {
          // Words are big-endian and sign-extended while bytes are not: FF FE pushes -2 as a word,
          // FE pushes 254 as a byte.
          g_.stack[sp_++] = int16_t((code[pos] << 8) | code[pos + 1]);
          pos += 2;
        } else {
          g_.stack[sp_++] = code[pos++];
        }
      }
      return pos;
    }
    case 0x42: {  // WS
      NEED(2);
      int32_t v = Pop(), i = Pop();
      if (i < 0 || uint32_t(i) >= g_.storage.size()) return fail(kTTErrBadStorage);
      g_.storage[i] = v;
      if (g_.program_kind == 2) g_.glyph_wrote_state = true;
      return pos;
    }
    case 0x43: {  // RS
      NEED(1);
      int32_t i = Pop();
      if (i < 0 || uint32_t(i) >= g_.storage.size()) return fail(kTTErrBadStorage);
      Push(g_.storage[i]);
      return pos;
    }
    case 0x44: case 0x70: {  // WCVTP, WCVTF
      NEED(2);
      int32_t v = Pop(), i = Pop();
      if (!CvtWritable(i)) return end;
      // WCVTF takes font units and scales them here; WCVTP takes a distance that is already in
      // pixels.
      if (op == 0x70) {
        g_.cvt[i] = g_.main_scale(v);
      } else if (Stretched() && v != 0 && fv_.x && fv_.y && pv_.x && pv_.y && factor_ == 0) {
        g_.cvt[i] = v;  // written along two diagonal vectors before any read: kept as given
      } else {
        // Stored so that ReadCvt, under the same vector, gives back the distance that was written,
        // up to rounding.
        g_.cvt[i] = CvtUnits(v);
      }
      if (g_.program_kind == 2) g_.glyph_wrote_state = true;
      return pos;
    }
    case 0x45: {  // RCVT
      NEED(1);
      bool ok;
      int32_t v = ReadCvt(Pop(), &ok);
      if (!ok) return end;
      Push(v);
      return pos;
    }
    case 0x46: case 0x47: {  // GC
      NEED(1);
      int32_t p = Pop();
      if (!PointOk(2, p)) return end;
      TTZone& z = Z(2);
      // The current position uses the projection vector, the original position the dual vector.
      Push(op == 0x46 ? Project(z.cx[p], z.cy[p]) : DualProject(z.ox[p], z.oy[p]));
      return pos;
    }
    case 0x48: {  // SCFS
      NEED(2);
      int32_t v = Pop(), p = Pop();
      if (!PointOk(2, p)) return end;
      TTZone& z = Z(2);
      Move(z, p, WSub(v, Project(z.cx[p], z.cy[p])));
      // Twilight points have no outline to come from, so their original position follows the one
      // set here. Later original distances are measured from it.
      if (zp_[2] == 0) { z.ox[p] = z.cx[p]; z.oy[p] = z.cy[p]; }
      return pos;
    }
    case 0x49: case 0x4A: {  // MD
      NEED(2);
      int32_t p1 = Pop(), p2 = Pop();
      if (!PointOk(1, p1) || !PointOk(0, p2)) return end;
      int32_t d = op == 0x49 ? CurDist(0, p2, 1, p1) : OrgDist(0, p2, 1, p1);
      Push(d);
      return pos;
    }
    case 0x4B: Push(Ppem()); return pos;
    case 0x4C: Push(g_.ppem); return pos;  // MPS: the point size equals the ppem at 72 dpi
    case 0x88: {  // GETINFO
      NEED(1);
      int32_t sel = Pop(), r = 0;
      if (sel & 1) r = 37;
      if ((sel & 2) && g_.rotated) r |= 1 << 8;
      if ((sel & 4) && g_.stretched) r |= 1 << 9;
      Push(r);
      return pos;
    }
    case 0x28: {  // advance width
      if (g_.program_kind != 2) return fail(kTTErrAdvanceOutsideGlyph);
      Push(g_.advance_width);
      return pos;
    }
    case 0x2C: case 0x89: {  // FDEF, IDEF
      NEED(1);
      int32_t n = Pop();
      if (g_.program_kind == 2) return fail(op == 0x2C ? kTTErrFdefInGlyph : kTTErrIdefInGlyph);
      uint8_t f = 0;
      size_t after = SkipTo(code, pos, false, false, &f);
      if (after > end) return fail(kTTErrNoEndf);
      // Offset relative to the defining program's bytes.
      const uint8_t* base = ProgramBytes(CurrentProgram());
      size_t prog_size = ProgramSize(CurrentProgram());
      // Just an offset and a length are stored, so the running bytes must belong to the program
      // that the definition will name.
      if (code.data() < base || code.data() + code.size() > base + prog_size) return fail(kTTErrUndefined);
      TTDefinition d;
      d.offset = uint32_t(code.data() - base + pos);
      // `after` is one past ENDF, which is left out: a body starting at 10 with ENDF at 25 has
      // after = 26 and length 15.
      d.length = uint32_t(after - 1 - pos);
      d.program = CurrentProgram();
      if (op == 0x2C) {
        if (n < 0 || uint32_t(n) >= g_.fdefs.size()) return fail(kTTErrBadFunction);
        g_.fdefs[n] = d;
      } else {
        if (n < 0 || n > 255) return fail(kTTErrBadIdef);
        d.opcode = uint8_t(n);
        // A second definition of an opcode replaces the first. A new one is appended once the
        // table is known to have room.
        uint32_t i = 0;
        for (; i < g_.idef_count; ++i)
          if (g_.idefs[i].opcode == n) break;
        if (i == g_.idef_count) {
          if (g_.idef_count >= g_.idefs.size()) return fail(kTTErrTooManyIdefs);
          ++g_.idef_count;
        }
        g_.idefs[i] = d;
      }
      return after;
    }
    case 0x2D: return fail(kTTErrBadOpcode);  // ENDF outside a definition
    case 0x2B: case 0x2A: {  // CALL, LOOPCALL
      NEED(op == 0x2A ? 2 : 1);
      int32_t f = Pop();
      int32_t count = op == 0x2A ? Pop() : 1;
      if (f < 0 || uint32_t(f) >= g_.fdefs.size()) return fail(kTTErrBadFunction);
      TTDefinition d = g_.fdefs[f];
      if (d.program > 1) return fail(kTTErrUndefined);
      for (int32_t i = 0; i < count && !error_; ++i) {
        // Each call is charged even if its body is empty, so a huge loop count over an empty
        // function still ends. A count of zero or less makes no call.
        if (budget_ == 0) return fail(kTTErrInstructionBudget);
        --budget_;
        Call(d);
      }
      return error_ ? end : pos;
    }
    case 0x29: {  // UTP
      NEED(1);
      int32_t p = Pop();
      if (!PointOk(0, p)) return end;
      // Clears the marks of the axes that the freedom vector moves along, so IUP treats the point
      // as untouched there.
      if (fv_.x) Z(0).touch[p] &= ~1;
      if (fv_.y) Z(0).touch[p] &= ~2;
      return pos;
    }
    case 0x27: {  // ALIGNPTS
      NEED(2);
      int32_t p1 = Pop(), p2 = Pop();
      if (!PointOk(1, p1) || !PointOk(0, p2)) return end;
      int32_t d = CurDist(1, p1, 0, p2);
      // move p2 (zp0) by d/2 and p1 (zp1) by d/2 - d
      Move(Z(0), p2, d >> 1);
      Move(Z(1), p1, (d >> 1) - d);
      return pos;
    }
    case 0x2E: case 0x2F: {  // MDAP
      NEED(1);
      int32_t p = Pop();
      if (!PointOk(0, p)) return end;
      TTZone& z = Z(0);
      int32_t d = 0;
      if (op & 1) {
        int32_t c = Project(z.cx[p], z.cy[p]);
        d = RoundValue(c) - c;
      }
      // Without rounding d is 0, and the call is still needed because it marks the point as
      // touched.
      Move(z, p, d);
      rp_[0] = rp_[1] = p;
      return pos;
    }
    case 0x3E: case 0x3F: {  // MIAP
      NEED(2);
      int32_t ci = Pop(), p = Pop();
      bool ok;
      int32_t v = ReadCvt(ci, &ok);
      if (!ok || !PointOk(0, p)) return end;
      TTZone& z = Z(0);
      // A twilight point is first created at the CVT distance from the origin along the projection
      // vector. The position c is therefore read after this step.
      if (zp_[0] == 0) {
        z.ox[p] = z.cx[p] = TTMul14(v, pv_.x);
        z.oy[p] = z.cy[p] = TTMul14(v, pv_.y);
      }
      int32_t c = Project(z.cx[p], z.cy[p]);
      if (op & 1) {
        // With rounding, a CVT value too far from the outline is dropped for the point's own
        // position. With a cut-in of 68, v = 200 against c = 100 falls back to 100, which rounds
        // to 128 on the grid.
        if (AbsDiff(v, c) > gs_.cvt_cut_in) v = c;
        v = RoundValue(v);
      }
      Move(z, p, WSub(v, c));
      rp_[0] = rp_[1] = p;
      return pos;
    }
    case 0x3A: case 0x3B: {  // MSIRP
      NEED(2);
      int32_t dist = Pop(), p = Pop();
      if (!PointOk(1, p) || !PointOk(0, int32_t(rp_[0]))) return end;
      TTZone& z = Z(1);
      TTZone& r = Z(0);
      // A twilight point is built from the reference's original position, so that its original
      // distance to the reference matches the requested one.
      if (zp_[1] == 0) {
        z.ox[p] = WAdd(r.ox[rp_[0]], TTMul14(dist, pv_.x));
        z.oy[p] = WAdd(r.oy[rp_[0]], TTMul14(dist, pv_.y));
        z.cx[p] = z.ox[p];
        z.cy[p] = z.oy[p];
      }
      Move(z, p, WSub(dist, CurDist(1, p, 0, rp_[0])));
      // The old rp0 must be saved before the next lines may replace it.
      rp_[1] = rp_[0];
      rp_[2] = p;
      if (op & 1) rp_[0] = p;
      return pos;
    }
    case 0x3C: {  // ALIGNRP
      int32_t n = loop_;
      // Reset before the points are read, so the count does not carry over to a later instruction.
      loop_ = 1;
      if (!PointOk(0, int32_t(rp_[0]))) return end;
      for (int32_t i = 0; i < n; ++i) {
        NEED(1);
        int32_t p = Pop();
        if (!PointOk(1, p)) return end;
        Move(Z(1), p, WSub(0, CurDist(1, p, 0, rp_[0])));
      }
      return pos;
    }
    case 0x39: {  // IP
      int32_t n = loop_;
      loop_ = 1;
      if (!PointOk(0, int32_t(rp_[1])) || !PointOk(1, int32_t(rp_[2]))) return end;
      TTZone& z0 = Z(0);
      TTZone& z1 = Z(1);
      const uint32_t r1 = rp_[1], r2 = rp_[2];
      // Ratios are taken in font units when every zone involved is the glyph zone with valid
      // unscaled coordinates, else in scaled original coordinates.
      const bool units = IsGlyphZone(0) && IsGlyphZone(1) && IsGlyphZone(2) && z0.unscaled_valid;
      auto org_of = [&](TTZone& z, uint32_t p, int32_t* x, int32_t* y) {
        *x = units ? z.ux[p] : z.ox[p];
        *y = units ? z.uy[p] : z.oy[p];
      };
      // With non-square pixels a font-unit distance is scaled on each axis before projecting.
      auto org_dist = [&](int32_t dx, int32_t dy) {
        return units && !g_.square ? DualProject(g_.x_scale(dx), g_.y_scale(dy)) : DualProject(dx, dy);
      };
      int32_t bx, by, ex, ey;
      org_of(z0, r1, &bx, &by);
      org_of(z1, r2, &ex, &ey);
      int32_t org_range = org_dist(WSub(ex, bx), WSub(ey, by));
      int32_t cur_range = Project(WSub(z1.cx[r2], z0.cx[r1]), WSub(z1.cy[r2], z0.cy[r1]));
      for (int32_t i = 0; i < n; ++i) {
        NEED(1);
        int32_t p = Pop();
        if (!PointOk(2, p)) return end;
        TTZone& z = Z(2);
        int32_t px, py;
        org_of(z, uint32_t(p), &px, &py);
        int32_t org_d = org_dist(WSub(px, bx), WSub(py, by));
        int32_t cur_d = Project(WSub(z.cx[p], z0.cx[r1]), WSub(z.cy[p], z0.cy[r1]));
        int32_t new_d;
        // Keeps the original proportion: a point 50 units along an original range of 200, now 256
        // wide, goes to 50 * 256 / 200 = 64 from the first reference.
        if (org_range != 0) new_d = TTMulDiv(org_d, cur_range, org_range);
        else new_d = org_d;  // the reference rasterizer keeps the raw original offset (font units when valid)
        Move(z, p, WSub(new_d, cur_d));
      }
      return pos;
    }
    case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: {  // SHP, SHC, SHZ
      bool a = op & 1;
      // Odd opcodes take rp1 in the zone of zp0, even ones rp2 in the zone of zp1.
      int rz = a ? 0 : 1;
      uint32_t rp = a ? rp_[1] : rp_[2];
      if (!PointOk(rz, int32_t(rp))) {
        return end;
      }
      TTZone& r = Z(rz);
      // The shift is how far the reference has moved from its original place, along the projection
      // vector.
      int32_t d = Project(WSub(r.cx[rp], r.ox[rp]), WSub(r.cy[rp], r.oy[rp]));
      if (op <= 0x33) {  // SHP
        int32_t n = loop_;
        loop_ = 1;
        for (int32_t i = 0; i < n; ++i) {
          NEED(1);
          int32_t p = Pop();
          if (!PointOk(2, p)) return end;
          Move(Z(2), p, d);
        }
        return pos;
      }
      NEED(1);
      int32_t c = Pop();
      TTZone& z = Z(2);
      // Outside a glyph program, shifting a contour or zone is accepted for the twilight zone
      // alone.
      if (g_.program_kind != 2 && zp_[2] != 0) return fail(kTTErrNotInGlyph);
      if (op <= 0x35) {  // SHC
        if (c < 0 || size_t(c) >= z.ends.size()) return fail(kTTErrBadContour);
        uint32_t s = c == 0 ? 0 : uint32_t(z.ends[c - 1]) + 1;
        uint32_t e = z.ends[c];
        for (uint32_t i = s; i <= e && i < z.size(); ++i) {
          // The reference has already moved by this amount and would otherwise be shifted twice.
          if (&z == &r && i == rp) continue;
          Move(z, i, d, true);
        }
        return pos;
      }
      // SHZ: the popped zone number is checked, and the points shifted are those of zp2, as the
      // reference rasterizer does (fonts rely on it).
      if (c != 0 && c != 1) return fail(kTTErrBadZone);
      TTZone& zz = z;
      // In the glyph zone the shift stops after the last contour's end, so extra points behind the
      // contours stay put. The twilight zone is shifted in full.
      uint32_t last = zz.ends.empty() ? 0 : uint32_t(zz.ends.back()) + 1;
      if (zp_[2] == 0) last = zz.size();
      for (uint32_t i = 0; i < last && i < zz.size(); ++i) {
        if (&zz == &r && i == rp) continue;
        // The points move without being marked as touched, so a later IUP may still adjust them.
        Move(zz, i, d, false);
      }
      return pos;
    }
    case 0x38: {  // SHPIX
      NEED(1);
      int32_t dist = Pop();
      // each axis moves by the distance in its own pixels
      const int32_t sx = g_.square ? dist : TTMulFixRound(dist, g_.ratio_x);
      const int32_t sy = g_.square ? dist : TTMulFixRound(dist, g_.ratio_y);
      int32_t n = loop_;
      loop_ = 1;
      for (int32_t i = 0; i < n; ++i) {
        NEED(1);
        int32_t p = Pop();
        if (!PointOk(2, p)) return end;
        TTZone& z = Z(2);
        // The distance is measured along the freedom vector itself, so there is no division by pf_
        // as in Move.
        if (fv_.x) { z.cx[p] = WAdd(z.cx[p], TTMul14(sx, fv_.x)); z.touch[p] |= 1; }
        if (fv_.y) { z.cy[p] = WAdd(z.cy[p], TTMul14(sy, fv_.y)); z.touch[p] |= 2; }
      }
      return pos;
    }
    case 0x30: case 0x31: Iup(op == 0x31); return pos;
    case 0x80: {  // FLIPPT
      int32_t n = loop_;
      loop_ = 1;
      for (int32_t i = 0; i < n; ++i) {
        NEED(1);
        int32_t p = Pop();
        if (!PointOk(0, p)) return end;
        // Just the on-curve flag changes; position and touch marks stay.
        Z(0).on[p] ^= 1;
      }
      return pos;
    }
    case 0x81: case 0x82: {  // FLIPRGON, FLIPRGOFF
      NEED(2);
      int32_t hi = Pop(), lo = Pop();
      if (hi < lo) return pos;
      if (!PointOk(0, lo) || !PointOk(0, hi)) return end;
      for (int32_t p = lo; p <= hi; ++p) Z(0).on[p] = op == 0x81 ? 1 : 0;
      return pos;
    }
    case 0x5D: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: Delta(op); return error_ ? end : pos;
    default: break;
  }
  if (op >= 0xC0) {  // MDRP, MIRP
    // The low five bits hold options: 0x10 makes p the new rp0, 8 applies the minimum distance,
    // and 4 rounds and, for MIRP, applies the cut-in. The lowest two bits are ignored.
    bool mirp = op >= 0xE0;
    int32_t ci = 0;
    int32_t p;
    if (mirp) {
      NEED(2);
      ci = Pop();
      p = Pop();
    } else {
      NEED(1);
      p = Pop();
    }
    if (!PointOk(1, p) || !PointOk(0, int32_t(rp_[0]))) return end;
    TTZone& z = Z(1);
    TTZone& r = Z(0);
    uint32_t r0 = rp_[0];
    int32_t dist;
    int32_t org_d;
    auto single_width = [&](int32_t v) {
      const int32_t sw = SingleWidth();
      // A distance close to the standard width takes that width with its own sign: for width 100
      // and cut-in 20, -90 becomes -100. A cut-in of zero turns this off.
      if (gs_.single_width_cut_in != 0 && std::abs(std::abs(int64_t(v)) - sw) < gs_.single_width_cut_in)
        v = v >= 0 ? sw : WSub(0, sw);
      return v;
    };
    if (mirp) {
      bool ok;
      int32_t cv = ReadCvt(ci, &ok);
      if (!ok) return end;
      cv = single_width(cv);
      // A twilight point gets its position from the CVT distance before org_d is measured, so that
      // distance agrees with the CVT value.
      if (zp_[1] == 0) {
        z.ox[p] = WAdd(r.ox[r0], TTMul14(cv, pv_.x));
        z.oy[p] = WAdd(r.oy[r0], TTMul14(cv, pv_.y));
        z.cx[p] = z.ox[p];
        z.cy[p] = z.oy[p];
      }
      org_d = DualProject(WSub(z.ox[p], r.ox[r0]), WSub(z.oy[p], r.oy[r0]));  // scaled original coordinates
      // The exclusive-or is negative when the signs differ. An original distance of -120 turns a
      // CVT value of 100 into -100, so one entry serves both directions; this must come before the
      // cut-in comparison.
      if (gs_.auto_flip && ((org_d ^ cv) < 0)) cv = WSub(0, cv);
      if (op & 4) {
        if (AbsDiff(cv, org_d) > gs_.cvt_cut_in) cv = org_d;
        dist = RoundValue(cv);
      } else {
        dist = cv;
      }
    } else {
      org_d = single_width(OrgDist(1, p, 0, r0));
      dist = (op & 4) ? RoundValue(org_d) : org_d;
    }
    if (op & 8) {
      // The side is decided by the original distance, since rounding may have produced 0: with a
      // minimum of 64, an original of -20 rounded to 0 becomes -64.
      if (org_d >= 0) {
        if (dist < gs_.min_distance) dist = gs_.min_distance;
      } else if (dist > WSub(0, gs_.min_distance)) {
        dist = WSub(0, gs_.min_distance);
      }
    }
    Move(z, p, WSub(dist, CurDist(1, p, 0, r0)));
    // rp1 takes the reference that was used, saved in r0, whether or not p replaces rp0 below.
    rp_[1] = r0;
    rp_[2] = p;
    if (op & 0x10) rp_[0] = p;
    return pos;
  }
  // Instruction definitions (0x83, 0x84, 0x8F-0xAF and any other undefined opcode).
  for (uint32_t i = 0; i < g_.idef_count; ++i) {
    if (g_.idefs[i].opcode == op) {
      Call(g_.idefs[i]);
      return error_ ? end : pos;
    }
  }
  return fail(kTTErrBadOpcode);
#undef NEED
}

}  // namespace

// Gives a 2.14 unit vector using integer steps instead of a square root. A zero vector yields the
// x axis, set before the tests below.
void TTNormalizeVector(int64_t dx, int64_t dy, int32_t* x, int32_t* y) {
  *x = kOne14;
  *y = 0;
  // Coordinates are 32-bit values; larger differences are halved until they fit, which keeps
  // the direction.
  while (dx < -0x7FFFFFFFLL || dx > 0x7FFFFFFFLL || dy < -0x7FFFFFFFLL || dy > 0x7FFFFFFFLL) dx /= 2, dy /= 2;
  uint32_t ax = uint32_t(dx < 0 ? -dx : dx), ay = uint32_t(dy < 0 ? -dy : dy);
  if (ax == 0 && ay == 0) return;
  // Axis directions are returned exactly, because Project and Move compare with kOne14 and the
  // truncation at the end could fall just short of it.
  if (ax == 0 || ay == 0) {
    *x = ax ? (dx < 0 ? -kOne14 : kOne14) : 0;
    *y = ay ? (dy < 0 ? -kOne14 : kOne14) : 0;
    return;
  }
  // Estimate the length as max + min/2 and shift the vector so that the estimate lies between
  // 2/3 and 4/3 in 16.16.
  auto estimate = [](uint32_t a, uint32_t b) { return a > b ? a + (b >> 1) : b + (a >> 1); };
  // Both parts are at most 0x7FFFFFFF, so the estimate fits in 32 unsigned bits.
  uint32_t len = estimate(ax, ay);
  int shift = std::countl_zero(len);
  // The top bit is brought to bit 16, and one place lower when the estimate would reach 4/3. For
  // (3, 4) the estimate is 5 and the shift 13, giving 24576, 32768 and a length of 45056, about
  // 0.69.
  shift -= 15 + (len >= (0xAAAAAAAAu >> shift) ? 1 : 0);
  if (shift > 0) {
    ax <<= shift;
    ay <<= shift;
    len = estimate(ax, ay);
  } else {
    ax >>= -shift;
    ay >>= -shift;
    len >>= -shift;
  }
  // Newton steps on the reciprocal length minus one, starting from the linear guess 1 - len; the
  // squared length of the scaled vector approaches 2^32 and its wrapped difference drives the step.
  int32_t b = 0x10000 - int32_t(len), z = 0;
  // The scaling keeps both components below about 87400 and b within about a third of 1.0, so the
  // products in the loop fit in 32 bits.
  const int32_t sx = int32_t(ax), sy = int32_t(ay);
  uint32_t ux = 0, uy = 0;
  do {
    ux = uint32_t(sx + ((sx * b) >> 16));
    uy = uint32_t(sy + ((sy * b) >> 16));
    // Negative feedback: a vector still shorter than 1 gives a positive z and raises b. The loop
    // ends once the step is no longer positive, and ux and uy hold the last vector computed.
    z = int32_t(-int64_t(int32_t(ux * ux + uy * uy)) / 0x200);
    z = int32_t(int64_t(z) * ((0x10000 + b) >> 8) / 0x10000);
    b += z;
  } while (z > 0);
  // 16.16 unit components to F2Dot14, truncated.
  const int32_t rx = int32_t(ux >> 2), ry = int32_t(uy >> 2);
  *x = dx < 0 ? -rx : rx;
  *y = dy < 0 ? -ry : ry;
}

int32_t TrueTypeInterpreter::Execute(TTZone& twilight, TTZone& glyph, TTGlobals& g, std::span<const uint8_t> code) {
  // A new Exec per run resets vectors, zone pointers, reference points and budgets. What is meant
  // to persist is in g.
  Exec e(twilight, glyph, g);
  return e.Run(code);
}

int32_t TrueTypeInterpreter::RunFontProgram(TTZone& twilight, TTZone& glyph, TTGlobals& g) {
  g.idef_count = 0;
  // 2 marks a function slot as undefined, which CALL and Call refuse. The tables are cleared even
  // if there is no font program, so old definitions do not remain.
  for (auto& d : g.fdefs) d.program = 2;
  g.program_kind = 1;
  g.gs = TTGraphicsState{};
  if (g.fpgm.empty()) return 0;
  return Execute(twilight, glyph, g, g.fpgm);
}

// Runs after the font program, whose functions it may call, and before glyph programs, which start
// from the defaults it leaves.
int32_t TrueTypeInterpreter::RunControlValueProgram(TTZone& twilight, TTZone& glyph, TTGlobals& g) {
  g.defaults = TTGraphicsState{};
  // At least one twilight point exists, so n - 1 below does not wrap, and one contour spans the
  // whole zone.
  uint32_t n = std::max<uint32_t>(twilight.size(), 1);
  twilight.Resize(n);
  twilight.ends.assign(1, uint16_t(n - 1));
  twilight.bound = n;
  // Twilight points have no font units; this flag sends IP to the scaled coordinates.
  twilight.unscaled_valid = false;
  g.gs = g.defaults;
  g.program_kind = 0;
  int32_t rc = g.prep.empty() ? 0 : Execute(twilight, glyph, g, g.prep);
  // The program's final state becomes the start for glyphs unless it set bit 2. This happens
  // whatever rc is, so an error leaves the state reached so far.
  if (!(g.gs.instruct_control & 2)) g.defaults = g.gs;
  return rc;
}

int32_t TrueTypeInterpreter::RunGlyphProgram(std::span<const uint8_t> code, TTZone& twilight, TTZone& glyph,
                                             TTGlobals& g) {
  g.program_kind = 2;
  // Each glyph starts from the defaults, so state changed by one glyph program does not reach the
  // next.
  g.gs = g.defaults;
  // The control value program may switch glyph programs off. That is reported as success, with the
  // outline left as it came.
  if (g.gs.instruct_control & 1) return 0;
  return Execute(twilight, glyph, g, code);
}

}  // namespace velloria::fonts
