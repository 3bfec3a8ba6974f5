// The charstring interpreter of the CFF family: Type 2 charstrings of CFF programs and decrypted
// Type 1 charstrings, written as outline records into a GlyphPath. Every run is bounded: at most
// 10 nested subroutine calls, a budget of operations per glyph (so that subroutine fan-out cannot
// grow without limit) and the path's own bound on records.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/CharstringHints.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

constexpr int kStackSize = 48;
constexpr int kMaxCallDepth = 10;
constexpr int kMaxStems = 96;
constexpr int64_t kMaxOperationsPerGlyph = 200000;

// Type 2 charstrings store subroutine numbers less this bias, so that short operands reach more of
// them. With fewer than 1240 subroutines, operand -107 calls number 0.
int32_t Bias(uint32_t count) { return count < 1240 ? 107 : (count < 33900 ? 1131 : 32768); }

// A number with a mark for values that came from a fraction, a division or a blend. Int refuses
// marked values even if they happen to be whole.
struct Operand {
  float v;
  bool real;
};

// Runs one charstring and writes its points to path_. The operand stack, pen position, hints and
// width belong to the instance, so each part of an accented character gets an interpreter of its
// own.
class Interpreter {
 public:
  Interpreter(const CFF& font, GlyphPath& path, uint32_t fd, float ua, float uc, float ud, float hoff,
              const float* weights, bool hint)
      : font_(font), path_(path), fd_(fd), ua_(ua), uc_(uc), ud_(ud), hoff_(hoff), weights_(weights),
        type_(font.charstring_type()), hint_(hint) {
    // The zones are scaled by ud_, the vertical scale; the hint map takes its scale from them.
    if (hint_ && fd_ < font_.font_dict_count()) zones_.Build(font_.font_dict(fd_), ud_);
  }

  void Run(CharstringRange range, float sx, float sy, bool nested);

 private:
  struct Frame {
    const uint8_t* p;
    const uint8_t* end;
  };

  void Push(float v, bool real) {
    if (n_ >= kStackSize) Corrupt("charstring operand stack overflow");
    stack_[n_++] = Operand{v, real};
  }
  void Need(int count) const {
    if (n_ < count) Corrupt("charstring operand stack underflow");
  }
  float S(int i) const { return stack_[i].v; }
  int32_t Int(int i) const {
    // The limit lies just under 2 to the 31st, so the cast below is defined. The test is negated
    // so that NaN is refused as well.
    if (stack_[i].real || !(std::fabs(stack_[i].v) < 2147483520.0f)) Corrupt("charstring operand not an integer");
    return static_cast<int32_t>(stack_[i].v);
  }

  // Places a point: x is scaled and slanted directly, while y goes through the hint map if hinting
  // is on. The slant uses the unhinted y, so moving a stem to a row does not shift it sideways.
  void Emit(float x, float y, int32_t kind) {
    if (!hint_) {
      // The stem limit holds at every size, so a glyph does not draw at one size and fail at another.
      if (!has_mask_ && hcount_ + vstems_ > HintMap::kMaxStems) Corrupt("more than 96 stems");
      path_.Add((x + hoff_) * ua_ + y * uc_, y * ud_, kind);
      return;
    }
    // The map is built at the first point after the stems changed, when all stem operators before
    // that point have been read.
    if (!map_.built()) map_.Build(hstems_, hcount_, hcount_ + vstems_, has_mask_ ? mask_ : nullptr, start_y_, zones_);
    path_.Add((x + hoff_) * ua_ + y * uc_, map_.Map(y), kind);
  }
  void MoveTo(float x, float y) {
    // Type 2 has no operator to close a contour, so a new one closes the contour before it.
    if (open_) path_.Add(0, 0, imaging_model::kPathClose);
    Emit(x, y, imaging_model::kPathMove);
    open_ = true;
  }
  // After a close, or without any move, drawing starts a new contour at the current point.
  void EnsureOpen() {
    if (!open_) {
      Emit(x_, y_, imaging_model::kPathMove);
      open_ = true;
    }
  }
  void LineTo(float dx, float dy) {
    EnsureOpen();
    x_ += dx;
    y_ += dy;
    Emit(x_, y_, imaging_model::kPathLine);
  }
  // Each pair is relative to the point before it, not to the start of the curve.
  void CurveTo(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    EnsureOpen();
    const float x1 = x_ + dx1, y1 = y_ + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    x_ = x2 + dx3;
    y_ = y2 + dy3;
    Emit(x1, y1, imaging_model::kPathCubic);
    Emit(x2, y2, imaging_model::kPathCubic);
    Emit(x_, y_, imaging_model::kPathCubic);
  }
  void ClosePath() {
    if (open_) path_.Add(0, 0, imaging_model::kPathClose);
    open_ = false;
  }
  // Consumes an odd leading operand as the advance width on the first stack-clearing operator.
  int TakeWidth(bool has_extra) {
    if (width_done_) return 0;
    width_done_ = true;
    // In Type 2 the operand is a difference from the nominal width: 30 with a nominal width of 500
    // gives 530. Without it the glyph has the Font DICT's default width. Type 1 sets its advance
    // through hsbw or sbw.
    if (type_ == 2 && !has_advance_ && fd_ < font_.font_dict_count()) {
      const FontDictRecord& fd = font_.font_dict(fd_);
      SetAdvance(has_extra ? S(0) + fd.nominal_width_x : fd.default_width_x);
    }
    return has_extra ? 1 : 0;
  }
  void SetAdvance(float advance) {
    // The first advance set is kept.
    if (has_advance_) return;
    has_advance_ = true;
    advance_ = advance;
  }
  // Stem pairs (y, dy), each relative to the end of the one before (the first to 0). Horizontal
  // stems are kept for the hint map; vertical ones only count towards the hint mask.
  void Stems(bool horizontal) {
    // Stems come in pairs, so an odd count means that the width comes first.
    const int first = TakeWidth(n_ % 2 == 1);
    const int pairs = (n_ - first) / 2;
    if (!horizontal) {
      vstems_ += pairs;
      return;
    }
    float end = 0;
    for (int i = 0; i < pairs; ++i) {
      // Operands 10 20 30 5 give stems from 10 to 30 and from 60 to 65.
      const float y1 = end + S(first + 2 * i), y2 = y1 + S(first + 2 * i + 1);
      end = y2;
      // The count stops at one above the limit. That is enough for the later checks to see that
      // there are too many, and it keeps the writes inside the array.
      if (hcount_ < HintMap::kMaxStems + 1) hstems_[hcount_] = StemHint{y1, y2};
      if (hcount_ <= HintMap::kMaxStems) ++hcount_;
    }
    map_.Invalidate();
  }
  // Type 1 hint replacement, hstem3 and vstem3: the map is rebuilt at the next point.
  void ResetHints(bool clear_stems) {
    if (clear_stems) hcount_ = vstems_ = 0;
    has_mask_ = false;
    map_.Invalidate();
  }
  void Blend(int count_index, int n_values, int keep_base);
  void Seac(float adx, float ady, int32_t bchar, int32_t achar, float accent_x);
  // Counts every number and operator, not only calls, because a few nested subroutines that call
  // each other repeatedly could otherwise run for a very long time within the depth limit.
  void Charge() {
    if (++operations_ > kMaxOperationsPerGlyph) Corrupt("charstring runs too long");
  }

  const CFF& font_;
  GlyphPath& path_;
  uint32_t fd_;
  float ua_, uc_, ud_, hoff_;
  const float* weights_;
  int type_;
  bool hint_;  // through the hint map; otherwise y is only scaled

  Operand stack_[kStackSize];
  int n_ = 0;
  float x_ = 0, y_ = 0;
  bool open_ = false;
  bool width_done_ = false;
  // Hinting: horizontal stems (one past the limit, so that too many is noticed), the vertical
  // stem count, the hint mask, the blue zones and the map.
  StemHint hstems_[HintMap::kMaxStems + 1];
  int hcount_ = 0, vstems_ = 0;
  uint8_t mask_[HintMap::kMaxStems / 8] = {};
  bool has_mask_ = false;
  BlueZones zones_;
  HintMap map_;
  bool in_seac_ = false;
  int64_t operations_ = 0;
  // Type 1 other-subroutine stack and flex points.
  Operand other_[kStackSize];
  int other_n_ = 0;
  bool flex_ = false;
  // Absolute positions, collected by the move operators while flex_ is set.
  float flex_pts_[kStackSize][2];
  int flex_n_ = 0;
  float start_x_ = 0, start_y_ = 0;
  bool has_advance_ = false;
  float advance_ = 0;

 public:
  void SetInSeac() { in_seac_ = true; }
  // The glyph's advance width in charstring units, once the charstring has set it.
  bool advance(float* out) const {
    if (has_advance_) *out = advance_;
    return has_advance_;
  }
  int64_t operations() const { return operations_; }
  void SetOperations(int64_t ops) { operations_ = ops; }
};

// Blends values of four master designs in place: each base value is that of the first master, and
// its three deltas are weighted by the other masters' weights. A base of 100 with deltas 10, 20,
// 30 and weights 0.2, 0.3, 0.1 becomes 100 + 2 + 6 + 3 = 111. The deltas are dropped and the
// results stay on the stack.
void Interpreter::Blend(int n_index_unused, int n_values, int) {
  (void)n_index_unused;
  // Below the count lie n base values and n groups of three deltas.
  if (!weights_) Corrupt("blend without weights");
  if (n_ < 4 * n_values) Corrupt("blend operands missing");
  // Any operands below the base values are left for the operator that follows.
  const int base = n_ - 4 * n_values;
  for (int i = 0; i < n_values; ++i) {
    const int d = base + n_values + 3 * i;
    stack_[base + i].v += weights_[1] * S(d) + weights_[2] * S(d + 1) + weights_[3] * S(d + 2);
    stack_[base + i].real = true;
  }
  n_ = base + n_values;
}

// Draws an accented character from two glyphs named by Standard Encoding codes, the accent at
// (accent_x, ady) and the base at the origin. Both write into the same path.
void Interpreter::Seac(float adx, float ady, int32_t bchar, int32_t achar, float accent_x) {
  // Parts made of parts are refused, which also ends a glyph that names itself.
  if (in_seac_) Corrupt("accented character inside an accented character");
  const uint32_t base = font_.GlyphIndexForStandardCode(bchar);
  const uint32_t accent = font_.GlyphIndexForStandardCode(achar);
  ClosePath();
  Interpreter a(font_, path_, fd_, ua_, uc_, ud_, hoff_, weights_, hint_);
  a.SetInSeac();
  // The count of operations passes from this run to the accent, then to the base and back, so that
  // all three share one budget.
  a.SetOperations(operations_);
  a.Run(font_.GetCharstringRange(accent), accent_x, ady, true);
  Interpreter b(font_, path_, fd_, ua_, uc_, ud_, hoff_, weights_, hint_);
  b.SetInSeac();
  b.SetOperations(a.operations());
  b.Run(font_.GetCharstringRange(base), 0, 0, true);
  operations_ = b.operations();
  (void)adx;
}

// Executes the bytes of a charstring with (sx, sy) as its origin. Numbers are pushed on the stack;
// an operator consumes them and normally clears it. Subroutines change only p and end, with the
// caller's pair saved in calls, so the stack and the pen carry over into them.
void Interpreter::Run(CharstringRange range, float sx, float sy, bool nested) {
  (void)nested;
  // An empty charstring draws nothing and sets no advance.
  if (range.length == 0) return;
  x_ = start_x_ = sx;
  y_ = start_y_ = sy;
  Frame calls[kMaxCallDepth];
  // The frames are local, so endchar can leave from inside a subroutine by a plain return.
  int depth = 0;
  const uint8_t* p = font_.GetCharstringData(range);
  const uint8_t* end = p + range.length;
  const FontDictRecord& fd = font_.font_dict(fd_);
  const uint32_t local_count = font_.LocalSubrCount(fd_);
  const uint32_t global_count = font_.GlobalSubrCount();

  for (;;) {
    if (p >= end) {
      if (depth == 0) return;  // the end of the bytes ends the run (a subroutine returns)
      --depth;
      p = calls[depth].p;
      end = calls[depth].end;
      continue;
    }
    Charge();
    const uint32_t b = *p++;
    if (b >= 32) {
      if (b <= 246) {
        // One byte covers -107 to 107.
        Push(static_cast<float>(static_cast<int32_t>(b) - 139), false);
      } else if (b <= 254) {
        if (p >= end) Corrupt("charstring number cut short");
        const int32_t w = static_cast<int32_t>(b);
        // Two bytes cover 108 to 1131 and the same range below zero: 247 0 is 108, 250 255 is 3 *
        // 256 + 255 + 108 = 1131, and 251 0 is -108.
        Push(static_cast<float>(b <= 250 ? (w - 247) * 256 + *p + 108 : -(w - 251) * 256 - *p - 108), false);
        ++p;
      } else {
        if (end - p < 4) Corrupt("charstring number cut short");
        const int32_t v = static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
        p += 4;
        // The same four bytes are a 16.16 fixed-point number in Type 2 but a whole number in Type
        // 1: 00 01 80 00 is 1.5 in the first and 98304 in the second.
        if (type_ == 2)
          Push(static_cast<float>(v / 65536.0), true);
        else
          Push(static_cast<float>(v), false);
      }
      continue;
    }
    if (b == 28) {
      if (end - p < 2) Corrupt("charstring number cut short");
      Push(static_cast<float>(static_cast<int16_t>(p[0] << 8 | p[1])), false);
      p += 2;
      continue;
    }
    uint32_t op = b;
    if (b == 12) {
      if (p >= end) Corrupt("charstring escape at the end");
      // Two-byte operators get the value 0x0C00 plus their second byte, which keeps them apart
      // from the one-byte ones in the switch.
      op = 0x0C00u | *p++;
    }
    // Operators that leave results or pass operands on set this to false; all others empty the
    // stack at the end of the loop.
    bool clear = true;
    switch (op) {
      case 1: case 18: Stems(true); break;
      case 3: case 23: Stems(false); break;
      case 21: case 4: case 22: case 15: {
        const int args = (op == 21 || op == 15) ? 2 : 1;
        Need(args);
        // The operands are read from the top of the stack, so a width below them needs no
        // skipping. The call is still needed to record it.
        const int first = TakeWidth(n_ > args);
        float dx = 0, dy = 0;
        if (args == 2) {
          dx = S(n_ - 2);
          dy = S(n_ - 1);
        } else if (op == 4) {
          dy = S(n_ - 1);
        } else {
          dx = S(n_ - 1);
        }
        (void)first;
        x_ += dx;
        y_ += dy;
        // Inside a flex the moves only describe points of the curves and must not start a contour.
        if (flex_) {
          if (flex_n_ >= kStackSize) Corrupt("flex point stack overflow");
          flex_pts_[flex_n_][0] = x_;
          flex_pts_[flex_n_][1] = y_;
          ++flex_n_;
        } else {
          MoveTo(x_, y_);
        }
        break;
      }
      case 5: {
        if (n_ % 2) Corrupt("rlineto with an odd operand count");
        for (int i = 0; i + 1 < n_; i += 2) LineTo(S(i), S(i + 1));
        break;
      }
      case 6: case 7: {
        bool horizontal = op == 6;
        // The direction changes with each operand: for hlineto, 10 20 30 draws right 10, up 20,
        // right 30.
        for (int i = 0; i < n_; ++i, horizontal = !horizontal)
          horizontal ? LineTo(S(i), 0) : LineTo(0, S(i));
        break;
      }
      case 8: {
        for (int i = 0; i + 6 <= n_; i += 6) CurveTo(S(i), S(i + 1), S(i + 2), S(i + 3), S(i + 4), S(i + 5));
        break;
      }
      case 24: {
        if (n_ < 2) Corrupt("rcurveline operands missing");
        int i = 0;
        // The last two operands are held back for the line.
        for (; i + 6 <= n_ - 2; i += 6) CurveTo(S(i), S(i + 1), S(i + 2), S(i + 3), S(i + 4), S(i + 5));
        LineTo(S(i), S(i + 1));
        break;
      }
      case 25: {
        int i = 0;
        // Lines use up pairs until the six operands of the curve are left: ten operands are two
        // lines and a curve.
        for (; n_ - i > 6; i += 2) LineTo(S(i), S(i + 1));
        if (n_ - i < 6) Corrupt("rlinecurve operands missing");
        CurveTo(S(i), S(i + 1), S(i + 2), S(i + 3), S(i + 4), S(i + 5));
        break;
      }
      case 26: {  // vvcurveto
        int i = 0;
        float dx1 = 0;
        // An odd count means a leading sideways offset, used for the first curve only. The curves
        // otherwise start and end vertically.
        if (n_ % 2) dx1 = S(i++);
        for (; i + 4 <= n_; i += 4) {
          CurveTo(dx1, S(i), S(i + 1), S(i + 2), 0, S(i + 3));
          dx1 = 0;
        }
        break;
      }
      case 27: {  // hhcurveto
        int i = 0;
        float dy1 = 0;
        // The counterpart with the axes swapped: the extra operand is the first curve's vertical
        // offset.
        if (n_ % 2) dy1 = S(i++);
        for (; i + 4 <= n_; i += 4) {
          CurveTo(S(i), dy1, S(i + 1), S(i + 2), S(i + 3), 0);
          dy1 = 0;
        }
        break;
      }
      case 30: case 31: {
        bool horizontal = op == 31;
        for (int i = 0; i + 4 <= n_; i += 4, horizontal = !horizontal) {
          // Only the last curve may end off its axis, through a fifth operand. With nine operands,
          // the curve at 0 has nine left and gets 0, and the curve at 4 has five left and takes
          // operand 8.
          const float last = (n_ - i == 5) ? S(i + 4) : 0;
          // A curve that starts horizontally ends vertically, and the next one starts the other
          // way round.
          if (horizontal)
            CurveTo(S(i), 0, S(i + 1), S(i + 2), last, S(i + 3));
          else
            CurveTo(0, S(i), S(i + 1), S(i + 2), S(i + 3), last);
        }
        break;
      }
      case 9: ClosePath(); break;
      case 10: case 29: {
        Need(1);
        const int32_t number = Int(n_ - 1);
        --n_;
        CharstringRange sub;
        const uint8_t* data;
        if (op == 10) {
          // Type 1 numbers its subroutines directly, without a bias. The sum is made in 64 bits so
          // that a large operand cannot overflow before the range check.
          const int64_t index = int64_t{number} + (type_ == 2 ? Bias(local_count) : 0);
          if (index < 0 || index >= local_count) Corrupt("local subroutine out of range");
          sub = font_.GetLocalSubrRange(fd_, static_cast<uint32_t>(index));
          data = font_.GetLocalSubrData(sub);
        } else {
          if (type_ != 2) Corrupt("callgsubr in a Type 1 charstring");
          const int64_t index = int64_t{number} + Bias(global_count);
          if (index < 0 || index >= global_count) Corrupt("global subroutine out of range");
          sub = font_.GetGlobalSubrRange(static_cast<uint32_t>(index));
          data = font_.GetGlobalSubrData(sub);
        }
        if (depth >= kMaxCallDepth) Corrupt("subroutines nested too deeply");
        calls[depth++] = Frame{p, end};
        p = data;
        end = data + sub.length;
        // The operands left on the stack are arguments for the subroutine.
        clear = false;
        break;
      }
      case 11: {
        if (depth == 0) Corrupt("return outside a subroutine");
        --depth;
        p = calls[depth].p;
        end = calls[depth].end;
        // What the subroutine left on the stack goes back to its caller.
        clear = false;
        break;
      }
      case 13: {  // hsbw
        Need(2);
        // The operands are the left side bearing and the advance. The pen starts at the bearing,
        // counted from the origin that Run was given, which moves an accent along with its
        // displacement.
        SetAdvance(S(n_ - 1));
        x_ = start_x_ + S(n_ - 2);
        y_ = start_y_;
        break;
      }
      case 0x0C07: {  // sbw
        Need(4);
        // The operands are both side bearings and then both advances; the vertical advance is not
        // used.
        SetAdvance(S(n_ - 2));
        x_ = start_x_ + S(n_ - 4);
        y_ = start_y_ + S(n_ - 3);
        break;
      }
      case 14: {  // endchar
        int first = 0;
        // endchar takes no operands or the four of an accented character, so one or five mean that
        // a width comes first.
        if (type_ == 2) first = TakeWidth(n_ == 1 || n_ == 5);
        ClosePath();
        if (type_ == 2 && n_ - first > 1) {
          if (n_ - first != 4) Corrupt("endchar with a wrong operand count");
          Seac(S(first), S(first + 1), Int(first + 2), Int(first + 3), S(first));
          n_ = 0;
          return;
        }
        n_ = 0;
        return;
      }
      case 0x0C06: {  // Type 1 seac: asb adx ady bchar achar
        Need(5);
        const float asb = S(n_ - 5), adx = S(n_ - 4), ady = S(n_ - 3);
        const int32_t bchar = Int(n_ - 2), achar = Int(n_ - 1);
        // The accent's origin goes to the seac displacement; its hsbw adds its own side bearing.
        Seac(adx, ady, bchar, achar, adx - asb + x_);
        n_ = 0;
        return;
      }
      case 16: {  // blend
        Need(1);
        const int32_t count = Int(n_ - 1);
        --n_;
        if (count < 0 || count > kStackSize) Corrupt("bad blend count");
        Blend(0, count, 0);
        // The blended values are operands for the next operator.
        clear = false;
        break;
      }
      case 19: case 20: {
        // Operands still on the stack are vertical stems given without their operator. They must
        // be counted first, because the number of mask bytes depends on the stem count.
        Stems(false);
        const int stems = hcount_ + vstems_;
        if (op == 19 && stems > kMaxStems) Corrupt("too many stems for a hint mask");
        const int bytes = (stems + 7) / 8;
        if (end - p < bytes) Corrupt("hint mask past the end of the charstring");
        if (op == 19) {
          // The mask's bits beyond the declared stems are cleared.
          std::fill(mask_, mask_ + sizeof mask_, uint8_t{0});
          std::copy(p, p + std::min<int>(bytes, sizeof mask_), mask_);
          // With 11 stems there are two bytes, and 0xFF00 >> 3 cut to a byte is 0xE0, which keeps
          // the top three bits of the second one.
          if (stems % 8 && bytes > 0) mask_[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (stems % 8));
          has_mask_ = true;
          // Built at once, replacing the map of the previous mask; points already written keep
          // their positions.
          map_.Build(hstems_, hcount_, stems, mask_, start_y_, zones_);
        }
        // A counter mask (20) has the same length but is only skipped. Its bytes would otherwise
        // be run as operators.
        p += bytes;
        break;
      }
      case 0x0C0C: {  // div
        Need(2);
        // The quotient is marked real. Division is how Type 1 charstrings express fractions: 15 2
        // div is 7.5.
        float q = S(n_ - 2) / S(n_ - 1);
        if (!std::isfinite(q)) q = 0;  // never let NaN or infinity reach integer conversions
        n_ -= 2;
        Push(q, true);
        clear = false;
        break;
      }
      // Type 1 passes arguments to numbered procedures here: the procedure's number is on top, the
      // argument count below it and the arguments below that. Results go to other_, where pop
      // fetches them.
      case 0x0C10: {  // callothersubr
        Need(2);
        const int32_t k = Int(n_ - 1);
        const int32_t count = Int(n_ - 2);
        n_ -= 2;
        if (count < 0 || count > n_) Corrupt("callothersubr arguments missing");
        if (k == 0) {
          // Procedure 0 ends a flex, for which seven moves must have been collected since
          // procedure 1 started it.
          if (count < 3 || flex_n_ < 7) Corrupt("flex without its points");
          const float(*f)[2] = flex_pts_;
          const float sx = x_, sy = y_;
          (void)sx;
          (void)sy;
          // Points 2-4 and 5-7 are the two curves; point 1 is the reference point.
          EnsureOpen();
          for (int i = 1; i <= 6; ++i) Emit(f[i][0], f[i][1], imaging_model::kPathCubic);
          x_ = f[6][0];
          y_ = f[6][1];
          n_ -= count;
          other_n_ = 0;
          // y goes in first so that the pops return x and then y, the order in which
          // setcurrentpoint expects them.
          other_[other_n_++] = Operand{f[6][1], false};
          other_[other_n_++] = Operand{f[6][0], false};
          flex_ = false;
          flex_n_ = 0;
        } else if (k == 1) {
          n_ -= count;
          flex_ = true;
          flex_n_ = 0;
        } else if (k == 3) {
          // Procedure 3 replaces hints: the old stems are dropped, and the argument, a subroutine
          // number, is handed back for the pop and callsubr that follow.
          ResetHints(true);
          other_n_ = 0;
          for (int i = 0; i < count; ++i) other_[other_n_++] = stack_[n_ - count + i];
          n_ -= count;
        } else if (k >= 14 && k <= 18) {
          // Procedures 14 to 18 blend 1, 2, 3, 4 or 6 values, each with four operands, so
          // procedure 15 needs eight.
          static constexpr int kValues[] = {1, 2, 3, 4, 6};
          const int values = kValues[k - 14];
          if (!weights_ || count < 4 * values) Corrupt("blend without weights");
          const int keep_from = n_ - count;
          int saved = n_;
          // Blend works at the top of the stack, so the stack is cut to end just after the
          // operands it needs.
          n_ = keep_from + 4 * values;
          Blend(0, values, 0);
          other_n_ = 0;
          // Stored in reverse, so that successive pops put the values back in their original
          // order.
          for (int i = 0; i < values; ++i) other_[other_n_++] = stack_[keep_from + values - 1 - i];
          n_ = keep_from;
          (void)saved;
        } else {
          // Unknown other subroutines hand their arguments back to the pops that follow.
          other_n_ = 0;
          for (int i = count - 1; i >= 0; --i) other_[other_n_++] = stack_[n_ - count + i];
          n_ -= count;
        }
        clear = false;
        break;
      }
      case 0x0C11: {  // pop
        if (other_n_ == 0) Corrupt("pop with nothing to pop");
        const Operand o = other_[--other_n_];
        // The real mark travels with the value, so a subroutine number passed through other_ is
        // still accepted by callsubr.
        Push(o.v, o.real);
        clear = false;
        break;
      }
      case 0x0C21: {  // setcurrentpoint
        Need(2);
        // Sets an absolute position without starting a contour; after a flex it repeats the end
        // point that the pops returned.
        x_ = S(n_ - 2);
        y_ = S(n_ - 1);
        break;
      }
      case 0x0C01: case 0x0C02: ResetHints(false); break;  // vstem3, hstem3: no stems
      case 0x0C22: {  // hflex
        Need(7);
        const float y0 = y_;
        CurveTo(S(0), 0, S(1), S(2), S(3), 0);
        // The second curve returns to the starting height: y_ is read here after the first curve
        // has moved it, so the difference undoes the rise.
        CurveTo(S(4), 0, S(5), y0 - y_, S(6), 0);
        break;
      }
      case 0x0C23: {  // flex
        // Both curves are always drawn as curves; the flex depth in a thirteenth operand is not
        // used.
        Need(12);
        CurveTo(S(0), S(1), S(2), S(3), S(4), S(5));
        CurveTo(S(6), S(7), S(8), S(9), S(10), S(11));
        break;
      }
      case 0x0C24: {  // hflex1
        Need(9);
        const float y0 = y_;
        CurveTo(S(0), S(1), S(2), S(3), S(4), 0);
        CurveTo(S(5), 0, S(6), S(7), S(8), y0 - (y_ + S(7)));  // back to the starting height
        break;
      }
      case 0x0C25: {  // flex1
        Need(11);
        const float x0 = x_, y0 = y_;
        float dx = 0, dy = 0;
        // Adds up the first five points to see whether the flex runs mainly across or mainly up.
        // The single last operand then applies to the longer direction, and the other coordinate
        // returns to its start. Sums of 100 and 4 make it a horizontal flex that ends at y0.
        for (int i = 0; i < 10; i += 2) {
          dx += S(i);
          dy += S(i + 1);
        }
        CurveTo(S(0), S(1), S(2), S(3), S(4), S(5));
        const float x1 = x_ + S(6), y1 = y_ + S(7);
        const float x2 = x1 + S(8), y2 = y1 + S(9);
        float x3, y3;
        if (std::fabs(dx) > std::fabs(dy)) {
          x3 = x2 + S(10);
          y3 = y0;
        } else {
          x3 = x0;
          y3 = y2 + S(10);
        }
        // CurveTo expects offsets, so the absolute points are turned back into differences.
        CurveTo(x1 - x_, y1 - y_, x2 - x1, y2 - y1, x3 - x2, y3 - y2);
        break;
      }
      // Their operands are still dropped with the rest of the stack.
      default: break;  // reserved and unsupported operators are ignored
    }
    (void)fd;
    if (clear) n_ = 0;
  }
}

}  // namespace

// Adds the glyph's hinted outline to path and sets answer to the matrix that takes it to device
// space. Upright and quarter-turn matrices are split into positive scales, applied while
// interpreting so that rows match device pixels, and signs left to answer. The translation of
// answer is zero.
void CFF::GetCharstringOutline(GlyphPath& path, Matrix& answer, uint32_t selector, const Matrix& in,
                               const float* weights, const float* offset) const {
  const auto [glyph, fd] = SelectGlyph(selector);
  Matrix m = in;
  // A Font DICT with a matrix of its own: the caller's matrix is built on the first Font DICT's.
  if (fd != 0) {
    const float* f0 = fds_[0].matrix;
    const float* fk = fds_[fd].matrix;
    const float det = f0[0] * f0[3] - f0[1] * f0[2];
    // Without an inverse of the first matrix, or with equal linear parts, the caller's matrix is
    // used as it is. For scales of 0.001 in the first Font DICT and 0.0005 in this one, P is a
    // scale of 0.5.
    if (det != 0 && !std::equal(f0, f0 + 4, fk)) {
      // P = Fk x inverse(F0) (linear parts), then m = P x in.
      const float ia = f0[3] / det, ib = -f0[1] / det, ic = -f0[2] / det, id = f0[0] / det;
      const float pa = fk[0] * ia + fk[1] * ic, pb = fk[0] * ib + fk[1] * id;
      const float pc = fk[2] * ia + fk[3] * ic, pd = fk[2] * ib + fk[3] * id;
      m.a = pa * in.a + pb * in.c;
      m.b = pa * in.b + pb * in.d;
      m.c = pc * in.a + pd * in.c;
      m.d = pc * in.b + pd * in.d;
    }
  }
  float ua, uc, ud;
  answer = Matrix{};
  if (m.b == 0) {
    // For a = 0.02, c = 0.005 and d = -0.02, the outline gets ua 0.02, uc 0.005 and ud 0.02, and
    // answer only flips y. The slant is multiplied by sa because answer applies that sign to the
    // whole of x again.
    const float sa = m.a > 0 ? 1.0f : -1.0f, sd = m.d > 0 ? 1.0f : -1.0f;
    ua = std::fabs(m.a);
    uc = m.c * sa;
    ud = std::fabs(m.d);
    answer = Matrix{sa, 0, 0, sd, 0, 0};
  } else if (m.a == 0) {
    // A quarter turn: the glyph's x runs along device y, so the scales come from b and c, and
    // answer swaps the axes.
    const float sb = m.b > 0 ? 1.0f : -1.0f, sc = m.c > 0 ? 1.0f : -1.0f;
    ua = std::fabs(m.b);
    uc = sb * m.d;
    ud = std::fabs(m.c);
    answer = Matrix{0, sb, sc, 0, 0, 0};
  } else {
    // For other angles no glyph axis follows the device rows, so the outline stays in charstring
    // units and answer does the whole mapping.
    ua = 1;
    uc = 0;
    ud = 1;
    answer = Matrix{m.a, m.b, m.c, m.d, 0, 0};
  }
  Interpreter run(*this, path, fd, ua, uc, ud, offset ? *offset : 0, weights ? weights : blend_weights(), true);
  run.Run(GetCharstringRange(glyph), 0, 0, false);
}

// Finds the advance by running the whole charstring at unit scale without hinting into a path that
// is thrown away. It returns false and leaves the output untouched when no advance was set, as
// with an empty charstring, and it throws on corrupt data just as drawing does.
bool CFF::GetGlyphAdvance(uint32_t selector, float* advance) const {
  const auto [glyph, fd] = SelectGlyph(selector);
  GlyphPath path;
  Interpreter run(*this, path, fd, 1, 0, 1, 0, blend_weights(), false);
  run.Run(GetCharstringRange(glyph), 0, 0, false);
  return run.advance(advance);
}

}  // namespace velloria::fonts::parsers
