// The outputs of the commands that write something other than an update of the PDF (text, pages
// drawn, highlights, XFA packets): an output that is the input is refused before any work, a write
// that fails names the output (never its temporary) and the reason in one line, and temporaries
// left by killed writes are removed by the next write to the same folder.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Two pages of text.
std::string TwoPages() {
  return PdfBuilder::Pages({"BT /F1 12 Tf 72 700 Td (first page) Tj ET", "BT /F1 12 Tf 72 700 Td (second page) Tj ET"},
                           "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
}

// Every way of naming the input as the output (the same path spelled otherwise, a symbolic link, a
// hard link), for every command that writes a file of its own: exit 2, one line, nothing written.
TEST(OutputFile, AnOutputThatIsTheInputIsRefusedBeforeAnyWork) {
  ScratchDir dir("mira-output-");
  const std::string original = TwoPages();
  const fs::path in = dir.path / "in.pdf";
  std::ofstream(in, std::ios::binary) << original;
  fs::create_symlink(in, dir.path / "link.png");
  fs::create_hard_link(in, dir.path / "hard.png");
  // A page output of a pattern that lands on the input for page 2 only.
  fs::create_hard_link(in, dir.path / "page-2.png");
  const std::string same = (dir.path / "." / "in.pdf").string();
  const std::string link = (dir.path / "link.png").string(), hard = (dir.path / "hard.png").string();
  const std::string pattern = (dir.path / "page-%d.png").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"text, the same path", {"text", in.string(), "-o", in.string()}},
      {"text, the path spelled otherwise", {"text", in.string(), "-o", same}},
      {"text, a symbolic link", {"text", in.string(), "-o", link}},
      {"text, a hard link", {"text", in.string(), "-o", hard}},
      {"text in content order", {"text", in.string(), "--order", "content", "-o", hard}},
      {"render, a symbolic link", {"render", in.string(), "-o", link}},
      {"render, a hard link", {"render", in.string(), "-o", hard}},
      {"render, the second page of a pattern", {"render", in.string(), "--all", "-o", pattern}},
      {"render through the document layer", {"render", in.string(), "--view", "single", "--all", "-o", pattern}},
      {"find's highlights", {"find", in.string(), "page", "--highlight", pattern}},
      {"find's highlight, a link", {"find", in.string(), "page", "--highlight", link}},
  };
  const auto before = Listing(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{MiraPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("is the input file " + in.string()), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(in), original);
    EXPECT_EQ(Listing(dir.path), before);
  }
  // Another file beside it is written as before.
  const auto r = RunProcess({MiraPath(), "text", in.string(), "-o", (dir.path / "in.txt").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(ReadFileBytes(dir.path / "in.txt").find("second page"), std::string::npos);
}

// A write that fails names the output the user gave and the reason, in one line; nothing is left.
TEST(OutputFile, AFailedWriteNamesTheOutputAndTheReason) {
  ScratchDir dir("mira-output-");
  const fs::path in = dir.path / "in.pdf";
  std::ofstream(in, std::ios::binary) << TwoPages();
  const LockedFolder lockedFolder = MakeLockedFolder(dir.path, in);
  const fs::path& locked = lockedFolder.path;
  const std::vector<std::string>& asUser = lockedFolder.asUser;
  const std::vector<std::string> fullDisk{"/usr/bin/prlimit", "--fsize=8"};
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
    std::vector<std::string> args;  // the output last
    const char* reason;
  } cases[] = {
      {"text into a read-only folder", asUser, {"text", in.string(), "-o", (locked / "out.txt").string()}, "permission denied"},
      {"text onto a full disk", fullDisk, {"text", in.string(), "-o", (dir.path / "out.txt").string()},
       "the file would exceed the allowed file size"},
      {"text in content order onto a full disk", fullDisk,
       {"text", in.string(), "--order", "content", "-o", (dir.path / "out.txt").string()},
       "the file would exceed the allowed file size"},
      {"render into a read-only folder", asUser, {"render", in.string(), "-o", (locked / "out.ppm").string()},
       "permission denied"},
      {"render onto a full disk", fullDisk, {"render", in.string(), "-o", (dir.path / "out.png").string()},
       "the file would exceed the allowed file size"},
  };
  const auto before = Listing(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.prefix;
    argv.push_back(MiraPath());
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.args.back() + ": cannot write: " + c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".writing-"), std::string::npos) << "the temporary is no name of the user's";
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(Listing(dir.path), before);
    EXPECT_TRUE(fs::is_empty(locked));
  }
}

// A process id that no process has: a child that has ended and been waited for.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// The named temporaries of writes that were killed (where the file system has no unnamed files)
// are removed by the next write to the same folder, whatever output they were for; those of a
// writer still at work stay.
TEST(OutputFile, TheNextWriteRemovesTheTemporariesOfKilledWrites) {
  ScratchDir dir("mira-output-");
  const fs::path in = dir.path / "in.pdf";
  std::ofstream(in, std::ios::binary) << TwoPages();
  const std::string dead = std::to_string(EndedProcess()), alive = std::to_string(::getpid());
  for (const char* out : {"out.txt", "out.png"}) {
    SCOPED_TRACE(out);
    const std::string stale = std::string(out) + ".writing-" + dead + "-aB3xYz";
    const std::string atWork = std::string(out) + ".writing-" + alive + "-Qw8eRt";
    const std::string other = std::string("other.") + out + ".writing-" + dead + "-Zx9cVb";
    for (const std::string& name : {stale, atWork, other}) std::ofstream(dir.path / name) << "partial";
    const std::string command = std::string(out) == "out.txt" ? "text" : "render";
    const auto r = RunProcess({MiraPath(), command, in.string(), "-o", (dir.path / out).string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path / out));
    EXPECT_FALSE(fs::exists(dir.path / stale));
    EXPECT_TRUE(fs::exists(dir.path / atWork));
    EXPECT_FALSE(fs::exists(dir.path / other));
  }
}

}  // namespace
}  // namespace mira::testkit
