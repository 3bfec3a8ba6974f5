// The reader's hint bubble: a popover view that shows a column of views at a point and adds an
// action rectangle (a tap outside the bubble but inside it chooses the action index, once, and
// closes the bubble). Any other tap outside closes it; a pan on it or a turn between portrait and
// landscape closes it too. The label helper makes the white, wrapped text of a hint. Main thread.
#pragma once

#include <vector>

#include "platform/uikit/Label.h"
#include "platform/uikit/PopoverView.h"

namespace mira::platform {
struct Notification;
}

class MiraPopoverViewReader;

// What the owner of a bubble learns; both optional.
class MiraPopoverViewReaderDelegate {
 public:
  virtual ~MiraPopoverViewReaderDelegate() = default;
  virtual void popoverViewDidSelectItemAtIndex(MiraPopoverViewReader&, int32_t) {}
  virtual void popoverViewDidDismiss(MiraPopoverViewReader&) {}
};

class MiraPopoverViewReader : public mira::ui::PopoverView {
 public:
  // The pan and the orientation observer.
  MiraPopoverViewReader();
  ~MiraPopoverViewReader() override;

  // showReaderPopoverAtPoint:inView:withViewArray:actionRect:forActionIndex:delegate:
  static mira::platform::Ref<MiraPopoverViewReader> showReaderPopoverAtPoint(
      mira::platform::Point point, mira::ui::View* view, const std::vector<mira::platform::Ref<mira::ui::View>>& views,
      mira::platform::Rect actionRect, int32_t actionIndex, MiraPopoverViewReaderDelegate* delegate);
  void showAtPoint(mira::platform::Point point, mira::ui::View* view,
                   const std::vector<mira::platform::Ref<mira::ui::View>>& views, mira::platform::Rect actionRect,
                   int32_t actionIndex);

  // A label for a bubble: white bold text on a clear background, wrapped within `maxWidth`.
  static mira::platform::Ref<mira::ui::Label> labelViewForPopoverWithText(const std::string& text, float fontSize,
                                                                         float maxWidth);

  void panGestureReceived();
  void didChangeOrientation(const mira::platform::Notification& notification);
  void dismissPopover(bool animated);

  // The bubble and the action rectangle take a press; a press elsewhere dismisses the bubble and
  // goes on to what it was aimed at.
  mira::ui::View* hitTest(mira::platform::Point point) override;
  void didMoveToWindow() override;
  // A key pressed with the pointer outside the bubble is the screen's under it: the page still turns
  // with Page Down and the arrows while a hint shows.
  bool keyDown(const mira::ui::KeyPress& key) override;

  mira::platform::Rect actionRect() const { return actionRect_; }
  int32_t actionIndex() const { return actionIndex_; }
  MiraPopoverViewReaderDelegate* delegate = nullptr;  // not owned

 private:
  mira::platform::Point lastPoint_{};
  explicit MiraPopoverViewReader(mira::platform::Ref<mira::ui::View> column);
  // A tap at `p` (in this view's coordinates).
  void tapped(mira::platform::Point p);
  // Whether a press at `p` (this view's coordinates) is the bubble's own.
  bool takesPoint(mira::platform::Point p) const;
  void stopWatchingPresses();

  mira::platform::Weak<mira::ui::Window> watched_;
  uint64_t pressObserver_ = 0;

  mira::platform::Ref<mira::ui::View> column_;
  std::vector<mira::platform::Ref<mira::ui::View>> views_;
  mira::platform::Rect actionRect_{};
  int32_t actionIndex_ = 0;
};
