/*
 * Checks file operations against a real folder, and the choice of standard folders against the
 * environment. The fixture gives each test an empty folder and takes it away afterwards; small
 * helpers turn relative names into paths and write or read whole files, so results are confirmed
 * on disk and not just by return values. Failures are expected as a false or empty result, with
 * the cause in an optional error. The last two tests touch no files: they set variables and
 * compare the paths or answers that follow from them.
 */
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// The folder name holds the process id, so test processes running side by side do not meet. Tests
// within one process share the name one after another, which is why the folder is emptied before
// as well as after a test.
class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mira-files-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The argument has to be relative: joining an absolute path would replace the root and lead out
  // of the test folder.
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }
  // Replaces earlier content and closes the file at once. The parent folder must exist already,
  // since a stream creates none and reports nothing here.
  void write(const std::string& rel, const std::string& text) const { std::ofstream(path(rel)) << text; }
  // A missing file reads as an empty string, so a comparison with non-empty text also proves that
  // the file exists.
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root_;
};

TEST_F(FileManagerTest, AMoveOntoAnExistingFileFailsAndLeavesBoth) {
  write("a.pdf", "A");
  write("b.pdf", "B");
  Error e;
  // A plain POSIX rename would silently replace the target, so the refusal has to come from the
  // file manager. Both files are read afterwards to show that neither changed.
  EXPECT_FALSE(FileManager::moveItem(path("a.pdf"), path("b.pdf"), &e));
  EXPECT_EQ(e.code, EEXIST);
  EXPECT_EQ(e.domain, FileManager::kErrorDomain);
  EXPECT_EQ(read("a.pdf"), "A");
  EXPECT_EQ(read("b.pdf"), "B");
  EXPECT_TRUE(FileManager::moveItem(path("a.pdf"), path("c.pdf")));
  EXPECT_FALSE(FileManager::fileExists(path("a.pdf")));
  EXPECT_EQ(read("c.pdf"), "A");
  // Copying follows the same rule as moving: an existing target is never overwritten.
  EXPECT_FALSE(FileManager::copyItem(path("c.pdf"), path("b.pdf")));
  EXPECT_EQ(read("b.pdf"), "B");
}

TEST_F(FileManagerTest, CopyRemoveAndListFolders) {
  // The flag asks for missing parents to be created. With false, "x/y" fails because "x" does not
  // exist.
  ASSERT_TRUE(FileManager::createDirectory(path("tree/sub"), true));
  EXPECT_FALSE(FileManager::createDirectory(path("x/y"), false));
  write("tree/z.txt", "z");
  write("tree/a.txt", "a");
  write("tree/sub/b.txt", "b");
  ASSERT_TRUE(FileManager::copyItem(path("tree"), path("copy")));
  // This lists direct children only, while the call after it descends and gives paths relative to
  // the folder, with "sub" ahead of "sub/b.txt".
  EXPECT_EQ(FileManager::sortedContentsOfDirectory(path("copy")), (std::vector<std::string>{"a.txt", "sub", "z.txt"}));
  EXPECT_EQ(FileManager::subpathsOfDirectory(path("copy")),
            (std::vector<std::string>{"a.txt", "sub", "sub/b.txt", "z.txt"}));
  EXPECT_EQ(read("copy/sub/b.txt"), "b");
  EXPECT_TRUE(FileManager::removeItem(path("copy")));
  EXPECT_FALSE(FileManager::fileExists(path("copy")));
  Error e;
  // Removing something that is already gone is an error with ENOENT, not a quiet success.
  EXPECT_FALSE(FileManager::removeItem(path("copy"), &e));
  EXPECT_EQ(e.code, ENOENT);
  // For a missing folder this form returns no list, while the sorted one returns an empty list. A
  // caller that must tell a missing folder from an empty one needs this form.
  EXPECT_FALSE(FileManager::contentsOfDirectory(path("missing")));
  EXPECT_TRUE(FileManager::sortedContentsOfDirectory(path("missing")).empty());
  bool isDir = false;
  EXPECT_TRUE(FileManager::fileExists(path("tree"), &isDir));
  EXPECT_TRUE(isDir);
}

TEST_F(FileManagerTest, AttributesPermissionsProtectionAndExtendedAttributes) {
  write("f.pdf", "12345");
  // Set explicitly, because the permissions of a new file depend on the umask of the process.
  ASSERT_TRUE(FileManager::setPosixPermissions(path("f.pdf"), 0644));
  auto a = FileManager::attributesOfItem(path("f.pdf"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, FileType::Regular);
  EXPECT_EQ(a->size, 5u);
  EXPECT_EQ(a->posixPermissions, 0644u);
  // 1e9 seconds after 1970 falls in September 2001, so a file written just now must lie beyond it
  // if the date counts from the right epoch.
  EXPECT_GT(a->modificationDate.timeIntervalSince1970(), 1e9);
  EXPECT_TRUE(a->protection.empty());
  Error e;
  // Some file systems store no user attributes. The checks above have run by then, and only the
  // rest of the test is skipped.
  if (!FileManager::setProtection(path("f.pdf"), FileManager::kProtectionComplete, &e)) {
    GTEST_SKIP() << "no user extended attributes on this file system (errno " << e.code << ")";
  }
  EXPECT_EQ(FileManager::attributesOfItem(path("f.pdf"))->protection, FileManager::kProtectionComplete);
  ASSERT_TRUE(FileManager::setExtendedAttribute(path("f.pdf"), "mira.lastPage", Data("7", 1)));
  // Written without the "user." prefix and read with it: both names must reach the same attribute.
  EXPECT_EQ(FileManager::extendedAttribute(path("f.pdf"), "user.mira.lastPage"), Data("7", 1));
  ASSERT_TRUE(FileManager::removeExtendedAttribute(path("f.pdf"), "mira.lastPage"));
  EXPECT_FALSE(FileManager::extendedAttribute(path("f.pdf"), "mira.lastPage"));
}

TEST_F(FileManagerTest, FreeNamesCountOnTheGivenName) {
  EXPECT_EQ(FileManager::availablePath(root_.string(), "a.pdf"), path("a.pdf"));
  write("a.pdf", "");
  // The count goes before the extension and starts at 1. With "a.pdf" and "a(1).pdf" both present
  // the next free name is "a(2).pdf". A name without an extension gets the count at its end.
  EXPECT_EQ(FileManager::availablePath(root_.string(), "a.pdf"), path("a(1).pdf"));
  write("a(1).pdf", "");
  EXPECT_EQ(FileManager::availablePath(root_.string(), "a.pdf"), path("a(2).pdf"));
  write("Notes", "");
  EXPECT_EQ(FileManager::availablePath(root_.string(), "Notes"), path("Notes(1)"));
}

TEST_F(FileManagerTest, StandardFoldersFollowTheEnvironment) {
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  // An invented home makes the expected paths fixed text.
  setenv("HOME", "/home/u", 1);
  unsetenv("MIRA_DOCUMENTS_DIR");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(FileManager::documentsDirectory(), "/home/u/.local/share/mira/Documents");
  EXPECT_EQ(FileManager::inboxDirectory(), "/home/u/.local/share/mira/Documents/Inbox");
  // Variables are added from the weakest to the strongest, and each call sees the change at once,
  // so the folders may not be remembered between calls.
  setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(FileManager::documentsDirectory(), "/d/mira/Documents");
  // This variable names the documents folder itself: nothing is appended, and it wins over
  // XDG_DATA_HOME, which is still set.
  setenv("MIRA_DOCUMENTS_DIR", "/m", 1);
  EXPECT_EQ(FileManager::documentsDirectory(), "/m");
  unsetenv("MIRA_DOCUMENTS_DIR");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(FileManager::cachesDirectory(), "/home/u/.cache/mira");
  EXPECT_EQ(FileManager::applicationSupportDirectory(), "/home/u/.local/share/mira");
  setenv("XDG_CACHE_HOME", "/c", 1);
  EXPECT_EQ(FileManager::cachesDirectory(), "/c/mira");
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

// A transient copy lies in the temporary folder; the library's own folders count as the library's
// even where the environment puts them inside it (a home below /tmp, TMPDIR at the home).
TEST_F(FileManagerTest, TransientPathsAreTheTemporaryFoldersButNotTheApplicationsOwn) {
  // An optional keeps an unset variable apart from an empty one, and the copy outlives later
  // changes to the environment.
  const auto saved = [](const char* name) { return getenv(name) ? std::optional<std::string>(getenv(name)) : std::nullopt; };
  const std::optional<std::string> keep[] = {saved("HOME"), saved("TMPDIR"), saved("MIRA_DOCUMENTS_DIR"),
                                             saved("XDG_DATA_HOME"), saved("XDG_CACHE_HOME")};
  // Must stay in the same order as the saved values above, since the restoring loop pairs them by
  // index.
  const char* names[] = {"HOME", "TMPDIR", "MIRA_DOCUMENTS_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
  // A null tmp or documents means that the variable is unset for that case.
  struct Case {
    const char *home, *tmp, *documents, *path;
    bool transient;
  };
  // "/tmpfiles" shares only letters with "/tmp", so whole path components must be compared.
  // "/tmp/mydocs/../x.pdf" starts with the documents folder but resolves to "/tmp/x.pdf", so ".."
  // has to be resolved before comparing. TMPDIR appears with and without a closing slash.
  const Case cases[] = {
      {"/home/u", nullptr, nullptr, "/tmp/attachment_extracted_docs/a.pdf", true},
      {"/home/u", nullptr, nullptr, "/home/u/.local/share/mira/Documents/a.pdf", false},
      {"/home/u", nullptr, nullptr, "/tmpfiles/a.pdf", false},
      {"/tmp/h", nullptr, nullptr, "/tmp/h/.local/share/mira/Documents/a.pdf", false},
      {"/tmp/h", nullptr, nullptr, "/tmp/h/.local/share/mira/Skelderhub/id/a.pdf", false},
      {"/tmp/h", nullptr, nullptr, "/tmp/other/a.pdf", true},
      {"/home/u", "/home/u/", "/home/u/docs", "/home/u/docs/a.pdf", false},
      {"/home/u", "/home/u", "/home/u/docs", "/home/u/attachment_extracted_docs/a.pdf", true},
      {"/home/u", nullptr, "/tmp/mydocs", "/tmp/mydocs/sub/a.pdf", false},
      {"/home/u", nullptr, "/tmp/mydocs", "/tmp/mydocs/../x.pdf", true},
  };
  for (const Case& c : cases) {
    setenv("HOME", c.home, 1);
    c.tmp ? setenv("TMPDIR", c.tmp, 1) : unsetenv("TMPDIR");
    c.documents ? setenv("MIRA_DOCUMENTS_DIR", c.documents, 1) : unsetenv("MIRA_DOCUMENTS_DIR");
    // With these unset, the data and cache folders follow from HOME alone, whatever the machine
    // running the test has set.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(FileManager::isTransientPath(c.path), c.transient) << c.path << " (home " << c.home << ")";
  }
  for (size_t i = 0; i < std::size(names); ++i) keep[i] ? setenv(names[i], keep[i]->c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
}  // namespace mira::platform
