// The library's file utilities on real folders below this process's Documents folder: tests of names
// and paths, listings (counted through the listing hook, never timed), free names, hand-overs into
// Documents, the last viewed position as stored bytes (read back with getfattr), thumbnails that
// travel with their documents, and the safe file operations under races, across file systems and
// under SIGKILL.
#include "reader_ios_src/FileOpenUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Accessibility.h"
#include "reader_ios_src/MiraSafeFileOperations.h"
#include "strings/PVString.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::URL;
using mira::testkit::ReadFileBytes;


// Missing parent folders are created first, so a test can write straight into Inbox or
// .thumbnails. An existing file is truncated, and a failed write is not reported. The stream is a
// temporary that closes at the end of its statement, so the bytes can be read back as soon as this
// returns.
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Folder iteration has no fixed order, so listings are reduced to their last path components and
// sorted before they are compared. Duplicates are kept and would show up as a mismatch.
std::vector<std::string> SortedNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
  return Sorted(names);
}

// Gives an empty string both when the attributes cannot be read and when no protection is set, so
// comparing with "" does not show that the item exists.
std::string Protection(const fs::path& p) {
  const auto a = mira::platform::FileManager::attributesOfItem(p.string());
  return a ? a->protection : "";
}

// Gives each test an empty Documents folder and a temporary folder of its own, and records what
// the library does through hooks and observers. The library object, the hooks, the preferences and
// the notification centre outlive a single test, so whatever a test changes there has to be undone
// in TearDown.
class FileOpenUtilsTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    // The clipboard transport folder lives in the temporary folder, which test processes running
    // at once would otherwise share (and empty under each other at tear-down).
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    docs = BBDocumentsDirectoryPath();
    // A run that was killed may have left files behind, and these would alter listings and free
    // names, so the folder is emptied before the test as well as after it.
    fs::remove_all(docs);
    fs::create_directories(docs);
    // Both hooks capture this fixture, so they must be cleared before it is destroyed. The first
    // counts listings by folder path, the second collects the pause lengths in microseconds.
    FileOpenUtils::setListingHooks({[this](const std::string& folder) { ++listings[folder]; },
                                    [this](unsigned us) { pauses.push_back(us); }});
  }
  // Hooks and observers go first because their lambdas refer to this fixture. The switches for the
  // screen reader and night mode are reset here too, so a test that ends early at a failed ASSERT
  // does not leave them on for the next one.
  void TearDown() override {
    FileOpenUtils::setListingHooks({});
    MiraSafeFileOperations::setTestHooks({});
    mira::ui::setVoiceOverRunning(false);
    QorPrefs::shared().set_nightMode(false);
    for (auto& o : observers) mira::platform::NotificationCenter::defaultCenter().removeObserver(o.get());
    fs::remove_all(docs);
    // The clipboard folder must be asked for while TMPDIR still names this test's scratch folder.
    // After the unsetenv below, the same call could name the shared temporary folder, and that one
    // would be deleted.
    fs::remove_all(u.pathToClipboardTransportFolder());
    ::unsetenv("TMPDIR");
    ReaderClockTest::TearDown();
  }
  // Joins without normalising, so "./f.pdf" and "Sub/../a.pdf" reach the library as written. The
  // argument must be relative, since joining an absolute path would drop the Documents part.
  std::string doc(const std::string& rel) const { return (fs::path(docs) / rel).string(); }
  // The thumbnail notifications posted on the UI thread, in order.
  void observeThumbnails() {
    // The returned token is kept because TearDown needs it to unregister the block, which captures
    // this fixture.
    observers.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr,
        [this](const mira::platform::Notification& n) {
          const auto* info = n.userInfo.asDictionary();
          // A notification without user info or without a file name is recorded as "?", so it
          // still counts and makes the comparison with the expected paths fail.
          std::string path = "?";
          if (info) {
            const auto it = info->find(FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename());
            if (it != info->end() && it->second.asString()) path = *it->second.asString();
          }
          notified.push_back(path);
        }));
  }
  // Writes a thumbnail as the document thread does, then lets the UI thread run.
  void saveThumbnail(const std::string& png, const std::string& path) {
    // The thread borrows png and path by reference and the span does not copy the bytes. The join
    // therefore has to come before this method returns, and also before settle, so that whatever
    // the write posted is already waiting.
    std::thread([&] {
      u.savePngThumbail(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()), path);
    }).join();
    settle();
  }

  mira::testkit::ScratchDir tmp{"file-open-utils"};
  // Bound when the fixture is constructed, which is before SetUp points TMPDIR at the scratch
  // folder.
  FileOpenUtils& u = *FileOpenUtils::shared();
  std::string docs;
  // The key is the folder path exactly as the hook receives it. Looking up a folder that was not
  // listed gives 0, which the listing test relies on for its missing folder.
  std::map<std::string, int> listings;
  std::vector<unsigned> pauses;
  std::vector<std::string> notified;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers;
};

// --- names and paths ---

TEST_F(FileOpenUtilsTest, NameAndPathTests) {
  // Only the last extension counts, in any letter case: "a.pdf.txt" is no PDF, and neither is a
  // file merely called "pdf". A path is invisible as soon as one of its components starts with a
  // dot, so a.pdf below ".h" is hidden although its own name is not.
  struct Case {
    std::string path;
    bool pdf, visible;
  } cases[] = {
      {"/d/a.PDF", true, true},   {"/d/a.pdf.txt", false, true}, {"/d/x.Pdf", true, true},
      {"/d/.h/a.pdf", true, false}, {"/d/.a.pdf", true, false},   {"/d/pdf", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(u.isPDFFile(c.path), c.pdf);
    EXPECT_EQ(u.fileIsVisible(c.path), c.visible);
  }
  EXPECT_FALSE(u.filenameHasValidCharacters(std::string("a/b")));
  // An empty or absent name passes, so this check alone does not tell a caller that there is a
  // name to use.
  EXPECT_TRUE(u.filenameHasValidCharacters(std::string("")));
  EXPECT_TRUE(u.filenameHasValidCharacters(std::nullopt));
  EXPECT_TRUE(u.filenameHasValidCharacters(std::string("a:b?.pdf")));
  // No hidden name, no step out of the folder, no control character, no over-long name.
  for (const std::string& bad : std::vector<std::string>{".", "..", ".hidden", "../x", "a\tb", std::string("a\0b", 3),
                                                          "a\x7f", "a\xc2\x85", std::string(256, 'a')}) {
    // The name with a zero byte is built with an explicit length, since a plain literal would end
    // at "a". The bytes c2 85 are the UTF-8 form of the control character U+0085, which a test for
    // single bytes below 0x20 would miss. With 256 letters the last name is one over the longest
    // accepted below.
    SCOPED_TRACE(bad);
    EXPECT_FALSE(u.filenameHasValidCharacters(bad));
  }
  EXPECT_TRUE(u.filenameHasValidCharacters(std::string(255, 'a')));
  EXPECT_TRUE(u.filenameHasValidCharacters(std::string("Résumé 2.pdf")));
  // Lengths in UTF-16 code units: "é" is one, a character outside the basic plane two.
  EXPECT_TRUE(u.pathIsValidLength(std::string(1024, 'a')));
  EXPECT_FALSE(u.pathIsValidLength(std::string(1025, 'a')));
  // 1022 + 1 + 1 gives 1024 units, the longest accepted length, although the string has 1025
  // bytes. Counting bytes would wrongly refuse it.
  EXPECT_TRUE(u.pathIsValidLength(std::string(1022, 'a') + "\xc3\xa9" + "a"));
  // 1023 units plus a surrogate pair make 1025, one too many. Counting characters would give 1024
  // and wrongly accept it.
  EXPECT_FALSE(u.pathIsValidLength(std::string(1023, 'a') + "\xf0\x9f\x93\x84"));
  Write(doc("f.pdf"), "x");
  EXPECT_TRUE(u.pathExists(doc("f.pdf")));
  EXPECT_FALSE(u.pathIsDirectory(doc("f.pdf")));
  EXPECT_TRUE(u.pathIsDirectory(docs));
  EXPECT_FALSE(u.pathIsDirectory(doc("none")));
  EXPECT_TRUE(u.fileModifiedDateForPath(doc("./f.pdf")).has_value());
  EXPECT_FALSE(u.fileModifiedDateForPath(doc("none")).has_value());
  EXPECT_EQ(u.stringForFileSize(1500000), mira::platform::stringFromByteCount(1500000));
}

TEST_F(FileOpenUtilsTest, FoldersAndWhatLiesDirectlyInThem) {
  EXPECT_EQ(u.pathToInboxFolder(), doc("Inbox"));
  EXPECT_EQ(u.pathToLogsFolder(), doc("Logs"));
  const std::string clipboard = u.pathToClipboardTransportFolder();
  EXPECT_EQ(fs::path(clipboard).filename(), "ClipboardTransport");
  EXPECT_TRUE(fs::is_directory(clipboard));
  // Only direct children count, so neither a file one level deeper nor the Documents folder itself
  // qualifies. "Sub/../a.pdf" counts as lying in Documents although no Sub exists here, so the
  // path is resolved by its text and not by looking at the disk.
  struct Case {
    std::string path;
    bool inDocuments, inInbox;
  } cases[] = {
      {doc("a.pdf"), true, false},         {doc("Sub/a.pdf"), false, false}, {doc("Inbox/a.pdf"), false, true},
      {doc("Sub/../a.pdf"), true, false},  {doc("Inbox/x/a.pdf"), false, false}, {docs, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(u.pathInDocumentsFolder(c.path), c.inDocuments);
    EXPECT_EQ(u.pathInInboxFolder(c.path), c.inInbox);
  }
  EXPECT_TRUE(u.pathInClipboardTransportFolder(clipboard + "/a.pdf"));
  EXPECT_FALSE(u.pathInClipboardTransportFolder(doc("a.pdf")));
  EXPECT_TRUE(u.pathIsReserved(doc("Inbox")));
  EXPECT_FALSE(u.pathIsReserved(doc("Inbox/")));  // exact comparison
  EXPECT_EQ(u.displayNameForPath(docs), PVString::IDS_DOCUMENTS_FOLDER_NAME());
  EXPECT_EQ(u.displayNameForPath(doc("Sub")), "Sub");
  const std::string flattened = u.tempDirectoryForFlattenedCopies();
  EXPECT_EQ(fs::path(flattened).filename(), "flattening_temp_dir");
  // The folder is given a file so that the removal has to cope with one that is not empty.
  Write(fs::path(flattened) / "copy.pdf", "x");
  u.deleteTempDirectoryForFlattenedCopies();
  EXPECT_FALSE(fs::exists(flattened));
}

// --- listings ---

TEST_F(FileOpenUtilsTest, ListingsFilterAndRetryOnlyForEmptyFolders) {
  Write(doc("a.pdf"), "x");
  Write(doc("x.Pdf"), "x");
  Write(doc("notes.txt"), "x");
  Write(doc(".hidden.pdf"), "x");
  fs::create_directories(doc("y.pdf"));
  fs::create_directories(doc("Sub"));
  fs::create_directories(doc("Inbox"));
  // The folder named y.pdf tells the listings apart: it is an item and a directory, but neither a
  // file nor a PDF, since the PDF listing looks at the kind of entry as well as at the name.
  EXPECT_EQ(SortedNames(u.itemsInPath(docs)), (std::vector<std::string>{"Inbox", "Sub", "a.pdf", "notes.txt", "x.Pdf", "y.pdf"}));
  EXPECT_EQ(SortedNames(u.filesInPath(docs)), (std::vector<std::string>{"a.pdf", "notes.txt", "x.Pdf"}));
  EXPECT_EQ(SortedNames(u.pdfsInPath(docs)), (std::vector<std::string>{"a.pdf", "x.Pdf"}));
  // Inbox is missing here although itemsInPath lists it: the directory listing leaves this
  // reserved folder out.
  EXPECT_EQ(SortedNames(u.directoriesInPath(docs)), (std::vector<std::string>{"Sub", "y.pdf"}));
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // path starts with the Documents folder.
  EXPECT_EQ(u.itemsInPath(docs).front().rfind(docs + "/", 0), 0u);  // full paths
  // A hidden folder listed itself shows what lies in it: only an entry's own name hides it.
  Write(doc(".kept/inside.pdf"), "x");
  Write(doc(".kept/.inner.pdf"), "x");
  EXPECT_EQ(SortedNames(u.pdfsInPath(doc(".kept"))), std::vector<std::string>{"inside.pdf"});
  // Guards the setup: the listings above show that hidden parent folders are ignored only if
  // Documents really lies below one. fileIsVisible judges the whole path and would call all of
  // these files hidden.
  EXPECT_NE(docs.find("/."), std::string::npos) << "the library of these tests lies below a hidden folder";

  // (folder contents, multiple attempts) -> listings made, pauses between them.
  Write(doc("Hidden/.a"), "x");
  fs::create_directories(doc("Empty"));
  struct Case {
    std::string folder;
    bool multiple;
    int listed;
    size_t pauses;
  } cases[] = {
      {doc("Hidden"), true, 1, 0},  // empty after filtering: answered at once
      {doc("Empty"), true, 3, 2},   // empty: three listings 100 ms apart
      {doc("Empty"), false, 1, 0},
      {doc("Missing"), true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Both records are cleared for each case because doc("Empty") is listed in two of them, and
    // the counts would otherwise add up to 4.
    listings.clear();
    pauses.clear();
    EXPECT_TRUE(u.visibleItemsInPath(c.folder, nullptr, c.multiple).empty());
    EXPECT_EQ(listings[c.folder], c.listed);
    EXPECT_EQ(pauses.size(), c.pauses);
    for (unsigned p : pauses) EXPECT_EQ(p, 100000u);
  }
}

TEST_F(FileOpenUtilsTest, RecursiveListingsVisitEachFolderOnceAndNeverFollowLinks) {
  fs::create_directories(doc("Top/A"));
  fs::create_directories(doc("Top/B"));
  // The result has one inner list for each folder visited, even when that folder holds no files:
  // here Top, A and B.
  EXPECT_EQ(u.recursiveFilesInPath(doc("Top")), (std::vector<std::vector<std::string>>{{}, {}, {}}));

  Write(doc("Top/t.pdf"), "x");
  Write(doc("Top/A/a.pdf"), "x");
  fs::create_directories(doc("Top/A/Deep"));
  fs::create_directories(doc("Top/.thumbnails"));
  // A link back to a parent would make the walk endless.
  fs::create_directory_symlink(doc("Top"), doc("Top/B/up"));
  const auto files = u.recursiveFilesInPath(doc("Top"));
  size_t total = 0;
  for (const auto& f : files) total += f.size();
  // The link "up" and the hidden .thumbnails add no list of their own. The two files found are
  // t.pdf and a.pdf, while Deep and B contribute empty lists.
  EXPECT_EQ(files.size(), 4u);  // Top, A, Deep, B
  EXPECT_EQ(files[0], std::vector<std::string>{doc("Top/t.pdf")});
  EXPECT_EQ(total, 2u);

  const auto levels = u.subdirectoriesInPath(doc("Top"));
  // The map makes the comparison independent of the order in which sibling folders are visited.
  // Only the place of the starting folder, at the front with level 0, is fixed.
  std::map<std::string, unsigned> byPath(levels.begin(), levels.end());
  EXPECT_EQ(levels.front(), std::make_pair(doc("Top"), 0u));
  EXPECT_EQ(byPath, (std::map<std::string, unsigned>{
                        {doc("Top"), 0}, {doc("Top/A"), 1}, {doc("Top/A/Deep"), 2}, {doc("Top/B"), 1}}));
  fs::create_directories(doc("Inbox"));
  // The given number is the level of the starting folder itself, so Documents is reported with 5
  // and not 6. Inbox is left out of this walk as well.
  for (const auto& [path, level] : u.subdirectoriesInPathAtLevel(docs, 5)) {
    EXPECT_NE(path, doc("Inbox"));
    if (path == docs) {
      EXPECT_EQ(level, 5u);
    }
  }
}

// --- free names and hand-overs ---

TEST_F(FileOpenUtilsTest, FreeNamesCountFromTheGivenName) {
  const URL folder = URL::fileURLWithPath(docs);
  struct Step {
    std::string name, expected;
  } steps[] = {{"a.pdf", "a.pdf"}, {"a.pdf", "a(1).pdf"}, {"a.pdf", "a(2).pdf"}, {"Notes", "Notes"}, {"Notes", "Notes(1)"}};
  for (const auto& s : steps) {
    const URL free = u.availableURLInDirectoryURL(folder, s.name);
    EXPECT_EQ(fs::path(free.path()).filename(), s.expected);
    // Writing the file takes the name, which is what pushes the next round to a higher number.
    Write(free.path(), "x");
  }
  // a.pdf, a(1).pdf and a(2).pdf exist by now, so 3 is the first free number. The number goes
  // before the extension, or at the end of a name that has none, as with Notes(1).
  EXPECT_EQ(fs::path(u.availableURLInDocumentsForFileNamed("a.pdf").path()).filename(), "a(3).pdf");
}

TEST_F(FileOpenUtilsTest, HandedOverFilesMoveIntoDocuments) {
  const std::string clipboard = u.pathToClipboardTransportFolder();
  struct Case {
    std::string from;
    std::string expected;  // empty: answered unchanged
  } cases[] = {
      {doc("Inbox/report.pdf"), doc("report.pdf")},
      {doc("Inbox/report.pdf"), doc("report(1).pdf")},
      {clipboard + "/pasted.pdf", doc("pasted.pdf")},
      {doc("Sub/kept.pdf"), ""},
  };
  // The cases build on each other: the first leaves report.pdf in Documents, so the same source
  // handed over again has to become report(1).pdf. Reordering them changes the expected names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    Write(c.from, "bytes of " + c.from);
    ::chmod(c.from.c_str(), 0644);
    const URL answered = u.moveFileToDocuments(URL::fileURLWithPath(c.from));
    // A file that lies in neither the Inbox nor the clipboard folder is not a hand-over: it stays
    // where it is and its own URL comes back.
    if (c.expected.empty()) {
      EXPECT_EQ(answered.path(), c.from);
      EXPECT_TRUE(fs::exists(c.from));
      continue;
    }
    EXPECT_EQ(answered.path(), c.expected);
    EXPECT_EQ(ReadFileBytes(c.expected), "bytes of " + c.from);
    EXPECT_FALSE(fs::exists(c.from));
    // The source was set to 0644 above, so reading 0600 here shows that the move tightens the
    // permissions instead of carrying them over.
    EXPECT_EQ(fs::status(c.expected).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Protection(c.expected), "NSFileProtectionComplete");
    EXPECT_FALSE(fs::exists(doc("Inbox")));  // removed once empty
  }
  // An empty Inbox goes even when nothing is moved; one holding a file stays.
  fs::create_directories(doc("Inbox"));
  u.moveFileToDocuments(URL::fileURLWithPath("/elsewhere/x.pdf"));
  EXPECT_FALSE(fs::exists(doc("Inbox")));
  Write(doc("Inbox/a.pdf"), "a");
  Write(doc("Inbox/b.pdf"), "b");
  u.moveFileToDocuments(URL::fileURLWithPath(doc("Inbox/a.pdf")));
  EXPECT_TRUE(fs::exists(doc("Inbox/b.pdf")));
  // A name from outside never leads out of Documents.
  Write(doc("Inbox/..pdf"), "dots");
  // Only the parent folder is checked, because the name the file ends up with is not part of the
  // rule.
  EXPECT_EQ(fs::path(u.moveFileToDocuments(URL::fileURLWithPath(doc("Inbox/..pdf"))).path()).parent_path(), docs);
}

TEST_F(FileOpenUtilsTest, AHandOverNeverReplacesANameTakenJustBeforeItsMove) {
  Write(doc("Inbox/a.pdf"), "handed over");
  // Another hand-over takes the free name between its choice and the move.
  MiraSafeFileOperations::setTestHooks({[&](const std::string& target) {
    // Only the first choice is taken away: for the retry with a(1).pdf the condition is false, so
    // the move goes through. Write uses a plain stream and does not come back into this hook.
    if (target == doc("a.pdf") && !fs::exists(target)) Write(target, "the other one");
  }});
  const URL moved = u.moveFileToDocuments(URL::fileURLWithPath(doc("Inbox/a.pdf")));
  EXPECT_EQ(moved.path(), doc("a(1).pdf"));
  EXPECT_EQ(ReadFileBytes(doc("a.pdf")), "the other one");
  EXPECT_EQ(ReadFileBytes(doc("a(1).pdf")), "handed over");
}

TEST_F(FileOpenUtilsTest, AFailedHandOverKeepsTheFileAndAnswersItsURL) {
  const std::string clipboard = u.pathToClipboardTransportFolder();
  Write(clipboard + "/kept.pdf", "kept");
  // Documents cannot hold anything: a file stands where the folder should be.
  fs::remove_all(docs);
  Write(docs, "not a folder");
  // The file waits in the clipboard folder because removing Documents would have taken an Inbox
  // with it. No other free name can help here, so the call has to give up rather than keep trying,
  // and the caller gets a URL that still leads to the file.
  const URL answered = u.moveFileToDocuments(URL::fileURLWithPath(clipboard + "/kept.pdf"));
  EXPECT_EQ(answered.path(), clipboard + "/kept.pdf");
  EXPECT_EQ(ReadFileBytes(clipboard + "/kept.pdf"), "kept");
  fs::remove(docs);
}

TEST_F(FileOpenUtilsTest, PermissionsAndProtection) {
  Write(doc("a.pdf"), "x");
  ::chmod(doc("a.pdf").c_str(), 0666);
  u.forceAppropriatePermissions(doc("a.pdf"));
  EXPECT_EQ(fs::status(doc("a.pdf")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Write(doc("Sub/.thumbnails/b.pdf"), "png");
  Write(doc("Sub/b.pdf"), "x");
  fs::create_symlink(doc("a.pdf"), doc("link.pdf"));
  // The pass goes down into subfolders and also into the hidden .thumbnails, where thumbnails need
  // the same protection as their documents.
  u.markAllDocsEncryptedWhenDeviceLocked();
  for (const char* rel : {"a.pdf", "Sub/b.pdf", "Sub/.thumbnails/b.pdf"}) EXPECT_EQ(Protection(doc(rel)), "NSFileProtectionComplete") << rel;
  EXPECT_EQ(Protection(doc("Sub")), "");
  // a.pdf is protected by now, so an empty answer for the link shows that the link itself was
  // looked at and not its target.
  EXPECT_EQ(Protection(doc("link.pdf")), "");
  EXPECT_FALSE(u.userBookmarksJSONStringForFile(doc("a.pdf")).has_value());
}

// --- last viewed position ---

TEST_F(FileOpenUtilsTest, ThePositionIsStoredAsTwiceEncodedLittleEndianBytes) {
  if (!mira::testkit::HaveTool("getfattr")) GTEST_SKIP() << "getfattr (Debian attr) is not installed";
  Write(doc("a.pdf"), "x");
  QorLastViewedPosition p;
  p.page = 7;
  p.scrollOffset = {-3, 400};
  p.zoom = 1.25;
  p.reflowScale = 0.5f;
  p.viewMode = 5;
  u.setLastViewedPosition(p, doc("a.pdf"));
  // An outside tool reads the attribute, so the stored form is checked without the library's own
  // decoder. With --only-values the output is the bare value without a trailing newline, which
  // lets the size be compared exactly.
  const auto r = mira::testkit::RunProcess({"getfattr", "--only-values", "-n", "user.lastViewedPosition", doc("a.pdf")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The record has 28 bytes. Base64 turns them into 40 characters, and encoding those 40 again
  // gives 56.
  EXPECT_EQ(r.out.size(), 56u);
  const auto inner = Data::fromBase64(r.out);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->length(), 40u);
  const auto record = Data::fromBase64(std::string(inner->bytes().begin(), inner->bytes().end()));
  ASSERT_TRUE(record);
  // The fields follow each other without padding: page at 0, scroll x at 4, scroll y at 8, zoom at
  // 12, reflow scale at 20 and view mode at 24. So -3 becomes fd ff ff ff and 400, which is 0x190,
  // becomes 90 01. Aligning the eight-byte zoom would shift the rest and make files stored earlier
  // unreadable.
  const std::vector<uint8_t> expected = {7, 0, 0, 0, 0xfd, 0xff, 0xff, 0xff, 0x90, 0x01, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0xf4, 0x3f,  // 1.25 at offset 12
                                         0, 0, 0, 0x3f, 5, 0, 0, 0};
  EXPECT_EQ(record->bytes(), expected);
  const auto back = u.lastViewedPositionForFile(doc("a.pdf"));
  EXPECT_EQ(back.page, 7);
  EXPECT_EQ(back.scrollOffset.x, -3);
  EXPECT_EQ(back.scrollOffset.y, 400);
  EXPECT_EQ(back.zoom, 1.25);
  EXPECT_EQ(back.reflowScale, 0.5f);
  EXPECT_EQ(back.viewMode, 5);
}

TEST_F(FileOpenUtilsTest, StoredPositionsFromOutsideAreReadDefensively) {
  Write(doc("a.pdf"), "x");
  QorLastViewedPosition p;
  p.page = 9;
  p.zoom = 2;
  p.viewMode = 1;
  std::string good = FileOpenUtils::encodeLastViewedPosition(p);
  std::string broken = good;
  // Line breaks inside the outer base64 text must be skipped, so this value has to decode to the
  // same record as the unbroken one.
  broken.insert(20, "\r\n");
  broken.insert(40, "\n");
  // A record of only four bytes ("CQAAAA==" is page 9) keeps the defaults for the rest.
  const std::string shortRecord = Data(std::string("CQAAAA==").data(), 8).base64EncodedString();
  // A value that cannot be decoded gives the defaults, page 0 and view mode 4, and no error.
  // "!!!!" has no base64 characters, and 65 characters are not a multiple of four. The short
  // record covers the page only, so its view mode stays 4.
  struct Case {
    std::string stored;
    int page;
    int viewMode;
  } cases[] = {
      {good, 9, 1},         {broken, 9, 1},        {shortRecord, 9, 4},     {"", 0, 4},
      {"!!!!", 0, 4},       {std::string(65, 'Q'), 0, 4},  {std::string("\0\0\0", 3), 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ::removexattr(doc("a.pdf").c_str(), "user.lastViewedPosition");
    // The attribute of the previous case was removed just before, so the empty case really tests a
    // file without one. The size is passed explicitly because one value consists of zero bytes.
    if (!c.stored.empty()) ::setxattr(doc("a.pdf").c_str(), "user.lastViewedPosition", c.stored.data(), c.stored.size(), 0);
    const auto read = u.lastViewedPositionForFile(doc("a.pdf"));
    EXPECT_EQ(read.page, c.page);
    EXPECT_EQ(read.viewMode, c.viewMode);
  }
  EXPECT_EQ(u.lastViewedPositionForFile(doc("missing.pdf")).viewMode, 4);
  // Storing a position for a missing file is silently ignored and must not create the file.
  u.setLastViewedPosition(p, doc("missing.pdf"));
  EXPECT_FALSE(fs::exists(doc("missing.pdf")));
}

TEST_F(FileOpenUtilsTest, PageRulesAndTheScreenReaderAdjustment) {
  Write(doc("a.pdf"), "x");
  auto read = u.lastViewedPositionForFile(doc("a.pdf"));
  EXPECT_EQ(std::make_tuple(read.page, read.scrollOffset.x, read.scrollOffset.y, read.zoom, read.reflowScale, read.viewMode),
            std::make_tuple(0, 0, 0, 0.0, 0.0f, 4));
  u.setLastViewedPage(3, doc("a.pdf"));
  read = u.lastViewedPositionForFile(doc("a.pdf"));
  EXPECT_EQ(std::make_pair(read.page, read.viewMode), std::make_pair(3, 4));

  QorLastViewedPosition p;
  p.page = 5;
  p.zoom = 2.0;
  p.scrollOffset = {10, 20};
  p.viewMode = 1;
  u.setLastViewedPosition(p, doc("a.pdf"));
  u.setLastViewedPage(5, doc("a.pdf"));  // the same page keeps the rest
  read = u.lastViewedPositionForFile(doc("a.pdf"));
  EXPECT_EQ(std::make_tuple(read.page, read.zoom, read.scrollOffset.y), std::make_tuple(5, 2.0, 20));
  // Going to another page drops zoom and scroll offset, which belonged to the old page, but keeps
  // the view mode: 1 stays 1.
  u.setLastViewedPage(6, doc("a.pdf"));
  read = u.lastViewedPositionForFile(doc("a.pdf"));
  EXPECT_EQ(std::make_tuple(read.page, read.zoom, read.scrollOffset.y, read.viewMode), std::make_tuple(6, 0.0, 0, 1));

  // The full position is stored again because the page change above already reset zoom and scroll.
  // Without this, the zeros expected below would prove nothing about the screen reader.
  u.setLastViewedPosition(p, doc("a.pdf"));
  mira::ui::setVoiceOverRunning(true);
  read = u.lastViewedPositionForFile(doc("a.pdf"));
  // With the screen reader running, the page is kept, zoom and scroll offset read as 0, and the
  // stored view mode 1 is answered as 2.
  EXPECT_EQ(std::make_tuple(read.page, read.zoom, read.scrollOffset.x, read.viewMode), std::make_tuple(5, 0.0, 0, 2));
  Write(doc("b.pdf"), "x");
  EXPECT_EQ(u.lastViewedPositionForFile(doc("b.pdf")).viewMode, 4);  // the default is not adjusted
}

// --- thumbnails ---

TEST_F(FileOpenUtilsTest, ThumbnailsAreWrittenOffTheUIThreadAndAnnounced) {
  observeThumbnails();
  Write(doc("a.pdf"), "x");
  // With false the path is only worked out and no folder is created. The thumbnail bears the
  // document's full name, so a.pdf in .thumbnails holds image bytes in spite of its extension.
  EXPECT_EQ(u.thumbnailPathForDocumentPath(doc("a.pdf"), false), doc(".thumbnails/a.pdf"));
  EXPECT_FALSE(fs::exists(doc(".thumbnails")));
  saveThumbnail("png one", doc("a.pdf"));
  EXPECT_EQ(ReadFileBytes(doc(".thumbnails/a.pdf")), "png one");
  EXPECT_EQ(Protection(doc(".thumbnails/a.pdf")), "NSFileProtectionComplete");
  // The announcement names the document and not the thumbnail file, and one write gives exactly
  // one.
  EXPECT_EQ(notified, std::vector<std::string>{doc("a.pdf")});
  saveThumbnail("png two", doc("a.pdf"));
  EXPECT_EQ(u.pngThumnailForPath(doc("a.pdf"))->bytes(), Data("png two", 7).bytes());
  EXPECT_EQ(SortedNames(u.itemsInPath(docs)), std::vector<std::string>{"a.pdf"});  // no temporaries left
  // The folder is read directly here, because the library's own listings leave out hidden names
  // and would not show a leftover temporary file.
  EXPECT_EQ(SortedNames({doc(".thumbnails/a.pdf")}), SortedNames([&] {
              std::vector<std::string> v;
              for (const auto& e : fs::directory_iterator(doc(".thumbnails"))) v.push_back(e.path().string());
              return v;
            }()));
  // This call runs on the test's own thread instead of going through saveThumbnail, and it passes
  // no bytes.
  EXPECT_THROW(u.savePngThumbail({}, doc("a.pdf")), ConsistencyStop);

  notified.clear();
  QorPrefs::shared().set_nightMode(true);
  // A new document is used because a.pdf already has a thumbnail, which would hide whether night
  // mode kept one from being written.
  Write(doc("b.pdf"), "x");
  saveThumbnail("night", doc("b.pdf"));
  EXPECT_FALSE(fs::exists(doc(".thumbnails/b.pdf")));
  EXPECT_TRUE(notified.empty());
  // Night mode has to be off again before the next part: it suppresses the write by itself, and
  // the outside folder would then stay empty for the wrong reason.
  QorPrefs::shared().set_nightMode(false);

  // A ".thumbnails" that leads elsewhere is never written through.
  mira::testkit::ScratchDir outside("reader-ios-outside-");
  Write(doc("Linked/c.pdf"), "x");
  fs::create_directory_symlink(outside.path, doc("Linked/.thumbnails"));
  saveThumbnail("png", doc("Linked/c.pdf"));
  EXPECT_TRUE(fs::is_empty(outside.path));
}

TEST_F(FileOpenUtilsTest, ThumbnailsTravelWithTheirDocuments) {
  // The document's text keeps the name it was created under, so its content can be followed
  // through later moves, renames and copies.
  const auto withThumbnail = [&](const std::string& rel, const std::string& png) {
    Write(doc(rel), "doc " + rel);
    Write(u.thumbnailPathForDocumentPath(doc(rel), false), png);
  };
  withThumbnail("a.pdf", "A");
  fs::create_directories(doc("Sub"));
  ASSERT_TRUE(u.moveItemAndThumbnailAtPath(doc("a.pdf"), doc("Sub/a.pdf"), nullptr));
  EXPECT_EQ(ReadFileBytes(doc("Sub/.thumbnails/a.pdf")), "A");
  EXPECT_FALSE(fs::exists(doc(".thumbnails/a.pdf")));

  ASSERT_TRUE(u.moveItemAndThumbnailAtPath(doc("Sub/a.pdf"), doc("Sub/renamed.pdf"), nullptr));  // rename
  EXPECT_EQ(ReadFileBytes(doc("Sub/.thumbnails/renamed.pdf")), "A");

  ASSERT_TRUE(u.copyItemAndThumbnailAtPath(doc("Sub/renamed.pdf"), doc("copy.pdf"), nullptr));
  // The text is still "doc a.pdf" after the move to Sub, the rename and this copy, which shows
  // that it is the same document.
  EXPECT_EQ(ReadFileBytes(doc("copy.pdf")), "doc a.pdf");
  EXPECT_EQ(ReadFileBytes(doc(".thumbnails/copy.pdf")), "A");
  EXPECT_EQ(ReadFileBytes(doc("Sub/.thumbnails/renamed.pdf")), "A");

  // A move or copy onto an existing item fails and changes nothing.
  withThumbnail("b.pdf", "B");
  mira::platform::Error error;
  EXPECT_FALSE(u.moveItemAndThumbnailAtPath(doc("b.pdf"), doc("copy.pdf"), &error));
  // The taken target is reported as EEXIST. The copy below passes no error object, which is
  // allowed, and fails in the same way.
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_FALSE(u.copyItemAndThumbnailAtPath(doc("b.pdf"), doc("copy.pdf"), nullptr));
  EXPECT_EQ(ReadFileBytes(doc("copy.pdf")), "doc a.pdf");
  EXPECT_EQ(ReadFileBytes(doc(".thumbnails/b.pdf")), "B");
  EXPECT_EQ(ReadFileBytes(doc(".thumbnails/copy.pdf")), "A");

  // Deleting: the thumbnail goes too.
  u.removeThumbnailForPath(doc("b.pdf"));
  EXPECT_FALSE(u.pngThumnailForPath(doc("b.pdf")));

  // A folder moved or renamed carries its thumbnails.
  ASSERT_TRUE(u.moveItemAndThumbnailAtPath(doc("Sub"), doc("Other"), nullptr));
  // The thumbnails lie inside the folder, in its own .thumbnails, so they arrive together with it
  // under the new name.
  EXPECT_EQ(ReadFileBytes(doc("Other/.thumbnails/renamed.pdf")), "A");

  // A thumbnail already at the new place makes the old one go.
  withThumbnail("c.pdf", "C");
  Write(doc("Other/.thumbnails/c.pdf"), "stale");
  ASSERT_TRUE(u.moveItemAndThumbnailAtPath(doc("c.pdf"), doc("Other/c.pdf"), nullptr));
  EXPECT_FALSE(fs::exists(doc(".thumbnails/c.pdf")));
}

TEST_F(FileOpenUtilsTest, OrphanThumbnailsAreRemoved) {
  Write(doc("kept.pdf"), "x");
  Write(doc(".thumbnails/kept.pdf"), "K");
  Write(doc(".thumbnails/gone.pdf"), "G");
  Write(doc(".thumbnails/.mira-tmp-being-written"), "W");
  u.deleteOrphanThumbnailFilesForDirectory(docs);
  // Names of temporary files are filtered out of the comparison because the one written above is
  // expected to survive, which is checked separately below.
  EXPECT_EQ(SortedNames({doc(".thumbnails/kept.pdf")}),
            Sorted([&] {
              std::vector<std::string> v;
              for (const auto& e : fs::directory_iterator(doc(".thumbnails")))
                if (!MiraSafeFileOperations::isTemporaryName(e.path().filename().string())) v.push_back(e.path().filename());
              return v;
            }()));
  // A temporary file has no document of its name and looks like an orphan, but it may belong to a
  // thumbnail still being written, so the clean-up must leave it alone.
  EXPECT_TRUE(fs::exists(doc(".thumbnails/.mira-tmp-being-written")));
  u.deleteOrphanThumbnailFilesForDirectory(docs);  // all documents exist: nothing changes
  EXPECT_EQ(ReadFileBytes(doc(".thumbnails/kept.pdf")), "K");
  // A folder that does not exist is accepted: the call simply has to return without throwing.
  u.deleteOrphanThumbnailFilesForDirectory(doc("no-such-folder"));
}

}  // namespace
}  // namespace talvoreader::testing
