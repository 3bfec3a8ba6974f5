// The open document's share menu over documents opened through the reader's own factories: the
// commands listed, Share File through the options sheet to the share sheet, printing a flattened
// copy with the page range only for more than one page, and a print job that ends removing only
// its own copy while a share sheet still hands on another; printing refused by the document's
// permissions; a portfolio shared as itself; e-mail for the application object through the mail
// composer, a form's mail-submit button among its callers; Share Link through the services' link
// workflow.
#include <fstream>

#include <unistd.h>

#include "../opening/OpeningTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "app/MiraShareMenu.h"
#include "platform/uikit/NavigationController.h"
#include "strings/LocalizedString.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "reader_ios_src/MiraShareAction.h"
#include "reader_ios_src/MiraShareDocumentViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "platform/uikit/MailComposeViewController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "Services/QorServicesManager.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "platform/defaults/UserDefaults.h"
#include <nlohmann/json.hpp>

#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorJavaScript.h"

namespace talvoreader::testing {
namespace {

std::string CommentedPdf(int pages) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  std::string kids;
  for (int n = 0; n < pages; ++n) {
    const int page = b.Reserve();
    const int content = b.AddStream("", "0 0 1 rg 20 20 100 60 re f");
    const int ap = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 RG 4 w 2 2 96 96 re S");
    const int annot = b.Add("<< /Type /Annot /Subtype /Square /Rect [200 200 300 300] /P " + std::to_string(page) +
                            " 0 R /AP << /N " + std::to_string(ap) + " 0 R >> >>");
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(content) + " 0 R /Annots [" + std::to_string(annot) + " 0 R] >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// A portfolio: one page and an empty collection.
std::string PortfolioPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Collection << >> >>");
  return b.Build(catalog);
}

// The loading screen of a portfolio as the share menu sees its controller: the loader manager and
// no document-view manager.
class PortfolioController : public mira::platform::Object, public MiraDocControllerProtocol {
 public:
  explicit PortfolioController(QorDocLoaderManager* loader) : loader_(loader) {}
  bool hasDocLoaderManager() override { return loader_ != nullptr; }
  QorDocLoaderManager* docLoaderManager() override { return loader_; }
  bool hasDocViewManager() override { return false; }
  QorDocViewManager* docViewManager() override { return nullptr; }

 private:
  QorDocLoaderManager* loader_;
};

// A form with a required combo box and a button that mails the form as a PDF.
std::string MailSubmitFormPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const std::string p = " /P " + std::to_string(page) + " 0 R";
  const int choice = b.Add("<< /Type /Annot /Subtype /Widget /Rect [20 700 200 720] /FT /Ch /Ff 131074 /T (choice) "
                           "/Opt [(a) (b)] /V (a) /DV (a) /DA (/Helv 10 Tf 0 g)" + p + " >>");
  const int send = b.Add("<< /Type /Annot /Subtype /Widget /Rect [20 660 120 690] /FT /Btn /Ff 65536 /T (send) "
                         "/A << /S /SubmitForm /F (mailto:forms@example.com?subject=Claim) /Flags 256 >>" + p + " >>");
  const std::string widgets = std::to_string(choice) + " 0 R " + std::to_string(send) + " 0 R";
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" + widgets + "] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" + widgets +
                     "] /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >> >>");
  return b.Build(catalog);
}

// Reads a written message with Python's mail parser: each attachment's file name and the SHA-256
// of its decoded bytes, then the SHA-256 of the file named second.
constexpr const char* kAttachmentDigests = R"(import email, email.policy, hashlib, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
assert not msg.defects, msg.defects
for part in msg.iter_attachments():
    print(part.get_filename(), hashlib.sha256(part.get_content()).hexdigest())
print('file', hashlib.sha256(open(sys.argv[2], 'rb').read()).hexdigest())
)";

constexpr const char* kFlatteningKey = "FileOpenUtilsConstantstempDirForFlattening";

class ShareMenuTest : public OpeningTest {
 protected:
  // The copies go to a folder of this process's own: tests in other processes prepare copies too.
  void SetUp() override {
    OpeningTest::SetUp();
    mira::platform::UserDefaults::standardUserDefaults().setObject(
        kFlatteningKey, mira::platform::Value(std::string("flattening_share_menu_") + std::to_string(::getpid())));
  }
  void TearDown() override {
    auto& printer = mira::ui::PrintInteractionController::sharedPrintController();
    if (printer.isPresented()) printer.cancel();
    MiraShareAction::shared().dismissShareViewController();
    settle();
    menu = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(FileOpenUtils::shared()->tempDirectoryForFlattenedCopies(), ec);
    mira::platform::UserDefaults::standardUserDefaults().removeObjectForKey(kFlatteningKey);
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerBase* openCommented(int pages) {
    open(WriteFile(dir.path / "commented.pdf", CommentedPdf(pages)));
    return shownDocument();
  }
  void present(MiraDocumentViewControllerBase* doc) {
    menu = MiraShareMenu::presentAt({10, 10}, doc->view(), doc);
    settle();
    UIApplication_QorUtils::forceDismissPopovers();
    MiraBaseUIPopoverController::dismissVisiblePopover();
    if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);
    settle();
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (MiraCookie c : menu->children()) out.push_back(*menu->labelForCookie(c));
    return out;
  }
  // Picks the option on the share-options sheet on screen.
  void chooseOption(int option) {
    auto* sheetNav = nav->presentedViewController();
    ASSERT_NE(sheetNav, nullptr);
    auto* options = dynamic_cast<MiraShareDocumentViewController*>(
        static_cast<mira::ui::NavigationController*>(sheetNav)->topViewController());
    ASSERT_NE(options, nullptr);
    options->didSelectRowAtIndexPath(*options->shareOptionsTableView(), {0, option});
    advance(1000);
    settle();
  }
  // The preparation folders in the flattened-copies folder.
  static std::vector<std::string> preparationFolders() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FileOpenUtils::shared()->tempDirectoryForFlattenedCopies(), ec))
      out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The sheet's shared file, or empty.
  static std::string sharedPath() {
    auto sheet = MiraShareAction::shared().activityViewController();
    if (!sheet || sheet->serviceItems.empty()) return {};
    return sheet->serviceItems[0]->url.path();
  }
  mira::platform::Ref<MiraShareMenu> menu;
};

TEST_F(ShareMenuTest, ListsShareFileShareLinkOpenInAndPrintButNeverSaveACopy) {
  MiraDocumentViewControllerBase* doc = openCommented(1);
  ASSERT_NE(doc, nullptr);
  present(doc);
  EXPECT_EQ(listed(), (std::vector<std::string>{QorGetLocalizedString("IDS_SHARE_FILE_LABEL"),
                                                QorGetLocalizedString("IDS_SHARE_LINK_LABEL"),
                                                QorGetLocalizedString("IDS_OPEN_IN_STR"),
                                                QorGetLocalizedString("IDS_PRINTDOCUMENT_COMMAND_LABEL")}));
}

TEST_F(ShareMenuTest, ShareFileHandsTheChosenFormatToTheShareSheet) {
  MiraDocumentViewControllerBase* doc = openCommented(1);
  ASSERT_NE(doc, nullptr);
  const std::string own(doc->docLoaderManager()->getFilePath().view());
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    present(doc);
    menu->shareFile(nullptr);
    advance(1000);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseOption(option));
    const std::string shared = sharedPath();
    ASSERT_FALSE(shared.empty());
    EXPECT_EQ(MiraSharePreparation::fileNameOfPath(shared), "commented.pdf");
    if (option == 1) {
      EXPECT_NE(shared, own) << "the flattened copy is handed on, never the document itself";
      EXPECT_TRUE(std::filesystem::exists(shared));
    } else {
      // The document as saved: its own file, or a copy of the same bytes.
      EXPECT_EQ(mira::testkit::ReadFileBytes(shared), mira::testkit::ReadFileBytes(own));
    }
    MiraShareAction::shared().dismissShareViewController();
    settle();
  }
}

TEST_F(ShareMenuTest, PrintingShowsTheRangeOnlyForMoreThanOnePageAndTidiesOnlyItsOwnCopy) {
  for (int pages : {1, 2}) {
    SCOPED_TRACE(pages);
    MiraDocumentViewControllerBase* doc = openCommented(pages);
    ASSERT_NE(doc, nullptr);
    present(doc);

    // A share flow's copy, still being handed on.
    const auto shareCopy = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                         MiraSharePreparation::kFlattenMode, true);
    ASSERT_TRUE(shareCopy);

    menu->print(nullptr);
    settle();
    auto& printer = mira::ui::PrintInteractionController::sharedPrintController();
    ASSERT_TRUE(printer.isPresented());
    EXPECT_EQ(printer.showsPageRange, pages > 1);
    EXPECT_EQ(printer.printInfo.jobName, "commented.pdf");
    ASSERT_TRUE(menu->printFile());
    const std::string printed = menu->printFile()->path;
    EXPECT_TRUE(menu->printFile()->isCopy());
    EXPECT_TRUE(std::filesystem::exists(printed));

    printer.print();
    settle();
    EXPECT_FALSE(std::filesystem::exists(printed)) << "the finished job removes its own copy";
    EXPECT_TRUE(std::filesystem::exists(shareCopy->path)) << "the other flow's copy stays";
    shareCopy->discard();
    closeAll();
  }
}

TEST_F(ShareMenuTest, EmailAttachesTheChosenFormatAddressedFromTheMailtoAndTidiesOnlyItsOwnCopy) {
  MiraDocumentViewControllerBase* doc = openCommented(1);
  ASSERT_NE(doc, nullptr);
  std::filesystem::create_directories(dir.path / "outbox");
  mira::ui::MailComposeViewController::setOutboxFolder((dir.path / "outbox").string());
  // A share sheet's copy, still being handed on.
  const auto shareCopy = MiraSharePreparation::prepare(doc->docLoaderManager(), doc->docViewManager(),
                                                       MiraSharePreparation::kFlattenMode, true);
  ASSERT_TRUE(shareCopy);
  const auto mailTo = mira::platform::URL::URLWithString("mailto:forms@example.com?subject=Claim&cc=desk@example.com");
  ASSERT_TRUE(mailTo);
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    QorAnalyticsReader::shared().clearTracked();
    const auto before = preparationFolders();
    // The application object makes a plain menu for each request.
    auto mailer = mira::platform::make<MiraShareMenu>();
    mailer->emailFileWithMailToURL(&*mailTo, doc);
    advance(1000);
    settle();
    chooseOption(option);
    EXPECT_EQ(QorAnalyticsReader::shared().tracked().front(), "Pagewisp : iOS Email Document");
    mira::ui::MailComposeViewController* composer = MiraMailShare::shared().mailer();
    ASSERT_NE(composer, nullptr);
    ASSERT_FALSE(composer->isFinished());
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"forms@example.com"});
    EXPECT_EQ(composer->ccRecipients(), std::vector<std::string>{"desk@example.com"});
    EXPECT_EQ(composer->subject(), "Claim");
    ASSERT_EQ(composer->attachmentCount(), 1u);
    EXPECT_NE(composer->messageData().find("commented.pdf"), std::string::npos);
    // Either format is a copy in a preparation folder of the mail's own.
    EXPECT_EQ(preparationFolders().size(), before.size() + 1);

    composer->cancel();
    advance(1000);
    settle();
    EXPECT_EQ(preparationFolders(), before) << "only the mail's own copy goes";
    EXPECT_TRUE(std::filesystem::exists(shareCopy->path));
  }
  shareCopy->discard();
  mira::ui::MailComposeViewController::setOutboxFolder("");
}

TEST_F(ShareMenuTest, ADocumentThatForbidsPrintingSaysSoOnTheNextTurnAndPrintsNothing) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string plain = WriteFile(dir.path / "plain.pdf", CommentedPdf(2));
  const std::string locked = (dir.path / "no-print.pdf").string();
  // Opens without a password; printing is not permitted.
  const auto made = mira::testkit::RunProcess({"qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", plain, locked});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  open(locked);
  MiraDocumentViewControllerBase* doc = shownDocument();
  ASSERT_NE(doc, nullptr);
  present(doc);
  EXPECT_TRUE(menu->canPerformAction("print:", nullptr)) << "the command is listed; choosing it explains";
  menu->print(nullptr);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty()) << "the alert waits for the next turn";
  settle();
  ASSERT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(mira::ui::AlertView::visibleAlerts()[0]->title(),
            QorGetLocalizedString("IDS_ERR_DOCUMENT_PRINTING_DISALLOWED"));
  EXPECT_FALSE(mira::ui::PrintInteractionController::sharedPrintController().isPresented());
  EXPECT_FALSE(menu->printFile());
}

TEST_F(ShareMenuTest, APortfolioSharesItselfWithoutTheFormatChoiceAndCannotPrint) {
  auto loading = open(WriteFile(dir.path / "portfolio.pdf", PortfolioPdf()));
  ASSERT_NE(loading->docLoaderManager, nullptr);
  ASSERT_NE(loading->docLoaderManager->getDocument(), nullptr);
  ASSERT_TRUE(loading->docLoaderManager->getDocument()->isPortfolio());
  const std::string own(loading->docLoaderManager->getFilePath().view());
  auto controller = mira::platform::make<PortfolioController>(loading->docLoaderManager);
  menu = mira::platform::make<MiraShareMenu>();
  menu->docController = MiraWeakDocController(controller.get());

  EXPECT_FALSE(menu->canPerformAction("print:", nullptr));
  for (const char* listed : {"shareFile:", "shareLink:", "openIn:"}) EXPECT_TRUE(menu->canPerformAction(listed, nullptr));
  menu->shareFile(nullptr);
  advance(1000);
  settle();
  EXPECT_EQ(dynamic_cast<mira::ui::NavigationController*>(nav->presentedViewController()), nullptr)
      << "no options sheet";
  EXPECT_EQ(sharedPath(), own) << "at once, the portfolio's own file";
}

TEST_F(ShareMenuTest, ResigningActiveClosesTheOpenInMenuAndRecordsTheEvent) {
  MiraDocumentViewControllerBase* doc = openCommented(1);
  ASSERT_NE(doc, nullptr);
  present(doc);
  QorAnalyticsReader::shared().clearTracked();
  menu->openIn(nullptr);
  settle();
  ASSERT_NE(menu->docInteractionController, nullptr);
  EXPECT_TRUE(menu->docInteractionController->isMenuVisible());
  ASSERT_TRUE(menu->openInFile());
  const std::string handed = menu->openInFile()->path;
  EXPECT_TRUE(std::filesystem::exists(handed));

  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kWillResignActiveNotification);
  settle();
  EXPECT_FALSE(menu->docInteractionController->isMenuVisible());
  EXPECT_FALSE(menu->openInFile());
  // Only a copy of its own is removed; the document's file stays.
  EXPECT_TRUE(std::filesystem::exists(doc->docLoaderManager()->getFilePath().view()));
}

TEST_F(ShareMenuTest, ShareLinkSavesAndSharesNothingWithoutTheService) {
  MiraDocumentViewControllerBase* doc = openCommented(1);
  ASSERT_NE(doc, nullptr);
  present(doc);
  // Signed out and offline: the upload before the link asks for a sign-in, which nobody gives here;
  // no link, no sheet.
  const auto sheetBefore = MiraShareAction::shared().activityViewController();
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  menu->shareLink(nullptr);
  settle();
  mira::net::Reachability::setStatusForTesting(std::nullopt);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(MiraShareAction::shared().activityViewController(), sheetBefore);

  // With a service that answers: the workflow gets the document, its page and its bookmarks, and
  // the link goes to the share sheet with nothing excluded.
  std::string askedPath;
  std::optional<std::string> askedAsset = "unset";
  QorServicesManager::shared().setPublicLinkHandler(
      [&](const std::string& path, const std::optional<std::string>& asset, QorServicesManager::PublicLinkSuccess success,
          QorServicesManager::PublicLinkFailure) {
        askedPath = path;
        askedAsset = asset;
        success(*mira::platform::URL::URLWithString("https://share.example/l/pdf"), "asset-7");
      });
  menu->shareLink(nullptr);
  settle();
  QorServicesManager::shared().setPublicLinkHandler(nullptr);
  EXPECT_EQ(askedPath, doc->docLoaderManager()->getFilePath().view());
  EXPECT_EQ(askedAsset, std::nullopt) << "a local file has no asset id";
  auto sheet = MiraShareAction::shared().activityViewController();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->serviceItems.size(), 1u);
  EXPECT_EQ(sheet->serviceItems[0]->url.absoluteString(), "https://share.example/l/pdf");
  EXPECT_TRUE(sheet->excludedActivityTypes.empty());
}

// A form's mail-submit button, pressed as the widget handler presses it, reaches the application
// object: the document is saved, changes included, and the composer opens addressed from the
// "mailto:" URL; the message it writes into the outbox carries the saved file byte for byte. With
// the required field emptied the button shows the alert and brings that field up instead.
TEST_F(ShareMenuTest, AFormsMailSubmitAttachesTheSavedDocumentOnceTheRequiredFieldsAreFilled) {
  if (!mira::testkit::HaveTool("python3") || !mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "python3 or qpdf absent";
  const std::string path = WriteFile(dir.path / "claim.pdf", MailSubmitFormPdf());
  open(path);
  MiraDocumentViewControllerBase* doc = shownDocument();
  ASSERT_NE(doc, nullptr);
  const std::filesystem::path outbox = dir.path / "outbox";
  std::filesystem::create_directories(outbox);
  mira::ui::MailComposeViewController::setOutboxFolder(outbox.string());
  auto handler = std::make_unique<QorWidgetHandler>(doc->docViewManager());
  std::unique_ptr<QorJavaScript> script = QorJavaScript::create(handler.get());
  ASSERT_NE(script, nullptr);
  std::shared_ptr<QorField> choice = script->getField("choice"), send = script->getField("send");
  ASSERT_TRUE(choice && send);
  auto press = [&] {
    send->executeMouseDownAction();
    send->executeActivateAction();
    advance(1000);
    settle();
  };

  choice->commit("b");  // not saved yet
  press();
  mira::ui::MailComposeViewController* composer = MiraMailShare::shared().mailer();
  ASSERT_NE(composer, nullptr);
  ASSERT_FALSE(composer->isFinished());
  EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"forms@example.com"});
  EXPECT_EQ(composer->subject(), "Claim");
  composer->send();
  advance(1000);
  settle();
  ASSERT_FALSE(composer->writtenPath().empty());
  EXPECT_EQ(std::filesystem::path(composer->writtenPath()).parent_path(), outbox);
  const auto digests = mira::testkit::RunProcess({"python3", "-c", kAttachmentDigests, composer->writtenPath(), path});
  ASSERT_EQ(digests.exit_code, 0) << digests.err;
  const size_t file = digests.out.rfind("file ");
  ASSERT_NE(file, std::string::npos) << digests.out;
  const std::string savedDigest = digests.out.substr(file + 5);
  EXPECT_EQ(digests.out.substr(0, file), "claim.pdf " + savedDigest) << "the attachment is the saved document";
  const auto saved = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", path});
  const auto j = nlohmann::json::parse(saved.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << saved.err;
  std::string savedChoice;
  for (const auto& f : j["acroform"]["fields"])
    if (f["fullname"] == "choice") savedChoice = f["value"].is_string() ? f["value"].get<std::string>() : "";
  EXPECT_EQ(savedChoice, "u:b") << "the mail carries the change made before the press";

  ASSERT_TRUE(choice->deleteProperty("V"));
  press();
  EXPECT_EQ(MiraMailShare::shared().mailer(), composer) << "no new mail";
  const auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front()->message(), PVGetLocalizedString("IDS_WIDGET_REQUIRED_FIELD_VIOLATION"));
  ASSERT_NE(handler->getCurrentField(), nullptr);
  EXPECT_EQ(handler->getCurrentField()->getFullyQualifiedName(), "choice");
  alerts.front()->forceDismiss();
  settle();

  std::size_t written = 0;
  for (const auto& e : std::filesystem::directory_iterator(outbox)) written += e.path().extension() == ".eml";
  EXPECT_EQ(written, 1u) << "only the first press wrote a message";
  send.reset();
  choice.reset();
  script.reset();
  handler.reset();
  mira::ui::MailComposeViewController::setOutboxFolder("");
}

}  // namespace
}  // namespace talvoreader::testing
