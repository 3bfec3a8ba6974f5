/*
 * Stores small secrets per account and service in one sealed file, and keeps no copy in memory: a
 * lookup or change reads the file again. The four changing methods all go through Change, which
 * takes the lock, loads and opens the items, edits the list, seals it whole and replaces the file.
 * Lookup shares the locking and loading half. The lock must be held from before the load until the
 * write is done, or a change made by another process in between would be lost. The key is read
 * from its own file whenever items are opened or sealed, and is made there when missing.
 */
#include "platform/keychain/Keychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/foundation/FileManager.h"

namespace fs = std::filesystem;

namespace mira::platform {
namespace {

constexpr char kMagic[8] = {'M', 'I', 'R', 'A', 'K', 'C', '1', '\n'};
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
// The largest length PutU16 can write; a longer name would lose its high bits and the file could
// not be parsed back.
constexpr size_t kMaxNameLength = 0xFFFF;
// 16 MiB for one value, which fits both the 4-byte length field and the int lengths that the EVP
// calls take.
constexpr size_t kMaxDataLength = 1u << 24;
constexpr size_t kMaxFileLength = 1u << 26;

// ---- Byte helpers ----------------------------------------------------------------------------

void PutU16(std::vector<uint8_t>& out, size_t v) {
  // High byte first, as Reader::U16 expects: 258 is written as 1, 2. Higher bits are dropped, so
  // sizes must have passed Fits before they get here.
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  // An empty vector or string view may give a null pointer, which memcpy must not be handed even
  // for zero bytes.
  if (n == 0) return;
  size_t at = out.size();
  out.resize(at + n);
  std::memcpy(out.data() + at, p, n);
}

// Cursor over bytes it does not own, so the buffer must outlive the reader and the spans it hands
// out. A failed Take leaves the position where it was.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Take(size_t n, std::span<const uint8_t>& out) {
    // pos_ never passes the end, so the subtraction cannot wrap; testing pos_ + n instead could
    // overflow for a huge n.
    if (n > bytes_.size() - pos_) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool U16(size_t& v) {
    std::span<const uint8_t> b;
    if (!Take(2, b)) return false;
    // Widened to size_t before the shift; the bytes 1, 2 give 256 + 2 = 258.
    v = (size_t{b[0]} << 8) | b[1];
    return true;
  }
  bool U32(size_t& v) {
    std::span<const uint8_t> b;
    if (!Take(4, b)) return false;
    v = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// The associated data of an item: the file's magic, then the account and the service, each with
// its length, so that no item can be moved to another name.
std::vector<uint8_t> AssociatedData(std::string_view account, std::string_view service) {
  std::vector<uint8_t> aad;
  PutBytes(aad, kMagic, sizeof kMagic);
  // The lengths keep the boundary between the names: account "ab" with service "c" and account "a"
  // with service "bc" would otherwise give the same bytes.
  PutU16(aad, account.size());
  PutBytes(aad, account.data(), account.size());
  PutU16(aad, service.size());
  PutBytes(aad, service.data(), service.size());
  return aad;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Encrypts one value and fills the kTagLength bytes at `tag`. The caller must supply a key of
// kKeyLength bytes and a nonce not used before with that key, since GCM loses its protection when
// a nonce repeats.
bool Seal(std::span<const uint8_t> key, const uint8_t* nonce, const std::vector<uint8_t>& aad,
          const std::string& plain, std::vector<uint8_t>& cipher, uint8_t* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  int len = 0;
  cipher.resize(plain.size());
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce given. The update with a null output feeds the associated data, which is
  // authenticated but not encrypted, and must come before any text.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  int written = 0;
  // An empty value skips this step but still gets a tag, which then covers the associated data
  // alone.
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &written, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return false;
  }
  int tail = 0;
  // The tag exists only once the encryption has been finished, so it is fetched after the final
  // call.
  if (EVP_EncryptFinal_ex(ctx.get(), cipher.data() + written, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag) != 1) {
    return false;
  }
  // GCM adds no padding, so the sealed text has exactly the length of the plain text.
  return static_cast<size_t>(written + tail) == plain.size();
}

// The reverse of Seal. It succeeds only with the same key, nonce, associated data and text that
// made the tag, so an altered name fails just like an altered value.
bool Open(std::span<const uint8_t> key, std::span<const uint8_t> nonce, const std::vector<uint8_t>& aad,
          std::span<const uint8_t> cipher, std::span<const uint8_t> tag, std::string& plain) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  int len = 0;
  plain.assign(cipher.size(), '\0');
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  int written = 0;
  if (!cipher.empty() &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &written, cipher.data(),
                        static_cast<int>(cipher.size())) != 1) {
    return false;
  }
  uint8_t tagCopy[kTagLength];
  // The control call takes a non-const pointer, so the tag is copied out of the read-only input
  // first.
  std::memcpy(tagCopy, tag.data(), kTagLength);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tagCopy) != 1) return false;
  int tail = 0;
  // The tag is compared here; until this call succeeds the decrypted bytes are unverified, which
  // is why they are cleared on failure.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + written, &tail) != 1) {
    plain.clear();
    return false;
  }
  return true;
}

// ---- Files -----------------------------------------------------------------------------------

enum class ReadResult { Ok, Missing, Failed };

// Reads a whole regular file. Missing is kept apart from Failed because callers may start afresh
// when there is no file, but treat one that exists and cannot be read differently.
ReadResult ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  // With O_NOFOLLOW a symbolic link as the last path component makes the open fail, which is
  // reported as Failed and not as Missing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat st {};
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileLength) {
    ::close(fd);
    return ReadResult::Failed;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size fstat gave; the length check after the loop turns
    // that into Failed.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done != out.size()) return ReadResult::Failed;
  return ReadResult::Ok;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    // A write may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Flushes the folder's entry for a file just renamed or linked, which flushing the file itself
// need not cover. It is best effort: the new file is already in place and a failure is not
// reported.
void SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Makes the folder (and its parents) when missing; the folder itself gets mode 0700.
bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
  }
  // A folder that already exists keeps its mode; a path taken by something other than a folder
  // gives false.
  return fs::is_directory(folder, ec);
}

// Writes `bytes` to a temporary file beside `path` (mode 0600), flushes it and moves it to `path`:
// `link` when `exclusive` (an existing file wins), else `rename`. False on any failure, with the
// temporary file removed.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool exclusive) {
  fs::path target(path);
  // The temporary file sits in the target's own folder because rename and link work only within
  // one file system. mkstemp fills in the X characters, so `templ` then holds the real name.
  std::string templ = (target.parent_path() / (target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  // The contents are flushed before the file gets its final name, so that a crash cannot leave
  // that name on unwritten data.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is closed even when an earlier step
  // failed.
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    if (exclusive) {
      // link fails when the name is already taken, so checking and creating are one step; rename
      // would silently replace the other file.
      ok = ::link(templ.c_str(), path.c_str()) == 0;
      ::unlink(templ.c_str());
    } else {
      ok = ::rename(templ.c_str(), path.c_str()) == 0;
    }
  }
  if (!ok) ::unlink(templ.c_str());
  else SyncFolder(target.parent_path());
  return ok;
}

void MoveAside(const std::string& path) {
  // For example "keychain.items" moved at second 1000 by process 42 becomes
  // "keychain.items.unreadable-1000-42".
  std::string aside = path + ".unreadable-" + std::to_string(::time(nullptr)) + "-" + std::to_string(::getpid());
  ::rename(path.c_str(), aside.c_str());
}

// The key at `path`; made when missing (and when `create`). A key file of the wrong length is
// moved aside and replaced. Empty when no key can be had.
std::vector<uint8_t> LoadKey(const std::string& path, bool create) {
  std::vector<uint8_t> key;
  ReadResult r = ReadFile(path, key);
  if (r == ReadResult::Ok && key.size() == Keychain::kKeyLength) return key;
  // A key file that exists but cannot be read is left alone: it may still hold the right key, and
  // items sealed with it would not open under a new one.
  if (r == ReadResult::Failed || !create) return {};
  // Only a key of the wrong length gets here with Ok. It must be out of the way, since the
  // exclusive write below fails while the name is taken.
  if (r == ReadResult::Ok) MoveAside(path);
  if (!MakePrivateFolder(fs::path(path).parent_path())) return {};
  key.assign(Keychain::kKeyLength, 0);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return {};
  // When two processes both find no key, only one link succeeds. The loser must drop its own key
  // and read the winner's, or the two would seal items that the other cannot open.
  if (WriteFileAtomically(path, key, /*exclusive=*/true)) return key;
  // Another process made it first: use that one.
  std::vector<uint8_t> theirs;
  if (ReadFile(path, theirs) == ReadResult::Ok && theirs.size() == Keychain::kKeyLength) return theirs;
  return {};
}

// Holds the lock file beside the items for a read-modify-write shared with other processes, and
// the process's own mutex for other threads.
class ItemsLock {
 public:
  // The mutex is taken first, then the file lock. The lock has a file of its own because each
  // write replaces the items file by rename, and a lock on the old file would not hold off a
  // process that opens the new one.
  explicit ItemsLock(const std::string& itemsPath) : guard_(Mutex()) {
    std::string lockPath = itemsPath + ".lock";
    if (MakePrivateFolder(fs::path(itemsPath).parent_path())) {
      fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ >= 0) {
        // Waits until other holders are done; a signal may interrupt the wait, which is then
        // started again.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
      }
    }
  }
  ~ItemsLock() {
    // Closing the descriptor gives up the file lock. guard_ is destroyed after this body, so the
    // mutex is released last.
    if (fd_ >= 0) ::close(fd_);
  }
  ItemsLock(const ItemsLock&) = delete;
  ItemsLock& operator=(const ItemsLock&) = delete;

 private:
  static std::mutex& Mutex() {
    // One mutex for the whole process, whatever the path, and it is not recursive: a thread that
    // holds an ItemsLock must not make another.
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// The items now stored: empty when there is no file. A file that cannot be read or opened with the
// key is moved aside and reads as empty. False only when the key cannot be had.
bool LoadItems(const std::string& itemsPath, const std::string& keyPath, std::vector<KeychainItem>& items) {
  items.clear();
  std::vector<uint8_t> bytes;
  ReadResult r = ReadFile(itemsPath, bytes);
  // Returns before the key is asked for, so loading from an empty keychain makes no key file.
  if (r == ReadResult::Missing) return true;
  if (r == ReadResult::Ok) {
    // If the key file is gone, a new key is made here; items sealed under the lost key then fail
    // to authenticate and their file is moved aside.
    std::vector<uint8_t> key = LoadKey(keyPath, /*create=*/true);
    if (key.empty()) return false;
    if (auto opened = OpenKeychainItems(bytes, key)) {
      items = std::move(*opened);
      return true;
    }
  }
  // Reached when the read failed or the contents did not open. Renaming keeps the old bytes, which
  // the next write would otherwise replace.
  MoveAside(itemsPath);
  return true;
}

bool ItemsFileExists(const std::string& itemsPath) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing. Any lstat error counts as
  // no file.
  return ::lstat(itemsPath.c_str(), &st) == 0;
}

// Exact byte comparison of both names. The iterator is invalid once the vector is changed by erase
// or push_back.
std::vector<KeychainItem>::iterator Find(std::vector<KeychainItem>& items, const std::string& account,
                                         const std::string& service) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->account == account && it->service == service) return it;
  }
  return items.end();
}

// Keeps each field within its length prefix in the file. `data` is null for a removal, which has
// no value to measure.
bool Fits(const std::string& account, const std::string& service, const std::string* data) {
  return account.size() <= kMaxNameLength && service.size() <= kMaxNameLength &&
         (!data || data->size() <= kMaxDataLength);
}

}  // namespace

// ---- The items file --------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> SealKeychainItems(const std::vector<KeychainItem>& items,
                                                      std::span<const uint8_t> key) {
  if (key.size() != Keychain::kKeyLength) return std::nullopt;
  std::vector<uint8_t> out;
  // The file is the 8-byte magic, a 4-byte count, then the items. Each item has 36 bytes besides
  // its account, service and text, so one item "a", "b", "xyz" makes 12 + 36 + 5 = 53 bytes.
  PutBytes(out, kMagic, sizeof kMagic);
  PutU32(out, items.size());
  for (const KeychainItem& item : items) {
    if (!Fits(item.account, item.service, &item.data)) return std::nullopt;
    uint8_t nonce[kNonceLength];
    // Every item gets a new nonce at every write, even when its value is unchanged.
    if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
    std::vector<uint8_t> cipher;
    uint8_t tag[kTagLength];
    if (!Seal(key, nonce, AssociatedData(item.account, item.service), item.data, cipher, tag)) return std::nullopt;
    PutU16(out, item.account.size());
    PutBytes(out, item.account.data(), item.account.size());
    PutU16(out, item.service.size());
    PutBytes(out, item.service.data(), item.service.size());
    PutBytes(out, nonce, sizeof nonce);
    PutU32(out, cipher.size());
    PutBytes(out, cipher.data(), cipher.size());
    PutBytes(out, tag, sizeof tag);
  }
  return out;
}

// All or nothing: one bad item rejects the whole file, and no partial list is returned.
std::optional<std::vector<KeychainItem>> OpenKeychainItems(std::span<const uint8_t> bytes,
                                                           std::span<const uint8_t> key) {
  if (key.size() != Keychain::kKeyLength) return std::nullopt;
  Reader in(bytes);
  std::span<const uint8_t> magic;
  size_t count = 0;
  if (!in.Take(sizeof kMagic, magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0 || !in.U32(count)) {
    return std::nullopt;
  }
  std::vector<KeychainItem> items;
  // Each item takes at least its fixed fields, which bounds the count by the file's length.
  constexpr size_t kFixed = 2 + 2 + kNonceLength + 4 + kTagLength;
  // Checked before the reserve so that a false count cannot ask for a huge allocation: a 53-byte
  // file allows 53 / 36 = 1 item.
  if (count > bytes.size() / kFixed) return std::nullopt;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    size_t accountLength = 0, serviceLength = 0, cipherLength = 0;
    std::span<const uint8_t> account, service, nonce, cipher, tag;
    // The fields are read in the order SealKeychainItems writes them, and each length is read
    // before the bytes it measures.
    if (!in.U16(accountLength) || !in.Take(accountLength, account) || !in.U16(serviceLength) ||
        !in.Take(serviceLength, service) || !in.Take(kNonceLength, nonce) || !in.U32(cipherLength) ||
        cipherLength > kMaxDataLength || !in.Take(cipherLength, cipher) || !in.Take(kTagLength, tag)) {
      return std::nullopt;
    }
    KeychainItem item;
    item.account.assign(account.begin(), account.end());
    item.service.assign(service.begin(), service.end());
    // The associated data is rebuilt from the names found in the file, so a renamed item does not
    // open.
    if (!Open(key, nonce, AssociatedData(item.account, item.service), cipher, tag, item.data)) return std::nullopt;
    // Keeps one item per account and service, which Find relies on when it returns the first
    // match.
    if (Find(items, item.account, item.service) != items.end()) return std::nullopt;
    items.push_back(std::move(item));
  }
  // Bytes left after the last item mean the count and the contents disagree, so the file is
  // refused.
  if (!in.AtEnd()) return std::nullopt;
  return items;
}

// ---- Keychain --------------------------------------------------------------------------------

Keychain::Keychain(std::string itemsPath, std::string keyPath)
    : itemsPath_(std::move(itemsPath)), keyPath_(std::move(keyPath)) {}

std::string Keychain::DefaultItemsPath() {
  return (fs::path(FileManager::applicationSupportDirectory()) / "keychain.items").string();
}

std::string Keychain::DefaultKeyPath() {
  // A variable that is set but empty counts as unset. With HOME as /home/u and no XDG_CONFIG_HOME
  // the key is /home/u/.config/mira/keychain.key.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    return (fs::path(x) / "mira" / "keychain.key").string();
  }
  if (const char* h = std::getenv("HOME"); h && *h) {
    return (fs::path(h) / ".config" / "mira" / "keychain.key").string();
  }
  return (fs::path(FileManager::temporaryDirectory()) / "mira-config" / "keychain.key").string();
}

Keychain& Keychain::Default() {
  // Made once on first use and never deleted, so it can still be used by code that runs while
  // statics are destroyed at exit.
  static Keychain* keychain = new Keychain(DefaultItemsPath(), DefaultKeyPath());
  return *keychain;
}

// Although const, this can change the disk: it may create the lock file and a key, and move an
// unreadable items file aside.
std::optional<std::string> Keychain::lookup(const std::string& account, const std::string& service) const {
  if (!ItemsFileExists(itemsPath_)) return std::nullopt;  // nothing stored: no folder or lock file made
  ItemsLock lock(itemsPath_);
  std::vector<KeychainItem> items;
  if (!LoadItems(itemsPath_, keyPath_, items)) return std::nullopt;
  auto it = Find(items, account, service);
  if (it == items.end()) return std::nullopt;
  return std::move(it->data);
}

namespace {

// What must hold for the first change's item before anything is written: add needs it absent,
// update and remove need it present, and apply does not check.
enum class Expect { Absent, Present, Any };

// Under the lock: loads the items, checks `expect` for the first change's item, applies every
// change and writes the items back in one file.
KeychainStatus Change(const std::string& itemsPath, const std::string& keyPath,
                      const std::vector<KeychainChange>& changes, Expect expect) {
  bool removalsOnly = true;
  for (const KeychainChange& c : changes) {
    // All sizes are checked before the lock is taken or a file touched, so one oversized change
    // rejects the whole batch.
    if (!Fits(c.account, c.service, c.data ? &*c.data : nullptr)) return KeychainStatus::Param;
    removalsOnly = removalsOnly && !c.data;
  }
  // Removing from a keychain that has no file yet makes neither folders nor files.
  if (removalsOnly && !ItemsFileExists(itemsPath)) {
    // remove reports the missing item; apply has nothing to do and succeeds, also for an empty
    // list.
    return expect == Expect::Present && !changes.empty() ? KeychainStatus::ItemNotFound : KeychainStatus::Success;
  }
  ItemsLock lock(itemsPath);
  std::vector<KeychainItem> items;
  if (!LoadItems(itemsPath, keyPath, items)) return KeychainStatus::IOError;
  if (expect != Expect::Any && !changes.empty()) {
    bool present = Find(items, changes[0].account, changes[0].service) != items.end();
    if (expect == Expect::Absent && present) return KeychainStatus::DuplicateItem;
    if (expect == Expect::Present && !present) return KeychainStatus::ItemNotFound;
  }
  // Changes take effect in order, each seeing the ones before it: setting an item and then
  // removing it in one batch leaves it absent.
  for (const KeychainChange& c : changes) {
    auto it = Find(items, c.account, c.service);
    if (!c.data) {
      if (it != items.end()) items.erase(it);
    } else if (it != items.end()) {
      it->data = *c.data;
    } else {
      items.push_back({c.account, c.service, *c.data});
    }
  }
  // Asked for again because LoadItems returns without a key when there was no items file; on a
  // first add the key is made here.
  std::vector<uint8_t> key = LoadKey(keyPath, /*create=*/true);
  if (key.empty()) return KeychainStatus::IOError;
  auto sealed = SealKeychainItems(items, key);
  if (!sealed) return KeychainStatus::Param;
  // Still under the lock. Until the rename the old file stays in place, so a failed write leaves
  // the stored items as they were.
  return WriteFileAtomically(itemsPath, *sealed, /*exclusive=*/false) ? KeychainStatus::Success
                                                                       : KeychainStatus::IOError;
}

}  // namespace

KeychainStatus Keychain::add(const std::string& account, const std::string& service, const std::string& data) {
  return Change(itemsPath_, keyPath_, {{account, service, data}}, Expect::Absent);
}

KeychainStatus Keychain::update(const std::string& account, const std::string& service, const std::string& data) {
  return Change(itemsPath_, keyPath_, {{account, service, data}}, Expect::Present);
}

KeychainStatus Keychain::remove(const std::string& account, const std::string& service) {
  return Change(itemsPath_, keyPath_, {{account, service, std::nullopt}}, Expect::Present);
}

KeychainStatus Keychain::apply(const std::vector<KeychainChange>& changes) {
  return Change(itemsPath_, keyPath_, changes, Expect::Any);
}

}  // namespace mira::platform
