// The page display of the reflow view mode: the current page's text laid out again in one column
// as wide as the view, one screen at a time. The view paints the renderer's current screen of
// reflowed text into an image of its own size on the document thread and shows it. A pinch or a
// Control+wheel turn steps the text scale through the reflow scale table (the scale is kept with
// the document's last viewed position); a plain wheel turn moves to the next or previous screen.
// A change of size lays the column out anew at the same reading position. One finger goes to the
// renderer's pointer tracking (selection by dragging, links followed on release); the screen shows
// the renderer's highlights (the selection, the focused link). Main thread only.
#pragma once

#include <functional>

#include <cstdint>

#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

namespace mira::ui {
class PinchGestureRecognizer;
}

namespace talvoreader {

class MiraReflowView : public mira::ui::View {
 public:
  MiraReflowView(const mira::platform::Rect& frame, MiraWeakDocController controller);

  void layoutSubviews() override;
  bool wheel(const mira::ui::WheelInput& input) override;
  // One finger goes to the renderer's pointer tracking: its press starts a selection, a drag
  // extends it, a release over a link follows the link.
  void touchesBegan(const mira::ui::TouchSet& touches, const mira::ui::Event& event) override;
  void touchesMoved(const mira::ui::TouchSet& touches, const mira::ui::Event& event) override;
  void touchesEnded(const mira::ui::TouchSet& touches, const mira::ui::Event& event) override;

  // The text scale one step larger (`steps` > 0) or smaller, within the table; the screen is laid
  // out and painted again. Answers whether the scale changed.
  bool stepTextScale(int32_t steps);
  // The next (`forward`) or previous screen of reflowed text, painted; false at the end or start.
  bool turnScreen(bool forward);
  // Paints the current screen again.
  void refresh();
  // Shows the page the reader is on (from its first screen when the renderer was on another page).
  void showReaderPage();

  // The reflow table index a view starts at when none is stored: 2.5 on a tablet, 2.0 otherwise.
  static int32_t defaultScaleIndex();

  // Asked at each layout, before the column is laid out, to set the view's frame where its owner
  // wants it (clear of the bars over it).
  std::function<void()> place;

 private:
  QorDocViewManager* manager() const;
  // Lays the column out at the current text scale for the view's pixel size and paints it; with
  // `turn` (+1 or -1) it first turns a screen, answering whether it did.
  bool layOutAndPaint(int32_t turn);
  // Hands a pointer event of the touch to the renderer and paints the screen again.
  void pointer(const mira::ui::TouchSet& touches, int type, bool held);
  void pinched(mira::ui::PinchGestureRecognizer* pinch);

  MiraWeakDocController controller_;
  int32_t laidOutWidth_ = 0, laidOutHeight_ = 0;
  int32_t laidOutIndex_ = -1;
  bool tracking_ = false;
};

}  // namespace talvoreader
