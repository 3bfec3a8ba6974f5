// The seven tool buttons of the comments toolbar (sticky note, highlight, strike-out, underline,
// free text, ink, ink signature) and the toolbar's idea of the active tool. A press gives the
// previous tool up, then asks the comment manager for the new one: a second press on the active
// tool's button turns it off. The chosen tool's instruction becomes the toolbar's title on a
// tablet; a phone shows the short title and, for the first few presses of each tool, the
// instruction as a toast. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Control.h"

class MiraDocumentViewControllerBase;

namespace talvoreader {

class PVCommentManager;

class PVCommentsToolbarButtons : public mira::platform::Object {
 public:
  using UpdateTitleBlock = std::function<void(const std::string&)>;

  // The buttons in their order, each with its action name.
  enum Tool : int32_t { kStickyNote, kHighlight, kStrikeout, kUnderline, kFreeText, kInk, kInkSignature, kToolCount };

  // initWithDocViewController:updateTitleBlock: calls the block with the pick-a-tool text at once.
  PVCommentsToolbarButtons(MiraDocumentViewControllerBase* docViewController, UpdateTitleBlock updateTitleBlock);

  // How many times a phone shows a tool's instruction toast (override key
  // "PVCommentsToolbarButtonsshowToastCount").
  static int32_t showToastCount();

  // The seven bar items, each around one button, in the toolbar's order.
  const std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>& items() const { return items_; }
  mira::ui::Button* button(Tool tool) const { return buttons_[tool].get(); }
  // The button whose accessibility label is `label`, or null.
  mira::ui::Button* buttonWithLabel(const std::string& label) const;
  // The tools whose buttons take presses, in the toolbar's order.
  std::vector<Tool> enabledTools() const;

  // The button actions.
  void stickyNote(mira::ui::Control* sender);
  void highlight(mira::ui::Control* sender);
  void strikeout(mira::ui::Control* sender);
  void underline(mira::ui::Control* sender);
  void freeText(mira::ui::Control* sender);
  void ink(mira::ui::Control* sender);
  void inkSignature(mira::ui::Control* sender);

  // resetSelectedState, then posts the tool-selected notification.
  void toolSelected();
  // Unmarks the active tool's button, ends signature placing, and resets the comment manager's tool.
  void resetSelectedState();
  void setSelectedStateForButton(mira::ui::Button* button);
  void resetSelectedStateForButton(mira::ui::Button* button);
  void updateTitle(const std::string& instruction, const std::string& shortTitle, const std::string& prefKey);
  void showToastWithInstruction(const std::string& instruction, const std::string& prefKey);
  bool setActiveToolInCoreWithToolType(int32_t type);
  void reset();

  int32_t activeTool() const { return activeTool_; }
  MiraDocumentViewControllerBase* docViewController() const;

 private:
  PVCommentManager* commentManager() const;
  // Sticky note, markup and free text: the toggle of one tool.
  void toggleTool(Tool tool, int32_t type);
  void applySignaturePermission();

  mira::platform::Weak<MiraDocumentViewControllerBase> docViewController_;
  UpdateTitleBlock updateTitleBlock_;
  std::array<mira::platform::Ref<mira::ui::Button>, kToolCount> buttons_;
  std::vector<mira::platform::Ref<mira::ui::BarButtonItem>> items_;
  int32_t activeTool_;
  // While a reset ends the ink handler's signature placing (which resets the toolbar in turn).
  bool endingSignature_ = false;
};

}  // namespace talvoreader
