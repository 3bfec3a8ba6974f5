// TrueType instruction interpreter: machine state (zones, stack, storage, CVT, definitions,
// graphics state) and the runs of the font, control-value and glyph programs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velloria/fonts/TTFixed.h"

namespace velloria::fonts {

// Interpreter result codes (0 is success). They never leave the scaler.
enum : int32_t {
  kTTErrBadOpcode = 0x1101,
  kTTErrDivideByZero = 0x1103,
  kTTErrNoEndf = 0x1104,
  kTTErrNoEif = 0x1105,
  kTTErrCallDepth = 0x1106,
  kTTErrJumpBudget = 0x1107,
  kTTErrFdefInGlyph = 0x1108,
  kTTErrIdefInGlyph = 0x1109,
  kTTErrJumpBeforeStart = 0x110B,
  kTTErrAdvanceOutsideGlyph = 0x110D,
  kTTErrStackUnderflow = 0x1110,
  kTTErrStackOverflow = 0x1111,
  kTTErrBadPoint = 0x1112,
  kTTErrBadIndex = 0x1113,
  kTTErrBadFunction = 0x1114,
  kTTErrUndefined = 0x1115,
  kTTErrBadZone = 0x1116,
  kTTErrBadIdef = 0x1117,
  kTTErrTooManyIdefs = 0x1118,
  kTTErrBadStorage = 0x1119,
  kTTErrBadContour = 0x111A,
  kTTErrBadCvt = 0x111B,
  kTTErrNotInGlyph = 0x111C,
  kTTErrInstructionBudget = 0x111D,
};

// A point zone: current, original (scaled) and unscaled coordinates, flags and contours.
struct TTZone {
  std::vector<int32_t> cx, cy, ox, oy, ux, uy;
  std::vector<uint8_t> on, touch;  // touch: bit 0 x, bit 1 y
  std::vector<uint16_t> ends;
  uint32_t bound = 0;             // points instructions may address
  bool unscaled_valid = false;

  void Resize(uint32_t n) {
    cx.assign(n, 0); cy.assign(n, 0); ox.assign(n, 0); oy.assign(n, 0); ux.assign(n, 0); uy.assign(n, 0);
    on.assign(n, 0); touch.assign(n, 0);
  }
  uint32_t size() const { return uint32_t(cx.size()); }
};

enum class TTRoundState : uint8_t { kGrid, kHalfGrid, kDoubleGrid, kDownToGrid, kUpToGrid, kOff, kSuper, kSuper45 };

struct TTGraphicsState {
  int32_t cvt_cut_in = 68;
  int32_t single_width_cut_in = 0;
  int32_t single_width_value = 0;
  int32_t scan_control = 0;
  int32_t scan_type = 0;
  int32_t instruct_control = 0;
  int32_t min_distance = 64;
  TTRoundState round_state = TTRoundState::kGrid;
  int32_t period = 64, phase = 0, threshold = 32;  // super rounding (26.6, or 2.14 period for 45°)
  int32_t period45 = 0;
  int32_t delta_base = 9;
  int32_t delta_shift = 3;
  int32_t angle_weight = 128;
  int32_t single_width_units = 0;
  bool auto_flip = true;
};

struct TTDefinition {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint8_t program = 2;  // 0 control-value program, 1 font program, 2 undefined
  uint8_t opcode = 0;
};

// Normalises (dx, dy) to a unit vector in F2Dot14: the vector is shifted so that its estimated
// length (max + min/2) lies between 2/3 and 4/3 in 16.16, Newton steps refine the reciprocal length
// until the squared length stops exceeding one, and the 16.16 components are truncated to F2Dot14.
// Axis vectors give exact units and a zero vector the x axis. Fonts tune their programs against
// this exact rounding, so it is kept bit for bit.
void TTNormalizeVector(int64_t dx, int64_t dy, int32_t* x, int32_t* y);

// State shared by every run of one font program.
struct TTGlobals {
  uint32_t max_stack = 0;
  std::vector<int32_t> stack, storage, cvt;
  uint32_t cvt_count = 0;
  std::vector<TTDefinition> fdefs, idefs;
  uint32_t idef_count = 0;
  std::vector<uint8_t> fpgm, prep;
  TTGraphicsState defaults, gs;
  int32_t ppem = 0;       // integer ppem
  parsers::TTScale main_scale;     // scales CVT, single width and unscaled distances
  // Non-square pixels: each axis' own scale, and each axis' ppem over the larger one (16.16).
  bool square = true;
  parsers::TTScale x_scale, y_scale;
  int32_t ratio_x = 0x10000, ratio_y = 0x10000;
  bool rotated = false, stretched = false;
  int program_kind = 1;   // 0 control-value program, 1 font program, 2 glyph program
  int32_t advance_width = 0;  // scaled advance of the glyph being hinted
  // CVT and storage as the control-value program left them; every glyph program starts from them.
  std::vector<int32_t> prep_cvt, prep_storage;
  bool glyph_wrote_state = false;  // a glyph program wrote the CVT or storage since the last restore
};

class TrueTypeInterpreter {
 public:
  // Each run executes at most this many instructions (loops and calls included).
  static constexpr uint32_t kInstructionBudget = 1000000;

  static int32_t RunFontProgram(TTZone& twilight, TTZone& glyph, TTGlobals& g);
  static int32_t RunControlValueProgram(TTZone& twilight, TTZone& glyph, TTGlobals& g);
  static int32_t RunGlyphProgram(std::span<const uint8_t> code, TTZone& twilight, TTZone& glyph, TTGlobals& g);
  static int32_t Execute(TTZone& twilight, TTZone& glyph, TTGlobals& g, std::span<const uint8_t> code);
};

}  // namespace velloria::fonts
