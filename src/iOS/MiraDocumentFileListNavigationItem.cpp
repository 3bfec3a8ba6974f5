/*
 * Moves the documents list between browsing and editing by pushing one navigation item over
 * another. A tap reaches an item as an action string: canPerformAction() says whether the list
 * allows it, and performBarButtonAction() passes it to the list or to the item's own methods.
 * edit() pushes the edit item, listens for the end of the operation and then puts the list in edit
 * mode. Done and the completion notification both lead back through popEditNavigationItem(), where
 * popped_ lets one pop through for each push. The edit item holds its base weakly and sets its
 * buttons anew whenever the table's selection changes.
 */
#include "reader_ios_src/MiraDocumentFileListNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "Services/SVServices.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraTestMenu.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// A null controller gives null, which callers have to test for; a controller of another class is a
// programming error and is reported, not treated as a missing list.
MiraFileListViewController* ListOf(mira::ui::ViewController* controller) {
  if (!controller) return nullptr;
  auto* list = dynamic_cast<MiraFileListViewController*>(controller);
  if (!list) MIRA_CONSISTENCY_FAILURE();
  return list;
}

// Each string is both the action handed to a button and the text compared in canPerformAction()
// and performBarButtonAction(), so a button and its two checks must share the same constant.
constexpr const char* kEdit = "edit:";
constexpr const char* kTest = "test:";
constexpr const char* kDone = "done:";
constexpr const char* kServices = "services:";
constexpr const char* kAddFolder = "addFolder:";
constexpr const char* kMoveOrDuplicate = "moveOrDuplicate:";
constexpr const char* kRename = "rename:";
constexpr const char* kDelete = "deleteFile:";

}  // namespace

// --- the browsing item ---

MiraDocumentFileListNavigationItem::MiraDocumentFileListNavigationItem(mira::ui::ViewController* list, std::string title)
    : MiraBaseNavigationItem(list, std::move(title)) {
  navBarCustomImageName = "m_navbar";
  editButton_ = MiraBaseUIBarButtonItem::initWithTitle(Text("IDS_EDIT_STR"), UIBarButtonItemStyle::Plain, this, kEdit,
                                                       Text("IDS_EDIT_STR"));
  testButton_ = MiraBaseUIBarButtonItem::initWithTitle(Text("IDS_TEST_COMMAND_LABEL"), UIBarButtonItemStyle::Plain, this,
                                                       kTest, Text("IDS_TEST_COMMAND_LABEL"));
  // Made once and pushed again for each editing session. Its constructor reads this item's
  // controller, which the base class has already been given by now.
  editNavigationItem_ = mira::platform::make<MiraDocumentFileEditListNavigationItem>(Text("IDS_FILE_BROWSER_SELECT_FILES"), this);
  MiraFileListViewController* l = fileListViewController();
  // The last argument asks for the toggle only when there is a list and it wants one; without a
  // list it is false.
  setRightBarButtonItems({editButton_, testButton_}, {}, std::nullopt, MiraToolbarItemsAlignmentDistributed,
                         l && l->wantsToggleButton());
}

// Drops whatever is still registered for this item, as when it goes away in the middle of an edit.
MiraDocumentFileListNavigationItem::~MiraDocumentFileListNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraFileListViewController* MiraDocumentFileListNavigationItem::fileListViewController() const { return ListOf(controller()); }

// The list decides about Edit and Tests, and without a list both are refused. Other actions are
// left to the base class.
bool MiraDocumentFileListNavigationItem::canPerformAction(const std::string& action) {
  if (action == kEdit) {
    MiraFileListViewController* l = fileListViewController();
    return l && l->wantsEditMode();
  }
  if (action == kTest) {
    MiraFileListViewController* l = fileListViewController();
    return l && l->wantsTestButton();
  }
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraDocumentFileListNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kEdit) return edit();
  if (action == kTest) {
    // The menu needs a view to point at, so a sender of another class, or one without a view,
    // shows nothing; the action still counts as handled. The point is the middle of the button's
    // lower edge: for bounds of 60 by 44 it is (30, 44).
    auto* button = dynamic_cast<MiraBaseUIBarButtonItem*>(&sender);
    mira::ui::View* view = button ? button->viewElement() : nullptr;
    if (view) testMenu_ = MiraTestMenu::presentAt({view->bounds().size.width / 2, view->bounds().size.height}, view);
    return;
  }
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraDocumentFileListNavigationItem::edit() {
  // The edit item goes up and the observer is in place before the list enters edit mode, so a
  // completion posted during enterEditMode() would find both ready.
  pushEditNavigationItem();
  // The notification center keeps the block. A strong reference in it would keep this item alive,
  // and the destructor that removes the observer would never run.
  mira::platform::Weak<MiraDocumentFileListNavigationItem> weak(this);
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
      [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->editOperationCompleted();
      });
  if (MiraFileListViewController* l = fileListViewController()) l->enterEditMode();
}

void MiraDocumentFileListNavigationItem::pushEditNavigationItem() {
  // Opens the way for the next pop. The flag starts out true, so a pop before the first push does
  // nothing.
  popped_ = false;
  // Brought up to date before the push, so the toolbar appears with states that match the present
  // selection.
  editNavigationItem_->updateButtonStates();
  if (MiraFileListViewController* l = fileListViewController()) l->pushNavigationItem(editNavigationItem_.get());
}

void MiraDocumentFileListNavigationItem::popEditNavigationItem() {
  if (popped_) return;
  if (MiraFileListViewController* l = fileListViewController()) l->popNavigationItem(editNavigationItem_.get());
  // Set even when there is no list to pop from, so that further calls do nothing until the next
  // push.
  popped_ = true;
}

void MiraDocumentFileListNavigationItem::done() {
  // The pop comes before exitEditMode(): should leaving edit mode post the completion,
  // editOperationCompleted() finds the item already popped.
  popEditNavigationItem();
  if (MiraFileListViewController* l = fileListViewController()) l->exitEditMode();
}

// Unlike done(), this leaves the list's edit mode alone. It stops listening for this one
// notification, and edit() registers again for the next session.
void MiraDocumentFileListNavigationItem::editOperationCompleted() {
  popEditNavigationItem();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(
      this, MiraFileListViewControllerConstants::notificationEditOperationCompleted());
}

// --- the edit item ---

MiraDocumentFileEditListNavigationItem::MiraDocumentFileEditListNavigationItem(
    std::string title, MiraDocumentFileListNavigationItem* baseNavigationItem)
    : MiraBaseNavigationItem(baseNavigationItem ? baseNavigationItem->controller() : nullptr, std::move(title)),
      base_(baseNavigationItem) {
  // The five toolbar buttons differ only in image, action and label key; each has this item as its
  // target.
  const auto image = [this](const char* name, const char* action, const char* label) {
    return MiraBaseUIBarButtonItem::initWithImage(UIImage_BuildingBlocks::imageNamed(name), nullptr,
                                                  UIBarButtonItemStyle::Plain, this, action, Text(label));
  };
  doneButton_ = MiraBaseUIBarButtonItem::initWithTitle(Text("IDS_DONE_STR"), UIBarButtonItemStyle::Plain, this, kDone,
                                                       Text("IDS_DONE_STR"));
  servicesButton_ = image("md_skelderservices", kServices, "IDS_SERVICES_ACCESSIBILITY_LABEL");
  addFolderButton_ = image("m_addfolder", kAddFolder, "IDS_CREATE_FOLDER_ACCESSIBILITY_LABEL");
  moveOrDuplicateButton_ = image("m_duplicatemove", kMoveOrDuplicate, "IDS_MOVE_ACCESSIBILITY_LABEL");
  renameButton_ = image("m_rename", kRename, "IDS_RENAME_ACCESSIBILITY_LABEL");
  deleteButton_ = image("md_delete", kDelete, "IDS_DELETE_ACCESSIBILITY_LABEL");
  // Done is the only right item, set as it is; the toolbar's buttons pass the filter when shown.
  rightBarButtonItems = {doneButton_};
  setToolbarButtonItems(BarItems{servicesButton_, addFolderButton_, moveOrDuplicateButton_, renameButton_, deleteButton_});
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
  hidesBackButton = true;
  // The selection is followed only if the base item has a list at this point. Passing the table as
  // the sender keeps selections made in other tables out.
  if (MiraFileListViewController* l = fileListViewController()) {
    mira::platform::Weak<MiraDocumentFileEditListNavigationItem> weak(this);
    mira::platform::NotificationCenter::defaultCenter().addObserver(
        this, mira::ui::TableView::kSelectionDidChangeNotification, l->tableView(),
        [weak](const mira::platform::Notification&) {
          if (auto self = weak.lock()) self->updateButtonStates();
        });
  }
}

MiraDocumentFileEditListNavigationItem::~MiraDocumentFileEditListNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraFileListViewController* MiraDocumentFileEditListNavigationItem::fileListViewController() const {
  return ListOf(controller());
}

// White items stand out against the bar, which barTintColor() fills with the application's tint.
mira::platform::Color MiraDocumentFileEditListNavigationItem::tintColor() const { return mira::platform::Color::whiteColor(); }

std::optional<mira::platform::Color> MiraDocumentFileEditListNavigationItem::barTintColor() const {
  return UIApplication_BuildingBlocks::tintColor();
}

// Tells what the list permits; how many rows are selected is weighed separately in
// updateButtonStates(). Without a list, the base class answers for everything.
bool MiraDocumentFileEditListNavigationItem::canPerformAction(const std::string& action) {
  MiraFileListViewController* l = fileListViewController();
  if (!l) return MiraBaseNavigationItem::canPerformAction(action);
  if (action == kServices) return l->canPerformServicesOnFiles();
  if (action == kAddFolder) return l->canAddFolder();
  // One button serves both operations, so either ability is enough.
  if (action == kMoveOrDuplicate) return l->canMoveFiles() || l->canDuplicateFiles();
  if (action == kRename) return l->canRenameFile();
  if (action == kDelete) return l->canDeleteFiles();
  return MiraBaseNavigationItem::canPerformAction(action);
}

void MiraDocumentFileEditListNavigationItem::performBarButtonAction(const std::string& action,
                                                                    mira::ui::BarButtonItem& sender) {
  MiraFileListViewController* l = fileListViewController();
  auto* button = dynamic_cast<MiraBaseUIBarButtonItem*>(&sender);
  mira::ui::View* view = button ? button->viewElement() : nullptr;
  // Done is handled before the test for a list, so it works without one. It goes through the base
  // item, which owns the popped state; if that item is gone, the tap does nothing.
  if (action == kDone) {
    if (auto base = base_.lock()) base->done();
    return;
  }
  if (!l) return MiraBaseNavigationItem::performBarButtonAction(action, sender);
  // The view may be null here, when the sender is of another class or has no view; the menu
  // methods receive it as it is.
  if (action == kServices) return l->servicesMenuWithView(view);
  if (action == kAddFolder) return l->addFolder();
  if (action == kMoveOrDuplicate) return l->moveOrDuplicateMenuWithView(view);
  if (action == kRename) return l->renameFile();
  if (action == kDelete) return l->presentDeleteFilesMenuInView(view);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraDocumentFileEditListNavigationItem::updateButtonStates() {
  MiraFileListViewController* l = fileListViewController();
  // Without a list or a table there is no selection to count, and the buttons keep the states they
  // had.
  if (!l || !l->tableView()) return;
  // With no row selected, only Add Folder is enabled. One row enables Rename and Delete; three
  // rows turn Rename off and keep Delete on. Services also needs a count within the batch upload
  // limit and the list's consent, and Move or Duplicate needs one of its two abilities.
  const int n = static_cast<int>(l->tableView()->indexPathsForSelectedRows().size());
  const auto set = [](MiraBaseUIBarButtonItem& button, bool enabled) { button.setEnabled(enabled); };
  set(*servicesButton_, n >= 1 && n <= SVServicesConstants::servicesBatchUploadMaxCount() && l->canPerformServicesOnFiles());
  set(*addFolderButton_, n == 0);
  set(*renameButton_, n == 1);
  set(*deleteButton_, n >= 1);
  set(*moveOrDuplicateButton_, n >= 1 && (l->canDuplicateFiles() || l->canMoveFiles()));
}
