// TrueType glyph scaler: size state, grid fitting through the interpreter, composite assembly
// and outline emission.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velloria/fonts/TTFixed.h"
#include "velloria/fonts/TTInterpreter.h"
#include "velloria/fonts/TrueType.h"

namespace velloria::fonts::parsers {

// Glyph loader statuses (0 is success); like interpreter codes they never leave the scaler.
enum : int32_t {
  kTTStatusBadBox = 0x1400,
  kTTStatusTooManyPoints = 0x1401,
  kTTStatusBadContours = 0x1403,
  kTTStatusBadContourCount = 0x1407,
  kTTStatusComponentLimit = 0x140B,
  kTTStatusBadPointMatch = 0x140C,
};

class TTScaler {
 public:
  // Components nest at most this deep whatever maxp says.
  static constexpr int kMaxComponentDepth = 16;

  explicit TTScaler(const TrueType& font) : font_(font) {}

  // Scaler entry: m is a pixels-per-em matrix (a b c d tx ty). With `resolution` the glyph is
  // grid-fitted at 4x its size up to 100 ppem, and at 400 ppem above.
  void Request(GlyphPath& path, Matrix& answer, uint32_t glyph, const float* m, bool resolution);
  bool LoadPoints(uint32_t glyph, int ppem_x, int ppem_y, bool hinted, TTGlyphPoints* out);
  bool LoadUnits(uint32_t glyph, TTGlyphPoints* out);

  // Number of control-value program runs (one per size change while hinting is on).
  uint32_t prep_runs() const { return prep_runs_; }
  // Status of the last program run or glyph load (0 success); for tests and tools.
  int32_t last_status() const { return last_status_; }
  bool hinting() const { return hinting_; }

 private:
  struct Component {
    uint16_t flags, glyph;
    int32_t a1, a2;
    int32_t xx = 0x10000, xy = 0, yx = 0, yy = 0x10000;  // x' = xx x + yx y, y' = xy x + yy y
  };
  // The frame a glyph or component is loaded in: its accumulated 16.16 transform and the scale
  // functions of its size. An upright frame (a +-1 diagonal) uses the glyph's own scales and keeps
  // 26.6 pixels; any other is grid-fitted at the size its transform gives and then kept in font
  // units (as 26.6 values) until it is merged into an upright parent.
  struct Frame {
    int32_t xx = 0x10000, xy = 0, yx = 0, yy = 0x10000;
    bool upright = true;
    TTScale sx, sy;
  };
  struct LoadCtx {
    bool hint = false;
    bool scale = true;
    uint32_t total_points = 0, total_contours = 0;
    std::vector<uint32_t> chain;
  };

  bool EnsureInit();
  void SetSize(const std::array<int32_t, 6>& m16);
  bool Load(uint32_t glyph, bool hint, bool scale, TTZone* out);
  void RestorePrepState();
  int32_t LoadRec(uint32_t glyph, LoadCtx& c, TTZone& z, int depth, const Frame& frame);
  Frame ChildFrame(const Frame& parent, const Component& k) const;
  // Runs a glyph program at a frame's size (the interpreter's scale functions follow it).
  int32_t RunProgram(std::span<const uint8_t> instructions, TTZone& z, const Frame& frame);
  void SetPhantoms(TTZone& z, uint32_t n, uint32_t glyph, int32_t x_min, int32_t y_max);
  void ScaleAndFit(TTZone& z, uint32_t n, bool hint, bool scale, const TTScale& sx, const TTScale& sy);
  static void Emit(const TTZone& z, uint32_t n_outline, GlyphPath& path);

  const TrueType& font_;
  bool initialised_ = false;
  bool have_matrix_ = false;
  bool hinting_ = false;
  bool font_program_ran_ = false;
  std::array<int32_t, 6> last_{};
  std::array<int32_t, 4> hm_{};  // hinting matrix xx, xy, yx, yy (16.16)
  bool y_flip_ = false;
  int32_t ppem_x_ = 0, ppem_y_ = 0;          // unrounded
  int32_t ppem_x_work_ = 0, ppem_y_work_ = 0;  // rounded when head flag bit 3 is set
  TTScale sx_, sy_;
  TTGlobals g_;
  TTZone twilight_;
  // Storage reused across requests: the glyph zone, and per composite depth the component records
  // and the zone each component is loaded into (components nest at most kMaxComponentDepth deep).
  TTZone glyph_zone_;
  std::array<std::vector<Component>, kMaxComponentDepth + 1> components_;
  std::array<TTZone, kMaxComponentDepth + 1> component_zones_;
  uint32_t prep_runs_ = 0;
  int32_t last_status_ = 0;
  int32_t size_status_ = 0;  // failure of the font or control-value program at the current size
};

}  // namespace velloria::fonts::parsers
