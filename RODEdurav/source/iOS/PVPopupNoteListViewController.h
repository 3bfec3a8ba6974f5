// The table inside the popup note editor: the note in the first row and its replies below, one
// row each, read from the comment's properties when the view loads. The editor starts, cancels and
// reads an edit of the first row through it. Row heights are measured once per row and layout,
// never per keystroke. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "RODEdurav/source/iOS/PVPopupNoteContentObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "zq/Dict.h"

#define PV_POPUP_NOTE_LIST_VIEW_CONTROLLER_CONSTANTS(X) \
  X(float, paddingleftMargin, 10.0f)                    \
  X(float, paddingAfterIcon, 5.0f)                      \
  X(float, contentFontSize, 13.0f)                      \
  X(float, paddingDimension, 6.0f)                      \
  X(float, paddingBetweenCells, 18.0f)                  \
  X(float, paddingBetweenDateAndAuthor, 4.0f)           \
  X(float, contentWidth_iPad, 346.0f)                   \
  X(float, contentWidth_iPhone, 250.0f)                 \
  X(float, paddingCompensation, 18.0f)                  \
  X(float, authorHeight, 18.0f)                         \
  X(float, dateHeight, 18.0f)
BB_DECLARE_CONSTANTS(PVPopupNoteListViewControllerConstants, PV_POPUP_NOTE_LIST_VIEW_CONTROLLER_CONSTANTS);

class PVPopupNoteCustomCell;

namespace talvoreader {
class PVComment;
}

class PVPopupNoteListViewController : public MiraBaseUITableViewController {
 public:
  PVPopupNoteListViewController(talvoreader::PVComment* comment, bool selectable, bool editable, bool showAuthorName,
                                bool startInEditMode);
  static mira::platform::Ref<PVPopupNoteListViewController> initWithQorComment(talvoreader::PVComment* comment,
                                                                               bool selectable, bool editable,
                                                                               bool showAuthorName,
                                                                               bool startInEditMode);
  ~PVPopupNoteListViewController() override;

  talvoreader::PVComment* comment() const { return comment_; }
  bool selectable() const { return selectable_; }
  bool editable() const { return editable_; }
  bool startInEditMode() const { return startInEditMode_; }
  bool showAuthorName = false;
  bool singleNote = true;
  const std::vector<mira::platform::Ref<PVPopupNoteContentObject>>& listObject() const { return listObject_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didChangeOrientation(const mira::platform::Notification& note);
  void scrollToTop();

  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                    mira::ui::IndexPath indexPath) override;
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;

  // The visible cell's current text; nullopt when the row has no visible cell.
  std::optional<std::string> contentForRow(int row) const;
  // Only row 0; a row without a visible cell does nothing.
  void editRow(int row);
  void cancelEditForRow(int row);

  mira::platform::Ref<PVPopupNoteContentObject> emptyContentObject() const;
  mira::platform::Ref<PVPopupNoteContentObject> parentCellContentObject() const;

  // The row objects of a comment's property dictionary: the note, then one per reply. A replies
  // entry that is not a dictionary gives no rows; a reply that is not a dictionary is skipped; a
  // missing text, author or date shows as empty. `hasReplies` tells whether the entry is there.
  static std::vector<mira::platform::Ref<PVPopupNoteContentObject>> rowsFromProperties(const vqt::Dict& properties,
                                                                                       bool& hasReplies);

 private:
  PVPopupNoteCustomCell* visibleCell(int row) const;
  void startObservingOrientation();

  talvoreader::PVComment* comment_;
  bool selectable_, editable_, startInEditMode_;
  std::vector<mira::platform::Ref<PVPopupNoteContentObject>> listObject_;
  bool observingOrientation_ = false;
  // The reply icon's width, read once; negative until then.
  double replyIconWidth_ = -1;
};
