// The services manager's transfers against the reference services server with a signed-in account:
// downloads one at a time with the stored download token (progress, cancel-previous, the token
// refused, success held while the application is in the background), uploads copied into the
// cache under the store's name, saves that take the store's date and promote (also when the date
// query fails; a refused promotion is code 3 without sign-out), moves, renames, folders, the last
// viewed page, transient uploads, deletions and public links.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Application.h"

#include "ServicesManagerServerFixture.h"

namespace services_manager_transfers_test {

using namespace services_manager_test;
using mira::platform::Application;
using mira::platform::Date;

// Counts the analytics events the manager records.
class TrackingManager : public SVServicesManager {
 public:
  // The overrides replace the inherited bodies without calling them, so a test sees an exact count
  // of the manager's calls. An upload or promotion counted twice fails its check just as a missing
  // one does.
  void trackUploadSuccess() override { ++uploads; }
  void trackUploadFailure() override { ++uploadFailures; }
  void trackPromotionSuccess() override { ++promotions; }
  int uploads = 0, uploadFailures = 0, promotions = 0;
};

// Fills the file with bytes drawn from a generator seeded with `seed`: the same seed and size give
// the same content, and the tests give different files different seeds so that a mix-up shows in a
// comparison. The stream is a temporary, so the file is closed when the statement ends and can be
// uploaded at once. An existing file is replaced, not appended to.
void WriteBytes(const fs::path& path, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a signed-in manager that counts its events, the ids of the two system folders,
// and helpers that turn the callback calls into waits on the main loop. `Download` is the
// exception: it returns at once, so that a test can overlap transfers.
class SVServicesManagerTransfersTest : public SVServicesManagerServerTest {
 protected:
  void SetUp() override {
    SVServicesManagerServerTest::SetUp();
    // One object under two references: the inherited helpers go through `manager`, while the
    // counters are read through `tracking`. It has to be in place before SignIn() and the folder
    // query, so that this instance is the one that learns the root ids.
    tracking = mira::platform::make<TrackingManager>();
    manager = tracking;
    Application::shared().becomeActive();
    SignIn();
    // The preferences are shared by the whole process. Without a stored token the first download
    // of a test has to ask the server for one, which the request counts below rely on.
    BBPrefs::shared().set_cobaltFenDownloadToken(std::nullopt);
    std::optional<Value> folders;
    // The folder ids are read only after this query has answered; both are dereferenced without a
    // check. No failure callback is given, so a refused query ends as a failed wait.
    manager->getSystemFoldersWithSuccess([&](const Value& a) { folders = a; }, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return folders.has_value(); }));
    root = *manager->rootID();
    autoUpload = *manager->autoUploadID();
  }
  void TearDown() override {
    // Faults still waiting to be used and the token must not reach the next test. `tracking` is
    // dropped before the base class tears down, so that this fixture holds no extra reference to
    // the manager by then.
    server.clearFaults();
    BBPrefs::shared().set_cobaltFenDownloadToken(std::nullopt);
    tracking = nullptr;
    SVServicesManagerServerTest::TearDown();
  }

  // The result of one upload. `id` stays empty when the upload failed, which is how a test can
  // tell; `cachePath` is where the manager put its copy, if it reported one.
  struct Uploaded {
    std::string id;
    std::optional<std::string> cachePath;
  };
  // Uploads and waits for the answer. Either callback sets `done`, so a refusal ends the wait at
  // once with a recorded test failure instead of running out the time. The callbacks write to
  // locals of this call, which is why it must not return before one of them has run.
  Uploaded Upload(const fs::path& file, const std::string& parent) {
    bool done = false;
    Uploaded u;
    manager->uploadFile(
        file.string(), parent, 2, "[]", std::nullopt, nullptr,
        [&](const std::string& id, const std::optional<std::string>& cachePath) {
          u = {id, cachePath};
          done = true;
        },
        [&](const Error& e) {
          ADD_FAILURE() << "upload failed: " << e.domain << " " << e.code;
          done = true;
        });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return u;
  }

  // What a download has reported so far. Neither field set means that no callback has run, and
  // that silence is what the tests expect of a download that was cancelled, replaced or held back.
  struct Downloaded {
    bool succeeded = false;
    std::optional<Error> error;
    bool heard() const { return succeeded || error; }
  };
  // Starts the download and returns without waiting. Both callbacks write to `d` by reference, so
  // the caller has to keep it alive for as long as the transfer may still answer.
  void Download(const std::string& id, const fs::path& to, bool cancelPrevious, Downloaded& d,
                SVServicesManager::Progress progress = nullptr) {
    manager->downloadAsset(
        id, to.string(), cancelPrevious, std::move(progress), [&d] { d.succeeded = true; },
        [&d](const Error& e) { d.error = e; });
  }

  // The store's metadata of one asset.
  Value Metadata(const std::string& id) {
    // A failed query, an answer that is not a list and a list without exactly one item all come
    // back as a null Value. The deletion check relies on this: a deleted asset reads as null
    // whether the store answers with an error or with an empty list.
    std::optional<Value> results;
    manager->getMetadata({"name", "modified", "parent_id", "last_pagenum"}, {id}, [&](const Value& r) { results = r; },
                         [&](const Error&) { results = Value(); });
    EXPECT_TRUE(RunMainLoopUntil([&] { return results.has_value(); }));
    return results->asArray() && results->asArray()->size() == 1 ? results->asArray()->front() : Value();
  }

  // Asks the store, not the manager's own state, whether the asset is rooted. A failed query
  // counts as not rooted, so a check for true cannot pass on an error.
  bool Rooted(const std::string& id) {
    std::optional<bool> rooted;
    manager->getRootedForAsset(id, [&](bool r) { rooted = r; }, [&](const Error&) { rooted = false; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return rooted.has_value(); }));
    return rooted.value_or(false);
  }

  Ref<TrackingManager> tracking;
  std::string root, autoUpload;
};

// Covers three ways in which two downloads can meet: one after the other, one replaced while its
// request is at the server, and one replaced while it still waits for its token.
TEST_F(SVServicesManagerTransfersTest, DownloadsGoOneAtATime) {
  const fs::path big = dir.path / "big.pdf";
  WriteBytes(big, 20u << 20, 1);
  const Uploaded a = Upload(big, root);
  const fs::path small = dir.path / "small.pdf";
  WriteBytes(small, 4096, 2);
  const Uploaded b = Upload(small, root);
  ASSERT_FALSE(a.id.empty() || b.id.empty());

  // A 20 MiB download reports its progress and lands at its path; the token is fetched first.
  Sent("");
  Downloaded first;
  // The progress callback may run on another thread than the test, so the last reported numbers
  // are written and read under this lock.
  std::mutex progressLock;
  int64_t lastSoFar = 0, expected = 0;
  const fs::path target = dir.path / "landed.pdf";
  Download(a.id, target, false, first, [&](uint32_t, int64_t soFar, int64_t total) {
    std::lock_guard guard(progressLock);
    lastSoFar = soFar;
    expected = total;
  });
  ASSERT_TRUE(RunMainLoopUntil([&] { return first.heard(); }));
  ASSERT_TRUE(first.succeeded);
  EXPECT_EQ(fs::file_size(target), 20u << 20);
  EXPECT_EQ(ReadFile(target), ReadFile(big));
  {
    std::lock_guard guard(progressLock);
    EXPECT_EQ(lastSoFar, int64_t{20} << 20);
    EXPECT_EQ(expected, int64_t{20} << 20);
  }
  // One token request for the whole download: the token is fetched once and then kept in the
  // preferences for the downloads that follow.
  EXPECT_EQ(Sent("download_token").size(), 1u);
  EXPECT_EQ(manager->currentlyDownloadingAssetID(), std::nullopt);

  // A second download with cancel-previous stops the first, which then reports nothing.
  server.addFault("GET /download/assets/" + a.id, "delay", {"--seconds", "3", "--count", "1"});
  Downloaded slow, fast;
  Download(a.id, dir.path / "slow.pdf", false, slow);
  // Waits until the server has the first request, so that the second download really interrupts a
  // transfer under way and not one that was never sent.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !Sent("/download/assets/" + a.id).empty(); }));
  Download(b.id, dir.path / "fast.pdf", true, fast);
  ASSERT_TRUE(RunMainLoopUntil([&] { return fast.heard(); }));
  EXPECT_TRUE(fast.succeeded);
  EXPECT_EQ(ReadFile(dir.path / "fast.pdf"), ReadFile(small));
  // The answer was delayed by 3 seconds; running the loop for 3.5 gives it time to arrive. A
  // cancelled download must then have called neither callback, not even with a cancellation error,
  // and have left no file.
  RunFor(3.5);
  EXPECT_FALSE(slow.heard());
  EXPECT_FALSE(fs::exists(dir.path / "slow.pdf"));

  // A download whose token is still on its way when another starts is never sent.
  BBPrefs::shared().set_cobaltFenDownloadToken(std::nullopt);
  Sent("");
  Downloaded waiting, winner;
  // The two calls follow each other without the main loop running in between, so the first cannot
  // have received its token yet. The second takes its place even though it does not ask to cancel
  // the previous one.
  Download(a.id, dir.path / "waiting.pdf", false, waiting);
  Download(b.id, dir.path / "winner.pdf", false, winner);
  ASSERT_TRUE(RunMainLoopUntil([&] { return winner.heard(); }));
  EXPECT_TRUE(winner.succeeded);
  // The winner has already answered; the extra half second would let a wrongly resumed first
  // download send its request or report.
  RunFor(0.5);
  EXPECT_FALSE(waiting.heard());
  EXPECT_TRUE(Sent("/download/assets/" + a.id).empty());

  // Cancelling with no current download cancels nothing.
  manager->cancelDownloadForAsset(b.id);
  EXPECT_EQ(manager->currentlyDownloadingAssetID(), std::nullopt);
}

// A token the server refuses has to be dropped from the preferences, or each later download would
// fail with it too. The refusal concerns the download token alone, so the account stays signed in.
TEST_F(SVServicesManagerTransfersTest, ARefusedDownloadTokenIsForgottenWithoutSignOut) {
  const fs::path file = dir.path / "doc.pdf";
  WriteBytes(file, 1000, 3);
  const Uploaded a = Upload(file, root);
  // With a token already stored the manager uses it instead of fetching one, which is how the bad
  // value gets to the server.
  BBPrefs::shared().set_cobaltFenDownloadToken(std::string("not-a-token"));
  Counter signedOut(SVServicesAuthManager::notificationNBXSignedOut());
  Downloaded refused;
  Download(a.id, dir.path / "out.pdf", false, refused);
  ASSERT_TRUE(RunMainLoopUntil([&] { return refused.heard(); }));
  ASSERT_TRUE(refused.error);
  // The transport's error, not a mapped one.
  EXPECT_NE(refused.error->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_NE(refused.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
  // The token is gone by the time the error is reported, so a caller that retries from its error
  // callback gets a fresh one.
  EXPECT_EQ(BBPrefs::shared().get_cobaltFenDownloadToken(), std::nullopt);
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_EQ(signedOut.count, 0);
  EXPECT_FALSE(fs::exists(dir.path / "out.pdf"));

  // Called for its effect, with the result dropped: the count of token requests below then covers
  // the second attempt alone.
  Sent("");
  Downloaded again;
  Download(a.id, dir.path / "out.pdf", false, again);
  ASSERT_TRUE(RunMainLoopUntil([&] { return again.heard(); }));
  EXPECT_TRUE(again.succeeded);
  EXPECT_EQ(Sent("download_token").size(), 1u);
  EXPECT_EQ(ReadFile(dir.path / "out.pdf"), ReadFile(file));
}

// The transfer itself goes on in the background and the file lands; only the success callback is
// held until the application is active again.
TEST_F(SVServicesManagerTransfersTest, ADownloadFinishedInTheBackgroundReportsOnceActive) {
  const fs::path file = dir.path / "doc.pdf";
  WriteBytes(file, 1000, 4);
  const Uploaded a = Upload(file, root);
  Application::shared().enterBackground();
  Downloaded d;
  const fs::path target = dir.path / "bg.pdf";
  Download(a.id, target, false, d);
  // The callback is being held, so the wait cannot use `d`. The landed file together with the
  // cleared current id shows that the manager has finished with the transfer.
  ASSERT_TRUE(RunMainLoopUntil([&] { return fs::exists(target) && !manager->currentlyDownloadingAssetID(); }));
  // Gives a callback that was wrongly queued instead of held the time to run before the check.
  RunFor(0.3);
  EXPECT_FALSE(d.heard());
  Application::shared().enterForeground();
  // Checked without running the main loop: the held callback is called from within
  // enterForeground().
  EXPECT_TRUE(d.succeeded);
  // Once: a later activation tells nobody again.
  d.succeeded = false;
  Application::shared().resignActive();
  Application::shared().becomeActive();
  EXPECT_FALSE(d.succeeded);
}

// The copy in the cache has to carry the name the store settled on, which is known only from its
// answer and may differ from the name of the uploaded file.
TEST_F(SVServicesManagerTransfersTest, UploadsAreCopiedIntoTheCacheUnderTheStoresName) {
  // A missing file: 400 "MissingParameter", nothing sent.
  Sent("");
  // The path names a file that is never written. The manager has to notice this before it contacts
  // the server and build the error itself, in the form of a store error.
  std::optional<Error> missing = Fails([&](auto f) {
    manager->uploadFile((dir.path / "none.pdf").string(), root, 0, "[]", std::nullopt, nullptr, nullptr, f);
  });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(missing->code, 400);
  EXPECT_EQ(sv::StoreErrorCode(*missing), "MissingParameter");
  EXPECT_TRUE(Sent("").empty());

  const fs::path file = dir.path / "Report.pdf";
  // The two uploads share a name but differ in size and bytes (5000 and then 6000), so a second
  // copy written over the first, or taken from it, would be noticed.
  WriteBytes(file, 5000, 5);
  const Uploaded first = Upload(file, root);
  ASSERT_TRUE(first.cachePath);
  EXPECT_EQ(*first.cachePath, *SVServices::cobaltFenFilePathForAssetID(first.id, "Report.pdf", false));
  EXPECT_EQ(ReadFile(*first.cachePath), ReadFile(file));
  // The same name again: the store renames it, and the copy takes that name.
  WriteBytes(file, 6000, 6);
  const Uploaded second = Upload(file, root);
  ASSERT_TRUE(second.cachePath);
  const Value metadata = Metadata(second.id);
  const std::string* stored = metadata["name"].asString();
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, "Report.pdf");
  EXPECT_EQ(fs::path(*second.cachePath).filename(), *stored);
  EXPECT_EQ(ReadFile(*second.cachePath), ReadFile(file));
  EXPECT_EQ(tracking->uploads, 2);

  // A refused upload is counted as failed and mapped.
  server.addFault("POST /upload/assets", "status", {"--status", "403", "--count", "1"});
  std::optional<Error> refused = Fails([&](auto f) {
    manager->uploadFile(file.string(), root, 0, "[]", std::nullopt, nullptr, nullptr, f);
  });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 403);
  // Still one after two failed calls: the missing file at the start was never sent and is not
  // counted as a failed upload.
  EXPECT_EQ(tracking->uploadFailures, 1);
}

// A save replaces the content, asks the store for the new date and then promotes the asset if it
// is not rooted yet. The cases below break one of these steps at a time to show which failures
// stop the save and which do not.
TEST_F(SVServicesManagerTransfersTest, SavesTakeTheStoresDateAndPromote) {
  SVCobaltfenCacheManager& cache = SVCobaltfenCacheManager::shared();
  struct Saved {
    bool done = false;
    std::optional<std::string> renamedTo;
    std::optional<Error> error;
  };
  // Saves and waits for either callback. `renamedTo` is filled when the promotion had to give the
  // asset another name; `error` stays empty on success.
  auto save = [&](const std::string& id, const fs::path& from) {
    Saved s;
    manager->putAsset(
        id, from.string(), 3, "[]",
        [&](const std::optional<std::string>& r) {
          s.renamedTo = r;
          s.done = true;
        },
        [&](const Error& e) {
          s.error = e;
          s.done = true;
        });
    EXPECT_TRUE(RunMainLoopUntil([&] { return s.done; }));
    return s;
  };
  // An unrooted asset (in the automatic-upload folder) whose name is taken in the root.
  const fs::path file = dir.path / "Notes.pdf";
  WriteBytes(file, 3000, 7);
  // This first upload takes the name "Notes.pdf" in the root. The second goes to the
  // automatic-upload folder, so promoting it into the root meets the taken name and forces a
  // rename.
  Upload(file, root);
  const Uploaded a = Upload(file, autoUpload);
  ASSERT_FALSE(Rooted(a.id));
  ASSERT_TRUE(a.cachePath);
  // An old date as a marker. The check for more than 1e9 seconds since 1970 can pass only if the
  // save has put the store's date in its place.
  cache.addFileToCacheWithFilename("Notes.pdf", a.id, Date(1000), false, false, false, false);

  // Changes the cached copy from 3000 to 3500 bytes, as an edit would, so that the download
  // further down can tell the replaced content from the uploaded one.
  WriteBytes(*a.cachePath, 3500, 8);
  const Saved promoted = save(a.id, *a.cachePath);
  ASSERT_FALSE(promoted.error) << promoted.error->code;
  ASSERT_TRUE(promoted.renamedTo);
  EXPECT_NE(*promoted.renamedTo, "Notes.pdf");
  EXPECT_TRUE(Rooted(a.id));
  EXPECT_EQ(tracking->promotions, 1);
  // The id is still set after the save has reported its success.
  EXPECT_EQ(manager->currentlySavingAssetID(), a.id);
  const std::optional<Date> date = cache.dateForEntryWithAssetID(a.id);
  ASSERT_TRUE(date);
  EXPECT_GT(date->timeIntervalSince1970(), 1e9);
  // The content was replaced.
  Downloaded d;
  Download(a.id, dir.path / "check.pdf", false, d);
  ASSERT_TRUE(RunMainLoopUntil([&] { return d.heard(); }));
  EXPECT_EQ(ReadFile(dir.path / "check.pdf"), ReadFile(*a.cachePath));

  // Already rooted: nothing to promote.
  const Saved plain = save(a.id, *a.cachePath);
  EXPECT_FALSE(plain.error);
  EXPECT_EQ(plain.renamedTo, std::nullopt);
  EXPECT_EQ(tracking->promotions, 1);

  // The date query fails: the entry keeps its date, the save still promotes and reports.
  const Uploaded b = Upload(file, autoUpload);
  cache.addFileToCacheWithFilename(fs::path(*b.cachePath).filename().string(), b.id, Date(1000), false, false, false, false);
  // The fault is used up by the first search after it, which is the save's own date query. The
  // calls that follow reach the real server again.
  server.addFault("POST /api/search", "status", {"--status", "500", "--count", "1"});
  const Saved blind = save(b.id, *b.cachePath);
  EXPECT_FALSE(blind.error);
  EXPECT_TRUE(blind.renamedTo);
  EXPECT_TRUE(Rooted(b.id));
  EXPECT_EQ(cache.dateForEntryWithAssetID(b.id), Date(1000));
  // An answer that is not the one asset: the same.
  const Uploaded c = Upload(file, autoUpload);
  // A successful status with an empty result list: the manager has to cope with an answer it can
  // parse but that holds no date.
  server.addFault("POST /api/search", "status", {"--status", "200", "--body", "{\"results\": []}", "--count", "1"});
  const Saved empty = save(c.id, *c.cachePath);
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(Rooted(c.id));

  // A refused promotion: code 3, still signed in.
  const Uploaded e = Upload(file, autoUpload);
  // The refusal is a 401, the status that could be taken for a lost session. During a promotion it
  // has to end as code 3 in the services domain and leave the account signed in.
  server.addFault("PUT /api/assets/*/rooted", "status", {"--status", "401", "--count", "1"});
  const Saved refused = save(e.id, *e.cachePath);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(refused.error->code, 3);
  EXPECT_TRUE(auth.isSignedIn());
  // A refused replacement is mapped.
  server.addFault("PUT /upload/assets/*", "status", {"--status", "403", "--count", "1"});
  // Here the replacement itself is refused, so the save fails with the server's status as its code
  // and not with the promotion's code 3.
  const Saved notSaved = save(e.id, *e.cachePath);
  ASSERT_TRUE(notSaved.error);
  EXPECT_EQ(notSaved.error->code, 403);
}

TEST_F(SVServicesManagerTransfersTest, MovesRenamesFoldersAndPages) {
  const fs::path file = dir.path / "Move me.pdf";
  WriteBytes(file, 2000, 9);
  const Uploaded a = Upload(file, root);

  // A folder under the placeholder root is made in the root.
  std::optional<std::string> folder;
  // `made` is set by both callbacks and only ends the wait; whether the folder exists is told by
  // `folder`, which the success callback alone fills.
  bool made = false;
  manager->addFolderWithName("Box", SVServicesManager::cobaltFenPlaceholderRootID(),
                             [&](const std::optional<std::string>& id) {
                               folder = id;
                               made = true;
                             },
                             [&](const Error&) { made = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return made; }));
  ASSERT_TRUE(folder);

  // Moves the asset and waits. `done` ends the wait in either case, `ok` tells success from
  // failure. Where the asset ended up is then read from the store's metadata.
  auto move = [&](const std::optional<std::string>& parent) {
    bool done = false, ok = false;
    manager->moveAssetID(a.id, parent, false, true, [&](const std::optional<std::string>&) { done = ok = true; },
                         [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return ok;
  };
  ASSERT_TRUE(move(folder));
  EXPECT_EQ(Metadata(a.id)["parent_id"], Value(*folder));
  // No parent, or the placeholder, moves into the root.
  ASSERT_TRUE(move(std::nullopt));
  EXPECT_EQ(Metadata(a.id)["parent_id"], Value(root));
  // Back into the folder first; otherwise the asset would already be in the root and the move to
  // the placeholder would prove nothing.
  ASSERT_TRUE(move(*folder));
  ASSERT_TRUE(move(SVServicesManager::cobaltFenPlaceholderRootID()));
  EXPECT_EQ(Metadata(a.id)["parent_id"], Value(root));

  // A rename.
  bool renamed = false;
  manager->putMetadataWithKey("name", a.id, false, Value(std::string("Moved.pdf")), true,
                              [&](const std::optional<std::string>&) { renamed = true; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return renamed; }));
  EXPECT_EQ(Metadata(a.id)["name"], Value("Moved.pdf"));

  // The last viewed page: the entry is page-dirty only while the change is under way, and the file
  // is marked as used both when the change goes through and when it fails.
  SVCobaltfenCacheManager& cache = SVCobaltfenCacheManager::shared();
  // The dirty mark lives on the cache entry, so the asset needs one before its page is saved.
  cache.addFileToCacheWithFilename("Move me.pdf", a.id, Date(1000), false, false, false, true);
  // The order matters: the first round stores page 7, the second tries 11 and is refused, so the
  // store has to answer 7 both times.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    if (fails) server.addFault("PUT /api/assets/*/metadata/last_pagenum", "status", {"--status", "500", "--count", "1"});
    Sent("");
    manager->saveLastViewedPageNum(fails ? 11 : 7, a.id);
    // The mark is set within the call, before the main loop has run. The request for the last
    // access is the sign that the page change has ended, and by then the mark has to be cleared.
    EXPECT_TRUE(cache.entryWithAssetID(a.id)->isPageNumDirty());
    ASSERT_TRUE(RunMainLoopUntil([&] { return !Sent("/metadata/last_access").empty(); }));
    EXPECT_FALSE(cache.entryWithAssetID(a.id)->isPageNumDirty());
    EXPECT_EQ(Metadata(a.id)["last_pagenum"], Value(7));
  }

  // A transient upload, a public link and deletions.
  std::optional<std::string> transient;
  manager->postUnmanagedFile(file.string(), [&](const std::string& id) { transient = id; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return transient.has_value(); }));
  EXPECT_FALSE(transient->empty());
  std::optional<mira::platform::URL> link;
  manager->createPublicLinkForAssetID(a.id, std::string("Moved.pdf"), std::string("application/pdf"), 2000,
                                      [&](const mira::platform::URL& u) { link = u; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return link.has_value(); }));
  EXPECT_EQ(link->scheme(), "https");
  bool deleted = false;
  manager->deleteAsset(a.id, false, [&] { deleted = true; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return deleted; }));
  EXPECT_TRUE(Metadata(a.id).isNull());
  // Deleting the same asset again has to reach the error callback with the store's 404, not pass
  // as a success.
  std::optional<Error> gone = Fails([&](auto f) { manager->deleteAsset(a.id, false, nullptr, f); });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->code, 404);
}

// Signs out while a download is at the server. The checks directly after signOut() run without the
// main loop, so the ids, the files and the cache list have to be cleared before the call returns.
TEST_F(SVServicesManagerTransfersTest, SignOutForgetsTheTransfersAndStopsTheClient) {
  const fs::path file = dir.path / "doc.pdf";
  WriteBytes(file, 1000, 10);
  const Uploaded a = Upload(file, root);
  ASSERT_TRUE(a.cachePath);
  SVCobaltfenCacheManager::shared().addFileToCacheWithFilename("doc.pdf", a.id, Date(1000), false, false, false, true);
  server.addFault("GET /download/assets/*", "delay", {"--seconds", "2", "--count", "1"});
  Downloaded d;
  Download(a.id, dir.path / "late.pdf", false, d);
  // The request must have reached the server, where it is held for 2 seconds, so that there is a
  // transfer to stop.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !Sent("/download/assets/").empty(); }));
  ASSERT_EQ(manager->currentlyDownloadingAssetID(), a.id);
  manager->signOut();
  EXPECT_EQ(manager->currentlyDownloadingAssetID(), std::nullopt);
  EXPECT_EQ(manager->currentlySavingAssetID(), std::nullopt);
  EXPECT_FALSE(fs::exists(*a.cachePath));
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenRootFolder()));
  EXPECT_TRUE(SVCobaltfenCacheManager::shared().cachedFilesList().empty());
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
  // Longer than the 2 seconds of delay, so a late answer would have come in: it must neither call
  // back nor put a file into the cleared state.
  RunFor(2.5);
  EXPECT_FALSE(d.heard());
  EXPECT_FALSE(fs::exists(dir.path / "late.pdf"));
}

// Mixes downloads, cancels and purges at random, then compares the cache list with the files on
// disk in both directions: no entry without its file and no file without its entry.
TEST_F(SVServicesManagerTransfersTest, RandomDownloadsCancelsAndTrimsKeepTheCacheListEqualToTheDisk) {
  SVCobaltfenCacheManager& cache = SVCobaltfenCacheManager::shared();
  // The cache manager is shared by the process, so entries left from earlier would be listed
  // without a file here.
  cache.setCachedFilesList({});
  cache.commit();
  struct Asset {
    std::string id, name;
  };
  std::vector<Asset> assets;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "file " + std::to_string(i) + ".pdf";
    // Sizes run from 1000 to 36000 bytes and the seeds from 20 to 25, so no two assets have the
    // same content and a file landed under the wrong id is found by its bytes.
    WriteBytes(dir.path / name, 1000 + 7000 * i, 20 + i);
    const Uploaded uploaded = Upload(dir.path / name, root);
    // The upload leaves its copy in the cache folder, which this list does not name: the sweep
    // starts from an empty list and an empty folder, whichever assets it then lands.
    if (uploaded.cachePath) fs::remove(*uploaded.cachePath);
    assets.push_back({uploaded.id, name});
  }
  // The seed is fixed, but runs may still differ: a purge draws a number only when the list is not
  // empty, and that depends on which downloads have landed by then.
  std::mt19937 random(164);
  int landed = 0, answered = 0, started = 0;
  for (int op = 0; op < 1000; ++op) {
    const Asset& asset = assets[random() % assets.size()];
    // Of ten values, 0 to 5 start a download, 6 and 7 cancel one, and 8 and 9 purge an entry.
    const unsigned kind = random() % 10;
    if (kind < 6) {
      const std::optional<std::string> path = SVServices::cobaltFenFilePathForAssetID(asset.id, asset.name, true);
      ASSERT_TRUE(path);
      ++started;
      // The entry is added in the success callback, once the file has landed. Added at the start,
      // it would stay behind without a file whenever the download is cancelled.
      manager->downloadAsset(
          asset.id, *path, random() % 2 == 0, nullptr,
          [&cache, &landed, &answered, asset] {
            ++landed;
            ++answered;
            cache.addFileToCacheWithFilename(asset.name, asset.id, Date::now(), false, false, false, true);
          },
          [&answered](const Error&) { ++answered; });
    } else if (kind < 8) {
      // Aims at the running download if there is one; otherwise it cancels an asset that is not
      // being downloaded, which must do no harm.
      manager->cancelDownloadForAsset(manager->currentlyDownloadingAssetID().value_or(asset.id));
    } else {
      // The check for an empty list also keeps the modulo from dividing by zero.
      const size_t count = cache.cachedFilesList().size();
      if (count) cache.purgeFromCacheFileWithIndex(static_cast<int32_t>(random() % count));
    }
    // Runs the loop for 0 to 3 milliseconds, so that operations often meet a download that is
    // still waiting, under way or just landing.
    RunFor((random() % 4) * 0.001);
  }
  // However slow the machine made the sweep's downloads against its cancels, one last download,
  // cancelled by nothing, lands; every download still sent has answered (or was cancelled) once
  // the client has no request left.
  {
    const Asset& asset = assets[random() % assets.size()];
    const std::optional<std::string> path = SVServices::cobaltFenFilePathForAssetID(asset.id, asset.name, true);
    ASSERT_TRUE(path);
    ++started;
    bool lastAnswered = false;
    manager->downloadAsset(
        asset.id, *path, false, nullptr,
        [&cache, &landed, &answered, &lastAnswered, asset] {
          ++landed;
          ++answered;
          lastAnswered = true;
          cache.addFileToCacheWithFilename(asset.name, asset.id, Date::now(), false, false, false, true);
        },
        [&answered, &lastAnswered](const Error&) {
          ++answered;
          lastAnswered = true;
        });
    // The last answer alone is not enough: the comparison needs both session managers without
    // tasks, or a file could still land while the disk is being read.
    SVCobaltfenRestClient& client = manager->cfqRestClient();
    ASSERT_TRUE(RunMainLoopUntil([&] {
      return lastAnswered && client.sessionManager().tasks().empty() && client.backgroundSessionManager().tasks().empty();
    }));
    // Lets callbacks that are already queued run, so that the entry of a landed file is in the
    // list before the comparison.
    RunFor(0.1);
  }
  EXPECT_GT(landed, 0);
  // Not equal: a cancelled or replaced download counts as started but never answers.
  EXPECT_LE(answered, started);

  std::set<std::string> listed, onDisk;
  for (const auto& entry : cache.cachedFilesList()) {
    const std::optional<std::string> path = SVCobaltfenCacheManager::copyPathForEntry(*entry, false);
    ASSERT_TRUE(path);
    listed.insert(*path);
  }
  for (const auto& item : fs::recursive_directory_iterator(SVServices::pathToCobaltfenRootFolder()))
    if (item.is_regular_file()) onDisk.insert(item.path().string());
  EXPECT_EQ(listed, onDisk);
  for (const std::string& path : onDisk) {
    // The asset is found by its id, which is part of the path. A file that belongs to none of the
    // six fails the test here, before its content is compared.
    const Asset* asset = nullptr;
    for (const Asset& a : assets)
      if (path.find(a.id) != std::string::npos) asset = &a;
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(ReadFile(path), ReadFile(dir.path / asset->name)) << path;
  }
}

}  // namespace services_manager_transfers_test
