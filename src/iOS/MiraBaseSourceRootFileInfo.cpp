#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/BBNoSlopViews.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraCobaltfenFileListViewController.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraDocumentsFileListViewController.h"
#include "reader_ios_src/MiraServicesAccountViewController.h"
#include "reader_ios_src/MiraImageToPDFViewController.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "reader_ios_src/MiraRecentFileListViewController.h"
#include "reader_ios_src/MiraServicesOutboxFolderContents.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::ViewController;

namespace {

std::string Text(const std::string& key) { return talvoreader::QorGetLocalizedString(key.c_str()); }

// A screen that shows only its title, for the items whose screens are not part of the library.
class MiraSourcePlaceholderViewController : public MiraBaseUIViewController {
 public:
  explicit MiraSourcePlaceholderViewController(std::string title) { setTitle(std::move(title)); }
  void viewDidLoad() override {
    MiraBaseUIViewController::viewDidLoad();
    view()->setBackgroundColor(mira::platform::Color::rgba(241 / 255.0, 241 / 255.0, 241 / 255.0, 1));
  }
};

// A list of the library as the root of a stack whose bar takes no touches from beside it.
Ref<ViewController> OnNoSlopStack(ViewController* root) {
  auto nav = mira::platform::make<MiraBaseUINavigationController>();
  nav->navigationBarClass = [](const mira::platform::Rect& frame) {
    return Ref<mira::ui::NavigationBar>(mira::platform::make<BBNoSlopUINavigationBar>(frame));
  };
  nav->pushViewController(root, false);
  return nav;
}

bool IsTablet() { return talvoreader::QorApp::Get().isTablet(); }

// The stack of an item whose screen needs a signed-in user: while nobody is signed in its root is
// the item's sign-in page, and after the sign-in (or a sign-out) it is made again for the new state.
class MiraSignInGatedNavigationController : public MiraBaseUINavigationController {
 public:
  using Maker = std::function<Ref<ViewController>(MiraSignInGatedNavigationController*)>;
  MiraSignInGatedNavigationController(Maker signIn, Maker signedIn)
      : signIn_(std::move(signIn)), signedIn_(std::move(signedIn)) {
    mira::platform::Weak<MiraSignInGatedNavigationController> weak(this);
    auto& center = mira::platform::NotificationCenter::defaultCenter();
    for (const std::string& name : {SVServicesAuthManager::notificationNBXSignedIn(), SVServicesAuthManager::notificationNBXSignedOut()}) {
      observers_.push_back(center.addObserverForName(name, nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->showRootForState();
      }));
    }
    showRootForState();
  }
  ~MiraSignInGatedNavigationController() override {
    for (const auto& token : observers_) mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  }
  void showRootForState() {
    const bool signedIn = SVServicesAuthManager::shared().isSignedIn();
    if (shown_ && *shown_ == signedIn) return;
    shown_ = signedIn;
    Ref<ViewController> root = signedIn ? signedIn_(this) : signIn_(this);
    if (root) setViewControllers({root.get()});
  }

 private:
  Maker signIn_, signedIn_;
  std::optional<bool> shown_;
  std::vector<Ref<mira::platform::Object>> observers_;
};

// The scene of a storyboard of the bundle; the stand-in scenes (a plain screen with the item's
// title) are registered for the ones nobody registered.
Ref<ViewController> StoryboardScene(const std::string& storyboard, const std::string& tablet, const std::string& phone,
                                    const std::string& titleKey) {
  for (const std::string& id : {tablet, phone}) {
    if (mira::ui::Storyboard::hasSceneNamed(storyboard, id)) continue;
    mira::ui::Storyboard::registerScene(storyboard, id, [titleKey](mira::platform::UserInterfaceIdiom) {
      return MiraBaseSourceRootFileInfo::placeholderScreen(Text(titleKey));
    });
  }
  Ref<ViewController> scene =
      mira::ui::Storyboard::storyboardWithName(storyboard)->instantiateViewControllerWithIdentifier(IsTablet() ? tablet : phone);
  // Only a navigation stack of ours is a screen of the pane.
  if (!dynamic_cast<MiraBaseUINavigationController*>(scene.get())) return nullptr;
  return scene;
}

template <class T>
Ref<T> Singleton() {
  static Ref<T> instance = mira::platform::make<T>();
  return instance;
}

}  // namespace

// --- base ---

Ref<mira::platform::Image> MiraBaseSourceRootFileInfo::icon() const { return UIImage_BuildingBlocks::imageNamed(iconName()); }

std::string MiraBaseSourceRootFileInfo::name() const { return Text(labelKey()); }

std::string MiraBaseSourceRootFileInfo::displayName() const { MIRA_CONSISTENCY_FAILURE(); }

std::string MiraBaseSourceRootFileInfo::searchableText() const { MIRA_CONSISTENCY_FAILURE(); }

void MiraBaseSourceRootFileInfo::selectWithDestination(mira::ui::NavigationController*) {
  Ref<MiraBaseSourceRootFileInfo> keep(this);
  if (!controller_) controller_ = makeController();
  mira::platform::ApplicationDelegate* delegate = mira::platform::Application::shared().delegate();
  if (!delegate) return;
  MiraFileBrowserProtocol* browser = dynamic_cast<MiraFileBrowserProtocol*>(delegate);
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  browser->setActiveSourceController(controller_.get());
}

Ref<ViewController> MiraBaseSourceRootFileInfo::placeholderScreen(const std::string& title) {
  auto screen = mira::platform::make<MiraSourcePlaceholderViewController>(title);
  return mira::platform::make<MiraBaseUINavigationController>(screen.get());
}

// --- the items ---

#define MIRA_SOURCE_ROOT_ITEM_ANSWERS(Class, number, row, section, icon, label)       \
  Ref<Class> Class::shared() { return Singleton<Class>(); }                          \
  IndexPath Class::indexPathInSourceListOfClass() { return IndexPath::indexPathForRow(row, section); } \
  uint32_t Class::itemName() const { return number; }                                \
  std::string Class::iconName() const { return icon; }                               \
  std::string Class::labelKey() const { return label; }

MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraDocumentsRootFileInfo, MiraSourceItemDocuments, 0, 0, "d_documents", "IDS_DOCUMENTS_LABEL")
MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraCobaltfenRootFileInfo, MiraSourceItemCobaltfen, 1, 0, "d_skeldercom", "IDS_COBALT_FEN_LABEL")
MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraImageToPDFRootFileInfo, MiraSourceItemImageToPDF, 0, 1, "m_cameratopdf", "IDS_IMAGE_TO_PDF_STR")
MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraRecentFilesEverywhereRootFileInfo, MiraSourceItemRecents, 2, 0, "m_recents",
                              "IDS_RECENTS_HEADING_STR")
MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraAccountRootFileInfo, MiraSourceItemAccount, 0, 2, "m_myaccount", "IDS_MY_ACCOUNT_TITLE")
MIRA_SOURCE_ROOT_ITEM_ANSWERS(MiraHelpRootFileInfo, MiraSourceItemHelp, 1, 2, "m_help", "IDS_HELP_COMMAND_LABEL")
#undef MIRA_SOURCE_ROOT_ITEM_ANSWERS

Ref<ViewController> MiraDocumentsRootFileInfo::makeController() {
  auto list = mira::platform::make<MiraDocumentsFileListViewController>(MiraDocumentsFileListViewController::rootFolder(),
                                                                        mira::ui::TableViewStyle::Plain);
  return OnNoSlopStack(list.get());
}

// Signed out, the cloud item leads through the cloud sign-in page; signed in, it lists the store's
// root folder.
Ref<ViewController> MiraCobaltfenRootFileInfo::makeController() {
  auto nav = mira::platform::make<MiraSignInGatedNavigationController>(
      [](MiraSignInGatedNavigationController*) -> Ref<ViewController> {
        return mira::platform::make<MiraCobaltfenWebViewController>(false, false, nullptr, nullptr);
      },
      [](MiraSignInGatedNavigationController*) -> Ref<ViewController> {
        return mira::platform::make<MiraCobaltfenFileListViewController>(MiraCobaltfenFileListViewController::rootFolder(),
                                                                        mira::ui::TableViewStyle::Plain);
      });
  nav->navigationBarClass = [](const mira::platform::Rect& frame) {
    return Ref<mira::ui::NavigationBar>(mira::platform::make<BBNoSlopUINavigationBar>(frame));
  };
  return nav;
}

Ref<ViewController> MiraImageToPDFRootFileInfo::makeController() {
  auto screen = mira::platform::make<MiraImageToPDFViewController>();
  return mira::platform::make<MiraBaseUINavigationController>(screen.get());
}

Ref<ViewController> MiraRecentFilesEverywhereRootFileInfo::makeController() {
  auto list = mira::platform::make<MiraRecentFileListViewController>(MiraRecentFileListViewController::rootFolder(),
                                                                     mira::ui::TableViewStyle::Plain);
  return OnNoSlopStack(list.get());
}

// The account screen of the storyboard "MiraServicesAccount", registered on first use when nobody
// registered it before.
Ref<ViewController> MiraAccountRootFileInfo::makeController() {
  if (!mira::ui::Storyboard::hasSceneNamed("MiraServicesAccount", "servicesAccountNavigationControlleriPad") ||
      !mira::ui::Storyboard::hasSceneNamed("MiraServicesAccount", "servicesAccountNavigationControlleriPhone"))
    registerServicesAccountStoryboard();
  return StoryboardScene("MiraServicesAccount", "servicesAccountNavigationControlleriPad",
                         "servicesAccountNavigationControlleriPhone", labelKey());
}

Ref<ViewController> MiraHelpRootFileInfo::makeController() {
  return StoryboardScene("MiraHelp", "helpNavigationControlleriPad", "helpNavigationControlleriPhone", labelKey());
}

// --- the Outbox ---

Ref<MiraOutboxFileInfo> MiraOutboxFileInfo::shared() { return Singleton<MiraOutboxFileInfo>(); }

IndexPath MiraOutboxFileInfo::indexPathInSourceListOfClass() { return IndexPath::indexPathForRow(3, 0); }

MiraOutboxFileInfo::MiraOutboxFileInfo() { addController(); }

void MiraOutboxFileInfo::addController() { setController(makeController()); }

Ref<ViewController> MiraOutboxFileInfo::makeController() {
  auto list = mira::platform::make<MiraServicesOutboxFileListViewController>(MiraServicesOutboxFileListViewController::rootFolder(),
                                                                         mira::ui::TableViewStyle::Plain);
  return OnNoSlopStack(list.get());
}
