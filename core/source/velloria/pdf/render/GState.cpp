/*
 * Keeps the device matrix, its inverse and the user-space clip box in step with the CTM, the base
 * matrix and the device clip. ConcatMatrix and InitGState both end in Recompute; code that writes
 * one of those inputs directly has to call it itself. The remaining functions reset transparency,
 * pack stroke settings and compare the two colours.
 */
#include "velloria/pdf/render/GState.h"

#include <cfloat>
#include <cstring>

namespace velloria::pdf::render {

using imaging_model::InvertMatrix;

void GState::ResetTransparency() {
  fillAlpha = 1.0f;
  strokeAlpha = 1.0f;
  blendMode = 0;
}

void RenderGState::ResetTransparency() {
  GState::ResetTransparency();
  // Drops this state's reference only; copies of the state keep the mask alive.
  softMask.reset();
}

namespace {

// a x b in the row-vector convention (a applied first).
Matrix Concat(const Matrix& a, const Matrix& b) {
  return Matrix{a.a * b.a + a.b * b.c,         a.a * b.b + a.b * b.d,         a.c * b.a + a.d * b.c,
                a.c * b.b + a.d * b.d,         a.e * b.a + a.f * b.c + b.e,   a.e * b.b + a.f * b.d + b.f};
}

}  // namespace

void GState::Recompute() {
  deviceMatrix = Concat(ctm, baseMatrix);
  invertible = InvertMatrix(inverseDeviceMatrix, deviceMatrix);
  if (!invertible) {
    // Without an inverse the clip cannot be mapped back, so the bounds are opened wide and exclude
    // nothing.
    userClip[0] = userClip[1] = -FLT_MAX;
    userClip[2] = userClip[3] = FLT_MAX;
    return;
  }
  const Matrix& m = inverseDeviceMatrix;
  const float xs[2] = {deviceClip[0], deviceClip[2]};
  const float ys[2] = {deviceClip[1], deviceClip[3]};
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  // Under rotation any corner can be the extreme one. With u = y and v = -x, the clip 0, 0, 200,
  // 100 becomes 0, -200, 100, 0.
  for (float x : xs)
    for (float y : ys) {
      const float u = m.a * x + m.c * y + m.e;
      const float v = m.b * x + m.d * y + m.f;
      x0 = u < x0 ? u : x0;
      y0 = v < y0 ? v : y0;
      x1 = u > x1 ? u : x1;
      y1 = v > y1 ? v : y1;
    }
  userClip[0] = x0;
  userClip[1] = y0;
  userClip[2] = x1;
  userClip[3] = y1;
}

void GState::ConcatMatrix(const Matrix& m) {
  // The new matrix applies before the old CTM: scaling by 2 under a translation of 10 takes x = 3
  // to 16, not 26.
  ctm = Concat(m, ctm);
  Recompute();
}

StrokeParams GState::MakeStrokeParams() const {
  StrokeParams p;
  p.width = lineWidth;
  p.miter_limit = miterLimit;
  p.join = lineJoin;
  p.cap = lineCap;
  p.dash_phase = dashPhase;
  if (dash && !dash->empty()) {
    p.dash_count = static_cast<uint32_t>(dash->size());
    p.dash_values = dash->data();
  }
  return p;
}

void GStateConsumerContextImpl::InitGState(RenderGState& state) const {
  state.baseMatrix = baseMatrix;
  // An empty rectangle leaves the state's own device clip as it was.
  if (deviceClip[0] < deviceClip[2] && deviceClip[1] < deviceClip[3]) {
    for (int i = 0; i < 4; ++i) state.deviceClip[i] = static_cast<float>(deviceClip[i]);
  }
  state.Recompute();
}

bool FillAndStrokeColorsEqual(const GState& state) {
  if (state.fillAlpha != state.strokeAlpha) return false;
  const ColorSpaceSlot* f = state.fillSpace.get();
  const ColorSpaceSlot* s = state.strokeSpace.get();
  if (!f || !s || !f->created || !s->created || !f->info.space || !s->info.space) return false;
  if (!f->info.space->IsEqual(*s->info.space)) return false;
  const ColorOperands& a = state.fillColor;
  const ColorOperands& b = state.strokeColor;
  const uint32_t n = static_cast<uint32_t>(f->info.components);
  if (a.grayZero != b.grayZero || a.hasPattern != b.hasPattern || a.pattern != b.pattern) return false;
  if (a.count < n || b.count < n) return a.count == b.count;
  // Only the last n operands count: with n = 3, the values 9, 1, 0, 0 equal 1, 0, 0. The
  // comparison is bitwise, so 0 and -0 differ.
  return std::memcmp(a.values + (a.count - n), b.values + (b.count - n), n * sizeof(float)) == 0;
}

}  // namespace velloria::pdf::render
