// The view tree: geometry (frame, bounds, centre, transform) kept in the view's layer, subview order
// with the move hooks, autoresizing and constraint layout, drawRect into a backing store at the
// screen scale, hit testing and conversions between views.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Responder.h"

namespace mira::platform {
class GraphicsContext;
}

namespace mira::ui {

class Window;
class LayoutConstraint;
class GestureRecognizer;
struct WheelInput;
class ViewController;

enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  FlexibleLeftMargin = 1u << 0,
  FlexibleWidth = 1u << 1,
  FlexibleRightMargin = 1u << 2,
  FlexibleTopMargin = 1u << 3,
  FlexibleHeight = 1u << 4,
  FlexibleBottomMargin = 1u << 5,
};

enum class ContentMode : uint8_t {
  ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
  TopLeft, TopRight, BottomLeft, BottomRight
};

class View : public Responder {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;

  Layer* layer() const { return layer_.get(); }

  // Geometry. The frame is the bounding box of the bounds under the transform, around the centre.
  Rect frame() const;
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point c) { layer_->setPosition(c); }
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

  // The tree.
  View* superview() const { return superview_; }
  const std::vector<Ref<View>>& subviews() const { return subviews_; }
  Window* window() const;
  void addSubview(View* view);
  void insertSubviewAtIndex(View* view, size_t index);
  void insertSubviewAboveSubview(View* view, View* sibling);
  void insertSubviewBelowSubview(View* view, View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(View* view);
  void sendSubviewToBack(View* view);
  bool isDescendantOfView(const View* view) const;
  View* viewWithTag(int tag);

  // Hooks, in the order the platform calls them.
  virtual void willMoveToSuperview(View*) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window*) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View*) {}
  virtual void willRemoveSubview(View*) {}

  // Layout.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
  bool autoresizesSubviews = true;
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (when marked) and then its subviews, top down.
  void layoutIfNeeded();
  // Solves this view's constraints for the views they place; subclasses call it first.
  virtual void layoutSubviews();
  virtual Size sizeThatFits(Size size) const { return bounds().size; (void)size; }
  void sizeToFit();

  // Constraints held by this view (their items are this view or its descendants).
  bool translatesAutoresizingMaskIntoConstraints = true;
  void addConstraint(Ref<LayoutConstraint> c);
  void addConstraints(const std::vector<Ref<LayoutConstraint>>& cs);
  void removeConstraint(const LayoutConstraint* c);
  const std::vector<Ref<LayoutConstraint>>& constraints() const { return constraints_; }

  // Drawing.
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const Rect&) { setNeedsDisplay(); }
  bool needsDisplay() const { return needsDisplay_; }
  // Draws the view's own content in bounds coordinates into the current context. A view that does
  // not override it has no backing store.
  virtual void drawRect(const Rect& rect);
  // Redraws the backing store of this view and its subviews when marked.
  void displayIfNeeded();
  double contentScaleFactor() const;
  void setContentScaleFactor(double s) { contentScale_ = s; setNeedsDisplay(); }
  ContentMode contentMode = ContentMode::ScaleToFill;

  // Appearance.
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool h) { layer_->setHidden(h); }
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double a) { layer_->setOpacity(a); }
  Color backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(const Color& c) { layer_->setBackgroundColor(c); }
  bool clipsToBounds() const { return layer_->masksToBounds; }
  void setClipsToBounds(bool c) { layer_->masksToBounds = c; }
  bool opaque = true;
  int tag = 0;
  Color tintColor() const;
  void setTintColor(std::optional<Color> c) { tintColor_ = c; }

  // Touches.
  bool userInteractionEnabled = true;
  bool exclusiveTouch = false;
  bool multipleTouchEnabled = false;
  // The deepest visible, interactive view under `point` (in this view's bounds coordinates).
  // The deepest visible, interactive view at `point`. A view on its way somewhere is touched where it
  // is seen (its presentation) when its animation lets it take touches; otherwise it takes none.
  virtual View* hitTest(Point point);
  // Hands `key` to the view that lies under this one at `point` (in this view's coordinates), as if
  // this view were not there: for a view that covers the screen to take the taps outside its
  // content while the keys stay the screen's. Answers whether a view took it.
  bool keyDownBeneath(Point point, const KeyPress& key);
  virtual bool pointInside(Point point) const;
  // A wheel turn over the view: answers whether the view took it. The window offers it to the view
  // under the pointer and then to its superviews until one takes it.
  virtual bool wheel(const WheelInput& input);
  // The view's controller when it has one, else the superview (a window ends the chain).
  Responder* nextResponder() const override;
  // Gesture recognizers, in the order they were added (held strongly).
  void addGestureRecognizer(GestureRecognizer* recognizer);
  void removeGestureRecognizer(GestureRecognizer* recognizer);
  const std::vector<Ref<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Resigns the first responder when it is this view or inside it (`force`: even one that would
  // rather stay). Answers whether no first responder is left inside.
  bool endEditing(bool force);

  // Accessibility.
  std::string accessibilityLabel;
  bool isAccessibilityElement = false;

  // Conversions between this view's bounds coordinates and another view's; nullptr is the window
  // (or, outside a window, the root of the tree).
  Point convertPointToView(Point p, const View* view) const;
  Point convertPointFromView(Point p, const View* view) const;
  Rect convertRectToView(const Rect& r, const View* view) const;
  Rect convertRectFromView(const Rect& r, const View* view) const;
  // Bounds coordinates to the superview's (from the model values).
  AffineTransform transformToSuperview() const;

  // The view and its subviews as they look now (presentation values), at the content scale.
  Ref<Image> snapshot();

  // Animations (Animation.h).
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = nullptr);
  static void animateWithDuration(double duration, double delay, unsigned options,
                                  const std::function<void()>& animations, std::function<void(bool)> completion);
  static void animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                                  unsigned options, const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
  static void performWithoutAnimation(const std::function<void()>& changes) { PerformWithoutAnimation(changes); }
  // Replaces the view's content with a cross-dissolve or a curl (drawn as a timed wipe).
  static void transitionWithView(View* view, double duration, unsigned options, const std::function<void()>& animations,
                                 std::function<void(bool)> completion);

 protected:
  friend class Window;
  friend class Compositor;
  friend class ViewController;
  // Moves into or out of a window, calling the window hooks down the tree.
  void moveToWindow(Window* from, Window* to);
  void resizeSubviews(Size oldSize);
  std::optional<Color> tintColor_;

 private:
  void removeSubviewAt(size_t index);
  void attach(View* view, size_t index);

  Ref<Layer> layer_;
  View* superview_ = nullptr;
  std::vector<Ref<View>> subviews_;
  unsigned autoresizingMask_ = AutoresizingNone;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool ownsBackingStore_ = false;
  double contentScale_ = 0;  // 0: the screen's
  std::vector<Ref<LayoutConstraint>> constraints_;
  std::vector<Ref<GestureRecognizer>> recognizers_;
  // The controller whose view this is (not owned): told when the view changes windows.
  ViewController* viewController_ = nullptr;
  void notifyWillMoveToWindow(Window* to);
  void notifyDidMoveToWindow();
};

}  // namespace mira::ui
