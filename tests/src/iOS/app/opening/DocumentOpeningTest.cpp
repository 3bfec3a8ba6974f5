// Opening small documents through the reader's own factories: the registry of open documents and
// the states of the documents in it, the handlers and companions of a normal and of a view-only
// document view, a document closed in the middle of its open, and a prompt that goes away without
// ever being shown.
#include "OpeningTestSupport.h"
#include "RODEdurav/source/PVCommentGestureHandler.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/iOS/QorUIGestureHandler.h"
#include "testkit/PdfBuilder.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

class DocumentOpeningTest : public OpeningTest {
 protected:
  std::string fixture(const std::string& name, int pages = 2) {
    return WriteFile(dir.path / name, MakePdf(std::vector<PageSpec>(static_cast<size_t>(pages))));
  }
  static std::vector<std::string> registryPaths() {
    std::vector<std::string> paths;
    for (MiraDocLoaderManagerReader* m : MiraDocLoaderManagerReader::openDocumentRegistry())
      paths.emplace_back(m->getFilePath().view());
    return paths;
  }
};

TEST_F(DocumentOpeningTest, TheRegistryKeepsOpenDocumentsOldestFirstAndOnlyTheNewestActive) {
  const std::string first = fixture("first.pdf"), second = fixture("second.pdf");
  auto a = open(first);
  MiraDocumentViewControllerBase* shownFirst = shownDocument();
  ASSERT_NE(shownFirst, nullptr);
  QorDocument* firstDoc = shownFirst->docLoaderManager()->getDocument();
  EXPECT_EQ(registryPaths(), (std::vector<std::string>{first}));
  EXPECT_EQ(firstDoc->getState(), kDocumentStateActive);

  auto b = open(second);
  ASSERT_NE(shownDocument(), nullptr);
  EXPECT_NE(shownDocument(), shownFirst);
  EXPECT_EQ(registryPaths(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(firstDoc->getState(), kDocumentStateInactive);
  EXPECT_EQ(shownDocument()->docLoaderManager()->getDocument()->getState(), kDocumentStateActive);

  // The back button closes the second: the first is active again.
  nav->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(registryPaths(), (std::vector<std::string>{first}));
  EXPECT_EQ(firstDoc->getState(), kDocumentStateActive);
  closeAll();
  EXPECT_TRUE(registryPaths().empty());
}

TEST_F(DocumentOpeningTest, AViewOnlyDocumentGetsOnlyPageTurningAndBookmarksAndIsNotToldItOpened) {
  const std::string path = fixture("view.pdf");
  struct Row {
    uint32_t options;
    bool comments;
  } rows[] = {{0, true}, {kOpenOptionViewOnly, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    auto loading = open(path, row.options);
    ASSERT_NE(shownDocument(), nullptr);
    auto* vm = dynamic_cast<QorDocViewManagerReader*>(shownDocument()->docViewManager());
    ASSERT_NE(vm, nullptr);
    EXPECT_NE(vm->getBookmarkManager(), nullptr);
    EXPECT_NE(dynamic_cast<PVBookmarkManagerIOS*>(static_cast<PVBookmarkManagerIOS*>(vm->getBookmarkManager())), nullptr);
    EXPECT_EQ(vm->getCommentManager() != nullptr, row.comments);
    EXPECT_EQ(vm->getTextSelector() != nullptr, row.comments);
    EXPECT_EQ(vm->didOpenCalled(), row.comments);
    // In dispatch order the comment gestures come first, page turning before the pages' view and the
    // controller's bridge, which share the last priority.
    std::vector<int32_t> priorities;
    for (QorDocViewHandler* h : vm->getHandlers()) priorities.push_back(h->gesturePriority());
    EXPECT_EQ(priorities.front(), row.comments ? -400 : priorities.front());
    ASSERT_GE(priorities.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(priorities.end() - 3, priorities.end()), (std::vector<int32_t>{1000, 1001, 1001}));
    EXPECT_NE(dynamic_cast<QorUIGestureHandler*>(vm->getHandlerByPriority(1000)), nullptr);
    EXPECT_EQ(dynamic_cast<PVCommentGestureHandler*>(vm->getHandlerByPriority(-400)) != nullptr, row.comments);
    closeAll();
  }
}

// A document with form fields gets the forms handler, where the form can be filled in.
TEST_F(DocumentOpeningTest, AFormDocumentGetsTheFormsHandler) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), pages = b.Reserve(), page = b.Reserve();
  const int field = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [50 700 250 720] /P " +
                          std::to_string(page) + " 0 R >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                  std::to_string(field) + " 0 R] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" +
                     std::to_string(field) + " 0 R] >> >>");
  const std::string form = WriteFile(dir.path / "form.pdf", b.Build(catalog));
  const struct {
    std::string path;
    uint32_t options;
    bool handler;
  } rows[] = {{fixture("plain.pdf"), 0, false}, {form, 0, true}, {form, kOpenOptionViewOnly, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + (row.options ? " view only" : ""));
    auto loading = open(row.path, row.options);
    ASSERT_NE(shownDocument(), nullptr);
    auto* vm = dynamic_cast<QorDocViewManagerReader*>(shownDocument()->docViewManager());
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(dynamic_cast<QorWidgetHandler*>(vm->getHandlerByPriority(QorWidgetHandler::kGesturePriority)) != nullptr,
              row.handler);
    closeAll();
  }
}

TEST_F(DocumentOpeningTest, TheLoadingScreenHasNoTitleAndTheRecordDescribesAPlainDocument) {
  const std::string path = fixture("plain.pdf", 3);
  auto loading = open(path);
  EXPECT_EQ(loading->title(), "");
  ASSERT_NE(shownDocument(), nullptr);
  // The loading screen gave its place on the stack to the document's screen.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  const auto hits = QorAnalyticsReader::shared().hits();
  ASSERT_EQ(hits.size(), 1u);
  const auto& k = QorAnalyticsReader::shared().constants();
  const QorAnalytics::Hit expected{
      {k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_DOCUMENT_OPENED()},
      {k.get_PROP_TOTAL_PAGES(), "3"},
      {k.get_PROP_DOCUMENT_TYPE(), "Standard Document"},
      {k.get_PROP_DOCUMENT_SECURITY_TYPE(), "None"},
      {k.get_PROP_DOCUMENT_HAS_UNIFORM_PAGESIZE_AND_GEOMETRY(), "Unique"},
      {k.get_PROP_DOC_SIZE(), "0KB - 100KB"},
      {k.get_PROP_QSF_DOC_OPEN(), "Class 1   Signed Out Auto Upload Off"},
  };
  EXPECT_EQ(hits[0], expected);
}

TEST_F(DocumentOpeningTest, CloseTimeAnalyticsReportEachSetFlagOnceThenTheNonEmptyStrings) {
  auto loading = open(fixture("flags.pdf"));
  ASSERT_NE(shownDocument(), nullptr);
  QorDocViewManager* vm = shownDocument()->docViewManager();
  vm->setAnalyticsFlagStatus(6, true);
  vm->setAnalyticsFlagStatus(1, true);
  vm->setAnalyticsFlagStatus(1, true);
  vm->addAnalyticsString("b");
  vm->addAnalyticsString("");
  vm->addAnalyticsString("a");
  QorAnalyticsReader::shared().clearTracked();
  closeAll();
  const std::string prefix = QorAnalyticsReader::shared().prefixLabel();
  // First the close-time report; the save at the close may add events of its own after it.
  const auto tracked = QorAnalyticsReader::shared().tracked();
  ASSERT_GE(tracked.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(tracked.begin(), tracked.begin() + 4),
            (std::vector<std::string>{"Pagewisp : iOS Goto Page", "Pagewisp : iOS Scrubber", prefix + "a", prefix + "b"}));
}

// The loading screen goes away while the document thread is still opening: the open's answer
// (queued for the UI thread) never reaches the deleted loader manager, and later documents open.
TEST_F(DocumentOpeningTest, ADocumentClosedInTheMiddleOfItsOpenHearsNothingAfterwards) {
  const std::string path = fixture("mid.pdf", 40);
  {
    auto loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
    nav->pushViewController(loading.get(), false);
    // The loader manager exists and its open is queued; nothing has run on the UI thread since.
    ASSERT_NE(loading->docLoaderManager, nullptr);
    ASSERT_EQ(MiraDocLoaderManagerReader::openDocumentRegistry().size(), 1u);
    loading->shouldDestroyDocLoaderManager = true;
    nav->popViewControllerAnimated(false);
  }
  // The loading screen's end closed the document and deleted its manager, with the open's answer
  // possibly still queued.
  settle();
  EXPECT_TRUE(MiraDocLoaderManagerReader::openDocumentRegistry().empty());
  EXPECT_EQ(nav->topViewController(), library.get());
  EXPECT_TRUE(QorAnalyticsReader::shared().hits().empty());
  auto next = open(fixture("next.pdf"));
  EXPECT_NE(shownDocument(), nullptr);
}

// A prompt that is made and goes away without ever disappearing (refused presentation, closed
// window) still answers, as cancelled, so the waiting thread goes on.
TEST_F(DocumentOpeningTest, APromptDestroyedWithoutAnsweringAnswersCancelled) {
  QorStandardSecurityCallback callback;
  callback.beginWaiting();  // as the document thread does before it asks
  {
    auto prompt = MiraStandardSecurityViewController::initWithSecurityCallback(&callback, "x.pdf");
    (void)prompt->view();
    prompt->password()->setText("typed but never opened");
  }
  ASSERT_TRUE(callback.cancelled);
  EXPECT_TRUE(callback.password().empty());
  // The notification was consumed here, as the waiting document thread would.
  Tally tally;
  std::atomic<bool> woke{false};
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(new TestRunnable(
      nullptr, kRunnableTypeOther, tally, "wait", [&] {
        QorThreadManager::waitBackgroundThread();
        woke = true;
      })));
  EXPECT_TRUE(woke);
  callback.endWaiting();
}

// The application ends while a prompt shows: the request is cancelled for the document thread,
// which wakes and lets the request go. The prompt, destroyed after, answers nothing: it touches
// neither the freed request (the sanitizer build would see it) nor the thread's wake-up.
TEST_F(DocumentOpeningTest, APromptOutlivingItsRequestCancelledAtTheEndAnswersNothing) {
  auto request = std::make_unique<QorStandardSecurityCallback>();
  request->beginWaiting();
  auto prompt = MiraStandardSecurityViewController::initWithSecurityCallback(request.get(), "x.pdf");
  (void)prompt->view();
  prompt->password()->setText("typed but never opened");
  QorStandardSecurityCallback::cancelWaitingRequests();
  EXPECT_TRUE(request->cancelled);
  EXPECT_FALSE(QorStandardSecurityCallback::isWaiting(request.get()));
  Tally tally;
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(
      new TestRunnable(nullptr, kRunnableTypeOther, tally, "wait", [] { QorThreadManager::waitBackgroundThread(); })));
  request->endWaiting();
  request.reset();
  prompt->cancelNow();
  prompt = nullptr;
  // No wake-up was left behind: an answer now is the next one the thread hears.
  QorStandardSecurityCallback next;
  next.beginWaiting();
  const std::string password = "right";
  EXPECT_TRUE(QorStandardSecurityCallback::answer(&next, &password));
  EXPECT_FALSE(QorStandardSecurityCallback::answer(&next, nullptr));  // one answer only
  QorThreadManager::postToBackgroundThreadAndWait(QorRunnableSmartPtr(
      new TestRunnable(nullptr, kRunnableTypeOther, tally, "wait", [] { QorThreadManager::waitBackgroundThread(); })));
  next.endWaiting();
  EXPECT_FALSE(next.cancelled);
  EXPECT_EQ(next.password(), "right");
}

}  // namespace
}  // namespace talvoreader::testing
