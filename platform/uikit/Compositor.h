// Composites a view tree on the CPU into one premultiplied ARGB image: presentation values,
// transforms, clips (with rounded corners), opacity groups, backgrounds, contents, borders and
// shadows. Layout and backing stores are brought up to date first. Runs without any display.
// A background or contents image that opaque views drawn later hide wholly is left out; a background
// they hide in part is filled only in the pixels they leave.
#pragma once

#include <cstdint>

#include "platform/graphics/Image.h"
#include "platform/uikit/View.h"

namespace mira::platform {
class GraphicsContext;
}

namespace mira::ui {

class Compositor {
 public:
  // The view's bounds and its subviews at `scale` pixels per point.
  static Ref<Image> snapshotView(View& view, double scale);
  // The screen as a person sees it: every visible window, lowest level first, at its frame.
  static Ref<Image> snapshotScreen(const Rect& screenBounds, double scale);
  // The same screen drawn into `ctx` (a context of the screen's pixels at its scale, cleared black).
  static void drawScreen(platform::GraphicsContext& ctx);
  // Draws `view` in its superview's coordinates into `ctx` (layout and display already done).
  static void drawView(platform::GraphicsContext& ctx, const View& view, double now);
  // Draws the view's own layer content and its subviews in its bounds coordinates.
  static void drawContents(platform::GraphicsContext& ctx, const View& view, const LayerState& state, double now);
  // Where drawContents may draw, in the view's bounds coordinates: its bounds (unless it draws
  // nothing of its own), its shadow, its contents and its visible subviews' extents (within the
  // bounds when it masks to them). An opacity group needs no pixels beyond it.
  static Rect drawnExtent(const View& view, const LayerState& state, double now);
};

namespace detail {
// How many backgrounds and contents images the compositor has left out so far because opaque
// views drawn after them hid them wholly.
uint64_t CoveredDrawingsSkipped();
// How many backgrounds it has filled only in part, where opaque views drawn after them left pixels.
uint64_t BackgroundsFilledInPart();
}  // namespace detail

}  // namespace mira::ui
