/*
 * Checks the application object's path policy, its per-document permission table, error reporting
 * and start-up settings. The tests share one TestApp: a static initialiser prepares the process
 * before main and hands gApp to a global test environment, and the tests reach the object through
 * sharedApp(). As the object outlives a single test, tests write straight into its sets and the
 * fixture's TearDown puts them back. Permission tables are built on the document thread, while
 * look-ups come from the test's own thread.
 */
#include "talvoreader/QorApp.h"

#include <cstdlib>
#include <filesystem>

#include "ReaderTestSupport.h"

namespace talvoreader::testing {

namespace {

TestApp* gApp = nullptr;

// Preferences and documents of this process live in a folder of its own.
const bool kEnvironment = [] {
  // Static, so that the captureless exit handler below can name it. Its construction ends before
  // std::atexit is called, so the handler runs before the string is destroyed. The process id
  // keeps runs side by side apart.
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("reader-core-tests-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(dir); });
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<TestApp>(gApp));
  return true;
}();

}  // namespace

TestApp& sharedApp() { return *gApp; }

namespace {

class QorAppTest : public ReaderClockTest {
 protected:
  // The attachment folder is set again along with the sets because one test leaves it empty, and
  // isAttachmentDoc stops on an empty folder.
  void TearDown() override {
    TestApp& app = sharedApp();
    app.disabledFeatures.clear();
    app.readOnlyPaths.clear();
    app.uneditable.clear();
    app.errors.clear();
    app.attachments = "/data/Documents/attachments";
    ReaderClockTest::TearDown();
  }
  // Builds the document's table on the document thread, as its open operation does.
  static void initialise(QorDocument* d) {
    // Waits for the posted call, so the table is there when this returns; calling
    // IntializePermissionInfo directly from the test thread is a stop.
    QorThreadManager::postFunctionToBackgroundThreadAndWait(d, [d] { QorApp::Get().IntializePermissionInfo(d); });
  }
};

// A match has to end at a path separator: attachments-old and attachmentsx.pdf begin with the
// folder's characters but do not lie below it. The folder itself matches, and a trailing slash on
// it makes no difference.
TEST_F(QorAppTest, AttachmentFolderMatchesTheFolderOrPathsBelowIt) {
  struct Row {
    const char* folder;
    const char* path;
    bool attachment;
  } rows[] = {
      {"/data/attachments", "/data/attachments/x.pdf", true},
      {"/data/attachments", "/data/attachments/sub/x.pdf", true},
      {"/data/attachments", "/data/attachments", true},
      {"/data/attachments/", "/data/attachments/x.pdf", true},
      {"/data/attachments", "/data/attachments-old/x.pdf", false},
      {"/data/attachments", "/data/attachmentsx.pdf", false},
      {"/data/attachments", "/data/other/x.pdf", false},
      {"/data/attachments", "", false},
  };
  for (const Row& r : rows) {
    sharedApp().attachments = r.folder;
    EXPECT_EQ(QorApp::isAttachmentDoc(r.path), r.attachment) << r.folder << " " << r.path;
  }
  sharedApp().attachments.clear();
  EXPECT_THROW(QorApp::isAttachmentDoc("/x.pdf"), ConsistencyStop);
}

// The application policy over objects 0-3 and operations 0-7 for an ordinary, an attachment and a
// read-only path, and with features 0 (commenting) and 1 (form filling) switched off.
TEST_F(QorAppTest, PolicyTable) {
  const std::string plain = "/data/Documents/a.pdf";
  const std::string attachment = "/data/Documents/attachments/b.pdf";
  const std::string readOnly = "/data/Documents/readonly.pdf";
  sharedApp().readOnlyPaths.insert(readOnly);
  // The allowed operations of each object on a plain path, as bit sets over operations 0-7.
  const unsigned kPlain[4] = {0b00111100, 0b00000111, 0b01000010, 0};
  const unsigned kCopyPrint[4] = {0b00111000, 0, 0, 0};
  struct Row {
    std::string path;
    std::set<int> disabled;
    unsigned allowed[4];
  };
  const std::vector<Row> rows = {
      {plain, {}, {kPlain[0], kPlain[1], kPlain[2], kPlain[3]}},
      {attachment, {}, {kCopyPrint[0], kCopyPrint[1], kCopyPrint[2], kCopyPrint[3]}},
      {readOnly, {}, {kCopyPrint[0], kCopyPrint[1], kCopyPrint[2], kCopyPrint[3]}},
      {plain, {0}, {kPlain[0], 0, kPlain[2], 0}},
      {plain, {1}, {kPlain[0], kPlain[1], 0, 0}},
      {plain, {0, 1}, {kPlain[0], 0, 0, 0}},
  };
  for (const Row& r : rows) {
    sharedApp().disabledFeatures = r.disabled;
    for (int object = -1; object <= 4; ++object) {
      for (int operation = -1; operation <= 8; ++operation) {
        const bool inRange = object >= 0 && object <= 3 && operation >= 0 && operation <= 7;
        // The range test comes first, so -1 or 4 never indexes the array. For object 2 on a plain
        // path, 0b01000010 shifted by 6 leaves 1, allowed; shifted by 5 it leaves 2, whose low bit
        // is 0, denied.
        const bool expected = inRange && ((r.allowed[object] >> operation) & 1u);
        EXPECT_EQ(sharedApp().isOperationAllowedForPath(r.path, object, operation), expected)
            << r.path << " object " << object << " operation " << operation << " disabled " << r.disabled.size();
      }
    }
  }
}

// The table combines the policy with the engine's answers; look-ups answer per requireEditable.
TEST_F(QorAppTest, PermissionTableCombinesPolicyAndEngine) {
  // The engine grants (0,1) and (1,6) though the policy refuses them, and the policy allows (0,2)
  // though the engine does not grant it; the rows expect false for all three.
  TestDocument doc;
  doc.granted = {{0, 3}, {0, 5}, {1, 0}, {1, 1}, {1, 2}, {2, 6}, {0, 1}, {1, 6}};  // print HQ (0,4) denied
  EXPECT_FALSE(sharedApp().isOperationPermitted(&doc, 0, 3, false)) << "never initialised";
  initialise(&doc);
  struct Row {
    int object, operation;
    bool requireEditable, editable, expected;
  } rows[] = {
      {0, 3, false, true, true},   {0, 5, false, true, true},  {0, 4, false, true, false},
      {0, 2, false, true, false},  {0, 1, false, true, false}, {1, 6, false, true, false},
      {1, 0, false, true, true},   {1, 2, true, true, true},   {2, 6, false, true, true},
      {1, 0, true, false, false},  {1, 1, true, false, false}, {2, 6, true, false, false},
      {0, 3, true, false, true},   {0, 5, true, false, true},  {0, 4, true, false, false},
      {1, 0, false, false, true},  {3, 0, false, true, false}, {0, 7, false, true, false},
      {-1, 0, false, true, false}, {0, 8, false, true, false},
  };
  for (const Row& r : rows) {
    // Editability matters only to rows with requireEditable: (1,0) on an uneditable document is
    // refused with it and permitted without, while (0,3) and (0,5) stay permitted even with it.
    if (r.editable)
      sharedApp().uneditable.erase(&doc);
    else
      sharedApp().uneditable.insert(&doc);
    EXPECT_EQ(sharedApp().isOperationPermitted(&doc, r.object, r.operation, r.requireEditable), r.expected)
        << r.object << "," << r.operation << " requireEditable " << r.requireEditable << " editable " << r.editable;
  }
  EXPECT_FALSE(sharedApp().isOperationPermitted(nullptr, 0, 3, false));

  // An attachment permits copying and printing only, whatever the engine allows.
  TestDocument attached("/data/Documents/attachments/x.pdf");
  // Operation 2 is granted here but absent from the copy-and-print set, so it must come out false;
  // 3 to 5 pass both.
  attached.granted = {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {2, 6}};
  initialise(&attached);
  for (int operation = 0; operation < 7; ++operation)
    EXPECT_EQ(sharedApp().isOperationPermitted(&attached, 0, operation, false), operation >= 3 && operation <= 5);
  EXPECT_FALSE(sharedApp().isOperationPermitted(&attached, 1, 0, false));

  // Rebuilding replaces the entry; removing it (as the destructor does) answers false again.
  doc.granted.insert({0, 4});
  initialise(&doc);
  EXPECT_TRUE(sharedApp().isOperationPermitted(&doc, 0, 4, false));
  sharedApp().removePermissionInfo(&doc);
  EXPECT_FALSE(sharedApp().isOperationPermitted(&doc, 0, 3, false));
}

TEST_F(QorAppTest, PermissionTableIsBuiltOnTheDocumentThreadOnly) {
  TestDocument doc;
  EXPECT_THROW(sharedApp().IntializePermissionInfo(&doc), ConsistencyStop);
  bool stopped = false;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(&doc, [&] {
    try {
      // This call is on the right thread, so the stop comes from the null document. It is caught
      // where it is raised and carried out in a flag, which the wait makes readable afterwards.
      sharedApp().IntializePermissionInfo(nullptr);
    } catch (const ConsistencyStop&) {
      stopped = true;
    }
  });
  EXPECT_TRUE(stopped);
}

TEST_F(QorAppTest, ErrorDialogIsShownOnTheUIThread) {
  TestDocument doc;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(
      &doc, [&] { QorApp::displayErrorDialog(&doc, 7, true, zq::String("detail text")); });
  // The wait covers only the document thread's part; the dialog is shown on the UI thread, so that
  // part is let through before the records are read.
  settle();
  ASSERT_EQ(sharedApp().errors.size(), 1u);
  EXPECT_EQ(sharedApp().errors[0].document, &doc);
  EXPECT_EQ(sharedApp().errors[0].id, 7);
  EXPECT_TRUE(sharedApp().errors[0].asToast);
  EXPECT_EQ(sharedApp().errors[0].detail, "detail text");
  EXPECT_TRUE(sharedApp().errorOnUIThread);
}

TEST_F(QorAppTest, EngineSettingsAreSetAtStartUp) {
  EXPECT_EQ(zq::getClientInfo("product").view(), "talvoreader");
  EXPECT_EQ(zq::getClientInfo("jpeg").view(), "80");
  EXPECT_EQ(&QorApp::Get(), &sharedApp());
  EXPECT_THROW(QorApp::Register(&sharedApp()), ConsistencyStop);
}

}  // namespace
}  // namespace talvoreader::testing
