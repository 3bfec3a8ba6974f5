/*
 * Offers the open document for sharing, opening elsewhere and printing. presentAt builds the items
 * and ties each to a method; that method locks the weak document controller, has
 * MiraSharePreparation make a copy of the document, and hands the copy to a system or mail
 * service. Sharing a link differs: it saves the document and starts the upload workflow. Answers
 * arrive later, so callbacks hold the menu weakly and do nothing once it is gone. The menu
 * remembers the copies made for opening elsewhere and for printing, and discards them when the
 * platform reports the end or a new one replaces them.
 */
#include "app/MiraShareMenu.h"

#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/QorServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraShareAction.h"
#include "reader_ios_src/MiraShareDocumentViewController.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"

using mira::platform::make;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// The document's own security permissions: changing the document, its comments, its form fields.
constexpr std::pair<int, int> kFormatChoicePermissions[] = {{0, 2}, {1, 1}, {2, 1}};

// Turns a member function into the action type the menu items take. The delegate arrives as a
// plain object, so it is cast back, and a delegate of another class is ignored.
MiraCookieAction Action(void (MiraShareMenu::*method)(MiraCookie)) {
  return [method](mira::platform::Object* delegate, MiraCookie cookie) {
    if (auto* menu = dynamic_cast<MiraShareMenu*>(delegate)) (menu->*method)(cookie);
  };
}

// A missing loader or a document that is not loaded counts as no portfolio.
bool IsPortfolio(talvoreader::QorDocLoaderManager* loader) {
  return loader && loader->getDocument() && loader->getDocument()->isPortfolio();
}

std::string FileURL(const std::string& path) { return mira::platform::URL::fileURLWithPath(path).absoluteString(); }

}  // namespace

Ref<MiraShareMenu> MiraShareMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                            MiraDocumentViewControllerBase* controller) {
  // Wraps the controller in the weak holder, so the menu does not keep the document screen alive.
  return presentAt(point, view, talvoreader::MiraWeakDocController(controller));
}

Ref<MiraShareMenu> MiraShareMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                            talvoreader::MiraWeakDocController controller) {
  // The selector string is more than a label: canPerformAction compares against exactly these
  // strings, so a renamed selector must be changed in both places.
  auto item = [](const char* label, const char* image, const char* highlighted, void (MiraShareMenu::*m)(MiraCookie),
                 const char* selector) -> Ref<mira::platform::Object> {
    return MiraMenuItemDescription::menuItemDescription(talvoreader::QorGetLocalizedString(label), image, highlighted,
                                                        Action(m), selector);
  };
  std::vector<Ref<mira::platform::Object>> items = {  // labels as the menu shows them
      item("IDS_SHARE_FILE_LABEL", "d_sharefile", "", &MiraShareMenu::shareFile, "shareFile:"),
      item("IDS_SHARE_LINK_LABEL", "d_sharelink", "", &MiraShareMenu::shareLink, "shareLink:"),
      item("IDS_OPEN_IN_STR", "d_openin", "", &MiraShareMenu::openIn, "openIn:"),
      item("IDS_SAVEACOPY_COMMAND_LABEL", "mp_saveas_lg_n_lt", "mp_saveas_lg_n_dk", &MiraShareMenu::saveAs, "saveAs:"),
      item("IDS_PRINTDOCUMENT_COMMAND_LABEL", "d_print", "", &MiraShareMenu::print, "print:"),
  };
  auto menu = make<MiraShareMenu>(std::move(items), talvoreader::QorGetLocalizedString("IDS_SHARE_COMMAND_LABEL"));
  // Set before presenting, because canPerformPrint looks at the document through it.
  menu->docController = std::move(controller);
  // The qualified name is needed: the static overloads of this class hide the base's presentAt.
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

MiraShareMenu::MiraShareMenu(std::vector<Ref<mira::platform::Object>> itemDescriptions, std::string title)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)) {}

MiraShareMenu::MiraShareMenu() : MiraShareMenu({}, "") {}

MiraShareMenu::~MiraShareMenu() {
  // The platform's controllers can outlive this menu, so they must not keep a pointer to it. The
  // print controller is shared, and its delegate is cleared only if it is still this menu and not
  // a later one.
  if (docInteractionController) docInteractionController->delegate = nullptr;
  auto& print = mira::ui::PrintInteractionController::sharedPrintController();
  if (print.delegate == this) print.delegate = nullptr;
  if (alertTimer_) alertTimer_->invalidate();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // Each observer was registered by block and is removed through its own token; a null token means
  // it was never registered.
  if (resignObserver_) center.removeObserver(resignObserver_.get());
  if (orientationObserver_) center.removeObserver(orientationObserver_.get());
}

bool MiraShareMenu::canPerformAction(const std::string& action, mira::platform::Object* sender) const {
  if (action == "shareFile:" || action == "shareLink:" || action == "openIn:") return true;
  // Saving a copy is not a feature of the reader.
  if (action == "saveAs:") return false;
  if (action == "print:") return canPerformPrint();
  // Selectors this menu does not know are left to the base class.
  return MiraBaseMenu::canPerformAction(action, sender);
}

bool MiraShareMenu::canPerformPrint() const {
  auto c = docController.lock();
  // A portfolio cannot be printed from here. With the document gone or not loaded, the answer is
  // just whether the device can print.
  if (c && c->hasDocLoaderManager() && IsPortfolio(c->docLoaderManager())) return false;
  return mira::ui::PrintInteractionController::isPrintingAvailable();
}

mira::platform::Rect MiraShareMenu::anchorRect() const {
  // Without a spawning view the result is a zero rectangle.
  return spawningView ? spawningView->bounds() : mira::platform::Rect{};
}

void MiraShareMenu::presentAlertViewWithString(const std::string& text) {
  // The text passed in is a string identifier, looked up here; it becomes the alert's title and
  // the message stays empty.
  QorAlertView::showAlertWithTitle(talvoreader::QorGetLocalizedString(text.c_str()), "");
}

void MiraShareMenu::chooseFormat(std::function<void(int option)> continuation) {
  auto c = docController.lock();
  // The continuation is not run at all when the document is gone. Otherwise it may run before this
  // method returns, with 0, or later with the user's choice, so callers must work in both cases.
  if (!c) return;
  if (talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(c)) {
    for (const auto& [object, operation] : kFormatChoicePermissions)
      if (!vm->IsOperationPermittedBySecurity(object, operation)) return continuation(0);
  }
  // A portfolio is not asked about either and goes out as a plain copy.
  if (c->hasDocLoaderManager() && IsPortfolio(c->docLoaderManager())) return continuation(0);
  Weak<MiraShareMenu> weak(this);
  MiraShareDocumentViewController::presentViewControllerWithFilePath("", [weak, continuation](int option) {
    // The chooser may answer after the menu has gone; the choice is dropped then.
    if (weak.lock()) continuation(option);
  });
}

void MiraShareMenu::shareFile(MiraCookie) {
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_SHARE_PDF_FILE_MENU_TAPPED());
  Weak<MiraShareMenu> weak(this);
  chooseFormat([weak](int option) {
    auto menu = weak.lock();
    if (!menu) return;
    const auto file = menu->prepareChosenFormat(option);
    // No copy could be made, so no share sheet appears.
    if (!file) return;
    // The copy stays for the share sheet; the launch clears the copies folder.
    const auto url = mira::platform::URL::fileURLWithPath(file->first.path);
    MiraShareAction::shared().shareItems({MiraShareServiceItem::initWithURL(url)},
                                         {}, {mira::ui::ActivityTypePrint}, menu->anchorRect(), menu->spawningView.get(),
                                         "PDF", "File");
  });
}

void MiraShareMenu::emailFileWithMailToURL(const mira::platform::URL* mailToURL,
                                           MiraDocumentViewControllerBase* controller) {
  // This entry takes the controller as an argument instead of relying on presentAt, so it sets
  // docController itself before chooseFormat reads it.
  docController = talvoreader::MiraWeakDocController(controller);
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_EMAIL_DOC());
  std::optional<mira::platform::URL> mailTo;
  // Copied by value, because the caller's pointer may no longer be valid when the chooser answers.
  if (mailToURL) mailTo = *mailToURL;
  Weak<MiraShareMenu> weak(this);
  chooseFormat([weak, mailTo](int option) {
    auto menu = weak.lock();
    if (!menu) return;
    const auto file = menu->prepareChosenFormat(option);
    if (!file) return;
    // The attachment is named after the document's own path, the second half of the pair, not
    // after the prepared copy. The completion holds its own record of the copy and discards it
    // when mailing is done, so this does not depend on the menu still being there.
    MiraMailShare::shared().emailFileAtURL(mira::platform::URL::fileURLWithPath(file->first.path),
                                           MiraSharePreparation::fileNameOfPath(file->second),
                                           mailTo ? &*mailTo : nullptr, [prepared = file->first] { prepared.discard(); });
  });
}

std::optional<std::pair<MiraPreparedFile, std::string>> MiraShareMenu::prepareChosenFormat(int option) {
  auto c = docController.lock();
  if (!c || !c->hasDocLoaderManager()) return std::nullopt;
  // Option 1 asks for a flattened copy; any other value, including the 0 chooseFormat gives
  // without asking, makes a plain one.
  const bool flatten = option == 1;
  auto file = MiraSharePreparation::prepare(c->docLoaderManager(), talvoreader::MiraDocViewManagerOf(c),
                                            flatten ? MiraSharePreparation::kFlattenMode : MiraSharePreparation::kCopyMode,
                                            flatten);
  if (!file) return std::nullopt;
  // The pair is the prepared copy and the path of the document it came from; callers send the
  // first and may take a name from the second.
  return std::make_pair(std::move(*file), std::string(c->docLoaderManager()->getFilePath().view()));
}

void MiraShareMenu::shareLink(MiraCookie) {
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_SHARE_PDF_LINK_MENU_TAPPED());
  auto c = docController.lock();
  if (!c || !c->hasDocLoaderManager()) return;
  talvoreader::QorDocLoaderManager* loader = c->docLoaderManager();
  // Stays -1 when there is no view manager to ask for the current page.
  int lastViewedPage = -1;
  if (talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(c)) {
    lastViewedPage = vm->getCurrentPage();
    if (auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(c.get()))
      if (MiraUserBookmarkManager* bookmarks = reader->userBookmarkManager()) bookmarks->commitBookmarks();
  }
  // The save is requested before the path is read and handed to the upload, so edits are not left
  // behind by starting the workflow first.
  loader->saveDocument(false);
  const std::string path(loader->getFilePath().view());
  // An empty ID means the document has none, and is passed on as nullopt instead of an empty
  // string.
  const std::string asset(loader->getCobaltfenAssetID().view());
  // The services workflow uploads the file when needed and reports its own failures.
  Weak<MiraShareMenu> weak(this);
  QorServicesManager::shared().initiateUploadAndCreatePublicLinkWorkflowForFile(
      path, asset.empty() ? std::nullopt : std::optional<std::string>(asset), loader, lastViewedPage,
      QorBookmarkUtils::shared().userBookmarksJSONStringForFile(path),
      [weak](const mira::platform::URL& publicLink, const std::string&) {
        auto menu = weak.lock();
        if (!menu) return;
        mira::ui::View* view = menu->spawningView.get();
        mira::platform::Rect rect = menu->anchorRect();
        // A view without a window is no longer on screen and cannot anchor the sheet.
        if (!view || !view->window()) {
          // The document moved onto its cloud copy while the link was made and its bar buttons
          // were made anew: the sheet comes from the screen's top right corner instead.
          auto c = menu->docController.lock();
          auto* screen = dynamic_cast<mira::ui::ViewController*>(c.keep.get());
          view = screen ? screen->view() : nullptr;
          if (!view) return;
          // A square of 44 points against the right edge: in a view 768 points wide it starts at x
          // = 724.
          rect.origin = {view->bounds().size.width - 44, 0};
          rect.size = {44, 44};
        }
        MiraShareAction::shared().shareItems({MiraShareServiceItem::initWithURL(publicLink)}, {}, {}, rect, view, "PDF",
                                             "Public Link");
      },
      nullptr);
}

void MiraShareMenu::openIn(MiraCookie) {
  auto c = docController.lock();
  std::optional<MiraPreparedFile> file;
  // With the document gone, file stays empty: nothing is presented, but the event at the end is
  // still tracked.
  if (c && c->hasDocLoaderManager())
    file = MiraSharePreparation::prepare(c->docLoaderManager(), talvoreader::MiraDocViewManagerOf(c),
                                         MiraSharePreparation::kCopyMode, false);
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  QorAnalytics::Hit event{{k.get_EVENT_KEY_PAGENAME(), k.get_OPEN_IN()}};
  if (file && !file->path.empty()) {
    // Only one copy is remembered, so the previous one is discarded before its record is
    // overwritten.
    if (openInFile_) openInFile_->discard();
    openInFile_ = file;
    docInteractionController = mira::ui::DocumentInteractionController::interactionControllerWithURL(FileURL(file->path));
    // The delegate has to be in place before presenting, since willPresentOpenInMenu takes the
    // hold on the toolbar and starts watching for the application going inactive.
    docInteractionController->delegate = this;
    // A false answer means no menu came up, so the user is told and the copy is discarded here,
    // without waiting for a dismissal.
    if (!docInteractionController->presentOpenInMenuFromRect(anchorRect(), spawningView.get(), true)) {
      QorAlertView::showAlertWithTitle("", talvoreader::QorGetLocalizedString("IDS_OPEN_IN_FAILURE_STR"));
      openInFile_->discard();
      openInFile_.reset();
    }
  } else if (file) {
    event[k.get_PROP_OPENIN_CRASH_FILE_PATH()] = file->path;
  }
  QorAnalyticsReader::shared().trackEventDataInDict(event);
}

void MiraShareMenu::willPresentOpenInMenu(mira::ui::DocumentInteractionController& controller) {
  UIApplication_QorUtils::forceDismissPopovers();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // An observer left from an earlier presentation is removed first, so that one at most is
  // registered.
  if (resignObserver_) center.removeObserver(resignObserver_.get());
  Weak<MiraShareMenu> weak(this);
  resignObserver_ = center.addObserverForName(mira::platform::Application::kWillResignActiveNotification, nullptr,
                                              [weak](const mira::platform::Notification&) {
                                                if (auto m = weak.lock()) m->forceDismissOpenIn();
                                              });
  // Keyed by the interaction controller; tidyUpDocumentInteractionController ends the hold with
  // that same object.
  MiraPreventToolbarFade::beginFor(&controller);
}

void MiraShareMenu::didDismissOpenInMenu(mira::ui::DocumentInteractionController&) {
  // The menu is closed, so the application going inactive no longer has to close it.
  if (resignObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(resignObserver_.get());
  resignObserver_ = nullptr;
  tidyUpDocumentInteractionController();
}

void MiraShareMenu::didEndSendingToApplication(mira::ui::DocumentInteractionController&, const std::string&) {
  tidyUpDocumentInteractionController();
}

void MiraShareMenu::tidyUpDocumentInteractionController() {
  UIApplication_QorUtils::forceDismissPopovers();
  if (docInteractionController) MiraPreventToolbarFade::endFor(docInteractionController.get());
  // Dismissal, end of sending and a forced close all lead here, possibly more than once for one
  // menu. Resetting the record after discarding keeps a repeat from discarding the copy again.
  if (openInFile_) openInFile_->discard();
  openInFile_.reset();
}

void MiraShareMenu::forceDismissOpenIn() {
  // Closed without animation because the application is leaving the foreground; the tidying is
  // then done directly instead of relying on a dismissal callback.
  if (docInteractionController) docInteractionController->dismissMenuAnimated(false);
  tidyUpDocumentInteractionController();
}

void MiraShareMenu::print(MiraCookie) {
  auto c = docController.lock();
  if (!c || !c->hasDocLoaderManager()) return;
  talvoreader::QorDocViewManager* vm = talvoreader::MiraDocViewManagerOf(c);
  if (vm) vm->setAnalyticsFlagStatus(5, true);
  // The document's own path serves for the printability test and the job name; what gets printed
  // is the copy made below.
  const std::string own(c->docLoaderManager()->getFilePath().view());
  std::string failure;
  // Permission is tested first, so a document that may not be printed reports that reason even if
  // its file could not be printed either.
  if (vm && !vm->isOperationPermitted(0, 4, true))
    failure = "IDS_ERR_DOCUMENT_PRINTING_DISALLOWED";
  else if (!mira::ui::PrintInteractionController::canPrintURL(FileURL(own)))
    failure = "IDS_ERR_AIR_PRINT_FAILED";
  if (!failure.empty()) {
    Weak<MiraShareMenu> weak(this);
    // A zero-delay timer shows the alert from a later run-loop turn, after the menu action has
    // returned. The timer is kept so the destructor can invalidate it.
    alertTimer_ = mira::platform::Timer::scheduledTimerWithTimeInterval(0.0, false, [weak, failure](mira::platform::Timer&) {
      if (auto m = weak.lock()) m->presentAlertViewWithString(failure);
    });
    return;
  }
  // Printing hands on a flattened copy, never the document with its comments unflattened.
  const auto file = MiraSharePreparation::prepare(c->docLoaderManager(), vm, MiraSharePreparation::kFlattenMode, true);
  if (!file) return;
  // The copy of an earlier job is dropped before the new one takes its place; didFinishJob
  // discards whichever is current.
  if (printFile_) printFile_->discard();
  printFile_ = file;
  auto& printer = mira::ui::PrintInteractionController::sharedPrintController();
  printer.delegate = this;
  printer.printingItem = FileURL(file->path);
  // A range makes sense only with more than one page: a one-page document, or one without a view
  // manager, gets no range control.
  printer.showsPageRange = vm && vm->getNumPages() > 1;
  // The controller is shared, so its print info is replaced with a fresh one to shed the settings
  // of an earlier job.
  printer.printInfo = mira::ui::PrintInfo{};
  printer.printInfo.jobName = MiraSharePreparation::fileNameOfPath(own);
  Ref<mira::ui::PrintInteractionController> hold(&printer);
  MiraPreventToolbarFade::beginFor(hold.get());
  // Runs when printing ends and releases the toolbar under the key used above. It captures the
  // print controller rather than the menu, so the release works even if the menu is gone.
  auto release = [hold](mira::ui::PrintInteractionController&, bool, const std::string&) {
    MiraPreventToolbarFade::endFor(hold.get());
  };
  if (UIApplication_QorUtils::isTablet()) {
    auto& center = mira::platform::NotificationCenter::defaultCenter();
    if (orientationObserver_) center.removeObserver(orientationObserver_.get());
    // On a tablet the print panel hangs from a rectangle in the spawning view, which a rotation
    // can move, so the panel is closed instead. The handler uses the shared controller and needs
    // nothing from this menu.
    orientationObserver_ = center.addObserverForName(
        mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
        [](const mira::platform::Notification&) {
          mira::ui::PrintInteractionController::sharedPrintController().dismissAnimated(false);
        });
    printer.presentFromRect(anchorRect(), spawningView.get(), true, release);
  } else {
    printer.presentAnimated(true, release);
  }
}

void MiraShareMenu::didFinishJob(mira::ui::PrintInteractionController&) {
  // The copy has to last until the job is finished, because the printer was given its URL and not
  // its contents.
  if (printFile_) printFile_->discard();
  printFile_.reset();
}
