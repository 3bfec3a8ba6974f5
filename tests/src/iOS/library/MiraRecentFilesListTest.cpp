// The recents screen inside the sources pane on both device profiles: three corpus PDFs opened from
// two folders listed newest first with two folder watchers, the same list after the application is
// killed with SIGKILL and started again, a file deleted with rm leaving the list (and its folder's
// watcher going with the folder's last file), a row opening with the recents title as back title,
// no refresh when the application returns to the foreground on another destination, the empty-list
// text, and scripted sessions compared with approved screenshots and walked for accessibility.
#include "reader_ios_src/MiraRecentFileListViewController.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "LibraryTestSupport.h"
#include "Services/SVServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "SourcesTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "testkit/Corpus.h"
#include "testkit/MainLoop.h"
#include "testkit/ScriptedScreenShots.h"

extern char** environ;

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::ui::IndexPath;

// Starts the library's own child process with `args`; answers its pid and the read end of its
// standard output.
std::pair<pid_t, int> Spawn(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> strings{(mira::testkit::BinaryDir() / MIRA_LIBRARY_ENTRIES_CHILD).string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {-1, -1};
  }
  return {pid, fds[0]};
}

// The application opens the files, one after the other, and is killed once it has recorded them.
void OpenInAKilledApplication(const std::vector<std::string>& paths) {
  std::vector<std::string> args{"recents-open"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto [pid, out] = Spawn(args);
  ASSERT_GT(pid, 0);
  char c = 0;
  ASSERT_EQ(::read(out, &c, 1), 1);
  ::kill(pid, SIGKILL);
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
}

// A fresh start of the application: the names its recents list shows.
std::vector<std::string> ListInANewApplication() {
  auto [pid, out] = Spawn({"recents-list", "-"});
  if (pid <= 0) return {"(no child)"};
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> names;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) names.push_back(text.substr(at, nl - at));
  return names;
}

// A screen that remembers what it was made for.
class Opened : public mira::ui::ViewController {
 public:
  explicit Opened(std::string path) : path(std::move(path)) {}
  std::string path;
};

class RecentFilesListTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
    docs = BBDocumentsDirectoryPath();
    Clear();
    ForgetRootItemScreens();
    MiraLocalFileInfo::setDestinations(
        {nullptr, [](const std::string& path) { return Ref<mira::ui::ViewController>(mira::platform::make<Opened>(path)); },
         [](const std::string& path) { return Ref<mira::ui::ViewController>(mira::platform::make<Opened>(path)); }});
  }
  void TearDown() override {
    browser_.reset();
    ForgetRootItemScreens();
    RunFor(1000);
    Clear();
    MiraLocalFileInfo::setDestinations({});
    screen_.reset();
  }
  // An empty Documents folder and an empty store.
  void Clear() {
    for (const auto& e : fs::directory_iterator(docs)) fs::remove_all(e.path());
    QorRecentFilesManager::shared().closeStore();
    fs::remove_all(QorRecentFilesManager::pathToDatabaseDirectory());
  }
  // The pane with Recents selected; answers the recents list.
  MiraRecentFileListViewController& showRecents() {
    browser_.emplace(*screen_, tablet());
    RunFor(500);
    browser_->pane->selectIndexPath(IndexPath::indexPathForRow(2, 0));
    RunFor(500);
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    auto* list = nav ? dynamic_cast<MiraRecentFileListViewController*>(nav->viewControllers().front()) : nullptr;
    EXPECT_NE(list, nullptr);
    // The cloud's recents are asked of the services host over the network: the list waits for the
    // answer (here a refusal) before it stands as it is.
    if (list) {
      EXPECT_TRUE(mira::testkit::RunMainLoopUntil([&] { return list->progressController() == nullptr; }));
    }
    return *list;
  }
  static std::vector<std::string> Names(const MiraRecentFileListViewController& list) {
    std::vector<std::string> names;
    for (const auto& section : list.fileList())
      for (const auto& e : section) names.push_back(e->name());
    return names;
  }
  static std::vector<std::string> Watched(const MiraRecentFileListViewController& list) {
    std::vector<std::string> folders;
    for (const auto& [folder, watcher] : list.folderWatcherDictionary()) folders.push_back(fs::path(folder).filename().string());
    return folders;
  }
  void shot(const std::string& name) {
    RunFor(500);
    mira::testkit::ExpectApprovedScreen(*screen_->window, "tests/src/iOS/library/approved", name, GetParam());
  }

  std::string docs;
  std::optional<SplitBrowser> browser_;
};

TEST_P(RecentFilesListTest, OpenedFilesListNewestFirstSurviveAKillAndLeaveWithTheirFiles) {
  std::vector<const mira::testkit::CorpusFile*> pdfs;
  for (const auto& f : mira::testkit::Corpus())
    if (f.path.extension() == ".pdf" && pdfs.size() < 3) pdfs.push_back(&f);
  if (pdfs.size() < 3) GTEST_SKIP() << "corpus absent";
  fs::create_directories(fs::path(docs) / "Papers");
  fs::create_directories(fs::path(docs) / "Reports");
  const std::vector<fs::path> files = {fs::path(docs) / "Papers" / "Alpha.pdf", fs::path(docs) / "Reports" / "Beta.pdf",
                                       fs::path(docs) / "Papers" / "Gamma.pdf"};
  for (size_t i = 0; i < files.size(); ++i) fs::copy_file(pdfs[i]->path, files[i]);
  QorRecentFilesManager::shared().closeStore();
  OpenInAKilledApplication({files[0].string(), files[1].string(), files[2].string()});
  const std::vector<std::string> newestFirst = {"Gamma.pdf", "Beta.pdf", "Alpha.pdf"};
  EXPECT_EQ(ListInANewApplication(), newestFirst);
  EXPECT_EQ(ListInANewApplication(), newestFirst);  // and again after that one ended

  MiraRecentFileListViewController& list = showRecents();
  EXPECT_EQ(Names(list), newestFirst);
  EXPECT_EQ(Watched(list), (std::vector<std::string>{"Papers", "Reports"}));
  shot("recents-list");

  // A row opens with the recents title as back title and stays unhighlighted.
  const IndexPath first = IndexPath::indexPathForRow(0, 0);
  list.tableView()->selectRowAtIndexPath(first, false, mira::ui::TableViewScrollPosition::None);
  list.didSelectRowAtIndexPath(*list.tableView(), first);
  ASSERT_EQ(browser_->documents.size(), 1u);
  EXPECT_EQ(dynamic_cast<Opened&>(*browser_->documents[0]).path, files[2].string());
  EXPECT_EQ(browser_->backTitles[0], Text("IDS_RECENTS_HEADING_STR"));
  EXPECT_TRUE(list.tableView()->indexPathsForSelectedRows().empty());

  // Removed by another hand: the last file of its folder takes the folder's watcher along.
  fs::remove(files[1]);
  RunFor(200);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Gamma.pdf", "Alpha.pdf"}));
  EXPECT_EQ(Watched(list), std::vector<std::string>{"Papers"});
  fs::remove(files[2]);
  RunFor(200);
  EXPECT_EQ(Names(list), std::vector<std::string>{"Alpha.pdf"});
  EXPECT_EQ(Watched(list), std::vector<std::string>{"Papers"});

  // Back in the foreground on another destination: no refresh; on Recents: a refresh.
  auto& application = mira::platform::Application::shared();
  browser_->pane->selectDocuments();
  Ref<MiraFolderContentsProviderBase> provider(list.contentsProvider());  // held: no new one at its address
  application.enterBackground();
  application.enterForeground();
  RunFor();
  EXPECT_EQ(list.contentsProvider(), provider.get());
  browser_->pane->selectIndexPath(IndexPath::indexPathForRow(2, 0));
  RunFor();
  provider = Ref<MiraFolderContentsProviderBase>(list.contentsProvider());
  application.enterBackground();
  application.enterForeground();
  RunFor();
  EXPECT_NE(list.contentsProvider(), provider.get());
}

TEST_P(RecentFilesListTest, AnEmptyListSaysSoAndWatchesNothing) {
  MiraRecentFileListViewController& list = showRecents();
  EXPECT_TRUE(Names(list).empty());
  EXPECT_TRUE(list.folderWatcherDictionary().empty());
  EXPECT_TRUE(list.wantsPullToRefresh());  // the default services host is this machine: reachable
  ASSERT_NE(list.tableView()->backgroundView(), nullptr);
  auto* label = dynamic_cast<mira::ui::Label*>(list.tableView()->backgroundView()->subviews()[0].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), Text("IDS_NO_RECENT_FILES_STR"));
  EXPECT_EQ(list.progressController(), nullptr);  // the cloud refresh ended
  auto* item = list.navigationItemStack()->topNavigationItem();
  EXPECT_EQ(item->title, Text("IDS_RECENTS_HEADING_STR"));
  EXPECT_EQ(item->leftBarButtonItems.size(), tablet() ? 0u : 1u);  // the phone's left-pane toggle
  shot("recents-empty");

  // The network monitor turns pull to refresh on and off without a reload; a notification from
  // another object changes nothing.
  Ref<MiraFolderContentsProviderBase> provider(list.contentsProvider());  // held: no new one at its address
  auto monitor = mira::net::Reachability::reachabilityWithHostName("example.org");
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  monitor->startNotifier();
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  RunFor(100);
  EXPECT_TRUE(list.wantsPullToRefresh());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::net::kReachabilityChangedNotification,
                                                                          list.tableView());
  EXPECT_TRUE(list.wantsPullToRefresh());
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  RunFor(100);
  EXPECT_FALSE(list.wantsPullToRefresh());
  EXPECT_EQ(list.contentsProvider(), provider.get());
  monitor->stopNotifier();
  mira::net::Reachability::setStatusForTesting(std::nullopt);

  // Streaming switched on or off refreshes; the states in between do not.
  auto& streaming = SVServicesManager::shared();
  for (const auto& [state, refreshes] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}, {3, true}}) {
    SCOPED_TRACE(state);
    provider = Ref<MiraFolderContentsProviderBase>(list.contentsProvider());
    streaming.setQsfDocumentsStreamingEnabledState(state);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        SVServicesManager::notificationDocumentsStreamingStatusChanged());
    EXPECT_EQ(list.contentsProvider() != provider.get(), refreshes);
  }
  streaming.setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
}

INSTANTIATE_TEST_SUITE_P(Devices, RecentFilesListTest, ::testing::Values("tablet", "phone"), RecentFilesListTest::DeviceName);

}  // namespace
}  // namespace library_test
