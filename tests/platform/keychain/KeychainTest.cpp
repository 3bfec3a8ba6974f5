/*
 * The keychain is judged by what reaches the disk: tests store items through one Keychain object
 * and usually read them back through another made on the same two paths. One path holds the sealed
 * items, the other the key that opens them, and both lie in a scratch directory. Besides the
 * status of single calls, the tests cover transactions, file modes, damaged files, and writers
 * that run together or are killed midway. An items file that cannot be opened must be moved aside
 * under a name containing .unreadable-, which SetAside looks for, after which the keychain starts
 * empty.
 */
#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/KilledWriter.h"
#include "testkit/ScratchDir.h"

namespace mira::platform {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFileBytes;
using testkit::ScratchDir;

class KeychainTest : public ::testing::Test {
 protected:
  // Neither directory is created here, so the first write has to make them. Another keyName gives
  // a Keychain that looks at the same items with a different key.
  Keychain Make(const std::string& keyName = "key") const {
    return Keychain((dir.path / "data" / "keychain.items").string(), (dir.path / "config" / keyName).string());
  }
  // Replaces the whole file. The data directory must exist already, since ofstream creates none,
  // so a Keychain has to have written before.
  void WriteItems(const std::string& bytes) const {
    std::ofstream(dir.path / "data" / "keychain.items", std::ios::binary | std::ios::trunc) << bytes;
  }
  // Call this only after a write: directory_iterator throws if the data directory does not exist.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path / "data")) {
      if (e.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(e.path().string());
    }
    return out;
  }
  static uint32_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
    // with 0600 also proves those unset.
    return st.st_mode & 07777;
  }
  ScratchDir dir{"mira-keychain-"};
};

TEST_F(KeychainTest, ItemsOutliveTheObjectAndAnswerTheStatusesOfTheirCalls) {
  Keychain kc = Make();
  EXPECT_EQ(kc.lookup("kys_talvo", "access_token"), std::nullopt);
  EXPECT_EQ(kc.remove("kys_talvo", "access_token"), KeychainStatus::ItemNotFound);
  // Within a transaction, removing an absent item counts as success, whereas remove answers
  // ItemNotFound for the same item.
  EXPECT_EQ(kc.apply({{"kys_talvo", "access_token", std::nullopt}}), KeychainStatus::Success);
  EXPECT_FALSE(fs::exists(dir.path / "data")) << "reads and removals with nothing stored make no file";
  EXPECT_FALSE(fs::exists(kc.keyPath())) << "reads and removals with nothing stored make no key";

  // The steps build on each other in this order: an update needs the item that add makes, and a
  // second add is refused. An empty value is still a stored item. The 70000-byte account is more
  // than a two-byte length can state, which ends at 65535.
  struct Step {
    std::function<KeychainStatus(Keychain&)> call;
    KeychainStatus status;
  } steps[] = {
      {[](Keychain& k) { return k.update("kys_talvo", "access_token", "A1"); }, KeychainStatus::ItemNotFound},
      {[](Keychain& k) { return k.remove("kys_talvo", "access_token"); }, KeychainStatus::ItemNotFound},
      {[](Keychain& k) { return k.add("kys_talvo", "access_token", "A1"); }, KeychainStatus::Success},
      {[](Keychain& k) { return k.add("kys_talvo", "access_token", "A2"); }, KeychainStatus::DuplicateItem},
      {[](Keychain& k) { return k.add("other", "access_token", "O1"); }, KeychainStatus::Success},
      {[](Keychain& k) { return k.add("kys_talvo", "empty", ""); }, KeychainStatus::Success},
      {[](Keychain& k) { return k.update("kys_talvo", "access_token", "A3"); }, KeychainStatus::Success},
      {[](Keychain& k) { return k.add(std::string(70000, 'a'), "s", "v"); }, KeychainStatus::Param},
  };
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(steps[i].call(kc), steps[i].status) << "step " << i;

  Keychain again = Make();
  EXPECT_EQ(again.lookup("kys_talvo", "access_token"), "A3");
  EXPECT_EQ(again.lookup("other", "access_token"), "O1");
  // An empty string means that the item exists with no content; only nullopt means that there is
  // none.
  EXPECT_EQ(again.lookup("kys_talvo", "empty"), "");
  EXPECT_EQ(again.lookup("kys_talvo", "refresh_token"), std::nullopt);
  EXPECT_EQ(again.remove("kys_talvo", "access_token"), KeychainStatus::Success);
  EXPECT_EQ(Make().lookup("kys_talvo", "access_token"), std::nullopt);
  EXPECT_EQ(Make().lookup("other", "access_token"), "O1");
}

TEST_F(KeychainTest, TransactionSetsAndRemovesSeveralItemsInOneWrite) {
  Keychain kc = Make();
  ASSERT_EQ(kc.apply({{"kys_talvo", "access_token", "A"}, {"kys_talvo", "refresh_token", "R"},
                      {"kys_talvo", "name", "N"}}),
            KeychainStatus::Success);
  // A missing value stands for removal, and removing the absent item does not spoil the other
  // changes. The refresh token is not mentioned, so it has to keep R.
  ASSERT_EQ(kc.apply({{"kys_talvo", "access_token", "A2"}, {"kys_talvo", "name", std::nullopt},
                      {"kys_talvo", "absent", std::nullopt}}),
            KeychainStatus::Success);
  Keychain other = Make();
  EXPECT_EQ(other.lookup("kys_talvo", "access_token"), "A2");
  EXPECT_EQ(other.lookup("kys_talvo", "refresh_token"), "R");
  EXPECT_EQ(other.lookup("kys_talvo", "name"), std::nullopt);
  EXPECT_TRUE(SetAside().empty());
}

TEST_F(KeychainTest, FilesAreSealedAndPrivate) {
  const std::string secret = "sEcReT-refresh-0123456789";
  Keychain kc = Make();
  ASSERT_EQ(kc.add("kys_talvo", "refresh_token", secret), KeychainStatus::Success);
  EXPECT_EQ(Mode(kc.itemsPath()), 0600u);
  EXPECT_EQ(Mode(kc.keyPath()), 0600u);
  EXPECT_EQ(Mode(fs::path(kc.keyPath()).parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(kc.keyPath()), Keychain::kKeyLength);
  const std::string bytes = ReadFileBytes(kc.itemsPath());
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  // Base64 turns three bytes into four characters, so when encoding starts at the secret, sEc and
  // ReT give these eight whatever follows them.
  EXPECT_EQ(bytes.find("c0VjUmVU"), std::string::npos);  // the secret's Base64 start
  // No temporary file stays behind.
  for (const auto& e : fs::directory_iterator(fs::path(kc.itemsPath()).parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST_F(KeychainTest, DamagedOrForeignFileReadsAsNoItemsAndIsMovedAside) {
  Keychain kc = Make();
  ASSERT_EQ(kc.apply({{"kys_talvo", "access_token", "A-token"}, {"kys_talvo", "refresh_token", "R-token"}}),
            KeychainStatus::Success);
  // The rows all start from this one intact file: each damage function receives a copy and returns
  // the changed bytes.
  const std::string good = ReadFileBytes(kc.itemsPath());
  // Offsets within the first item: magic 8, count 4, account length 2 + "kys_talvo" 9, service
  // length 2 + "access_token" 12, nonce 12, data length 4, data 7, tag 16.
  const size_t account = 8 + 4 + 2, service = account + 9 + 2, nonce = service + 12, data = nonce + 12 + 4;
  // In numbers: the account starts at 14, the service at 25, the nonce at 37, the data at 53 and
  // the tag at 60.
  const size_t tag = data + 7;
  // The count is stored highest byte first from offset 8, so setting byte 11 to 3 claims three
  // items where two follow, and 0xFF in byte 8 claims over four billion. The renamed rows keep all
  // lengths right and must still fail, so an item cannot be read under another name.
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
  } cases[] = {
      {"a data byte flipped", [&](std::string b) { b[data] ^= 1; return b; }},
      {"a tag byte flipped", [&](std::string b) { b[tag + 3] ^= 0x80; return b; }},
      {"a nonce byte flipped", [&](std::string b) { b[nonce] ^= 1; return b; }},
      {"the account renamed", [&](std::string b) { b[account] = 'K'; return b; }},
      {"the service renamed", [&](std::string b) { b[service] = 'A'; return b; }},
      {"truncated", [](std::string b) { return b.substr(0, b.size() - 1); }},
      {"a byte appended", [](std::string b) { return b + "x"; }},
      {"the count raised", [](std::string b) { b[11] = 3; return b; }},
      {"a huge count", [](std::string b) { b[8] = '\xff'; return b; }},
      {"another magic", [](std::string b) { b[0] = 'X'; return b; }},
      {"empty", [](std::string) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files set aside by the previous row are removed first, so that the single one counted below
    // belongs to this row.
    for (const std::string& p : SetAside()) fs::remove(p);
    WriteItems(c.damage(good));
    // The byte-level changes hit the first item, yet the second one is looked up: a single bad
    // item makes the whole file unreadable.
    EXPECT_EQ(Make().lookup("kys_talvo", "refresh_token"), std::nullopt);
    EXPECT_EQ(SetAside().size(), 1u);
    EXPECT_FALSE(fs::exists(kc.itemsPath()));
    // The keychain works again from scratch.
    EXPECT_EQ(Make().add("kys_talvo", "refresh_token", "fresh"), KeychainStatus::Success);
    EXPECT_EQ(Make().lookup("kys_talvo", "refresh_token"), "fresh");
    EXPECT_EQ(Make().lookup("kys_talvo", "access_token"), std::nullopt);
  }
  // Under another key the good file reads as empty as well.
  WriteItems(good);
  // The key file has outlasted all the damaged rows, so the first bytes still open with it.
  EXPECT_EQ(Make().lookup("kys_talvo", "access_token"), "A-token");
  EXPECT_EQ(Make("other-key").lookup("kys_talvo", "access_token"), std::nullopt);
}

TEST_F(KeychainTest, KeyFileOfTheWrongLengthIsReplaced) {
  fs::create_directories(dir.path / "config");
  // Five bytes cannot be the key, so the first add has to write a whole one. The temporary stream
  // closes at the end of this statement, before the Keychain looks at the file.
  std::ofstream(dir.path / "config" / "key") << "short";
  Keychain kc = Make();
  ASSERT_EQ(kc.add("a", "s", "v"), KeychainStatus::Success);
  EXPECT_EQ(fs::file_size(kc.keyPath()), Keychain::kKeyLength);
  EXPECT_EQ(Make().lookup("a", "s"), "v");
}

TEST_F(KeychainTest, ThreadsWritingTogetherLoseNoItem) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has its own object on the same files, so a lock held inside one object would
      // not be enough. An add that read the items before another thread's write and wrote after it
      // would drop that item; names such as 2-7 are distinct, so all 40 must be there.
      Keychain kc = Make();
      for (int i = 0; i < 10; ++i) kc.add("acct", std::to_string(t) + "-" + std::to_string(i), "v");
    });
  }
  for (auto& th : threads) th.join();
  Keychain kc = Make();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kc.lookup("acct", std::to_string(t) + "-" + std::to_string(i)), "v");
  }
}

TEST_F(KeychainTest, KilledWriterLeavesWholeTransactions) {
  Keychain kc = Make();
  // This first pair lets the lookups below find something even when a writer is killed before it
  // has written.
  ASSERT_EQ(kc.apply({{"kys_talvo", "access_token", "A0"}, {"kys_talvo", "refresh_token", "R0"}}),
            KeychainStatus::Success);
  // The fixed seed repeats the same sequence of random numbers in each run, though not the exact
  // points at which the kills land.
  std::mt19937 random(166);
  bool wrote = false;  // the writer got past its first transaction at least once
  for (int round = 0; round < 40; ++round) {
    // Every other round waits for the writer's first whole transaction before the random delay, so
    // a busy machine still sees kills after a write as well as during the first one.
    auto writeForever = [&](const std::function<void()>& firstDone) {
      Keychain writer = Make();
      // The loop has no end of its own; the writer stops by being killed, possibly in the middle
      // of a write.
      for (int i = 1;; ++i) {
        writer.apply({{"kys_talvo", "access_token", "A" + std::to_string(i)},
                      {"kys_talvo", "refresh_token", "R" + std::to_string(i)}});
        // This is called after every transaction, not just the first, so it has to bear repeated
        // calls.
        firstDone();
      }
    };
    ASSERT_TRUE(mira::testkit::KillWriterMidway(writeForever, round % 2 == 1, 200, 5000, random));
    auto access = Make().lookup("kys_talvo", "access_token");
    auto refresh = Make().lookup("kys_talvo", "refresh_token");
    ASSERT_TRUE(access && refresh) << "round " << round;
    // Both values carry the number of their transaction: A7 with R7 is whole, while A7 with R6
    // would be half of one. substr(1) drops the letter.
    EXPECT_EQ(access->substr(1), refresh->substr(1)) << "round " << round;
    EXPECT_TRUE(SetAside().empty()) << "round " << round;
    wrote = wrote || *access != "A0";
  }
  // Without this the test could pass with each writer killed too early and the items still at A0
  // and R0.
  EXPECT_TRUE(wrote);
}

}  // namespace
}  // namespace mira::platform
