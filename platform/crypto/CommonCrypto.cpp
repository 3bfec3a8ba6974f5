/*
 * Runs AES and digest calls through libcrypto's EVP interface. One-shot encryption and decryption
 * build a cipher context for the call and drop it on return, while the block decryptor keeps one
 * context from its first key to its destruction and the digest object holds one from construction
 * on. Both kept contexts are stored as void pointers and cast back here. A key must be set before
 * blocks are decrypted, and a digest takes its updates before the finish.
 */
#include "platform/crypto/CommonCrypto.h"

#include <openssl/evp.h>

#include <climits>

namespace platform::crypto {

namespace {

// Null for a key length other than 16, 24 or 32, which both callers turn into a failure.
const EVP_CIPHER* AesCipher(size_t key_length, bool ecb) {
  switch (key_length) {
    case 16: return ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case 24: return ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case 32: return ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default: return nullptr;
  }
}

const EVP_MD* Md(DigestAlgorithm alg) {
  switch (alg) {
    case DigestAlgorithm::kSHA1: return EVP_sha1();
    case DigestAlgorithm::kSHA256: return EVP_sha256();
    case DigestAlgorithm::kSHA384: return EVP_sha384();
    case DigestAlgorithm::kSHA512: return EVP_sha512();
    case DigestAlgorithm::kMD5: return EVP_md5();
  }
  return nullptr;
}

// Frees the context on each return path of CCCrypt. EVP_CIPHER_CTX_free accepts null, so a failed
// allocation needs no special case.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, uint32_t options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                        size_t dataOutAvailable, size_t* dataOutMoved) {
  // Cleared first, so that an error return reports zero bytes even when some output was already
  // written.
  if (dataOutMoved) *dataOutMoved = 0;
  if (alg != kCCAlgorithmAES) return kCCUnimplemented;
  if (op != kCCEncrypt && op != kCCDecrypt) return kCCParamError;
  const bool ecb = (options & kCCOptionECBMode) != 0;
  const bool pad = (options & kCCOptionPKCS7Padding) != 0;
  const EVP_CIPHER* cipher = AesCipher(keyLength, ecb);
  if (!cipher || !key || (dataInLength && !dataIn)) return kCCParamError;
  // EVP_CipherUpdate counts in int. The two blocks of slack keep the output count, which padding
  // can push past the input length, within int too.
  if (dataInLength > static_cast<size_t>(INT_MAX) - 2 * kCCBlockSizeAES128) return kCCParamError;
  if (!pad && dataInLength % kCCBlockSizeAES128 != 0) return kCCAlignmentError;
  // Room needed: the input rounded up to a block, plus one block for the padding on encryption.
  size_t need = dataInLength;
  // Padding adds at least one byte, so 15 bytes need 16 and 16 bytes need 32.
  if (pad && op == kCCEncrypt) need = (dataInLength / kCCBlockSizeAES128 + 1) * kCCBlockSizeAES128;
  if (need > dataOutAvailable || (need && !dataOut)) return kCCBufferTooSmall;

  static const unsigned char kZeroIv[16] = {};
  CipherCtx c;
  if (!c.ctx) return kCCParamError;
  const unsigned char* ivp = ecb ? nullptr : (iv ? static_cast<const unsigned char*>(iv) : kZeroIv);
  if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, static_cast<const unsigned char*>(key), ivp,
                        op == kCCEncrypt ? 1 : 0) != 1)
    return kCCParamError;
  // libcrypto pads by default, so an unpadded call has to switch it off, once the context is set
  // up.
  EVP_CIPHER_CTX_set_padding(c.ctx, pad ? 1 : 0);
  // Decryption with padding may produce fewer bytes, never more than the input.
  int out1 = 0, out2 = 0;
  auto* out = static_cast<unsigned char*>(dataOut);
  if (dataInLength &&
      EVP_CipherUpdate(c.ctx, out, &out1, static_cast<const unsigned char*>(dataIn),
                       static_cast<int>(dataInLength)) != 1)
    return kCCDecodeError;
  // The padding is checked here on decryption. Padded input that is empty or not a whole number of
  // blocks also passes the checks above and fails at this point.
  if (EVP_CipherFinal_ex(c.ctx, out + out1, &out2) != 1) return pad ? kCCDecodeError : kCCAlignmentError;
  if (dataOutMoved) *dataOutMoved = static_cast<size_t>(out1) + static_cast<size_t>(out2);
  return kCCSuccess;
}

AESBlockDecryptor::~AESBlockDecryptor() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

bool AESBlockDecryptor::SetKey(const void* key, size_t keyLength) {
  // Cleared first, so that a failed call leaves Decrypt refusing instead of running on the earlier
  // key.
  ready_ = false;
  const EVP_CIPHER* cipher = AesCipher(keyLength, true);
  if (!cipher || !key) return false;
  if (!ctx_) ctx_ = EVP_CIPHER_CTX_new();
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  if (!ctx || EVP_DecryptInit_ex(ctx, cipher, nullptr, static_cast<const unsigned char*>(key), nullptr) != 1)
    return false;
  // With padding on, EVP_DecryptUpdate would hold back the last block and the n == len test in
  // Decrypt would fail.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  ready_ = true;
  return true;
}

bool AESBlockDecryptor::Decrypt(const uint8_t* in, uint8_t* out, size_t blocks) {
  if (!ready_) return false;
  if (blocks == 0) return true;
  // Dividing the limit, instead of multiplying blocks, keeps the check itself from overflowing.
  if (blocks > static_cast<size_t>(INT_MAX) / kCCBlockSizeAES128) return false;
  int n = 0;
  const int len = static_cast<int>(blocks * kCCBlockSizeAES128);
  return EVP_DecryptUpdate(static_cast<EVP_CIPHER_CTX*>(ctx_), out, &n, in, len) == 1 && n == len;
}

size_t DigestLength(DigestAlgorithm alg) {
  switch (alg) {
    case DigestAlgorithm::kSHA1: return 20;
    case DigestAlgorithm::kSHA256: return 32;
    case DigestAlgorithm::kSHA384: return 48;
    case DigestAlgorithm::kSHA512: return 64;
    case DigestAlgorithm::kMD5: return 16;
  }
  return 0;
}

DigestContext::DigestContext(DigestAlgorithm alg) : alg_(alg) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // A context that cannot be started is freed and left null, which ok() reports and which makes
  // Update and Final return false.
  if (ctx && EVP_DigestInit_ex(ctx, Md(alg), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  ctx_ = ctx;
}

DigestContext::~DigestContext() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

bool DigestContext::Update(const void* data, size_t length) {
  if (!ctx_) return false;
  if (length == 0) return true;
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, length) == 1;
}

bool DigestContext::Final(uint8_t* out) {
  if (!ctx_) return false;
  unsigned int len = 0;
  // The caller's buffer must hold length() bytes; the comparison ties the library's digest size to
  // the table in DigestLength.
  return EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len) == 1 && len == length();
}

}  // namespace platform::crypto
