/*
 * Implements the password checks and key derivations of the PDF standard security handler.
 * Revisions 2 to 4 build the file key from the password with MD5 and RC4, and an owner password is
 * first turned back into the user password. Revisions 5 and 6 compare a salted hash, then use a
 * second hash to decrypt a stored file key. The password checks write the file key only on success
 * and accept a null pointer for it. ComputeObjectKey then derives a key for a single object from
 * the file key.
 */
#include "velloria/security/StandardSecurityAlgorithms.h"

#include "velloria/crypto/AESCrypt.h"
#include "velloria/crypto/MD5.h"
#include "velloria/crypto/RC4.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstring>

namespace velloria::pdf::security {

// Fills up short passwords and is also the known plaintext behind /U in revisions 2 to 4, so
// changing one byte would make valid passwords fail.
const uint8_t kPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                      0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                      0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// MD5 context that wipes itself: it holds password-derived data.
struct Md5 {
  MD5_CTX ctx;
  Md5() { MD5Init(&ctx); }
  ~Md5() { SecureWipe(&ctx, sizeof ctx); }
  void Update(std::span<const uint8_t> b) { MD5Update(&ctx, b.data(), b.size()); }
  void Update(const uint8_t* b, size_t n) { MD5Update(&ctx, b, n); }
  // The result points into this object's context, which the destructor wipes, so callers copy it
  // while the object is alive.
  const uint8_t* Final() {
    MD5Final(&ctx);
    return ctx.digest;
  }
};

// Key length the MD5-based algorithms can fill: MD5 yields 16 bytes.
size_t Md5KeyLength(const StandardEncryptionParams& p) {
  // A length of 0 becomes 5 and 32 becomes 16, so reading n bytes from a digest stays within its
  // 16 bytes.
  return static_cast<size_t>(std::clamp<int32_t>(p.n, 5, 16));
}

void Rc4(std::span<const uint8_t> key, uint8_t* data, size_t length) {
  RC4State st;
  RC4Init(&st, key.data(), key.size());
  RC4Crypt(&st, data, data, length);
  RC4Wipe(&st);
}

// Always writes 32 bytes: a 3-byte password is followed by the first 29 padding bytes, an empty
// one gives the padding alone, and one of 32 bytes or more gets none.
void PadPassword(std::span<const uint8_t> password, uint8_t out[32]) {
  const size_t m = std::min<size_t>(password.size(), 32);
  if (m > 0) std::memcpy(out, password.data(), m);
  std::memcpy(out + m, kPasswordPadding, 32 - m);
}

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t diff = 0;
  // Differences are collected over all n bytes with no early exit, so the running time does not
  // show where the first mismatch lies.
  for (size_t i = 0; i < n; ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

// Fixes the byte order whatever the host uses: -4 becomes FC FF FF FF.
void LE32(int32_t v, uint8_t out[4]) {
  const uint32_t u = static_cast<uint32_t>(v);
  out[0] = uint8_t(u);
  out[1] = uint8_t(u >> 8);
  out[2] = uint8_t(u >> 16);
  out[3] = uint8_t(u >> 24);
}

// The callers check that at least 32 bytes are present; only the first 32 are used. They are
// exactly two AES blocks, so no padding is involved.
SecureBytes DecryptFileKeyR5R6(const SecureBytes& intermediate, std::span<const uint8_t> encrypted) {
  static const uint8_t kZeroIv[16] = {};
  SecureBytes key(32);
  aescrypt::decryptCBCNoPadding(intermediate.data(), intermediate.size(), kZeroIv, encrypted.data(), 32, key.data(),
                                key.size());
  return key;
}

}  // namespace

std::span<const uint8_t> LimitPassword(int32_t R, std::span<const uint8_t> password) {
  const size_t limit = R >= 5 ? 127 : 32;
  return password.first(std::min(password.size(), limit));
}

int32_t UserPermissionWord(int32_t R, int32_t P) {
  // Keeps the meaningful bits of /P, clears the lowest two and sets the reserved ones. For
  // revision 2 the upper four permissions are copied from older bits: /P 0x14 first gives
  // 0xFFFFF0D4, then copy adds 0x200 and print adds 0x800, ending at 0xFFFFFAD4.
  uint32_t word = (static_cast<uint32_t>(P) & 0xF3Cu) | 0xFFFFF0C0u;
  if (R == 2) {
    word &= ~0xF00u;
    if (word & 0x20) word |= 0x100;  // fill forms       <- annotations
    if (word & 0x10) word |= 0x200;  // accessibility    <- copy
    if (word & 0x08) word |= 0x400;  // assembly         <- modify
    if (word & 0x04) word |= 0x800;  // high-quality print <- print
  }
  return static_cast<int32_t>(word);
}

// The order in which the digest is fed is fixed: padded password, /O, /P, first file ID, then four
// FF bytes if metadata is left unencrypted. Any other order gives a different key.
SecureBytes ComputeFileKeyR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password) {
  const size_t n = Md5KeyLength(p);
  uint8_t padded[32];
  PadPassword(LimitPassword(p.R, password), padded);
  Md5 md5;
  md5.Update(padded, 32);
  SecureWipe(padded, sizeof padded);
  md5.Update(p.O);
  uint8_t pbytes[4];
  LE32(p.P, pbytes);
  md5.Update(pbytes, 4);
  md5.Update(p.id0);
  if (p.R >= 4 && !p.encrypt_metadata) {
    static const uint8_t kFF[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md5.Update(kFF, 4);
  }
  uint8_t digest[16];
  std::memcpy(digest, md5.Final(), 16);
  // From revision 3 the digest is hashed 50 more times, each round over its first n bytes only.
  // Feeding all 16 would give a wrong key whenever n is shorter.
  if (p.R >= 3) {
    for (int i = 0; i < 50; ++i) {
      Md5 round;
      round.Update(digest, n);
      std::memcpy(digest, round.Final(), 16);
    }
  }
  SecureBytes key(digest, digest + n);
  SecureWipe(digest, sizeof digest);
  return key;
}

// Repeats the computation that produced /U and compares the results. Revision 2 encrypts the
// padding once and compares 32 bytes; later revisions encrypt a digest of padding and file ID and
// compare only the first 16 bytes of /U. A /U that is too short counts as a wrong password, not as
// an error.
bool CheckUserPasswordR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                            SecureBytes* file_key) {
  SecureBytes key = ComputeFileKeyR2to4(p, password);
  bool ok;
  if (p.R == 2) {
    if (p.U.size() < 32) return false;
    uint8_t buf[32];
    std::memcpy(buf, kPasswordPadding, 32);
    Rc4(key, buf, 32);
    ok = ConstantTimeEqual(buf, p.U.data(), 32);
  } else {
    if (p.U.size() < 16) return false;
    Md5 md5;
    md5.Update(kPasswordPadding, 32);
    md5.Update(p.id0);
    uint8_t buf[16];
    std::memcpy(buf, md5.Final(), 16);
    Rc4(key, buf, 16);
    SecureBytes round_key(key.size());
    // Together with the pass above this makes 20 RC4 passes. Each takes the original key with
    // every byte XORed with the pass number, not the previous round's key.
    for (uint8_t i = 1; i <= 19; ++i) {
      for (size_t k = 0; k < key.size(); ++k) round_key[k] = key[k] ^ i;
      Rc4(round_key, buf, 16);
    }
    ok = ConstantTimeEqual(buf, p.U.data(), 16);
  }
  if (ok && file_key) *file_key = std::move(key);
  return ok;
}

// The key made from the owner password decrypts /O, which holds the padded user password. A wrong
// owner password yields garbage here and is rejected by the user check at the end.
bool CheckOwnerPasswordR2to4(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                             SecureBytes* file_key) {
  if (p.O.size() != 32) Corrupt();
  const size_t n = Md5KeyLength(p);
  uint8_t padded[32];
  PadPassword(LimitPassword(p.R, password), padded);
  uint8_t digest[16];
  {
    Md5 md5;
    md5.Update(padded, 32);
    std::memcpy(digest, md5.Final(), 16);
  }
  SecureWipe(padded, sizeof padded);
  if (p.R >= 3) {
    for (int i = 0; i < 50; ++i) {
      Md5 round;
      round.Update(digest, n);
      std::memcpy(digest, round.Final(), 16);
    }
  }
  SecureBytes key(digest, digest + n);
  SecureWipe(digest, sizeof digest);
  SecureBytes user(p.O.begin(), p.O.end());
  if (p.R == 2) {
    Rc4(key, user.data(), 32);
  } else {
    SecureBytes round_key(n);
    // RC4 is its own inverse, so applying the same 20 keys again undoes the encryption; i = 0 is
    // the unmodified key. The counter is signed because the loop ends at -1.
    for (int i = 19; i >= 0; --i) {
      for (size_t k = 0; k < n; ++k) round_key[k] = key[k] ^ uint8_t(i);
      Rc4(round_key, user.data(), 32);
    }
  }
  // The recovered value is already 32 bytes long, so padding it again leaves it unchanged.
  return CheckUserPasswordR2to4(p, user, file_key);
}

// Revision 5 stops after one digest of password, salt and u48, while revision 6 goes on to the
// hardening rounds. User checks pass an empty u48, owner checks the first 48 bytes of /U, and the
// same value must go into every round.
SecureBytes HashR5R6(int32_t R, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                     std::span<const uint8_t> u48) {
  SecureBytes input;
  input.reserve(password.size() + salt.size() + u48.size());
  input.insert(input.end(), password.begin(), password.end());
  input.insert(input.end(), salt.begin(), salt.end());
  input.insert(input.end(), u48.begin(), u48.end());
  SecureBytes k(32);
  aescrypt::computeDigest(input.data(), input.size(), k.data(), 32);
  if (R < 6) return k;

  // Algorithm 2.B. K1 is 64 copies of (password, K, U); K grows to 48 or 64 bytes.
  SecureBytes k1, e;
  // Rounds count from 1 because the number takes part in the exit test. A last byte of 32 can end
  // the loop at round 64, one of 40 only from round 72. As a byte is at most 255, round 287 is the
  // latest possible end.
  for (uint32_t round = 1;; ++round) {
    const size_t unit = password.size() + k.size() + u48.size();
    // Sixty-four copies always make a multiple of 16 bytes, so the encryption needs no padding and
    // the output is as long as the input.
    k1.resize(unit * 64);
    for (size_t c = 0; c < 64; ++c) {
      uint8_t* dst = k1.data() + c * unit;
      std::copy(password.begin(), password.end(), dst);
      std::copy(k.begin(), k.end(), dst + password.size());
      std::copy(u48.begin(), u48.end(), dst + password.size() + k.size());
    }
    e.resize(k1.size());
    // The first 16 bytes of K are the key and the next 16 the IV; K never has fewer than 32 bytes.
    auto aes = aescrypt::iAESCryptImpl::create(k.data(), 16, k.data() + 16, 16, 1);
    if (aes->EncryptUpdate(k1.data(), k1.size(), e.data(), e.size()) != k1.size())
      ThrowRuntimeError(kVellorRuntimeOperationErr);
    unsigned sum = 0;
    // The first 16 bytes of E, read as one big number modulo 3, choose the next digest. Since 256
    // leaves remainder 1 when divided by 3, summing the bytes gives the same remainder: a sum of
    // 100 gives 1, so K becomes 48 bytes.
    for (int i = 0; i < 16; ++i) sum += e[i];
    static const size_t kLengths[3] = {32, 48, 64};
    const size_t len = kLengths[sum % 3];
    k.resize(len);
    aescrypt::computeDigest(e.data(), e.size(), k.data(), len);
    // At least 64 rounds, then until the last byte of E is no more than round - 32.
    if (round >= 64 && e.back() + 32u <= round) break;
  }
  k.resize(32);
  return k;
}

// /U holds a 32-byte hash, an 8-byte salt for checking the password and, from offset 40, an 8-byte
// salt for the key that unlocks /UE. The two salts must not be swapped.
bool CheckUserPasswordR5R6(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                           SecureBytes* file_key) {
  const auto pw = LimitPassword(p.R, password);
  if (p.U.size() < 48) Corrupt();
  const std::span<const uint8_t> u(p.U);
  const SecureBytes hash = HashR5R6(p.R, pw, u.subspan(32, 8), {});
  if (!ConstantTimeEqual(hash.data(), p.U.data(), 32)) return false;
  const SecureBytes intermediate = HashR5R6(p.R, pw, u.subspan(40, 8), {});
  if (p.UE.size() < 32) Corrupt();
  SecureBytes key = DecryptFileKeyR5R6(intermediate, p.UE);

  // /Perms: one AES-256 block under the file key, "T"/"F" for /EncryptMetadata, "adb", and /P.
  if (!p.has_perms) Corrupt();
  if (p.Perms.size() != 16) return false;
  auto aes = aescrypt::iAESCryptImpl::create(key.data(), 32, kPasswordPadding, 16, 0);
  uint8_t perms[16];
  aes->Update(p.Perms.data(), 16, perms, 16, 1);
  uint8_t pbytes[4];
  LE32(p.P, pbytes);
  // Decrypting /Perms with the new key shows that the key fits and that /P and /EncryptMetadata
  // match their encrypted copies. A mismatch is reported like a wrong password.
  const bool ok = perms[8] == (p.encrypt_metadata ? 'T' : 'F') && perms[9] == 'a' && perms[10] == 'd' &&
                  perms[11] == 'b' && std::memcmp(perms, pbytes, 4) == 0;
  SecureWipe(perms, sizeof perms);
  if (ok && file_key) *file_key = std::move(key);
  return ok;
}

bool CheckOwnerPasswordR5R6(const StandardEncryptionParams& p, std::span<const uint8_t> password,
                            SecureBytes* file_key) {
  const auto pw = LimitPassword(p.R, password);
  if (p.O.size() < 48 || p.U.size() < 48) Corrupt();
  const std::span<const uint8_t> o(p.O), u48 = std::span<const uint8_t>(p.U).first(48);
  // Unlike the user check, both owner hashes also take in the first 48 bytes of /U, which ties the
  // owner entry to this particular user entry.
  const SecureBytes hash = HashR5R6(p.R, pw, o.subspan(32, 8), u48);
  if (!ConstantTimeEqual(hash.data(), p.O.data(), 32)) return false;
  const SecureBytes intermediate = HashR5R6(p.R, pw, o.subspan(40, 8), u48);
  if (p.OE.size() < 32) Corrupt();
  SecureBytes key = DecryptFileKeyR5R6(intermediate, p.OE);
  if (file_key) *file_key = std::move(key);
  return true;
}

SecureBytes ComputeObjectKey(std::span<const uint8_t> file_key, uint32_t object_number, uint32_t generation,
                             bool aes_salt) {
  Md5 md5;
  md5.Update(file_key);
  // Takes the low three bytes of the object number and the low two of the generation, lowest byte
  // first: object 258 gives 02 01 00.
  const uint8_t obj[5] = {uint8_t(object_number), uint8_t(object_number >> 8), uint8_t(object_number >> 16),
                          uint8_t(generation), uint8_t(generation >> 8)};
  md5.Update(obj, 5);
  if (aes_salt) {
    static const uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
    md5.Update(kSalt, 4);
  }
  const uint8_t* digest = md5.Final();
  // The object key is five bytes longer than the file key, up to the 16 bytes MD5 yields: 5 gives
  // 10, while 11 or more gives 16.
  const size_t len = std::min<size_t>(file_key.size() + 5, 16);
  return SecureBytes(digest, digest + len);
}

}  // namespace velloria::pdf::security
