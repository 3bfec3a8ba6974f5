// Saving never loses the user's document: `mira set-info` killed at random points leaves the target
// either as it was or complete, an output equal to the input goes through the same temporary file,
// and outputs that cannot be written (read-only folder, full disk, missing folder) give a clear
// error, exit 1 and write nothing.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A document of about `megabytes` MB (one large stream), so that a save takes long enough to be
// killed at every stage.
std::string LargeDocument(int megabytes) {
  PdfBuilder b;
  std::string data;
  data.reserve(size_t(megabytes) << 20);
  std::mt19937 rng(7);
  while (data.size() < (size_t(megabytes) << 20)) data += std::to_string(rng()) + " ";
  const int stream = b.AddStream("", data);
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 10 10] /Extra " +
                         std::to_string(stream) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

// Kills `mira set-info FILE Title ... -o FILE` at 200 points (a quarter of them in a sampled run)
// spread over the whole save (copy, update, flush, read-back, rename): the file is afterwards the
// old bytes exactly or the complete new revision, never a mixture, and no partial temporary is
// left beside it; the next save removes any complete one a kill left.
TEST(SaveSafety, KilledSavesLeaveTheOldOrTheNewFile) {
  ScratchDir dir("mira-save-");
  const std::string original = LargeDocument(4);
  const fs::path file = dir.path / "doc.pdf";
  WriteFile(file, original);
  const std::vector<std::string> save{MiraPath(), "set-info", file.string(), "Title", "Killed", "-o", file.string()};

  // How long an undisturbed save takes: the fastest of three, so that one save slowed by a busy
  // machine does not stretch the kill points past the end of most saves.
  auto took = std::chrono::microseconds::max();
  ProcessResult r;
  for (int i = 0; i < 3; ++i) {
    WriteFile(file, original);
    const auto start = std::chrono::steady_clock::now();
    r = RunProcess(save);
    took = std::min(took, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string complete = ReadFileBytes(file);
  ASSERT_GT(complete.size(), original.size());

  // The kill points follow the machine's speed: a save that ends by itself before its kill point
  // shows how long saves take now (a machine loaded while the first three ran and quiet afterwards
  // would otherwise see most saves end before they are killed).
  // The new revision: the old bytes, then an update that ends the file and that mira reads.
  const auto isCompleteUpdate = [&](const fs::path& p, const std::string& bytes) {
    return bytes.size() > original.size() && bytes.compare(0, original.size(), original) == 0 &&
           bytes.find("/Title(Killed)", original.size()) != std::string::npos &&
           bytes.compare(bytes.size() - 6, 6, "%%EOF\n") == 0 && RunProcess({MiraPath(), "info", p.string()}).exit_code == 0;
  };
  std::mt19937 rng(12345);
  int old_files = 0, new_files = 0, damaged = 0, killed = 0, left = 0;
  const int rounds = int(StressRounds(200));
  for (int i = 0; i < rounds; ++i) {
    if (fs::file_size(file) != original.size()) WriteFile(file, original);
    std::uniform_int_distribution<int64_t> when(0, took.count() * 6 / 5);
    if (const auto ran = RunAndKill(save, std::chrono::microseconds(when(rng))))
      took = (took * 3 + *ran) / 4;
    else
      ++killed;
    // The save is written to an unnamed file, which gets a name only once complete: a kill leaves
    // no partial temporary. Only one killed between naming the complete file and renaming it over
    // the target leaves that name, which the next save removes.
    for (const std::string& name : Listing(dir.path)) {
      if (name == "doc.pdf") continue;
      ++left;
      EXPECT_TRUE(isCompleteUpdate(dir.path / name, ReadFileBytes(dir.path / name)))
          << "kill point " << i << ": a partial temporary was left: " << name;
    }
    const std::string now = ReadFileBytes(file);
    if (now == original) {
      ++old_files;
    } else if (isCompleteUpdate(file, now)) {
      ++new_files;
    } else {
      ++damaged;
      ADD_FAILURE() << "kill point " << i << ": the file is neither the old nor the new revision";
    }
  }
  std::printf("kill points: %d (killed %d): old %d, new %d, damaged %d, temporaries left %d\n", rounds, killed,
              old_files, new_files, damaged, left);
  EXPECT_EQ(damaged, 0);
  EXPECT_GT(killed, rounds / 4);
  // One more complete save cleans up after the killed ones.
  WriteFile(file, original);
  r = RunProcess(save);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(dir.path), std::vector<std::string>{"doc.pdf"});
}

// An edit saved through a symbolic link edits the file the link names (in that file's folder) and
// keeps the link: the writer's update in place, the document layer's save, and a command's own
// output; an output that is a link to the input is the input.
TEST(SaveSafety, EditsThroughSymbolicLinksEditTheFileTheyName) {
  ScratchDir dir("mira-save-");
  const fs::path docs = dir.path / "docs", links = dir.path / "links";
  fs::create_directories(docs);
  fs::create_directories(links);
  const fs::path real = docs / "real.pdf";
  const fs::path link = links / "doc.pdf";    // ../docs/real.pdf, through a second link
  const fs::path hop = links / "hop.pdf";     // docs/real.pdf
  fs::create_symlink("../docs/real.pdf", hop);
  fs::create_symlink("hop.pdf", link);
  const std::string original = PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (linked) Tj ET"},
                                                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* check;  // a text the edited file holds
  } cases[] = {
      {"set-info in place through a link", {"set-info", link.string(), "Title", "Linked", "-o", link.string()}, "/Title(Linked)"},
      {"set-info, -o a link to the input", {"set-info", real.string(), "Title", "Other", "-o", link.string()}, "/Title(Other)"},
      {"annotate in place through a link", {"annotate", link.string(), "--page", "1", "--note", "10,10", "Hi", "-o", link.string()},
       "/Contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(real, original);
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> argv{MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "hop.pdf");
    EXPECT_EQ(fs::read_symlink(hop), "../docs/real.pdf");
    const std::string now = ReadFileBytes(real);
    EXPECT_EQ(now.compare(0, original.size(), original), 0) << "an update appended to the file the link names";
    EXPECT_NE(now.find(c.check, original.size()), std::string::npos);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing(docs), std::vector<std::string>{"real.pdf"});
    EXPECT_EQ(Listing(links), (std::vector<std::string>{"doc.pdf", "hop.pdf"}));
  }
  // A command's own output through a link: the file it names is written.
  fs::create_symlink("../docs/out.txt", links / "out.txt");
  const auto r = RunProcess({MiraPath(), "text", real.string(), "-o", (links / "out.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(links / "out.txt"));
  EXPECT_NE(ReadFileBytes(docs / "out.txt").find("linked"), std::string::npos);
  // Links that lead round in a circle name no file: nothing is replaced, and the reason is told.
  fs::create_symlink("loop-b.pdf", links / "loop-a.pdf");
  fs::create_symlink("loop-a.pdf", links / "loop-b.pdf");
  const auto loop = RunProcess({MiraPath(), "set-info", real.string(), "Title", "Loop", "-o", (links / "loop-a.pdf").string()});
  EXPECT_EQ(loop.exit_code, 1);
  EXPECT_NE(loop.err.find("its symbolic links lead round in a circle"), std::string::npos) << loop.err;
  EXPECT_EQ(fs::read_symlink(links / "loop-a.pdf"), "loop-b.pdf");
  EXPECT_EQ(fs::read_symlink(links / "loop-b.pdf"), "loop-a.pdf");
}

// Outputs that cannot be written: a clear error, exit 1, the input unchanged and nothing left.
TEST(SaveSafety, UnwritableOutputsWriteNothing) {
  ScratchDir dir("mira-save-");
  const std::string original = PdfBuilder::Pages({"0 0 m 10 10 l S"});
  const fs::path in = dir.path / "in.pdf";
  WriteFile(in, original);
  const LockedFolder lockedFolder = MakeLockedFolder(dir.path, in);
  const fs::path& locked = lockedFolder.path;
  const std::vector<std::string>& as_user = lockedFolder.asUser;
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
    std::string out;
    const char* err;
  } cases[] = {
      {"read-only folder", as_user, (locked / "out.pdf").string(), "permission denied"},
      // Room for the copy of the document, not for the update.
      {"full disk", {"/usr/bin/prlimit", "--fsize=" + std::to_string(original.size() + 64)}, (dir.path / "out.pdf").string(),
       "the file would exceed the allowed file size"},
      {"missing folder", {}, (dir.path / "no" / "such" / "out.pdf").string(), "does not exist"},
  };
  const auto before = Listing(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.prefix;
    argv.insert(argv.end(), {MiraPath(), "set-info", in.string(), "Title", "x", "-o", c.out});
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(in.string() + " is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFileBytes(in), original);
    EXPECT_EQ(Listing(dir.path), before);
    EXPECT_TRUE(fs::is_empty(locked));
  }
  // Render's outputs go the same way.
  auto r = RunProcess({"/usr/bin/prlimit", "--fsize=4096", MiraPath(), "render", in.string(), "-o",
                       (dir.path / "page.ppm").string()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(Listing(dir.path), before);
}

// The commands that save through the document layer tell a failed save in one line: the output
// named, the reason given, the input unchanged; the layer's internal report stays in the log.
TEST(SaveSafety, SaveFailuresOfTheDocumentLayerAreOneLineWithTheReason) {
  ScratchDir dir("mira-save-");
  const std::string original = PdfBuilder::Pages({"0 0 m 10 10 l S"});
  const fs::path in = dir.path / "in.pdf";
  WriteFile(in, original);
  const std::string out = (dir.path / "out.pdf").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"annotate", {"annotate", in.string(), "--page", "1", "--note", "10,10", "a note", "-o", out}},
      {"flatten", {"flatten", in.string(), "-o", out}},
      {"save", {"save", in.string(), "-o", out}},
  };
  const auto before = Listing(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk is full before the copy of the document is written.
    std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=64", MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(out + ": cannot save: the file would exceed the allowed file size; " + in.string() + " is unchanged"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("E_PDF"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFileBytes(in), original);
    EXPECT_EQ(Listing(dir.path), before);
  }
}

}  // namespace
}  // namespace mira::testkit
