// How the reader starts, in its window on an X display with real X input: a first start given a
// file shows the first start's question and then the file, open; a second start while one runs
// hands its file to that one, whose window shows it, and leaves no second window; mira view opens
// a file where it lies without writing beside it, and keeps its preferences from one run to the next;
// the records a start's hand-over makes reach the library's store while the document is shown.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/TabletScreens.h"
#include "testkit/WindowSession.h"
#include "testkit/WindowTest.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

fs::path Sample() { return SourceDir() / "samples" / "hello.pdf"; }

// How many pixels of the window are the green of hello.pdf's square: the document is open.
int SampleGreen(WindowSession& session) {
  const auto f = session.frame();
  if (!f) return 0;
  int n = 0;
  for (size_t i = 0; i + 3 < f->bgrx.size(); i += 4) {
    const int b = f->bgrx[i], g = f->bgrx[i + 1], r = f->bgrx[i + 2];
    if (g > 130 && g < 180 && r > 30 && r < 80 && b > 55 && b < 100) ++n;
  }
  return n;
}

// The visible windows on the session's display whose title begins with `title`.
int Windows(WindowSession& session, const std::string& title) {
  const auto r = RunProcess({"env", "DISPLAY=" + session.display(), "xdotool", "search", "--onlyvisible", "--name",
                             "^" + title});
  int n = 0;
  for (char c : r.out) n += c == '\n';
  return n;
}

struct AppStartWindowTest : WindowTest {
  AppStartWindowTest() : WindowTest("mira-start-window-") {}
};

TEST_F(AppStartWindowTest, AFirstStartWithAFileOpensItOnceTheQuestionIsAnswered) {
  WindowSession session(dir.path / "home");
  fs::create_directories(session.home());
  std::ofstream(session.home() / "defaults.json") << "{}\n";  // a fresh profile: nothing answered yet
  ASSERT_TRUE(session.start({"app", "--device", "tablet", Sample().string()}, "Mira", tablet::kWidth))
      << session.error();
  ASSERT_TRUE(WindowSession::waitFor([&] { return tablet::ConsentShown(session); }, 20)) << "no consent question";
  EXPECT_EQ(SampleGreen(session), 0) << "the document stands over the question";
  session.click(tablet::kConsentButtonX, tablet::kDontAllowY);
  EXPECT_TRUE(WindowSession::waitFor([&] { return SampleGreen(session) > 5000; }))
      << "the handed-over file is not open";
  EXPECT_FALSE(tablet::ConsentShown(session));
  EXPECT_TRUE(fs::exists(session.home() / "Documents" / "hello.pdf"));
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

TEST_F(AppStartWindowTest, ASecondStartHandsItsFileToTheRunningReaderAndEnds) {
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_EQ(Windows(session, "Mira"), 1);
  EXPECT_EQ(SampleGreen(session), 0);

  const auto second = session.runToEnd({"app", "--device", "tablet", Sample().string()}, 60);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "handed over to the running reader: " + Sample().string() + "\n");
  EXPECT_TRUE(WindowSession::waitFor([&] { return SampleGreen(session) > 5000; }))
      << "the running reader does not show it";
  EXPECT_EQ(Windows(session, "Mira"), 1);
  const fs::path copy = session.home() / "Documents" / "hello.pdf";
  EXPECT_TRUE(fs::exists(copy));

  // A file the running reader cannot take is refused back to the start that named it.
  const auto missing = session.runToEnd({"app", "--device", "tablet", (dir.path / "none.pdf").string()}, 60);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("none.pdf"), std::string::npos) << missing.err;
  // A script's run does not play in the running reader's window.
  std::ofstream(dir.path / "settle.txt") << "settle\n";
  const auto scripted = session.runToEnd(
      {"app", "--headless", "--script", (dir.path / "settle.txt").string(), "--screenshot", (dir.path / "shots").string()},
      60);
  EXPECT_EQ(scripted.exit_code, 1);
  EXPECT_NE(scripted.err.find("another reader runs on this library"), std::string::npos) << scripted.err;
  EXPECT_EQ(session.finish(), 0) << session.errors();

  // Once it has ended, the next start is the reader.
  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", tablet::kWidth)) << session.error();
  EXPECT_EQ(Windows(session, "Mira"), 1);
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The rows of `table` in the library's store, read by a connection of the test's own (-1 when the
// store cannot be read).
long StoreRows(WindowSession& session, const std::string& table) {
  const fs::path store = session.home() / "data" / "mira" / "CoreDataDocuments" / "CoreDataDocuments.CDBStore";
  sqlite3* db = nullptr;
  long rows = -1;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      rows = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// A start writes its hand-over's records (the library copy's and the recent file's) once the
// document's first frame is shown: they are in the store while the reader still runs, and the next
// start of the same file opens that copy rather than making another.
TEST_F(AppStartWindowTest, AStartsHandOverRecordsReachTheStoreWhileTheDocumentIsShown) {
  WindowSession session(dir.path / "home");
  fs::create_directories(session.home());
  std::ofstream(session.home() / "defaults.json") << kAnsweredConsentDefaults;
  ASSERT_TRUE(session.start({"app", "--device", "tablet", Sample().string()}, "Mira", tablet::kWidth))
      << session.error();
  ASSERT_TRUE(WindowSession::waitFor([&] { return SampleGreen(session) > 5000; })) << "the file is not open";
  EXPECT_TRUE(WindowSession::waitFor([&] {
    return StoreRows(session, "MiraHandOverObject") == 1 && StoreRows(session, "PVRecentFileObject") == 1;
  }, 10)) << "hand-over records " << StoreRows(session, "MiraHandOverObject") << ", recent files "
          << StoreRows(session, "PVRecentFileObject");
  EXPECT_EQ(session.finish(), 0) << session.errors();

  ASSERT_TRUE(session.start({"app", "--device", "tablet", Sample().string()}, "Mira", tablet::kWidth))
      << session.error();
  EXPECT_TRUE(WindowSession::waitFor([&] { return SampleGreen(session) > 5000; })) << "the file is not open";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  std::vector<std::string> library;
  for (const auto& entry : fs::directory_iterator(session.home() / "Documents"))
    if (entry.is_regular_file()) library.push_back(entry.path().filename().string());
  EXPECT_EQ(library, std::vector<std::string>{"hello.pdf"}) << "the second start made another copy";
  EXPECT_EQ(StoreRows(session, "MiraHandOverObject"), 1);
}

TEST_F(AppStartWindowTest, ViewWritesNothingBesideTheFileAndKeepsItsPreferences) {
  const fs::path folder = dir.path / "papers";
  fs::create_directories(folder);
  fs::copy_file(Sample(), folder / "hello.pdf");
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  WindowSession session(dir.path / "home");
  // The first-open tip not shown yet.
  fs::create_directories(session.home());
  std::ofstream(session.home() / "defaults.json")
      << "{\"org.mira.reader.analytics.optin\": 0, \"sendFolioCoachmarkCount\": 0}\n";
  std::vector<int> shown;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    ASSERT_TRUE(session.start({"view", (folder / "hello.pdf").string()}, "mira view", tablet::kWidth))
        << session.error();
    EXPECT_TRUE(WindowSession::waitFor([&] { return SampleGreen(session) > 5000; }));
    WindowSession::pause(1500);  // the list thumbnail is written after the first page is shown
    EXPECT_EQ(session.finish(), 0) << session.errors();
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder)) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"hello.pdf"});
    // The first-open tip counts the times it was shown: the count the next run starts from.
    std::ifstream in(session.home() / "defaults.json");
    const auto defaults = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(defaults.is_object());
    shown.push_back(defaults.value("sendFolioCoachmarkCount", 0));
  }
  EXPECT_EQ(shown[0], 1);
  EXPECT_EQ(shown[1], 2) << "the second run forgot the first's preferences";
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace mira::testkit
