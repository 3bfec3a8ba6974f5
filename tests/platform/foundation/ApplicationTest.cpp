/*
 * Drives the shared application object, the pasteboards and the device profile through their
 * public calls and checks what they report and leave on disk. Delegate calls and notifications go
 * into one trace, so a test can compare their order across both channels. The application outlives
 * each test, so the fixture attaches its delegate and observers before a test and takes them off
 * after it, and tests count from the state they find. Tests that touch files point an environment
 * variable at a temporary folder named after the process, and remove that folder before and after
 * use.
 */
#include "platform/foundation/Application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// An environment variable set for a test's length, given back as it was however the test ends.
class ScopedVariable {
 public:
  // The old value is copied into a string before setenv runs, since the pointer from getenv may
  // not stay valid after it. The name is kept as a bare pointer, so it must outlive the object;
  // the callers pass literals.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // An empty was_ means the variable was not set at all, which is put back by unsetting it;
    // setting it to an empty text would leave a different environment.
    if (was_) setenv(name_, was_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would restore the variable a second time, perhaps in the middle of another test's use
  // of it.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// Records delegate calls and notifications in one trace.
class RecordingDelegate : public ApplicationDelegate {
 public:
  explicit RecordingDelegate(std::vector<std::string>* trace) : trace_(trace) {}
  // The comma runs add first and then yields true, the answer that goes back to the application.
  bool didFinishLaunchingWithOptions(Application&, const Value&) override { return add("launch"), true; }
  bool openURL(Application&, const URL& url, const std::string& source, const Value& annotation) override {
    // The line joins the file name and the source: report.pdf from com.example.mail gives
    // "open:report.pdf from com.example.mail", and an empty source leaves it ending in "from ".
    std::string line = "open:";
    line.append(url.lastPathComponent()).append(" from ").append(source);
    add(line);
    handedOver = Application::handedOverFileFromAnnotation(annotation);
    return true;
  }
  std::optional<URL> copyOfEarlierHandOver(Application&, const HandedOverFile& file) override {
    // Each question is noted even when earlierCopy is empty, so a test can tell "not asked" from
    // "asked and answered with nothing".
    asked.push_back(file.sourcePath);
    return earlierCopy;
  }

  // What the last openURL's annotation said of the file, the sources asked about and the copy
  // answered for them.
  std::optional<HandedOverFile> handedOver;
  std::vector<std::string> asked;
  std::optional<URL> earlierCopy;
  void applicationWillResignActive(Application&) override { add("resign"); }
  void applicationDidBecomeActive(Application&) override { add("active"); }
  void applicationDidEnterBackground(Application&) override { add("background"); }
  void applicationWillEnterForeground(Application&) override { add("foreground"); }
  void applicationDidReceiveMemoryWarning(Application&) override { add("memory"); }
  void applicationWillTerminate(Application&) override { add("terminate"); }

 private:
  void add(const std::string& s) { trace_->push_back(s); }
  std::vector<std::string>* trace_;
};

// The trace gets plain words from the delegate and words starting with N from the observers, which
// shows for each event that the delegate is told before the notification goes out.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app().setDelegate(&delegate_);
    observer_ = make<Object>();
    for (const char* name :
         {Application::kDidFinishLaunchingNotification, Application::kWillResignActiveNotification,
          Application::kDidBecomeActiveNotification, Application::kDidEnterBackgroundNotification,
          Application::kWillEnterForegroundNotification, Application::kDidReceiveMemoryWarningNotification,
          Application::kWillTerminateNotification}) {
      // Passing the application as the object limits the observer to what it posts itself. The
      // block holds this, so it must be removed before the fixture is destroyed.
      NotificationCenter::defaultCenter().addObserver(observer_.get(), name, &app(), [this](const Notification& n) {
        // "UIApplicationDidBecomeActiveNotification" -> "NDidBecomeActive"
        const size_t prefix = std::string_view("UIApplication").size();
        const size_t suffix = std::string_view("Notification").size();
        std::string s = "N";
        // With the example above, 40 characters less 13 in front and 12 behind leave the 15 of
        // "DidBecomeActive".
        s.append(n.name, prefix, n.name.size() - prefix - suffix);
        trace_.push_back(s);
      });
    }
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(observer_.get());
    // The delegate is a member of the fixture, and the application goes on after it, so it must
    // not keep the pointer.
    app().setDelegate(nullptr);
  }
  static Application& app() { return Application::shared(); }

  std::vector<std::string> trace_;
  // Declared after trace_, whose address it takes, so the trace is made first and destroyed last.
  RecordingDelegate delegate_{&trace_};
  Ref<Object> observer_;
};

TEST_F(ApplicationTest, LifeCycleOrder) {
  // The rows are one story and depend on their order: each step starts from the state the row
  // before left. The lambdas capture nothing, which lets them be plain function pointers; they
  // reach the application through the static app().
  const struct {
    const char* name;
    void (*step)();
    std::vector<std::string> expected;
  } steps[] = {
      {"launch", [] { app().launch(); }, {"launch", "NDidFinishLaunching", "active", "NDidBecomeActive"}},
      {"background", [] { app().enterBackground(); },
       {"resign", "NWillResignActive", "background", "NDidEnterBackground"}},
      {"background again does nothing", [] { app().enterBackground(); }, {}},
      {"foreground", [] { app().enterForeground(); },
       {"foreground", "NWillEnterForeground", "active", "NDidBecomeActive"}},
      {"memory warning", [] { app().receiveMemoryWarning(); }, {"memory", "NDidReceiveMemoryWarning"}},
      {"terminate", [] { app().terminate(); }, {"terminate", "NWillTerminate"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Cleared for each step, so a row lists only its own events and an empty row proves that
    // nothing was sent.
    trace_.clear();
    s.step();
    EXPECT_EQ(trace_, s.expected);
  }
  // Terminating from the foreground sends no resign step and leaves the state as the return to the
  // foreground set it.
  EXPECT_EQ(app().applicationState(), ApplicationState::Active);
}

TEST_F(ApplicationTest, OrientationChangeCarriesTheOldOrientation) {
  // The shared application may hold any orientation by now. Fixing it before the observers are
  // added gives a known old value and keeps this change out of seen.
  app().setStatusBarOrientation(InterfaceOrientation::Portrait);
  std::vector<int> seen;
  auto o = make<Object>();
  for (const char* name :
       {Application::kWillChangeStatusBarOrientationNotification, Application::kDidChangeStatusBarOrientationNotification}) {
    NotificationCenter::defaultCenter().addObserver(o.get(), name, nullptr, [&](const Notification& n) {
      seen.push_back(static_cast<int>(*n.userInfo[Application::kStatusBarOrientationUserInfoKey].asInteger()));
    });
  }
  app().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  // Setting the same orientation again posts nothing, so seen holds two values and not four.
  app().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(seen, (std::vector<int>{4, 1}));  // will: the new one; did: the old one
  EXPECT_EQ(app().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
  // The block refers to the local seen, so the observer has to go before the function returns.
  NotificationCenter::defaultCenter().removeObserver(o.get());
}

TEST_F(ApplicationTest, BackgroundTasksIdleTimerAndOpenedURLs) {
  int expired = 0;
  const uint64_t a = app().beginBackgroundTask([&] { ++expired; });
  const uint64_t b = app().beginBackgroundTask();
  EXPECT_NE(a, Application::kBackgroundTaskInvalid);
  EXPECT_NE(a, b);
  app().endBackgroundTask(b);
  // Ending a task twice is harmless: the second call must not take away a, which is the one still
  // counted.
  app().endBackgroundTask(b);
  EXPECT_EQ(app().backgroundTaskCount(), 1u);
  // Expiring calls the handler of a task and also ends it, so the count falls to 0 without a call
  // to endBackgroundTask.
  app().expireBackgroundTasks();
  EXPECT_EQ(expired, 1);
  EXPECT_EQ(app().backgroundTaskCount(), 0u);

  app().setIdleTimerDisabled(true);
  EXPECT_TRUE(app().isIdleTimerDisabled());
  app().setIdleTimerDisabled(false);

  // Other tests may have opened URLs on the same application, so the list is measured by its
  // growth. The refused empty URL adds nothing, which leaves exactly one more.
  const size_t before = app().openedURLs().size();
  EXPECT_TRUE(app().openURL(*URL::URLWithString("https://example.org/help")));
  EXPECT_FALSE(app().openURL(URL()));
  ASSERT_EQ(app().openedURLs().size(), before + 1);
  EXPECT_EQ(app().openedURLs().back().host(), "example.org");
}

TEST_F(ApplicationTest, AHandedInFileArrivesAsACopyInTheInbox) {
  const fs::path root = fs::temp_directory_path() / ("mira-app-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "outside");
  // Sends the documents folder, and with it the Inbox, into the test's own root until the scope
  // ends.
  const ScopedVariable scoped("MIRA_DOCUMENTS_DIR", root / "Documents");
  const fs::path original = root / "outside" / "report.pdf";
  std::ofstream(original) << "%PDF-1.4";

  auto first = app().handOverFile(original.string(), "com.example.mail");
  // The same file again, with no earlier copy named by the delegate: the name is taken in the
  // Inbox, so the second copy becomes report(1).pdf and the first is not overwritten.
  auto second = app().handOverFile(original.string(), "com.example.mail");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path(), (root / "Documents" / "Inbox" / "report.pdf").string());
  EXPECT_EQ(second->path(), (root / "Documents" / "Inbox" / "report(1).pdf").string());
  EXPECT_TRUE(fs::exists(original));  // a copy, not a move
  // Copied under a hidden temporary name and renamed into place: nothing else is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Documents" / "Inbox"), fs::directory_iterator()), 2);
  EXPECT_EQ(trace_, (std::vector<std::string>{"open:report.pdf from com.example.mail",
                                              "open:report(1).pdf from com.example.mail"}));
  EXPECT_FALSE(app().handOverFile((root / "missing.pdf").string()));
  EXPECT_FALSE(app().handOverFile((root / "outside").string()));
  // A missing file and a folder were refused before the delegate was called, so the trace still
  // has just the two openings.
  EXPECT_EQ(trace_.size(), 2u);

  fs::remove_all(root);
}

// With a window open the general pasteboard's text is the system clipboard's too: copies go out,
// text another program copied comes in (once, so a later item of another type is not overwritten by
// the older text), named pasteboards stay private, and without the hook the file alone holds it.
TEST(PasteboardTest, TheGeneralPasteboardSharesTextWithTheSystemClipboard) {
  const fs::path runtime = fs::temp_directory_path() / ("mira-clipboard-" + std::to_string(getpid()));
  fs::remove_all(runtime);
  const ScopedVariable scoped("XDG_RUNTIME_DIR", runtime);

  std::optional<std::string> system;
  int sets = 0;
  // The first function takes text out to the clipboard and the second brings it in, with no value
  // for an empty clipboard. Both refer to locals of this test, so the hook must be taken off
  // before the test ends.
  Pasteboard::setSystemClipboard({[&](const std::string& t) { system = t, ++sets; }, [&] { return system; }});
  auto general = Pasteboard::generalPasteboard();
  general->setString("copied here");
  EXPECT_EQ(system, "copied here");
  EXPECT_EQ(general->string(), "copied here");
  const int64_t count = general->changeCount();
  EXPECT_GT(count, 0);
  // Another program copies.
  system = "copied elsewhere";
  // Nothing announces the other program's copy; it is noticed when the pasteboard is next read.
  // Taking it in counts as one change and replaces what was there.
  EXPECT_EQ(general->string(), "copied elsewhere");
  EXPECT_EQ(general->changeCount(), count + 1);
  EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{Pasteboard::kUTF8PlainTextType}));
  // An item of another type stays though the clipboard still holds the older text.
  general->setDataForPasteboardType(Data("\x01", 1), "com.example.bytes");
  // The clipboard still says "copied elsewhere", but that text was already taken once. Were it
  // taken again here, the bytes just set would be lost.
  EXPECT_FALSE(general->string());
  EXPECT_EQ(general->dataForPasteboardType("com.example.bytes"), Data("\x01", 1));
  // An empty clipboard takes nothing away.
  system = std::nullopt;
  EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{"com.example.bytes"}));
  // Named pasteboards never reach the clipboard.
  const int before = sets;
  // Counted through sets and not through the text, so that writing an equal text would be noticed
  // too.
  Pasteboard::pasteboardWithName("com.example.transport", true)->setString("private");
  EXPECT_EQ(sets, before);
  // The window closed: the file alone holds the text.
  Pasteboard::setSystemClipboard({});
  system = "after the window";
  general->setString("headless");
  EXPECT_EQ(general->string(), "headless");
  EXPECT_EQ(system, "after the window");
  Pasteboard::removePasteboardWithName("com.example.transport");

  fs::remove_all(runtime);
}

// Only regular files are handed over: a link brings the bytes of the file it names (never a link
// into the library), a FIFO or a device is refused at once with its reason and nothing opened. The
// delegate hears what the file was (its real path, size and time) and may name an earlier copy of
// it, which is then opened instead of a new copy.
TEST_F(ApplicationTest, OnlyRegularFilesAreHandedOverAndAnEarlierCopyIsOpenedAgain) {
  const fs::path root = fs::temp_directory_path() / ("mira-app-regular-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "outside");
  const ScopedVariable scoped("MIRA_DOCUMENTS_DIR", root / "Documents");
  const fs::path original = root / "outside" / "report.pdf";
  std::ofstream(original) << "%PDF-1.4 report";
  fs::create_symlink(original, root / "outside" / "link.pdf");
  // Opening a FIFO for reading waits until someone writes to it, so a hand-over that opened before
  // checking the kind of file would hang here.
  ASSERT_EQ(::mkfifo((root / "outside" / "pipe.pdf").c_str(), 0600), 0);

  const struct {
    std::string path;
    const char* why;
  } refused[] = {
      {(root / "outside" / "pipe.pdf").string(), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {(root / "outside" / "missing.pdf").string(), "no such file"},
      {(root / "outside").string(), "is a folder, not a file"},
  };
  for (const auto& row : refused) {
    std::string why;
    // The source is left empty; only the reason passed back through the last argument matters
    // here.
    EXPECT_FALSE(app().handOverFile(row.path, {}, &why)) << row.path;
    EXPECT_EQ(why, row.why) << row.path;
  }
  EXPECT_TRUE(trace_.empty());

  // The copy takes the name of the link, link.pdf, while its bytes and the path told to the
  // delegate come from the file behind it.
  const auto linked = app().handOverFile((root / "outside" / "link.pdf").string());
  ASSERT_TRUE(linked);
  EXPECT_FALSE(fs::is_symlink(linked->path()));
  std::ifstream in(linked->path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 report");
  ASSERT_TRUE(delegate_.handedOver);
  EXPECT_EQ(delegate_.handedOver->sourcePath, fs::canonical(original).string());
  // "%PDF-1.4 report" is 8 characters, a space and 6 more: 15 bytes, the size of the file and not
  // of the link.
  EXPECT_EQ(delegate_.handedOver->size, 15u);
  struct stat st {};
  ASSERT_EQ(::stat(original.c_str(), &st), 0);
  // Seconds and nanoseconds are joined into one count. The seconds are made 64 bits wide first, so
  // that the product does not overflow.
  EXPECT_EQ(delegate_.handedOver->modifiedNanoseconds, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);

  // The first hand-over was answered with no earlier copy and so made one; from now on the
  // delegate names that copy.
  delegate_.earlierCopy = URL::fileURLWithPath(linked->path());
  const auto again = app().handOverFile(original.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path(), linked->path());
  // The link and the original lead to the same question, since both are resolved to the real path
  // before the delegate is asked.
  EXPECT_EQ(delegate_.asked, (std::vector<std::string>(2, fs::canonical(original).string())));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Documents" / "Inbox"), fs::directory_iterator()), 1);
  // The delegate is told to open the file both times, though the second time nothing was copied
  // and the Inbox still holds one file.
  EXPECT_EQ(trace_, (std::vector<std::string>{"open:link.pdf from ", "open:link.pdf from "}));

  fs::remove_all(root);
}

TEST(PasteboardTest, ContentsAreOwnerOnlyFilesAndNamesAreMadeSafe) {
  const fs::path runtime = fs::temp_directory_path() / ("mira-runtime-" + std::to_string(getpid()));
  fs::remove_all(runtime);
  const ScopedVariable scoped("XDG_RUNTIME_DIR", runtime);

  auto general = Pasteboard::generalPasteboard();
  general->setString("copied text");
  EXPECT_EQ(general->string(), "copied text");
  // A pasteboard asked for afresh gives the same text, so the contents do not belong to the object
  // that set them.
  EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "copied text");
  const int64_t count = general->changeCount();
  // Setting data replaces the whole contents: it is one change, and the earlier text is gone
  // afterwards.
  general->setDataForPasteboardType(Data("\x01\x02", 2), "com.example.bytes");
  EXPECT_EQ(general->changeCount(), count + 1);
  EXPECT_FALSE(general->string());
  EXPECT_EQ(general->dataForPasteboardType("com.example.bytes"), Data("\x01\x02", 2));
  EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{"com.example.bytes"}));

  struct stat st {};
  ASSERT_EQ(stat((runtime / "mira" / "pasteboards" / "general.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner alone, and for the folder also entering it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((runtime / "mira" / "pasteboards").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // With false nothing is created, so a name that was not used before gives no pasteboard.
  EXPECT_FALSE(Pasteboard::pasteboardWithName("never-made", false));
  auto named = Pasteboard::pasteboardWithName("../../etc/passwd", true);
  named->setString("x");
  const std::string safe = Pasteboard::safeFileName("../../etc/passwd");
  EXPECT_EQ(safe.find('/'), std::string::npos);
  // A leading dot would allow a hidden file or a step to the parent folder.
  EXPECT_NE(safe.front(), '.');
  EXPECT_TRUE(fs::exists(runtime / "mira" / "pasteboards" / (safe + ".json")));
  // Merely turning the slash into an underscore would give both names one file, and two
  // pasteboards would share their contents.
  EXPECT_NE(Pasteboard::safeFileName("a/b"), Pasteboard::safeFileName("a_b"));
  EXPECT_EQ(Pasteboard::safeFileName("com.example.transport"), "com.example.transport");
  // File systems limit the length of a name, so a long one is shortened, with room left for the
  // ".json" added to it.
  EXPECT_LE(Pasteboard::safeFileName(std::string(500, 'x')).size(), 120u);
  Pasteboard::removePasteboardWithName("../../etc/passwd");
  EXPECT_FALSE(Pasteboard::pasteboardWithName("../../etc/passwd", false));

  fs::remove_all(runtime);
}

TEST(DeviceProfileTest, DescriptionsAndMachineFacts) {
  // A description is a known word or width x height @ scale in points. The sizes decide the idiom:
  // 1366x1024 is a Pad and 375x667 a Phone. A missing scale, a zero size, letters for numbers and
  // an unknown word are refused, and the values in those rows are not compared.
  const struct {
    const char* description;
    bool ok;
    UserInterfaceIdiom idiom;
    double w, h, scale;
  } cases[] = {
      {"tablet", true, UserInterfaceIdiom::Pad, 1024, 768, 2},
      {"phone", true, UserInterfaceIdiom::Phone, 320, 568, 2},
      {"1366x1024@2", true, UserInterfaceIdiom::Pad, 1366, 1024, 2},
      {"375x667@3", true, UserInterfaceIdiom::Phone, 375, 667, 3},
      {"375x667", false, {}, 0, 0, 0},
      {"0x0@1", false, {}, 0, 0, 0},
      {"axb@c", false, {}, 0, 0, 0},
      {"watch", false, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto p = DeviceProfile::fromDescription(c.description);
    ASSERT_EQ(p.has_value(), c.ok) << c.description;
    if (!p) continue;
    EXPECT_EQ(p->idiom, c.idiom) << c.description;
    EXPECT_EQ(p->screenPoints, (Size{c.w, c.h})) << c.description;
    EXPECT_EQ(p->scale, c.scale) << c.description;
    EXPECT_EQ(p->systemVersion, "8.0");
    EXPECT_FALSE(p->model.empty());
  }
  const fs::path meminfo = fs::temp_directory_path() / ("mira-meminfo-" + std::to_string(getpid()));
  std::ofstream(meminfo) << "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n";
  // The figure wanted is MemAvailable, not the much smaller MemFree: 8000000 kB times 1024 is
  // 8192000000 bytes.
  EXPECT_EQ(DeviceProfile::freeMemoryBytes(meminfo.c_str()), 8000000ull * 1024);
  // A file that cannot be read gives 0 bytes, whereas free space below gives no value for a path
  // that does not exist.
  EXPECT_EQ(DeviceProfile::freeMemoryBytes("/nonexistent"), 0u);
  fs::remove(meminfo);
  EXPECT_TRUE(DeviceProfile::freeSpaceBytes(fs::temp_directory_path().string()));
  EXPECT_FALSE(DeviceProfile::freeSpaceBytes("/nonexistent/path"));
}

}  // namespace
}  // namespace mira::platform
