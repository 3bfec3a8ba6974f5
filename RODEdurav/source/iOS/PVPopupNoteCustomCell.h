// The rows of the popup note list: the common cell (author line, date line and the note text), the
// first row's cell (the note itself: reply count, editing, and the two notifications the note
// editor listens to) and a reply's cell (reply icon, author and date on one line). The text view
// follows its selectable flag for selecting and copying. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "RODEdurav/source/iOS/PVPopupNoteContentObject.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextView.h"

#define PV_POPUP_NOTE_CUSTOM_CELL_CONSTANTS(X) \
  X(float, dateFontSize, 14.0f)                \
  X(float, authorFontSize, 14.0f)              \
  X(float, authorYInset, 8.0f)                 \
  X(float, replyCountLabelWidth, 90.0f)        \
  X(float, paddingBetweenAuthorAndDate, 5.0f)  \
  X(float, insetCompensation, -4.0f)
BB_DECLARE_CONSTANTS(PVPopupNoteCustomCellConstants, PV_POPUP_NOTE_CUSTOM_CELL_CONSTANTS);

// A text view whose select, select-all and copy commands, and whose taking of the keyboard, follow
// its selectable flag.
class MiraTextViewWithSelectionControl : public mira::ui::TextView {
 public:
  explicit MiraTextViewWithSelectionControl(const mira::platform::Rect& frame) : TextView(frame) {}
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  bool canBecomeFirstResponder() const override { return selectable && TextView::canBecomeFirstResponder(); }
};

class PVPopupNoteCustomCell : public mira::ui::TableViewCell, public mira::ui::TextViewDelegate {
 public:
  PVPopupNoteCustomCell(const std::string& identifier, bool selectable, bool editable,
                        mira::platform::Ref<PVPopupNoteContentObject> contentObject);
  ~PVPopupNoteCustomCell() override;

  PVPopupNoteContentObject* contentObject() const { return contentObject_.get(); }
  // Refreshes the labels and the text.
  void setContentObject(mira::platform::Ref<PVPopupNoteContentObject> object);
  // The observation callback: the cell watches its "contentObject" key and no other.
  void observeValueForKeyPath(const std::string& keyPath);

  mira::ui::Label* authorLabel() const { return authorLabel_.get(); }
  mira::ui::Label* dateLabel() const { return dateLabel_.get(); }
  MiraTextViewWithSelectionControl* textView() const { return textView_.get(); }
  bool edited() const { return edited_; }

  // The text view's current text.
  std::string content() const { return textView_->text(); }
  void startEditing();
  // Back to the stored text, not edited, keyboard away; posts nothing.
  void cancelEditing();

 protected:
  bool edited_ = false;
  mira::platform::Ref<mira::ui::Label> authorLabel_, dateLabel_;
  mira::platform::Ref<MiraTextViewWithSelectionControl> textView_;

 private:
  mira::platform::Ref<PVPopupNoteContentObject> contentObject_;
};

class PVPopupNoteParentCell : public PVPopupNoteCustomCell {
 public:
  PVPopupNoteParentCell(uint32_t replyCount, const std::string& identifier, bool selectable, bool editable,
                        mira::platform::Ref<PVPopupNoteContentObject> contentObject, bool startInEditMode);

  mira::ui::Label* replyCountLabel() const { return replyCountLabel_.get(); }
  uint32_t replyCount() const { return replyCount_; }
  bool startInEditMode() const { return startInEditMode_; }

  void layoutSubviews() override;
  void didMoveToWindow() override;

  void didBeginEditing(mira::ui::TextView& view) override;
  void didChange(mira::ui::TextView& view) override;
  void didEndEditing(mira::ui::TextView& view) override;
  void didChangeSelection(mira::ui::TextView& view) override;

 private:
  mira::platform::Ref<mira::ui::Label> replyCountLabel_;
  uint32_t replyCount_;
  bool startInEditMode_;
};

class PVPopupNoteReplyCell : public PVPopupNoteCustomCell {
 public:
  PVPopupNoteReplyCell(const std::string& identifier, bool selectable, bool editable,
                       mira::platform::Ref<PVPopupNoteContentObject> contentObject);

  mira::ui::ImageView* replyIconView() const { return replyIconView_.get(); }
  void layoutSubviews() override;

 private:
  mira::platform::Ref<mira::ui::ImageView> replyIconView_;
};
