// SHA digests chosen by output length, and AES (ECB, CBC) with a streaming CBC decryptor that
// holds back the last block to strip its padding. The computation goes to the platform's
// digest and cipher calls.
#pragma once

#include "velloria/crypto/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::crypto {
class AESBlockDecryptor;
}

namespace aescrypt {

// SHA-1 (outputLength 20), SHA-256 (32), SHA-384 (48) or SHA-512 (64) of the input, written to
// `output`. Any other length is engine error 1: no digest has that size, and writing a fixed
// size into a shorter buffer would overrun it.
void computeDigest(const uint8_t* input, size_t length, uint8_t* output, size_t outputLength);

class AESServiceProvider {
 public:
  virtual ~AESServiceProvider() = default;
  virtual void SetDecryptKey(const uint8_t* key, size_t length) = 0;
  // One ECB block decryption of the first 16 input bytes; returns 16.
  virtual size_t DecryptBlock(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) = 0;
  virtual void SetEncryptKey(const uint8_t* key, size_t length, const uint8_t* iv, size_t ivLength,
                             uint32_t options) = 0;
  // One-shot encryption from the stored IV; returns the bytes written.
  virtual size_t Encrypt(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) = 0;
};

// Provider over the platform cipher call. Key copies are wiped when replaced or destroyed.
class AESServiceProvideriOS final : public AESServiceProvider {
 public:
  AESServiceProvideriOS();
  ~AESServiceProvideriOS() override;
  void SetDecryptKey(const uint8_t* key, size_t length) override;
  size_t DecryptBlock(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) override;
  void SetEncryptKey(const uint8_t* key, size_t length, const uint8_t* iv, size_t ivLength,
                     uint32_t options) override;
  size_t Encrypt(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) override;

 private:
  velloria::SecureBytes encrypt_key_;
  velloria::SecureBytes decrypt_key_;
  // Set up once per decryption key: streams decrypt block after block.
  std::unique_ptr<platform::crypto::AESBlockDecryptor> decryptor_;
  uint8_t iv_[16] = {};
  uint32_t options_ = 0;
};

class AESStreamCryptor {
 public:
  AESStreamCryptor();
  virtual ~AESStreamCryptor();
  // Key of 16 or 32 bytes and a 16-byte IV; otherwise nothing is set up and 0 is returned.
  virtual int InitDecrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength);
  virtual int InitEncrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength,
                          uint32_t options);
  // CBC decryption of whole blocks, always holding the latest plaintext block back.
  virtual size_t DecryptUpdate(const uint8_t* input, size_t length, size_t* consumed, uint8_t* output,
                               size_t capacity);
  // The held-back block without its padding (nothing when the padding byte is 0 or above 16).
  virtual size_t DecryptFinal(uint8_t* output, size_t capacity);
  virtual size_t Encrypt(const uint8_t* input, size_t length, uint8_t* output, size_t capacity);
  virtual size_t DecryptBlock(const uint8_t* input, size_t length, uint8_t* output, size_t capacity);

 private:
  size_t key_length_ = 0;
  uint8_t previous_[16] = {};
  uint8_t pending_[16] = {};
  bool has_pending_ = false;
  std::unique_ptr<AESServiceProvider> provider_;
};

class AESCryptor {
 public:
  virtual ~AESCryptor() = default;
  // Output room that Update plus Final may need for n input bytes: ((n - 1) & ~15) + 32.
  virtual size_t MaxOutputSize(size_t n) = 0;
  // Mode 0: streaming CBC decryption; mode 1: one ECB block decryption. Returns bytes written.
  virtual size_t Update(const uint8_t* input, size_t length, uint8_t* output, size_t capacity, int mode) = 0;
  virtual size_t Final(uint8_t* output, size_t capacity) = 0;
  // CBC encryption of whole blocks, no padding.
  virtual size_t EncryptUpdate(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) = 0;
};

class iAESCryptImpl final : public AESCryptor {
 public:
  // Direction 1 sets up CBC encryption without padding; any other value decryption.
  static std::unique_ptr<AESCryptor> create(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                                            size_t ivLength, int direction);
  static void destroy(AESCryptor* cryptor);

  iAESCryptImpl();
  ~iAESCryptImpl() override;
  size_t MaxOutputSize(size_t n) override;
  size_t Update(const uint8_t* input, size_t length, uint8_t* output, size_t capacity, int mode) override;
  size_t Final(uint8_t* output, size_t capacity) override;
  size_t EncryptUpdate(const uint8_t* input, size_t length, uint8_t* output, size_t capacity) override;

 private:
  std::unique_ptr<AESStreamCryptor> stream_;
};

// AES-CBC decryption of whole blocks without any padding removal (key 16 or 32 bytes, 16-byte
// IV). `length` must be a multiple of 16 and `capacity` at least `length`; engine error 1 otherwise.
void decryptCBCNoPadding(const uint8_t* key, size_t keyLength, const uint8_t* iv, const uint8_t* input,
                         size_t length, uint8_t* output, size_t capacity);

}  // namespace aescrypt
