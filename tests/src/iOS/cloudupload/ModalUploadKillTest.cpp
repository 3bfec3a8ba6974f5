// The upload the document screen's services menu starts, killed (SIGKILL) while its transfer runs,
// against the reference services server: the file stays on this device with its bytes, and the
// next launch tells the person, once, in an alert naming the file. The child process is this test
// program run again: a first launch signs in and starts the upload (the store stalls it), a second
// one only becomes active, as the application does at its start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/keychain/Keychain.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "testkit/Corpus.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

#include "../CloudTestSupport.h"
#include "../LocalizedText.h"

namespace modal_upload_kill {

namespace fs = std::filesystem;
using mira::testkit::RunMainLoopUntil;

constexpr const char* kKillChild = "MIRA_MODAL_UPLOAD_KILL_CHILD";
constexpr int kKillReportFd = 3;
constexpr const char* kFileName = "Unfinished Upload.pdf";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What the record of a running upload holds in the preferences file at `defaults` (read anew).
std::string Recorded(const std::string& defaults) {
  const mira::platform::Value value =
      mira::platform::UserDefaults(defaults).objectForKey(QorServicesManager::kModalUploadInProgressKey);
  return value.asString() ? *value.asString() : std::string();
}

bool Report(const std::string& text) {
  return ::write(kKillReportFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Run in the child only. The first launch signs in, starts the upload of the open document as the
// services menu does, reports "r" once the record of it is on disk and runs until it is killed.
// The relaunch becomes active and reports each alert shown: its title and message, a line each.
TEST(ModalUploadKillChild, UploadsUntilKilledOrTellsAtTheNextLaunch) {
  const std::string dir = Env(kKillChild);
  if (dir.empty()) GTEST_SKIP() << "runs as the child of the kill test";
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  const std::string defaultsPath = dir + "/defaults.json";
  mira::platform::UserDefaults defaults(defaultsPath);
  bb::SetConstantsDefaults(&defaults);
  mira::platform::Keychain keychain(dir + "/keychain.items", dir + "/keychain.key");
  SVServicesAuthManager::shared().setKeychain(&keychain);
  BBPrefs::shared().setKeychain(&keychain);
  QorCobaltfenCacheManager::installAsSharedInstance();
  installServicesLibraryRecords();
  auto window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
  window->makeKeyAndVisible();
  auto root = mira::platform::make<mira::ui::ViewController>();
  mira::ui::SetRootViewController(*window, root.get());
  window->layoutIfNeeded();

  if (!Env("MIRA_MODAL_UPLOAD_RELAUNCH").empty()) {
    // The application's first activation of a launch.
    QorServicesManager::shared().applicationDidBecomeActive();
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts())
      ASSERT_TRUE(Report(alert->title() + "\n" + alert->message() + "\n"));
    return;
  }
  mira::platform::Application::shared().becomeActive();
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(Env("MIRA_MODAL_UPLOAD_KILL_USER"),
                                                         mira::testkit::ServicesServer::kPassword,
                                                         [&] { done = ok = true; }, [&](const mira::platform::Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  const std::string path = dir + "/Documents/" + kFileName;
  MiraServicesMenuWorkflows::shared().uploadOpenedFile(path, std::nullopt, nullptr, 0, std::string("[]"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return Recorded(defaultsPath) == path; })) << "the running upload is not recorded";
  ASSERT_TRUE(Report("r"));
  // The store holds the upload back: this launch ends only by the kill.
  RunMainLoopUntil([] { return false; });
}

TEST(ModalUploadKillTest, AnUploadKilledBeforeItEndsIsToldAtTheNextLaunchAndTheFileStaysAsItWas) {
  if (!Env(kKillChild).empty()) GTEST_SKIP();
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  const std::string user = server.addUser();
  ASSERT_FALSE(user.empty());
  mira::testkit::ScratchDir dir("mira-modal-upload-kill-");
  fs::create_directories(dir.path / "Documents");
  const std::string defaultsPath = (dir.path / "defaults.json").string();
  ASSERT_TRUE(server.configureApp(defaultsPath));
  {
    mira::platform::UserDefaults childDefaults(defaultsPath);
    childDefaults.SetString("cobaltFenServerName", server.base());
    childDefaults.Synchronize();
  }
  const fs::path document = dir.path / "Documents" / kFileName;
  if (const mira::testkit::CorpusFile* source = mira::testkit::CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf")) {
    fs::copy_file(source->path, document);
  } else {
    std::ofstream(document) << "%PDF-1.4\n% an unfinished upload\n%%EOF\n";
  }
  const std::string bytes = cloud_test::ReadAll(document);
  ASSERT_TRUE(server.addFault("POST /upload/assets", "stall", {"--count", "1"}));

  // Runs a launch of the child to its end (or, with `kill`, kills it once it reported "r"); what it
  // reported.
  const auto launch = [&](bool relaunch, bool kill, int* status) {
    std::vector<std::string> extra = {std::string(kKillChild) + "=" + dir.path.string(),
                                      "MIRA_MODAL_UPLOAD_KILL_USER=" + user};
    if (relaunch) extra.push_back("MIRA_MODAL_UPLOAD_RELAUNCH=1");
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = mira::testkit::SpawnSelf("ModalUploadKillChild.*", mira::testkit::ChildEnvironment(extra), fds[1],
                                               kKillReportFd);
    ::close(fds[1]);
    EXPECT_NE(pid, -1);
    std::string reported;
    char c;
    while (::read(fds[0], &c, 1) == 1) {
      reported += c;
      if (kill && reported == "r") {
        ::kill(pid, SIGKILL);
        break;
      }
    }
    ::close(fds[0]);
    *status = mira::testkit::WaitForExit(pid);
    return reported;
  };
  int status = 0;
  ASSERT_EQ(launch(false, true, &status), "r") << "the upload never ran";
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_EQ(cloud_test::ReadAll(document), bytes);
  EXPECT_EQ(Recorded(defaultsPath), document.string()) << "the killed upload left no record";
  ASSERT_TRUE(server.clearFaults());

  const std::string told = launch(true, false, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(told, Text("IDS_CLOUD_UPLOAD_INTERRUPTED_TITLE") + "\n" +
                      talvoreader::ReplaceStringToken(Text("IDS_CLOUD_UPLOAD_INTERRUPTED"), "$FILE_NAME$", kFileName) +
                      "\n");
  EXPECT_EQ(cloud_test::ReadAll(document), bytes);
  EXPECT_EQ(Recorded(defaultsPath), "");
  // Told once: a later launch says nothing.
  EXPECT_EQ(launch(true, false, &status), "");
  EXPECT_EQ(status, 0);
}

}  // namespace modal_upload_kill
