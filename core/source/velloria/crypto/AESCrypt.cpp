/*
 * Wraps the platform's AES and digest calls. iAESCryptImpl forwards to an AESStreamCryptor, which
 * keeps the CBC chaining state and drives an AESServiceProvideriOS that holds the keys and does
 * the cipher work. Decryption runs as InitDecrypt, any number of DecryptUpdate calls, then
 * DecryptFinal, because the last block is held back until its padding can be removed. Encryption
 * instead hands the whole buffer to one platform call. Platform failures are thrown, while the
 * Init methods report refused arguments by returning 0.
 */
#include "velloria/crypto/AESCrypt.h"

#include "platform/crypto/CommonCrypto.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace aescrypt {

namespace cc = platform::crypto;

// The output length alone picks the algorithm: 32 gives SHA-256, 48 gives SHA-384. Any length not
// listed throws before output is touched.
void computeDigest(const uint8_t* input, size_t length, uint8_t* output, size_t outputLength) {
  cc::DigestAlgorithm alg;
  switch (outputLength) {
    case 20: alg = cc::DigestAlgorithm::kSHA1; break;
    case 32: alg = cc::DigestAlgorithm::kSHA256; break;
    case 48: alg = cc::DigestAlgorithm::kSHA384; break;
    case 64: alg = cc::DigestAlgorithm::kSHA512; break;
    default: velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  }
  cc::DigestContext ctx(alg);
  if (!ctx.ok() || !ctx.Update(input, length) || !ctx.Final(output))
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
}

// ---- AESServiceProvideriOS -------------------------------------------------------------------

AESServiceProvideriOS::AESServiceProvideriOS() : decryptor_(std::make_unique<cc::AESBlockDecryptor>()) {}

AESServiceProvideriOS::~AESServiceProvideriOS() { velloria::SecureWipe(iv_, sizeof iv_); }

void AESServiceProvideriOS::SetDecryptKey(const uint8_t* key, size_t length) {
  decrypt_key_.assign(key, key + length);
  // A key of the wrong length leaves the decryptor without a key: DecryptBlock then fails.
  decryptor_->SetKey(decrypt_key_.data(), decrypt_key_.size());
}

// Decrypts one bare block, even when length is larger. The CBC XOR is left to the caller.
size_t AESServiceProvideriOS::DecryptBlock(const uint8_t* input, size_t length, uint8_t* output,
                                           size_t capacity) {
  if (length < 16 || capacity < 16) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  if (!decryptor_->Decrypt(input, output, 1)) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return 16;
}

void AESServiceProvideriOS::SetEncryptKey(const uint8_t* key, size_t length, const uint8_t* iv,
                                          size_t ivLength, uint32_t options) {
  encrypt_key_.assign(key, key + length);
  // Cleared first so that a short or absent IV is filled up with zeros rather than with bytes of
  // an earlier one.
  std::memset(iv_, 0, sizeof iv_);
  if (iv) std::memcpy(iv_, iv, std::min<size_t>(ivLength, sizeof iv_));
  options_ = options;
}

size_t AESServiceProvideriOS::Encrypt(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
  size_t moved = 0;
  // Each call starts from iv_ again and nothing is carried over to the next, so a chained message
  // has to be passed in one piece.
  const auto st = cc::CCCrypt(cc::kCCEncrypt, cc::kCCAlgorithmAES, options_, encrypt_key_.data(),
                              encrypt_key_.size(), iv_, input, length, output, capacity, &moved);
  if (st != cc::kCCSuccess) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return moved;
}

// ---- AESStreamCryptor ------------------------------------------------------------------------

AESStreamCryptor::AESStreamCryptor() : provider_(std::make_unique<AESServiceProvideriOS>()) {}

AESStreamCryptor::~AESStreamCryptor() {
  velloria::SecureWipe(previous_, sizeof previous_);
  velloria::SecureWipe(pending_, sizeof pending_);
}

int AESStreamCryptor::InitDecrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength) {
  // Accepts 128-bit and 256-bit keys only. A refusal leaves the earlier state as it was.
  if (ivLength != 16 || (keyLength != 16 && keyLength != 32) || !key || !iv) return 0;
  key_length_ = keyLength;
  provider_->SetDecryptKey(key, keyLength);
  std::memcpy(previous_, iv, 16);
  // A block left from an earlier stream would otherwise come out at the start of this one.
  has_pending_ = false;
  return 1;
}

int AESStreamCryptor::InitEncrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength,
                                  uint32_t options) {
  if (ivLength != 16 || (keyLength != 16 && keyLength != 32) || !key || !iv) return 0;
  key_length_ = keyLength;
  provider_->SetEncryptKey(key, keyLength, iv, ivLength, options);
  return 1;
}

// Output lags one block behind input, as any block may turn out to be the last and carry padding.
// A first call with 48 bytes in and 48 of room writes 32 and holds 16. A tail under 16 bytes is
// not taken, which consumed reports.
size_t AESStreamCryptor::DecryptUpdate(const uint8_t* input, size_t length, size_t* consumed, uint8_t* output,
                                       size_t capacity) {
  size_t in = 0, out = 0;
  while (length - in >= 16 && capacity - out >= 16) {
    if (has_pending_) {
      std::memcpy(output + out, pending_, 16);
      out += 16;
      has_pending_ = false;
    }
    uint8_t plain[16];
    provider_->DecryptBlock(input + in, 16, plain, sizeof plain);
    // CBC: the decrypted block is XORed with the ciphertext block before it, or with the IV for
    // the first. So previous_ may be replaced only after this line.
    for (int k = 0; k < 16; ++k) pending_[k] = plain[k] ^ previous_[k];
    std::memcpy(previous_, input + in, 16);
    has_pending_ = true;
    in += 16;
  }
  if (consumed) *consumed = in;
  return out;
}

size_t AESStreamCryptor::DecryptFinal(uint8_t* output, size_t capacity) {
  if (!has_pending_) return 0;
  const size_t pad = pending_[15];
  // The last byte gives the padding length: 5 leaves 11 bytes of data, and 16 leaves none. On a
  // value outside 1 to 16, or too little room, the block stays pending, so a call with a larger
  // buffer can still succeed.
  if (pad == 0 || pad > 16 || capacity < 16 - pad) return 0;
  std::memcpy(output, pending_, 16 - pad);
  has_pending_ = false;
  return 16 - pad;
}

size_t AESStreamCryptor::Encrypt(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
  return provider_->Encrypt(input, length, output, capacity);
}

size_t AESStreamCryptor::DecryptBlock(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
  return provider_->DecryptBlock(input, length, output, capacity);
}

// ---- iAESCryptImpl ---------------------------------------------------------------------------

iAESCryptImpl::iAESCryptImpl() : stream_(std::make_unique<AESStreamCryptor>()) {}
iAESCryptImpl::~iAESCryptImpl() = default;

std::unique_ptr<AESCryptor> iAESCryptImpl::create(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                                                  size_t ivLength, int direction) {
  // The direction picks the one Init call made here: 1 encrypts, anything else decrypts.
  auto impl = std::make_unique<iAESCryptImpl>();
  if (direction == 1)
    impl->stream_->InitEncrypt(key, keyLength, iv, ivLength, 0);
  else
    impl->stream_->InitDecrypt(key, keyLength, iv, ivLength);
  return impl;
}

void iAESCryptImpl::destroy(AESCryptor* cryptor) { delete cryptor; }

size_t iAESCryptImpl::MaxOutputSize(size_t n) {
  if (n > std::numeric_limits<size_t>::max() - 32) velloria::ThrowOverflowError();
  // Rounds up to whole blocks and adds one for the block held back: 1 to 16 give 32, 17 gives 48.
  // For 0 the unsigned arithmetic wraps round to 16. The check above keeps the sum from
  // overflowing.
  return ((n - 1) & ~size_t(15)) + 32;
}

size_t iAESCryptImpl::Update(const uint8_t* input, size_t length, uint8_t* output, size_t capacity, int mode) {
  if (mode == 0) {
    size_t consumed = 0;
    return stream_->DecryptUpdate(input, length, &consumed, output, capacity);
  }
  // Mode 1 decrypts a single block without chaining and leaves the stream's pending block and
  // previous ciphertext untouched. Modes other than 0 and 1 write nothing.
  if (mode == 1) return stream_->DecryptBlock(input, length, output, capacity);
  return 0;
}

size_t iAESCryptImpl::Final(uint8_t* output, size_t capacity) { return stream_->DecryptFinal(output, capacity); }

size_t iAESCryptImpl::EncryptUpdate(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) {
  return stream_->Encrypt(input, length, output, capacity);
}

void decryptCBCNoPadding(const uint8_t* key, size_t keyLength, const uint8_t* iv, const uint8_t* input,
                         size_t length, uint8_t* output, size_t capacity) {
  // Without padding the output is as long as the input, so the input must be whole blocks and the
  // buffer at least that large.
  if (length % 16 != 0 || capacity < length) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  size_t moved = 0;
  const auto st = cc::CCCrypt(cc::kCCDecrypt, cc::kCCAlgorithmAES, 0, key, keyLength, iv, input, length, output,
                              capacity, &moved);
  if (st != cc::kCCSuccess || moved != length) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
}

}  // namespace aescrypt
