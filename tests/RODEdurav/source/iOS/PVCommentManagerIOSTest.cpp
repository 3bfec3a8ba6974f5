// The reader's comment manager: entering authoring shows the comments toolbar when comments may be
// made, a toast for an attachment, the cannot-edit notification otherwise, and nothing while the
// active handler holds on; leaving resets the toolbar; the author name check continues at once
// when a name (even an empty one) is stored and opens the author dialog otherwise, as a modal
// child on a tablet and presented on a phone.
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"

#include "../CommentFixture.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/TextStackSuppressions.h"

namespace talvoreader::testing {
namespace {

struct ToolbarLog {
  int made = 0, pushes = 0, resets = 0;
};

class ToolbarStandIn : public PVCommentsToolbarViewController {
 public:
  explicit ToolbarStandIn(ToolbarLog* log) : log_(log) { ++log_->made; }
  void push() override { ++log_->pushes; }
  void resetToolbar() override { ++log_->resets; }

 private:
  ToolbarLog* log_;
};

class AuthorDialogStandIn : public PVCommentAuthorDialog {
 public:
  AuthorDialogStandIn() : controller(mira::platform::make<mira::ui::ViewController>()) {}
  mira::ui::ViewController* viewController() override { return controller.get(); }
  void assignFirstResponder() override { ++firstResponder; }
  mira::platform::Ref<mira::ui::ViewController> controller;
  int firstResponder = 0;
};

// Refuses to be deactivated.
class ClingingHandler : public QorDocViewHandler {
 public:
  bool canDeactivate() override { return false; }
};

class PVCommentManagerIOSTest : public CommentFixture {
 protected:
  void SetUp() override {
    CommentFixture::SetUp();
    makeManager = [](QorDocViewManager* vm) -> PVCommentManager* { return PVCommentManagerIOS::create(vm); };
    pages = mira::platform::make<mira::ui::View>();
    PVCommentUIServices s;
    s.createCommentsToolbarController = [this](QorDocViewManager*) {
      return std::unique_ptr<PVCommentsToolbarViewController>(new ToolbarStandIn(&toolbar));
    };
    s.createAuthorViewController = [this](PVCommentToolHandler*) {
      dialog = std::make_shared<AuthorDialogStandIn>();
      return dialog;
    };
    s.pagesView = [this](QorDocViewManager*) { return pages.get(); };
    setCommentUIServices(std::move(s));
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), nullptr,
        [this](const mira::platform::Notification& n) {
          auto* value = dynamic_cast<PVDocViewManagerValue*>(n.object.get());
          cannotEdit.push_back(value ? value->docViewManager : nullptr);
        });
  }
  void TearDown() override {
    mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    close();
    setCommentUIServices({});
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    MiraToast::dismissActiveToastsOfAllStyles();
    window = nullptr;
    sharedApp().attachments = "/data/Documents/attachments";
    sharedApp().readOnlyPaths.clear();
    CommentFixture::TearDown();
  }
  PVCommentManagerIOS& ios() { return static_cast<PVCommentManagerIOS&>(cm()); }

  ToolbarLog toolbar;
  std::shared_ptr<AuthorDialogStandIn> dialog;
  mira::platform::Ref<mira::ui::View> pages;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::platform::Object> token;
  std::vector<QorDocViewManager*> cannotEdit;
  std::optional<std::string> savedAuthor;
};

TEST_F(PVCommentManagerIOSTest, EnteringAuthoringByPermission) {
  struct Row {
    const char* name;
    bool attachment, readOnly, clinging;
    int pushes, toasts, notifications;
  } rows[] = {
      {"comments permitted: the toolbar", false, false, false, 2, 0, 0},
      {"an attachment: the toast", true, false, false, 0, 1, 0},
      {"read only: the cannot-edit message", false, true, false, 0, 0, 1},
      {"active handler holds on: nothing", false, false, true, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    toolbar = {};
    cannotEdit.clear();
    MiraToast::dismissActiveToastsOfAllStyles();
    settle();
    sharedApp().attachments = row.attachment ? dir.path.string() : "/data/Documents/attachments";
    const std::string file = (dir.path / (std::string("authoring") + std::to_string(++opened) + ".pdf")).string();
    WriteFile(file, AnnotatedPdf({CommentFixturePage()}));
    sharedApp().readOnlyPaths.clear();
    if (row.readOnly) sharedApp().readOnlyPaths.insert(file);
    close();
    openPath(file);
    if (row.clinging) {
      auto* h = new ClingingHandler();
      view->addHandler(h);
      view->SetActiveHandler(h);
    }
    const size_t toastsBefore = MiraToast::activeToasts().size();
    cm().enterCommentAuthoring();
    cm().enterCommentAuthoring();
    EXPECT_EQ(toolbar.pushes, row.pushes);
    EXPECT_EQ(toolbar.made, row.pushes ? 1 : 0);
    EXPECT_EQ(MiraToast::activeToasts().size() - toastsBefore, static_cast<size_t>(row.toasts) * 2);
    if (row.toasts) {
      EXPECT_EQ(MiraToast::activeToasts().back()->text, "IDS_ATTACHMENT_MODIFICATION_STR");
    }
    EXPECT_EQ(cannotEdit.size(), static_cast<size_t>(row.notifications) * 2);
    if (row.notifications) {
      EXPECT_EQ(cannotEdit[0], view.get());
    }
    if (row.clinging) view->SetActiveHandler(nullptr);
  }
}

TEST_F(PVCommentManagerIOSTest, LeavingAuthoringResetsTheToolbar) {
  open(AnnotatedPdf({CommentFixturePage()}));
  ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
  cm().exitCommentAuthoring();
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
  EXPECT_EQ(toolbar.resets, 0);  // no toolbar yet
  cm().enterCommentAuthoring();
  ASSERT_TRUE(cm().setActiveTool(kCommentToolHighlight));
  cm().exitCommentAuthoring();
  EXPECT_EQ(toolbar.resets, 1);
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
}

TEST_F(PVCommentManagerIOSTest, AuthorNameCheck) {
  open(AnnotatedPdf({CommentFixturePage()}));
  RecordingToolHandler& ink = *handlers.tool("ink");
  struct Row {
    const char* name;
    std::optional<std::string> author;
    int tablet;  // -1: no window
    bool continued, presented, modal;
  } rows[] = {
      {"a name", std::string("Ann"), 1, true, false, false},
      {"an empty name counts", std::string(""), 1, true, false, false},
      {"no name on a tablet: a modal child", std::nullopt, 1, false, false, true},
      {"no name on a phone: presented", std::nullopt, 0, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ink.log.clear();
    dialog = nullptr;
    sharedApp().tabletOverride = row.tablet;
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    auto root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
    QorPrefs::shared().set_commentAuthor(row.author);
    cm().verifyAuthorName(&ink);
    settle();
    EXPECT_EQ(!ink.log.empty() && ink.log.back() == "continue", row.continued);
    EXPECT_EQ(dialog != nullptr, row.presented || row.modal);
    if (dialog) {
      EXPECT_EQ(dialog->firstResponder, 1);
      EXPECT_EQ(root->presentedViewController() == dialog->viewController(), row.presented);
      EXPECT_EQ(root->childViewControllers().size(), row.modal ? 1u : 0u);
    }
    // The presentation's slide ends before its window goes, as it would on screen: a transition
    // left running refuses every later presentation in this process.
    advance(1000);
    EXPECT_FALSE(mira::ui::ViewController::isTransitionRunning());
    window = nullptr;
  }
  // No root view controller: the program stops.
  QorPrefs::shared().set_commentAuthor(std::nullopt);
  EXPECT_THROW(cm().verifyAuthorName(&ink), ConsistencyStop);
}

}  // namespace
}  // namespace talvoreader::testing
