// TrueType glyph scaler: sizes, glyph descriptions, hinting runs, composites and outline emission.
#include "velloria/fonts/TTScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "velloria/fonts/TTReader.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {

int32_t ToFixed(float v) {
  double d = std::round(double(v) * 65536.0);
  if (d > 2147483647.0) return 0x7FFFFFFF;
  if (d < -2147483647.0) return -0x7FFFFFFF;
  return int32_t(d);
}

// Sizes every array of a glyph zone to n points. Only the flags are cleared: the simple glyph
// loader writes every coordinate (outline and phantom points) before anything reads them.
void ReshapeForSimpleGlyph(TTZone& z, uint32_t n) {
  z.cx.resize(n); z.cy.resize(n); z.ox.resize(n); z.oy.resize(n); z.ux.resize(n); z.uy.resize(n);
  z.on.assign(n, 0);
  z.touch.assign(n, 0);
}

std::span<const uint8_t> TableOrEmpty(const TrueType& f, const char (&tag)[5]) {
  const SfntTableRecord* r = f.FindTable(TrueType::Tag(tag));
  if (!r) return {};
  return f.TableBytes(*r);
}

// A 26.6 value at the size of `s` back in font units, as a 26.6 value (font units times 64).
int32_t ToFontUnits(int32_t v, const TTScale& s) {
  const int32_t per_unit = s.f >> 6;
  return per_unit > 0 ? TTDivFix(v, per_unit) : v;
}

// Font units kept as 26.6 values, scaled to the 26.6 pixels of `s` (rounded on the magnitude).
int32_t FromFontUnits(int32_t v, const TTScale& s) {
  const int64_t m = std::min<int64_t>((std::abs(int64_t(v)) * s.f + (int64_t(1) << 21)) >> 22, 0x7FFFFFFF);
  return int32_t(v < 0 ? -m : m);
}

bool IsUpright(int32_t xx, int32_t xy, int32_t yx, int32_t yy) {
  return xy == 0 && yx == 0 && std::abs(xx) == 0x10000 && std::abs(yy) == 0x10000;
}

// Every coordinate of the first `count` points of a zone through `f`.
template <typename F>
void MapPoints(TTZone& z, uint32_t count, F f) {
  for (uint32_t i = 0; i < count; ++i) {
    z.cx[i] = f(z.cx[i], true);
    z.cy[i] = f(z.cy[i], false);
    z.ox[i] = f(z.ox[i], true);
    z.oy[i] = f(z.oy[i], false);
  }
}

}  // namespace

TTScaler::Frame TTScaler::ChildFrame(const Frame& p, const Component& k) const {
  // The component's transform first, then the parent's: x' = xx x + yx y, y' = xy x + yy y.
  // Terms are held within +-256 so that nested scales cannot overflow.
  auto term = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    const int64_t v = ((int64_t(a) * b) >> 16) + ((int64_t(c) * d) >> 16);
    return int32_t(std::clamp<int64_t>(v, -(int64_t(1) << 24), int64_t(1) << 24));
  };
  Frame f;
  f.xx = term(p.xx, k.xx, p.yx, k.xy);
  f.yx = term(p.xx, k.yx, p.yx, k.yy);
  f.xy = term(p.xy, k.xx, p.yy, k.xy);
  f.yy = term(p.xy, k.yx, p.yy, k.yy);
  f.upright = IsUpright(f.xx, f.xy, f.yx, f.yy);
  if (f.upright) {
    f.sx = sx_;
    f.sy = sy_;
  } else {
    // The size the component is drawn at: each column's largest term times the glyph's ppem.
    const uint16_t upem = font_.units_per_em();
    auto ppem = [](int32_t ppem16, int32_t a, int32_t b) {
      const int64_t v = (int64_t(ppem16) * std::max(std::abs(a), std::abs(b))) >> 16;
      return int32_t(std::min<int64_t>(v, 0x7FFF0000));
    };
    f.sx = TTScale::Make(ppem(ppem_x_work_, f.xx, f.xy), upem);
    f.sy = TTScale::Make(ppem(ppem_y_work_, f.yx, f.yy), upem);
  }
  return f;
}

int32_t TTScaler::RunProgram(std::span<const uint8_t> instructions, TTZone& z, const Frame& frame) {
  RestorePrepState();
  if (frame.upright) return TrueTypeInterpreter::RunGlyphProgram(instructions, twilight_, z, g_);
  const TTScale x = g_.x_scale, y = g_.y_scale, main = g_.main_scale;
  g_.x_scale = frame.sx;
  g_.y_scale = frame.sy;
  g_.main_scale = ppem_x_work_ >= ppem_y_work_ ? frame.sx : frame.sy;
  const int32_t rc = TrueTypeInterpreter::RunGlyphProgram(instructions, twilight_, z, g_);
  g_.x_scale = x;
  g_.y_scale = y;
  g_.main_scale = main;
  return rc;
}

bool TTScaler::EnsureInit() {
  if (initialised_) return true;
  uint16_t upem = font_.units_per_em();
  if (upem < 16 || upem > 16384) {
    font_.MarkUnusable();
    return false;
  }
  const MaxProfile& mp = font_.maxp();
  g_.max_stack = mp.maxStackElements;
  g_.stack.assign(g_.max_stack, 0);
  g_.storage.assign(mp.maxStorage, 0);
  g_.fdefs.assign(mp.maxFunctionDefs, TTDefinition{});
  g_.idefs.assign(mp.maxInstructionDefs, TTDefinition{});
  auto cvt = TableOrEmpty(font_, "cvt ");
  g_.cvt_count = uint32_t(cvt.size() / 2);
  g_.cvt.assign(std::max<uint32_t>(g_.cvt_count, 256), 0);
  auto fpgm = TableOrEmpty(font_, "fpgm");
  auto prep = TableOrEmpty(font_, "prep");
  g_.fpgm.assign(fpgm.begin(), fpgm.end());
  g_.prep.assign(prep.begin(), prep.end());
  uint32_t tw = std::max<uint32_t>(mp.maxTwilightPoints, 1);
  twilight_.Resize(tw);
  twilight_.ends.assign(1, uint16_t(tw - 1));
  twilight_.bound = tw;
  initialised_ = true;
  return true;
}

void TTScaler::SetSize(const std::array<int32_t, 6>& m) {
  last_ = m;
  have_matrix_ = true;
  int32_t xx = m[0], xy = m[1], yx = m[2], yy = m[3];
  if (xx > 0 && xy == 0 && yx == 0 && yy < 0) {
    hm_ = {xx, 0, 0, yy};
    y_flip_ = true;
  } else {
    hm_ = {xx, -xy, yx, -yy};
    y_flip_ = false;
  }
  ppem_x_ = std::max(std::abs(hm_[0]), std::abs(hm_[1]));
  ppem_y_ = std::max(std::abs(hm_[2]), std::abs(hm_[3]));
  ppem_x_work_ = ppem_x_;
  ppem_y_work_ = ppem_y_;
  if (font_.head_flags() & 8) {
    ppem_x_work_ = (ppem_x_ + 0x8000) & ~0xFFFF;
    ppem_y_work_ = (ppem_y_ + 0x8000) & ~0xFFFF;
  }
  uint16_t upem = font_.units_per_em();
  sx_ = TTScale::Make(ppem_x_work_, upem);
  sy_ = TTScale::Make(ppem_y_work_, upem);
  g_.main_scale = ppem_x_work_ >= ppem_y_work_ ? sx_ : sy_;
  g_.square = ppem_x_work_ == ppem_y_work_;
  g_.x_scale = sx_;
  g_.y_scale = sy_;
  g_.ratio_x = g_.ratio_y = 0x10000;
  if (ppem_x_work_ > ppem_y_work_) g_.ratio_y = TTDivFix(ppem_y_work_, ppem_x_work_);
  if (ppem_y_work_ > ppem_x_work_) g_.ratio_x = TTDivFix(ppem_x_work_, ppem_y_work_);
  int32_t big = std::max(ppem_x_work_, ppem_y_work_);
  g_.ppem = big >= 0x7FFF8000 ? 0x8000 : ((big + 0x8000) >> 16);
  // Transform flags from the hinting matrix normalised to its largest element.
  double a = hm_[0], b = hm_[1], c = hm_[2], d = hm_[3];
  double mx = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
  if (mx > 0) { a /= mx; b /= mx; c /= mx; d /= mx; }
  if (a * c + b * d == 0) {
    g_.rotated = (a != 0 || d != 0) && (b != 0 || c != 0);
    g_.stretched = (c * c + d * d) != (a * a + b * b);
  } else {
    g_.rotated = a != 0 && b != 0;
    g_.stretched = g_.rotated || (a * a + b * b != 1 || a * d != b * c + 1);
  }
  hinting_ = true;
  TTZone scratch;
  if (!font_program_ran_) {
    font_program_ran_ = true;
    last_status_ = size_status_ = TrueTypeInterpreter::RunFontProgram(twilight_, scratch, g_);
    if (last_status_ != 0) {
      hinting_ = false;
      return;
    }
  }
  // The CVT is scaled with the main factor's low six bits cleared, as the reference rasterizer
  // does (points keep the full factor).
  TTScale cvt_scale = g_.main_scale;
  cvt_scale.f &= ~63;
  auto cvt = TableOrEmpty(font_, "cvt ");
  for (uint32_t i = 0; i < g_.cvt_count; ++i) {
    int16_t v = int16_t((cvt[2 * i] << 8) | cvt[2 * i + 1]);
    g_.cvt[i] = cvt_scale(v);
  }
  std::fill(g_.cvt.begin() + g_.cvt_count, g_.cvt.end(), 0);
  ++prep_runs_;
  last_status_ = size_status_ = TrueTypeInterpreter::RunControlValueProgram(twilight_, scratch, g_);
  g_.prep_cvt = g_.cvt;
  g_.prep_storage = g_.storage;
  g_.glyph_wrote_state = false;
  if (last_status_ != 0) hinting_ = false;
  // A control-value program that inhibits grid fitting at this size leaves glyphs unhinted
  // altogether: no glyph program, no rounded component offsets or advances.
  if (g_.defaults.instruct_control & 1) hinting_ = false;
}

void TTScaler::SetPhantoms(TTZone& z, uint32_t n, uint32_t glyph, int32_t x_min, int32_t y_max) {
  int32_t aw, lsb, ah, tsb;
  font_.HorizontalMetrics(glyph, &aw, &lsb);
  font_.VerticalMetrics(glyph, y_max, &ah, &tsb);
  int32_t ox = x_min - lsb;
  const int32_t px[8] = {ox, ox + aw, 0, 0, ox, x_min, 0, 0};
  const int32_t py[8] = {0, 0, y_max + tsb, y_max + tsb - ah, 0, 0, y_max + tsb, y_max};
  for (uint32_t i = 0; i < 8; ++i) {
    z.ux[n + i] = px[i];
    z.uy[n + i] = py[i];
  }
}

// Scales the unscaled points into original coordinates and copies them to current; when hinting,
// the current phantom points are rounded to the grid (the outline stays where it is; the glyph is
// placed by the rounded origin).
void TTScaler::ScaleAndFit(TTZone& z, uint32_t n, bool hint, bool scale, const TTScale& sx, const TTScale& sy) {
  const uint32_t total = n + 8;
  const int32_t* ux = z.ux.data();
  const int32_t* uy = z.uy.data();
  int32_t* ox = z.ox.data();
  int32_t* oy = z.oy.data();
  if (scale) {
    for (uint32_t i = 0; i < total; ++i) ox[i] = sx(ux[i]);
    for (uint32_t i = 0; i < total; ++i) oy[i] = sy(uy[i]);
  } else {
    std::copy(ux, ux + total, ox);
    std::copy(uy, uy + total, oy);
  }
  std::copy(ox, ox + total, z.cx.data());
  std::copy(oy, oy + total, z.cy.data());
  if (hint) {
    // Each of the four phantom points is rounded where it lies.
    z.cx[n] = TTRound(z.cx[n]);
    z.cx[n + 1] = TTRound(z.cx[n + 1]);
    z.cy[n + 2] = TTRound(z.cy[n + 2]);
    z.cy[n + 3] = TTRound(z.cy[n + 3]);
  }
}

int32_t TTScaler::LoadRec(uint32_t glyph, LoadCtx& c, TTZone& z, int depth, const Frame& frame) {
  // A frame that is not upright: grid-fitted at its own size, then kept in font units.
  const bool own_size = c.scale && !frame.upright;
  uint32_t off, len;
  font_.GlyphLocation(glyph, &off, &len);
  TTReader r(font_.bytes(), off);
  const MaxProfile& mp = font_.maxp();
  int32_t n_contours = 0, x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  if (len > 0) {
    r.Need(std::min<uint32_t>(len, 10));
    n_contours = r.S16();
    x_min = r.S16();
    y_min = r.S16();
    x_max = r.S16();
    y_max = r.S16();
    if (n_contours < -1) return kTTStatusBadContourCount;
    if (n_contours == 0 && len != 10) return kTTStatusBadContours;
    if (x_max < x_min || y_max < y_min) return kTTStatusBadBox;
  }
  const uint32_t point_limit = std::max(mp.maxPoints, mp.maxCompositePoints);
  const uint32_t contour_limit = std::max(mp.maxContours, mp.maxCompositeContours);
  std::span<const uint8_t> instructions;

  if (n_contours >= 0) {
    if (n_contours > 0 && n_contours > mp.maxContours) return kTTStatusBadContours;
    z.ends.resize(uint32_t(n_contours));
    int32_t prev = -1;
    for (auto& e : z.ends) {
      e = r.U16();
      if (int32_t(e) <= prev) return kTTStatusTooManyPoints;
      prev = e;
    }
    uint32_t n = n_contours ? uint32_t(z.ends.back()) + 1 : 0;
    uint16_t ilen = n_contours ? r.U16() : 0;
    instructions = r.Bytes(ilen);
    c.total_contours += n_contours;
    c.total_points += n;
    if (c.total_contours > contour_limit || c.total_points > point_limit) return kTTStatusTooManyPoints;
    ReshapeForSimpleGlyph(z, n + 8);
    for (uint32_t i = 0; i < n;) {
      uint8_t f = r.U8();
      z.on[i++] = f;
      if (f & 8) {
        uint32_t rep = r.U8();
        if (rep > n - i) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "flag run past the last point");
        while (rep--) z.on[i++] = f;
      }
    }
    int32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t f = z.on[i];
      if (f & 2) v += (f & 16) ? r.U8() : -int32_t(r.U8());
      else if (!(f & 16)) v += r.S16();
      z.ux[i] = int16_t(v);
    }
    v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t f = z.on[i];
      if (f & 4) v += (f & 32) ? r.U8() : -int32_t(r.U8());
      else if (!(f & 32)) v += r.S16();
      z.uy[i] = int16_t(v);
      z.on[i] = f & 1;
    }
    SetPhantoms(z, n, glyph, x_min, y_max);
    z.unscaled_valid = true;
    z.bound = n + 4;
    if (own_size && !c.hint) {
      // Unhinted and not upright: font units as 26.6 values.
      for (uint32_t i = 0; i < n + 8; ++i) {
        z.cx[i] = z.ox[i] = z.ux[i] * 64;
        z.cy[i] = z.oy[i] = z.uy[i] * 64;
      }
      return 0;
    }
    ScaleAndFit(z, n, c.hint, c.scale, frame.sx, frame.sy);
    if (c.hint && !instructions.empty()) {
      g_.advance_width = z.ox[n + 1] - z.ox[n];
      std::fill(z.touch.begin(), z.touch.end(), 0);
      int32_t rc = RunProgram(instructions, z, frame);
      if (rc) return rc;
    }
    if (own_size) {
      MapPoints(z, n + 8, [&](int32_t v, bool x) { return ToFontUnits(v, x ? frame.sx : frame.sy); });
    }
    return 0;
  }

  // Composite glyph: read every record first. Records and component zones are kept per depth in
  // the scaler, so that their storage is reused from glyph to glyph.
  std::vector<Component>& comps = components_[depth];
  comps.clear();
  bool have_instr = false;
  uint16_t flags;
  do {
    if (comps.size() >= mp.maxComponentElements) return kTTStatusComponentLimit;
    Component k{};
    k.xx = k.yy = 0x10000;
    flags = k.flags = r.U16();
    k.glyph = r.U16();
    if (flags & 1) {
      k.a1 = r.S16();
      k.a2 = r.S16();
    } else if (flags & 2) {
      k.a1 = r.S8();
      k.a2 = r.S8();
    } else {
      k.a1 = r.U8();
      k.a2 = r.U8();
    }
    if ((flags & 1) && !(flags & 2)) {
      k.a1 = uint16_t(k.a1);
      k.a2 = uint16_t(k.a2);
    }
    if (flags & 8) {
      k.xx = k.yy = int32_t(r.S16()) << 2;
    } else if (flags & 0x40) {
      k.xx = int32_t(r.S16()) << 2;
      k.yy = int32_t(r.S16()) << 2;
    } else if (flags & 0x80) {
      k.xx = int32_t(r.S16()) << 2;
      k.xy = int32_t(r.S16()) << 2;
      k.yx = int32_t(r.S16()) << 2;
      k.yy = int32_t(r.S16()) << 2;
    }
    if (flags & 0x100) have_instr = true;
    comps.push_back(k);
  } while (flags & 0x20);
  if (have_instr) {
    uint16_t ilen = r.U16();
    instructions = r.Bytes(ilen);
  }
  int max_depth = std::min<int>(mp.maxComponentDepth, kMaxComponentDepth);
  c.chain.push_back(glyph);
  z.Resize(0);
  z.ends.clear();
  z.unscaled_valid = false;
  uint32_t np = 0;
  int32_t metric_x[4] = {}, metric_y[4] = {};
  bool use_my = false;
  for (const Component& k : comps) {
    if (depth + 1 > max_depth) return kTTStatusComponentLimit;
    if (std::find(c.chain.begin(), c.chain.end(), k.glyph) != c.chain.end()) return kTTStatusComponentLimit;
    TTZone& child = component_zones_[depth];
    const Frame child_frame = ChildFrame(frame, k);
    int32_t rc = LoadRec(k.glyph, c, child, depth + 1, child_frame);
    if (rc) return rc;
    // A child kept in font units joins an upright parent at the parent's scale.
    const bool child_in_units = c.scale && !child_frame.upright;
    const bool convert = child_in_units && frame.upright;
    auto to_parent = [&](TTZone& zone) {
      MapPoints(zone, zone.size(), [&](int32_t v, bool x) { return FromFontUnits(v, x ? sx_ : sy_); });
    };
    uint32_t cn = child.size() - 8;
    bool identity = k.xx == 0x10000 && k.yy == 0x10000 && k.xy == 0 && k.yx == 0;
    if (!identity) {
      for (uint32_t i = 0; i < child.size(); ++i) {
        int32_t x = child.cx[i], y = child.cy[i];
        child.cx[i] = TTMulFixRound(x, k.xx) + TTMulFixRound(y, k.yx);
        child.cy[i] = TTMulFixRound(x, k.xy) + TTMulFixRound(y, k.yy);
        x = child.ox[i];
        y = child.oy[i];
        child.ox[i] = TTMulFixRound(x, k.xx) + TTMulFixRound(y, k.yx);
        child.oy[i] = TTMulFixRound(x, k.xy) + TTMulFixRound(y, k.yy);
      }
    }
    int32_t dx, dy;
    if (k.flags & 2) {
      // The offset at the component's own size when it has one (else the glyph's), grid-rounded
      // when asked, then in the component's coordinates (font units when it keeps them).
      const TTScale& osx = child_in_units ? child_frame.sx : sx_;
      const TTScale& osy = child_in_units ? child_frame.sy : sy_;
      if (child_in_units && !c.hint) {
        dx = k.a1 * 64;
        dy = k.a2 * 64;
      } else {
        dx = c.scale ? osx(k.a1) : k.a1;
        dy = c.scale ? osy(k.a2) : k.a2;
      }
      if ((k.flags & 0x800) && !(k.flags & 0x1000)) {
        int32_t mx = std::max(std::abs(k.xx), std::abs(k.xy));
        int32_t my = std::max(std::abs(k.yx), std::abs(k.yy));
        if (mx != 0x10000) dx = TTMulFix(dx, mx);
        if (my != 0x10000) dy = TTMulFix(dy, my);
      }
      if ((k.flags & 4) && c.hint) {
        dx = TTRound(dx);
        dy = TTRound(dy);
      }
      if (child_in_units && c.hint) {
        dx = ToFontUnits(dx, osx);
        dy = ToFontUnits(dy, osy);
      }
    } else {
      // Point matching: parent point a1 against component point a2, both at the parent's scale.
      if (k.a1 < 0 || uint32_t(k.a1) >= np || k.a2 < 0 || uint32_t(k.a2) >= cn) return kTTStatusBadPointMatch;
      if (convert) to_parent(child);
      dx = z.cx[k.a1] - child.cx[k.a2];
      dy = z.cy[k.a1] - child.cy[k.a2];
    }
    for (uint32_t i = 0; i < cn; ++i) {
      child.cx[i] += dx;
      child.cy[i] += dy;
      child.ox[i] += dx;
      child.oy[i] += dy;
    }
    if (convert && (k.flags & 2)) to_parent(child);
    if (k.flags & 0x200) {
      use_my = true;
      for (uint32_t i = 0; i < 4; ++i) {
        metric_x[i] = child.cx[cn + i];
        metric_y[i] = child.cy[cn + i];
      }
    }
    auto append = [&](std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
      dst.insert(dst.end(), src.begin(), src.begin() + cn);
    };
    append(z.cx, child.cx);
    append(z.cy, child.cy);
    append(z.ox, child.ox);
    append(z.oy, child.oy);
    append(z.ux, child.ux);
    append(z.uy, child.uy);
    z.on.insert(z.on.end(), child.on.begin(), child.on.begin() + cn);
    for (uint16_t e : child.ends) z.ends.push_back(uint16_t(e + np));
    np += cn;
  }
  c.chain.pop_back();
  // Phantom points of the composite itself.
  TTZone& ph = component_zones_[depth];
  ph.Resize(8);
  SetPhantoms(ph, 0, glyph, x_min, y_max);
  if (own_size) {
    for (uint32_t i = 0; i < 8; ++i) {
      ph.cx[i] = ph.ox[i] = ph.ux[i] * 64;
      ph.cy[i] = ph.oy[i] = ph.uy[i] * 64;
    }
  } else {
    ScaleAndFit(ph, 0, c.hint && !instructions.empty(), c.scale, frame.sx, frame.sy);
  }
  auto add8 = [&](std::vector<int32_t>& dst, const std::vector<int32_t>& src) {
    dst.insert(dst.end(), src.begin(), src.end());
  };
  add8(z.cx, ph.cx);
  add8(z.cy, ph.cy);
  add8(z.ox, ph.ox);
  add8(z.oy, ph.oy);
  add8(z.ux, ph.ux);
  add8(z.uy, ph.uy);
  z.on.insert(z.on.end(), 8, 0);
  // A component with its own metrics lends the composite its phantom points before the
  // composite's program runs: its hinted phantoms become the composite's originals, grid-fitted
  // where they lie as the composite's own would be.
  if (use_my) {
    for (uint32_t i = 0; i < 4; ++i) {
      z.cx[np + i] = z.ox[np + i] = metric_x[i];
      z.cy[np + i] = z.oy[np + i] = metric_y[i];
    }
    if (c.hint && !instructions.empty()) {
      z.cx[np] = TTRound(z.cx[np]);
      z.cx[np + 1] = TTRound(z.cx[np + 1]);
      z.cy[np + 2] = TTRound(z.cy[np + 2]);
      z.cy[np + 3] = TTRound(z.cy[np + 3]);
    }
  }
  z.touch.assign(z.cx.size(), 0);
  z.bound = np + 4;
  if (c.hint && !instructions.empty()) {
    // The merged (hinted) component points are the program's original outline; the composite's own
    // phantom points keep their scaled, unrounded originals.
    for (uint32_t i = 0; i < np; ++i) {
      z.ox[i] = z.cx[i];
      z.oy[i] = z.cy[i];
    }
    z.unscaled_valid = false;
    if (own_size) {
      // A composite kept in font units runs its program at its own size.
      MapPoints(z, z.size(), [&](int32_t v, bool x) { return FromFontUnits(v, x ? frame.sx : frame.sy); });
      z.cx[np] = TTRound(z.cx[np]);
      z.cx[np + 1] = TTRound(z.cx[np + 1]);
      z.cy[np + 2] = TTRound(z.cy[np + 2]);
      z.cy[np + 3] = TTRound(z.cy[np + 3]);
    }
    g_.advance_width = z.ox[np + 1] - z.ox[np];
    int32_t rc = RunProgram(instructions, z, frame);
    if (rc) return rc;
    if (own_size)
      MapPoints(z, z.size(), [&](int32_t v, bool x) { return ToFontUnits(v, x ? frame.sx : frame.sy); });
  }
  return 0;
}

// Every glyph program, a component's included, starts from the CVT and storage that the
// control-value program left.
void TTScaler::RestorePrepState() {
  if (!g_.glyph_wrote_state) return;
  g_.cvt = g_.prep_cvt;
  g_.storage = g_.prep_storage;
  g_.glyph_wrote_state = false;
}

bool TTScaler::Load(uint32_t glyph, bool hint, bool scale, TTZone* out) {
  LoadCtx c;
  c.hint = hint;
  c.scale = scale;
  Frame top;
  top.sx = sx_;
  top.sy = sy_;
  last_status_ = LoadRec(glyph, c, *out, 0, top);
  return last_status_ == 0;
}

void TTScaler::Emit(const TTZone& z, uint32_t n, GlyphPath& path) {
  auto put = [&](int32_t x, int32_t y, int32_t kind) { path.Add(x / 64.0f, y / 64.0f, kind); };
  // At most a move, three records per point and a close per contour.
  path.Reserve(size_t(n) * 3 + z.ends.size() * 2);
  uint32_t start = 0;
  for (uint16_t e : z.ends) {
    uint32_t end = e;
    if (end >= n) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "contour past the last point");
    uint32_t count = end - start + 1;
    if (count >= 3) {
      // The walk below reaches at most index count + 1 < 2 * count, so one wrap suffices.
      const int32_t* cxs = z.cx.data() + start;
      const int32_t* cys = z.cy.data() + start;
      const uint8_t* ons = z.on.data() + start;
      auto W = [count](uint32_t k) { return k < count ? k : k - count; };
      auto X = [&](uint32_t k) { return cxs[W(k)]; };
      auto Y = [&](uint32_t k) { return cys[W(k)]; };
      auto On = [&](uint32_t k) { return ons[W(k)] & 1; };
      uint32_t first;
      int32_t sx, sy;
      if (On(0)) {
        first = 0;
        sx = X(0);
        sy = Y(0);
      } else if (On(1)) {
        first = 1;
        sx = X(1);
        sy = Y(1);
      } else {
        first = 0;
        sx = (X(0) + X(1)) / 2;
        sy = (Y(0) + Y(1)) / 2;
      }
      put(sx, sy, 0);
      // Walk points first+1 .. count (wrapping to the start point), i.e. back to the start.
      int32_t px = sx, py = sy;
      bool prev_on = true;
      uint32_t k = first + 1;
      uint32_t last = first + count;  // the start point again (for a midpoint start, point 0)
      while (k <= last) {
        if (On(k)) {
          put(X(k), Y(k), 1);
          px = X(k);
          py = Y(k);
          prev_on = true;
          ++k;
          continue;
        }
        int32_t cx = X(k), cy = Y(k);
        int32_t c1x = prev_on ? (px + 2 * cx) / 3 : (px + 5 * cx) / 6;
        int32_t c1y = prev_on ? (py + 2 * cy) / 3 : (py + 5 * cy) / 6;
        int32_t qx, qy;
        bool consume = false;
        if (k == last) {
          // the closing control point: end at the start point
          qx = sx;
          qy = sy;
          put(c1x, c1y, 2);
          put((2 * cx + qx) / 3, (2 * cy + qy) / 3, 2);
          put(qx, qy, 2);
          break;
        }
        qx = X(k + 1);
        qy = Y(k + 1);
        if (On(k + 1)) {
          consume = true;
          put(c1x, c1y, 2);
          put((2 * cx + qx) / 3, (2 * cy + qy) / 3, 2);
          put(qx, qy, 2);
          px = qx;
          py = qy;
          prev_on = true;
        } else {
          int32_t ex = (cx + qx) / 2, ey = (cy + qy) / 2;
          put(c1x, c1y, 2);
          put((5 * cx + qx) / 6, (5 * cy + qy) / 6, 2);
          put(ex, ey, 2);
          px = cx;  // previous point for the next control is the off-curve point itself
          py = cy;
          prev_on = false;
        }
        k += consume ? 2 : 1;
      }
    }
    path.Add(0, 0, 3);
    start = end + 1;
  }
}

void TTScaler::Request(GlyphPath& path, Matrix& answer, uint32_t glyph, const float* m,
                       bool resolution) {
  if (!font_.IsUsable() || glyph >= font_.GetGlyphCount()) return;
  float a = m[0], b = m[1], c = m[2], d = m[3];
  float back = 1;
  if (resolution) {
    float s = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
    float f = s > 100 ? 400 / s : 4;
    back = 1 / f;
    a *= f; b *= f; c *= f; d *= f;
  }
  if (!EnsureInit()) return;
  std::array<int32_t, 6> m16 = {ToFixed(a), ToFixed(b), ToFixed(c), ToFixed(d), ToFixed(m[4]), ToFixed(m[5])};
  if (!have_matrix_ || m16 != last_) SetSize(m16);
  TTZone& z = glyph_zone_;
  bool hinted = hinting_ && Load(glyph, true, true, &z);
  bool ok = hinted || Load(glyph, false, true, &z);
  if (!ok) {
    answer = Matrix{1, 0, 0, 1, 0, 0};
    return;
  }
  if (hinted) {
    // The hinted horizontal origin is the glyph's origin.
    const int32_t ox = z.cx[z.size() - 8];
    if (ox != 0)
      for (int32_t& x : z.cx) x -= ox;
  }
  bool positive_scale = hm_[1] == 0 && hm_[2] == 0 && hm_[0] > 0 && hm_[3] > 0;
  // A diagonal hinting matrix whose terms are +-ppem (a mirrored upright size) only flips signs.
  const bool mirror = hm_[1] == 0 && hm_[2] == 0 && std::abs(hm_[0]) == ppem_x_ && std::abs(hm_[3]) == ppem_y_;
  if (!positive_scale && mirror && ppem_x_ != 0 && ppem_y_ != 0) {
    if (hm_[0] < 0)
      for (int32_t& x : z.cx) x = int32_t(-int64_t(x));
    if (hm_[3] < 0)
      for (int32_t& y : z.cy) y = int32_t(-int64_t(y));
  } else if (!positive_scale && ppem_x_ != 0 && ppem_y_ != 0) {
    double m0 = double(hm_[0]) / ppem_x_, m1 = double(hm_[1]) / ppem_x_;
    double m2 = double(hm_[2]) / ppem_y_, m3 = double(hm_[3]) / ppem_y_;
    for (uint32_t i = 0; i < z.size(); ++i) {
      double x = z.cx[i], y = z.cy[i];
      z.cx[i] = int32_t(std::lround(x * m0 + y * m2));
      z.cy[i] = int32_t(std::lround(x * m1 + y * m3));
    }
  }
  answer = Matrix{back, 0, 0, y_flip_ ? back : -back, 0, 0};
  Emit(z, z.size() - 8, path);
}

bool TTScaler::LoadPoints(uint32_t glyph, int ppem_x, int ppem_y, bool hinted, TTGlyphPoints* out) {
  if (!font_.IsUsable() || glyph >= font_.GetGlyphCount() || !EnsureInit()) return false;
  std::array<int32_t, 6> m16 = {ppem_x << 16, 0, 0, ppem_y << 16, 0, 0};
  if (!have_matrix_ || m16 != last_) SetSize(m16);
  TTZone z;
  const bool fitted = hinted && hinting_ && Load(glyph, true, true, &z);
  const int32_t fit_status = !hinted || fitted ? 0 : hinting_ ? last_status_ : size_status_;
  if (!fitted && !Load(glyph, false, true, &z)) return false;
  out->hinted = fitted;
  out->fit_status = fit_status;
  out->x = z.cx;
  out->y = z.cy;
  out->on = z.on;
  out->ends = z.ends;
  out->n_outline = z.size() - 8;
  return true;
}

bool TTScaler::LoadUnits(uint32_t glyph, TTGlyphPoints* out) {
  if (!font_.IsUsable() || glyph >= font_.GetGlyphCount() || !EnsureInit()) return false;
  TTZone z;
  if (!Load(glyph, false, false, &z)) return false;
  out->x = z.cx;
  out->y = z.cy;
  out->on = z.on;
  out->ends = z.ends;
  out->n_outline = z.size() - 8;
  return true;
}

}  // namespace velloria::fonts::parsers
