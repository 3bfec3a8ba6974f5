// mira app as a person or a script runs it: launches of a new, the same and an updated version on
// both devices, files handed over from the command line (copied, never changed), a second file
// handed over while the password prompt is up, a document handed over through the pasteboard by URL, a damaged file and one that is no PDF answered with
// their error alert, usage errors, and the window under a virtual X server
// showing the very frames the headless run composites.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/HeadlessAndWindowShots.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AppCommandTest : public ::testing::Test {
 protected:
  // mira app with a library, preferences and temporary folder of the test's own.
  ProcessResult app(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    fs::create_directories(home());
    // A person who answered the usage-figures question before: the consent screen stays away.
    if (!fs::exists(home() + "/defaults.json")) std::ofstream(home() + "/defaults.json") << kAnsweredConsentDefaults;
    std::vector<std::string> argv = std::move(prefix);
    for (const std::string& s : {std::string("env"), "HOME=" + home(), "MIRA_DEFAULTS_FILE=" + home() + "/defaults.json",
                                 "MIRA_DOCUMENTS_DIR=" + documents(), "XDG_RUNTIME_DIR=" + home(),
                                 "XDG_DATA_HOME=" + home() + "/data", "XDG_CACHE_HOME=" + home() + "/cache",
                                 "TMPDIR=" + home(), MiraPath(), std::string("app")})
      argv.push_back(s);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, 300);
  }
  std::string home() const { return (dir.path / library).string(); }
  std::string documents() const { return home() + "/Documents"; }
  std::string script(const std::string& name, const std::string& text) {
    const auto path = dir.path / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string out(const std::string& name) { return (dir.path / name).string(); }
  std::vector<std::string> documentNames() {
    std::vector<std::string> names;
    if (fs::exists(documents()))
      for (const auto& e : fs::directory_iterator(documents()))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void expectApproved(const std::string& shot, const std::string& approvedName) {
    const auto image = platform::Image::imageWithContentsOfFile(shot);
    ASSERT_TRUE(image) << shot;
    const auto r = platform::CompareWithApproved(
        *image, (SourceDir() / "tests/tools/mira/approved" / (approvedName + ".png")).string());
    EXPECT_TRUE(r.matches) << approvedName << ": " << r.message;
  }
  ScratchDir dir{"mira-app-"};
  std::string library = "first";
};

// The first launch selects help (what's new); a relaunch of the same version shows the documents
// list; a changed stored version runs the update handling once more, and help shows again.
TEST_F(AppCommandTest, LaunchesOfANewTheSameAndAnUpdatedVersion) {
  const std::string s = script("s.txt", "settle\nscreenshot launch\n");
  for (const std::string device : {"tablet", "phone"}) {
    library = device;
    const struct {
      const char* name;
      bool olderVersionStored;
    } launches[] = {{"first", false}, {"again", false}, {"updated", true}};
    for (const auto& launch : launches) {
      if (launch.olderVersionStored) {
        const std::string defaults = Read(home() + "/defaults.json");
        std::ofstream(home() + "/defaults.json")
            << std::regex_replace(defaults, std::regex("\"appVersionPref\": \"[^\"]*\""), "\"appVersionPref\": \"0.0.1\"");
      }
      const auto r = app({"--headless", "--device", device, "--script", s, "--screenshot", out(device + launch.name)});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "screenshot: " + out(device + launch.name + "/launch.png") + "\n");
      expectApproved(out(device + launch.name + "/launch.png"), std::string("app-") + launch.name + "-" + device);
      const std::string defaults = Read(home() + "/defaults.json");
      EXPECT_NE(defaults.find("\"didFirstLaunchScenario\": true"), std::string::npos) << defaults;
      EXPECT_EQ(defaults.find("0.0.1"), std::string::npos) << "the bundle's version is stored again";
    }
  }
}

// Each FILE is handed over as another application would: copied into the Inbox, moved into
// Documents under a free name and opened; the same file handed over again, in the same run or the
// next, opens that copy; another file of the same name gives "name(1).pdf". The original keeps
// every byte.
TEST_F(AppCommandTest, FilesHandedOverLandInDocumentsOnceAndTheOriginalStays) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::string original = Read(file->path);
  const auto written = fs::last_write_time(file->path);
  const std::string s = script("s.txt", "settle\nscreenshot document\n");
  const std::string other = out("other/minimal-document.pdf");
  fs::create_directories(out("other"));
  std::ofstream(other, std::ios::binary) << original;
  for (const std::string device : {"tablet", "phone"}) {
    library = device;
    for (int run = 0; run < 2; ++run) {
      const auto r = app({"--headless", "--device", device, "--script", s, "--screenshot", out(device),
                          file->path.string(), file->path.string()});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(documentNames(), std::vector<std::string>{"minimal-document.pdf"}) << "run " << run;
    }
    const auto r = app({"--headless", "--device", device, "--script", s, "--screenshot", out(device + "-other"),
                        other, file->path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(documentNames(), (std::vector<std::string>{"minimal-document(1).pdf", "minimal-document.pdf"}));
    EXPECT_EQ(Read(documents() + "/minimal-document(1).pdf"), original);
    EXPECT_FALSE(fs::exists(documents() + "/Inbox"));
    expectApproved(out(device + "/document.png"), "app-document-" + device);
  }
  EXPECT_EQ(Read(file->path), original);
  EXPECT_EQ(fs::last_write_time(file->path), written);
}

// A URL on the command line is opened as another application opens one: the reader's hand-over
// URL takes the document another program put on the named pasteboard, keeps it in Documents under
// its own name, opens it and removes the pasteboard; a URL whose pasteboard holds nothing opens
// nothing, and one of another scheme leaves the library as it was. A file URL is handed over as
// its file.
TEST_F(AppCommandTest, AHandOverURLOpensTheDocumentAnotherProgramPutOnThePasteboard) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::string pdf = Read(file->path);
  const std::string type = "com.talvo.reader.pdf";
  const std::string url = "com.talvo.reader.request:/docOnClipboard?filenameKey=Handed%20over.pdf&pasteboardTypeKey=" + type;
  // The pasteboards of the app's runtime folder, as the other program sees them.
  fs::create_directories(home());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = runtime ? runtime : "";
  ::setenv("XDG_RUNTIME_DIR", home().c_str(), 1);
  auto put = [&] {
    platform::Pasteboard::pasteboardWithName(type, true)->setDataForPasteboardType(platform::Data(pdf.data(), pdf.size()), type);
  };
  const std::string s = script("s.txt", "settle\nscreenshot document\n");

  put();
  auto r = app({"--headless", "--script", s, "--screenshot", out("shots"), url});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(documentNames(), std::vector<std::string>{"Handed over.pdf"});
  EXPECT_EQ(Read(documents() + "/Handed over.pdf"), pdf);
  EXPECT_FALSE(platform::Pasteboard::pasteboardWithName(type, false)) << "the pasteboard is removed";
  expectApproved(out("shots/document.png"), "app-handed-over-url-tablet");

  // Nothing on the pasteboard, or another scheme: the library stays as it was.
  for (const std::string& other : {url, std::string("https://example.com/a.pdf")}) {
    r = app({"--headless", "--script", s, "--screenshot", out("shots2"), other});
    EXPECT_EQ(r.exit_code, 0) << other << ": " << r.err;
    EXPECT_EQ(documentNames(), std::vector<std::string>{"Handed over.pdf"}) << other;
  }
  // A file URL hands its file over, copied.
  r = app({"--headless", "--script", s, "--screenshot", out("shots3"), "file://" + file->path.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(documentNames(), (std::vector<std::string>{"Handed over.pdf", "minimal-document.pdf"}));
  EXPECT_EQ(Read(file->path), pdf);
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// On the paper's last page, once its bars have faded: a word held, copied with Ctrl+C, a tap that
// brings the bars back and one that sends them away, and the document bar's "‹ Documents" (the
// first tap shows the bars, the second is Back) returns to the library.
TEST_F(AppCommandTest, BackAfterAWordIsCopiedReturnsToTheLibrary) {
  const CorpusFile* file = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto first = app({"--headless", "--device", "tablet", "--script", script("first.txt", "settle\n"),
                          "--screenshot", out("first")});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // "References" is at (133, 256) with the bars standing, 43 points higher once they fade.
  const std::string s = script("s.txt",
                               "settle\nkey End\nwait 6000\nlong-press 133 213 1200\nsettle\nkey ctrl+c\nsettle\n"
                               "tap 512 600\nwait 1000\ntap 512 600\nwait 1000\nscreenshot page\n"
                               "tap 40 22\nwait 1000\ntap 40 22\nwait 2000\nscreenshot back\n");
  const auto r = app({"--headless", "--device", "tablet", "--script", s, "--screenshot", out("shots"),
                      file->path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto page = platform::Image::imageWithContentsOfFile(out("shots/page.png"));
  const auto back = platform::Image::imageWithContentsOfFile(out("shots/back.png"));
  ASSERT_TRUE(page && back);
  // The page's margin is white where the library's side list is grey.
  EXPECT_GT(platform::MeanBrightness(*page, 0.01, 0.35, 0.08, 0.75), 250) << "the document is not showing";
  EXPECT_LT(platform::MeanBrightness(*back, 0.01, 0.35, 0.08, 0.75), 240) << "Back did not reach the library";
}

// A word held and marked with the selection menu's Highlight is written into the document's copy
// in Documents when the person leaves the document with the bar's Back, and also when the
// application ends with the document still open; `mira comments` then lists it. The original stays.
TEST_F(AppCommandTest, AHighlightMadeInTheAppIsSavedWhenTheDocumentIsLeftOrTheAppEnds) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::string original = Read(file->path);
  // With the bars standing: the first word of the page, then the selection menu's Highlight above
  // it; with no author stored yet the author dialog asks for one first. Back is at the bar's left
  // end (the first tap there brings faded bars back).
  const std::string mark = "settle\nlong-press 145 155 1200\nsettle\ntap 104 114\nwait 1000\n"
                           "type Ada Lovelace\ntap-label Save\nwait 1000\n";
  const struct {
    const char* name;
    std::string tail;
  } ends[] = {{"back", "tap 512 600\nwait 1000\ntap 40 22\nwait 2000\nscreenshot library\n"},
              {"quit", "screenshot document\n"}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    library = end.name;
    const auto r = app({"--headless", "--device", "tablet", "--script", script(std::string(end.name) + ".txt", mark + end.tail),
                        "--screenshot", out(end.name), file->path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto listed = RunProcess({MiraPath(), "comments", documents() + "/" + file->path.filename().string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("kind: Highlight"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("author: Ada Lovelace"), std::string::npos) << listed.out;
  }
  EXPECT_EQ(Read(file->path), original);
}

// The application killed (kill -9) at random moments while a highlight made on a document of 9 MB
// is saved on Back: the document's copy in Documents is afterwards absent (killed before the
// hand-over copied it), the copy as handed over, or that copy with the complete update that holds
// the highlight, never damaged; and nothing stray is left in Documents or beside the preferences
// (which hold the Outbox queue, written as the document is left).
TEST_F(AppCommandTest, KilledWhileSavingOnBackTheCopyIsTheOldOrTheNewFile) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // The corpus file with an update appended that adds an unused stream of 9 MB, so that the save
  // (a copy of the file, then the update, flushed and read back) takes long enough to be hit.
  std::string original = Read(file->path);
  {
    const size_t at = original.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    const long prev = std::stol(original.substr(at + 9));
    std::string data;
    std::mt19937 rng(3);
    while (data.size() < (9u << 20)) data += std::to_string(rng()) + " ";
    const size_t object = original.size();
    original += "99 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    const size_t xref = original.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    original += std::string("xref\n99 1\n") + entry;
    const size_t root = original.rfind("/Root", object);
    ASSERT_NE(root, std::string::npos);
    original += "trailer\n<< /Size 100 " + original.substr(root, original.find(" R", root) + 2 - root) +
                " /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }
  const fs::path big = dir.path / "big.pdf";
  std::ofstream(big, std::ios::binary) << original;
  // With the bars standing: the first word held, the selection menu's Highlight, the author's name,
  // then Back (the first tap brings faded bars back).
  const std::string s = script("kill.txt", "settle\nlong-press 145 155 1200\nsettle\ntap 104 114\nwait 1000\n"
                                           "type Ada Lovelace\ntap-label Save\nwait 1000\ntap 512 600\nwait 1000\n"
                                           "tap 40 22\nwait 2000\n");
  int round = 0;
  const auto argvFor = [&] {
    library = "kill" + std::to_string(round++);
    fs::create_directories(home());
    std::ofstream(home() + "/defaults.json") << kAnsweredConsentDefaults;
    SeedFreshDefaults(home() + "/defaults.json");
    std::vector<std::string> argv;
    for (const std::string& a : {std::string("env"), "HOME=" + home(), "MIRA_DEFAULTS_FILE=" + home() + "/defaults.json",
                                 "MIRA_DOCUMENTS_DIR=" + documents(), "XDG_RUNTIME_DIR=" + home(),
                                 "XDG_DATA_HOME=" + home() + "/data", "XDG_CACHE_HOME=" + home() + "/cache",
                                 "TMPDIR=" + home(), MiraPath(), std::string("app"), std::string("--headless"),
                                 std::string("--device"), std::string("tablet"), std::string("--script"), s,
                                 std::string("--screenshot"), home() + "/shots", big.string()})
      argv.push_back(a);
    return argv;
  };
  const auto isNew = [&](const std::string& bytes, const std::string& path) {
    if (bytes.size() <= original.size() || bytes.compare(0, original.size(), original) != 0 ||
        bytes.compare(bytes.size() - 6, 6, "%%EOF\n") != 0)
      return false;
    const auto listed = RunProcess({MiraPath(), "comments", path});
    return listed.exit_code == 0 && listed.out.find("kind: Highlight") != std::string::npos;
  };
  // How long an undisturbed run takes: the faster of two.
  auto took = std::chrono::microseconds::max();
  for (int i = 0; i < 2; ++i) {
    const auto ran = RunAndKill(argvFor(), std::chrono::minutes(2));
    ASSERT_TRUE(ran);
    took = std::min(took, *ran);
    const std::string copy = documents() + "/big.pdf";
    ASSERT_TRUE(isNew(Read(copy), copy)) << "an undisturbed run did not save the highlight";
  }
  std::mt19937 rng(206);
  int absent = 0, old_files = 0, new_files = 0, killed = 0;
  const int rounds = int(StressRounds(40, 12));
  // The kill points lie late in the run, where Back saves (the launch and the hand-over come
  // first), and follow what the rounds find: a round that ends before its kill, or leaves the new
  // file, moves the next ones earlier; one that leaves the old file or none moves them later. So
  // they stay about the save's moment however fast the machine is at the time, and the rounds go
  // on (three times as many at most) until kills have landed on both sides of it.
  double lead = 1.0;
  int i = 0;
  for (; i < rounds || (i < 3 * rounds && (old_files + absent == 0 || new_files == 0 || killed <= rounds / 4)); ++i) {
    const auto late = std::chrono::duration<double, std::micro>(took) * lead;
    std::uniform_int_distribution<int64_t> when(int64_t(late.count() * 0.6), int64_t(late.count() * 1.05));
    bool savedOrEnded = false;
    if (const auto ran = RunAndKill(argvFor(), std::chrono::microseconds(when(rng)))) {
      took = (took * 3 + *ran) / 4;  // the kill points follow the machine's speed
      savedOrEnded = true;
    } else {
      ++killed;
    }
    const std::string copy = documents() + "/big.pdf";
    if (!fs::exists(copy)) {
      ++absent;
    } else if (const std::string now = Read(copy); now == original) {
      ++old_files;
    } else if (isNew(now, copy)) {
      ++new_files;
      savedOrEnded = true;
    } else {
      ADD_FAILURE() << "kill point " << i << ": the copy is neither the old nor the new file";
    }
    // The save is written unnamed and named only once complete: a kill in the instant between
    // naming it and renaming it over the copy leaves that complete file (which the next save
    // removes), never a partial one.
    if (fs::exists(documents()))
      for (const auto& e : fs::directory_iterator(documents()))
        if (e.is_regular_file() && e.path().filename() != "big.pdf" && !isNew(Read(e.path()), e.path().string()))
          ADD_FAILURE() << "kill point " << i << ": left " << e.path();
    for (const auto& e : fs::directory_iterator(home()))
      if (e.path().filename().string().rfind("defaults.json.", 0) == 0) {
        const std::string left = Read(e.path());
        EXPECT_TRUE(!left.empty() && left.back() == '\n' && left.find("\"sendFolioCoachmarkCount\"") != std::string::npos)
            << "kill point " << i << ": a partial temporary " << e.path();
      }
    fs::remove_all(home());
    lead = savedOrEnded ? std::max(0.3, lead * 0.9) : std::min(1.0, lead / 0.9);
  }
  std::printf("kill points: %d (killed %d): absent %d, old %d, new %d\n", i, killed, absent, old_files, new_files);
  EXPECT_GT(killed, rounds / 4);
  EXPECT_GT(old_files + absent, 0);
}

// A sticky note and a free text made with the comments bar's tools and typed into the note editor
// with the script's keys, accents and a line break among them: each is in the document's copy once
// the application ends, with the typed text as its contents, and qpdf finds the copy sound.
TEST_F(AppCommandTest, NotesAndFreeTextsTypedInTheEditorAreSaved) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // With the bars standing: the document bar's comments button, then a tool of the comments bar
  // (the first and the fifth along the bottom) and a point of the page below the text; no author is
  // stored yet, so the author dialog asks first. The editor's Save is found by its label.
  const struct {
    const char* name;
    const char* tool;
    const char* kind;
  } cases[] = {{"note", "tap 87 746", "kind: Text"}, {"freetext", "tap 662 746", "kind: FreeText"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library = c.name;
    const std::string steps = std::string("settle\ntap 938 22\nwait 1000\n") + c.tool +
                              "\nwait 500\ntap 300 420\nwait 1000\ntype Ada Lovelace\ntap-label Save\nwait 1500\n"
                              "type Crème brûlée\nkey Return\ntype ligne deux\nwait 500\nscreenshot typed\n"
                              "tap-label Save\nwait 1500\nscreenshot saved\n";
    const auto r = app({"--headless", "--device", "tablet", "--script", script(std::string(c.name) + ".txt", steps),
                        "--screenshot", out(c.name), file->path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string copy = documents() + "/" + file->path.filename().string();
    const auto listed = RunProcess({MiraPath(), "comments", copy});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find(c.kind), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("contents: Crème brûlée\\nligne deux"), std::string::npos) << listed.out;
    const auto checked = RunProcess({"qpdf", "--check", copy});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    // The comment is drawn at once, with the comments bar still standing: the blank page below the
    // text, where the tap put it, carries ink in the screenshot taken right after Save.
    const auto saved = platform::Image::imageWithContentsOfFile(out(std::string(c.name) + "/saved.png"));
    ASSERT_TRUE(saved);
    EXPECT_LT(platform::MeanBrightness(*saved, 0.27, 0.54, 0.45, 0.62), 253) << "the comment is not drawn";
  }
}

// With no author stored, the selection menu's Highlight shows the author dialog (a form sheet on a
// tablet, the whole screen on a phone) with the cursor in its field; the highlight waits for it.
// A name typed with the keys and Save (on the phone: Return) stores the name, the highlight is made
// after the dialog has gone and carries the name. Skip stores the default author.
TEST_F(AppCommandTest, TheFirstHighlightAsksForTheAuthorAndCarriesTheName) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* device;
    const char* mark;     // the word held and the menu's Highlight
    const char* answer;   // typed into the dialog and closing it
    const char* author;   // stored and carried by the highlight
  } cases[] = {
      {"tablet", "long-press 145 155 1200\nsettle\ntap 104 114\n", "type Ada Lovelace\ntap-label Save\n", "Ada Lovelace"},
      // The phone's page, shorter than the screen, is centred on the whole screen under the bars
      // that slide over it.
      {"phone", "long-press 40 134 1200\nsettle\ntap 104 100\n", "type Ada\nkey Return\n", "Ada"},
      {"tablet", "long-press 145 155 1200\nsettle\ntap 104 114\n", "type Ada\ntap-label Skip\n", "Mira user"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = std::string(c.device) + std::to_string(n++);
    SCOPED_TRACE(name);
    library = name;
    const auto r = app({"--headless", "--device", c.device, "--script",
                        script(name + ".txt", std::string("settle\n") + c.mark + "wait 1000\nscreenshot dialog\n" + c.answer +
                                                  "wait 1000\nscreenshot marked\n"),
                        "--screenshot", out(name), file->path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (n <= 2) expectApproved(out(name + "/dialog.png"), std::string("app-author-dialog-") + c.device);
    EXPECT_NE(Read(home() + "/defaults.json").find(std::string("\"commentAuthor\": \"") + c.author + "\""),
              std::string::npos);
    const auto listed = RunProcess({MiraPath(), "comments", documents() + "/" + file->path.filename().string()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("kind: Highlight"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(std::string("author: ") + c.author + "\n"), std::string::npos) << listed.out;
  }
}

// A file that is no PDF (random bytes named .pdf) and a real paper cut short, handed over: the
// error alert shows the message its fault maps to, and its OK returns to the library. There the
// file is listed under its name with the PDF icon (it never opened, so no thumbnail was made of it)
// and is not among the recent files.
TEST_F(AppCommandTest, ADamagedFileShowsItsErrorAndOkReturnsToTheLibrary) {
  const CorpusFile* paper = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  if (!paper) GTEST_SKIP() << "corpus absent";
  std::string noise(4000, '\0');
  std::mt19937 bytes(4000);
  for (char& c : noise) c = char(bytes() & 0xff);
  const struct {
    const char* name;
    std::string bytes;
    const char* alert;
  } cases[] = {{"garbage.pdf", noise, "app-not-a-pdf-alert"},
               {"cut.pdf", Read(paper->path).substr(0, 30000), "app-damaged-alert"}};
  // OK is tapped in the middle of the alert's button, whether its message takes two lines or three;
  // then the side list's Recent.
  const std::string s = script("damaged.txt",
                               "settle\nwait 1000\nscreenshot alert\ntap 512 424\nwait 1000\nscreenshot library\n"
                               "tap 79 153\nwait 1000\nscreenshot recent\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library = std::string("damaged-") + c.name;
    const std::string file = out(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    const std::string shots = out(library);
    const auto r = app({"--headless", "--device", "tablet", "--script", s, "--screenshot", shots, file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expectApproved(shots + "/alert.png", c.alert);
    const auto list = platform::Image::imageWithContentsOfFile(shots + "/library.png");
    ASSERT_TRUE(list);
    // The library's side list is grey where a document's page would be white.
    EXPECT_LT(platform::MeanBrightness(*list, 0.01, 0.35, 0.08, 0.75), 240) << "OK did not return to the library";
    // The first row's icon and name, above the line of its date and size.
    const auto row = list->croppedToRect(platform::Rect::make(620, 190, 380, 56));
    ASSERT_TRUE(row);
    const auto shown = platform::CompareWithApproved(
        *row, (SourceDir() / "tests/tools/mira/approved" / ("app-damaged-row-" + fs::path(c.name).stem().string() + ".png")).string());
    EXPECT_TRUE(shown.matches) << shown.message;
    expectApproved(shots + "/recent.png", "app-damaged-recent");
    EXPECT_EQ(documentNames(), std::vector<std::string>{c.name});
  }
}

// With the password prompt of the first file up, a second file handed over lands in Documents
// and does not open; nothing is deleted.
TEST_F(AppCommandTest, ASecondHandOverDuringThePasswordPromptIsKeptNotOpened) {
  const CorpusFile* locked = CorpusFileNamed("qpdf/c-r2.pdf");
  const CorpusFile* plain = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!locked || !plain) GTEST_SKIP() << "corpus absent";
  const std::string s = script("s.txt", "settle\nscreenshot prompt\n");
  const auto r = app({"--headless", "--script", s, "--screenshot", out("shots"), locked->path.string(),
                      plain->path.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(documentNames(), (std::vector<std::string>{"c-r2.pdf", "minimal-document.pdf"}));
  EXPECT_TRUE(fs::exists(locked->path));
  EXPECT_TRUE(fs::exists(plain->path));
  expectApproved(out("shots/prompt.png"), "app-password-prompt-tablet");
}

// Launch, background and foreground from a script, with and without VoiceOver, on both devices:
// the analytics stand-in's log holds the VoiceOver event at launch and at each return to the
// foreground, and the left pane's event on a tablet's plain launch only.
TEST_F(AppCommandTest, LifeCycleEventsLeaveTheirAnalyticsEvents) {
  const std::string s = script("s.txt", "settle\nbackground\nforeground\nbackground\nforeground\n");
  const std::string on = "pageName=Pagewisp : iOS Voice Over ON\n";
  const std::string pane = "pageName=Pagewisp: iOS Left Pane Viewed\n";
  const struct {
    const char* device;
    bool voiceOver;
    std::string log;
  } rows[] = {
      {"tablet", true, on + pane + on + on},
      {"phone", true, on + on + on},
      {"tablet", false, pane},
      {"phone", false, ""},
  };
  for (const auto& row : rows) {
    library = std::string(row.device) + (row.voiceOver ? "-voiceover" : "");
    const std::string log = home() + ".log";
    const auto r = app({"--headless", "--device", row.device, "--script", s, "--screenshot", out("shots")},
                       {"env", "MIRA_ANALYTICS_LOG=" + log, std::string("MIRA_VOICEOVER=") + (row.voiceOver ? "1" : "0")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read(log), row.log) << library;
  }
}

// A PDF of the given objects (numbered from 1) with a correct cross-reference table.
std::string Pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One page whose page object carries `extra` and whose contents are `content`.
std::string OnePage(const std::string& extra, const std::string& content) {
  return Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + extra + " >>",
              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

// One page under a chain of `levels` page-tree nodes, each the only kid of the one above: past the
// depth to which a page inherits from its parents, the page cannot be read.
std::string DeepTree(int levels) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int node = 2; node < levels + 2; ++node)
    objects.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(node + 1) + " 0 R]" +
                      (node > 2 ? " /Parent " + std::to_string(node - 1) + " 0 R" : std::string()) + " >>");
  const std::string content = "0 0 m 100 100 l S";
  objects.push_back("<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                    std::to_string(levels + 3) + " 0 R >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return Pdf(objects);
}

// Files no one should hand to a reader, handed over to mira app as a person would (by name on the
// command line), under the sanitizers in their build: each one that is a regular file shows its
// error alert, toast or page, the others are refused with the reason on the command line, and no run
// hangs, leaks or trips a sanitizer.
TEST_F(AppCommandTest, HostileFilesShowTheirErrorOrTheirPageAndNothingHangsOrLeaks) {
  const CorpusFile* paper = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  if (!paper) GTEST_SKIP() << "corpus absent";
  enum class Shows { kAlert, kToast, kPage, kRefused };
  std::string noise(4000, '\0');
  std::mt19937 bytes(77);
  for (char& c : noise) c = char(bytes() & 0xff);
  constexpr int kDeep = 100000;
  const std::string line = "0 0 m 100 100 l S";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    Shows shows;
    std::string expected;  // the approved alert or toast, or the reason a refusal gives
  };
  auto bytesOf = [](std::string data) { return [data](const fs::path& p) { std::ofstream(p, std::ios::binary) << data; }; };
  auto corpus = [](const char* rel) {
    return [rel](const fs::path& p) { fs::copy_file(CorpusFileNamed(rel)->path, p); };
  };
  const std::vector<Case> cases = {
      {"zero-bytes.pdf", bytesOf(""), Shows::kAlert, "app-empty-file-alert"},
      {"text.pdf", bytesOf("Dear reader,\nthis is a letter, not a PDF.\n"), Shows::kAlert, "app-not-a-pdf-alert"},
      {"image.pdf", [](const fs::path& p) { fs::copy_file(SourceDir() / "tests/tools/mira/approved/app-first-phone.png", p); },
       Shows::kAlert, "app-not-a-pdf-alert"},
      {"random.pdf", bytesOf(noise), Shows::kAlert, "app-not-a-pdf-alert"},
      {"header-only.pdf", bytesOf("%PDF-1.7\n"), Shows::kAlert, "app-damaged-alert"},
      {"cut-short.pdf", bytesOf(Read(paper->path).substr(0, 1000)), Shows::kAlert, "app-damaged-alert"},
      {"issue-335a.pdf", corpus("qpdf/issue-335a.pdf"), Shows::kAlert, "app-not-a-pdf-alert"},
      {"append-xref-loop.pdf", corpus("qpdf/append-xref-loop.pdf"), Shows::kPage, ""},
      {"bad-data.pdf", corpus("qpdf/bad-data.pdf"), Shows::kPage, ""},
      {"deep-pages.pdf", corpus("qpdf/deep-pages.pdf"), Shows::kPage, ""},
      {"nested-arrays.pdf", bytesOf(OnePage("/Deep " + Repeat("[", kDeep) + Repeat("]", kDeep), line)), Shows::kAlert,
       "app-nested-arrays-alert"},
      {"nested-saves.pdf", bytesOf(OnePage("", Repeat("q ", kDeep) + line + Repeat(" Q", kDeep))), Shows::kAlert,
       "app-nested-saves-alert"},
      // The only page cannot be read: its paint fails, and the person is told so.
      {"deep-tree.pdf", bytesOf(DeepTree(5000)), Shows::kToast, "app-deep-tree-toast"},
      {"zero-device.pdf", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Shows::kRefused,
       "not a regular file"},
      {"pipe.pdf", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Shows::kRefused,
       "not a regular file"},
      {"folder.pdf", [](const fs::path& p) { fs::create_directory(p); }, Shows::kRefused, "is a folder, not a file"},
      {"dangling.pdf", [&](const fs::path& p) { fs::create_symlink(dir.path / "gone.pdf", p); }, Shows::kRefused,
       "no such file"},
  };
  const std::string s = script("hostile.txt", "settle\nwait 1000\nscreenshot shown\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(out(c.name));
    library = "hostile-" + c.name;
    const std::string shots = out(library);
    // A hang is a run that outlives the bound; a leak or any sanitizer finding fails the run.
    const auto r = app({"--headless", "--device", "tablet", "--script", s, "--screenshot", shots, out(c.name)});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    if (c.shows == Shows::kRefused) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.err, "mira app: cannot hand over " + out(c.name) + ": " + c.expected + "\n");
      EXPECT_TRUE(documentNames().empty());
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.shows == Shows::kAlert || c.shows == Shows::kToast) {
      expectApproved(shots + "/shown.png", c.expected);
    } else {
      const auto shot = platform::Image::imageWithContentsOfFile(shots + "/shown.png");
      ASSERT_TRUE(shot);
      EXPECT_GT(platform::MeanBrightness(*shot, 0.01, 0.35, 0.08, 0.75), 250) << "the page is not showing";
    }
  }
}

TEST_F(AppCommandTest, ExitStatusesNameTheFault) {
  const std::string ok = script("ok.txt", "settle\n");
  const std::string bad = script("bad.txt", "settle\ntap 10\n");
  const std::string shots = out("shots");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string inError;
  } rows[] = {
      {{"--headless", "--script", ok, "--screenshot", shots}, 0, ""},
      {{"--headless", "--script", ok, "--screenshot", shots, out("missing.pdf")}, 1, out("missing.pdf")},
      {{"--headless", "--script", bad, "--screenshot", shots}, 2, "line 2"},
      {{"--headless", "--script", out("absent.txt"), "--screenshot", shots}, 2, "absent.txt"},
      {{"--headless"}, 2, "--script"},
      {{"--headless", "--script", ok}, 2, "--screenshot"},
      {{"--headless", "--device", "9x9@99", "--script", ok, "--screenshot", shots}, 2, "--device"},
      {{"--headless", "--password", "x", "--script", ok, "--screenshot", shots}, 2, "--password"},
  };
  for (const auto& row : rows) {
    const auto r = app(row.args);
    EXPECT_EQ(r.exit_code, row.status) << r.err;
    EXPECT_NE(r.err.find(row.inError), std::string::npos) << r.err;
  }
}

TEST_F(AppCommandTest, TheWindowShowsTheFramesTheHeadlessRunComposites) {
  if (!HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  // The first launch shows help; a drag from the left edge opens the sources pane and a tap on its
  // first row shows the Documents list.
  const std::vector<std::string> kShots = {"start", "open", "documents"};
  const std::string s = script("s.txt", "settle\nscreenshot start\ndrag 5 300 180 300 400\nwait 500\nscreenshot open\n"
                                        "tap 100 66\nwait 1000\nscreenshot documents\n");
  const auto headless = app({"--headless", "--device", "phone", "--script", s, "--screenshot", out("headless")});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  library = "second";
  const auto windowed = app({"--device", "phone", "--script", s, "--screenshot", out("window")}, OnADisplayOfItsOwn());
  ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
  ASSERT_NO_FATAL_FAILURE(ExpectSameShots(out("headless"), out("window"), kShots));
  // The drag and the tap reached the library.
  const auto start = platform::Image::imageWithContentsOfFile(out("headless/start.png"));
  const auto open = platform::Image::imageWithContentsOfFile(out("headless/open.png"));
  ASSERT_TRUE(start && open);
  EXPECT_FALSE(platform::CompareImages(*open, *start).matches);
  expectApproved(out("headless/documents.png"), "app-again-phone");
}

}  // namespace
}  // namespace mira::testkit
