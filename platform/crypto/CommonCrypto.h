// Stand-in for the platform's digest and cipher calls (MD5, SHA-1/SHA-2 digests and one-shot AES),
// shaped like the calls the engine expects. Backed by libcrypto; its headers stay in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::crypto {

// ---- One-shot block cipher -------------------------------------------------------------------

enum CCOperation : uint32_t { kCCEncrypt = 0, kCCDecrypt = 1 };
enum CCAlgorithm : uint32_t { kCCAlgorithmAES = 0 };
enum CCOptions : uint32_t { kCCOptionPKCS7Padding = 1, kCCOptionECBMode = 2 };
enum CCCryptorStatus : int32_t {
  kCCSuccess = 0,
  kCCParamError = -4300,
  kCCBufferTooSmall = -4301,
  kCCAlignmentError = -4303,
  kCCDecodeError = -4304,
  kCCUnimplemented = -4305,
};
inline constexpr size_t kCCBlockSizeAES128 = 16;

// Encrypts or decrypts `dataIn` in one call. AES keys are 16, 24 or 32 bytes. Without
// kCCOptionECBMode the mode is CBC with `iv` (16 bytes; null means all zero). Without
// kCCOptionPKCS7Padding the input must be a whole number of blocks. `dataOutMoved` receives the
// bytes written. Nothing is written past `dataOutAvailable`.
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, uint32_t options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                        size_t dataOutAvailable, size_t* dataOutMoved);

// A decryptor for AES in ECB mode kept set up for one key, for callers that decrypt block after
// block (the one-shot call sets up a fresh cipher context each time). Not copyable.
class AESBlockDecryptor {
 public:
  AESBlockDecryptor() = default;
  ~AESBlockDecryptor();
  AESBlockDecryptor(const AESBlockDecryptor&) = delete;
  AESBlockDecryptor& operator=(const AESBlockDecryptor&) = delete;

  // Sets the key (16, 24 or 32 bytes); false for any other length or a library failure, after
  // which Decrypt fails until a good key is set.
  bool SetKey(const void* key, size_t keyLength);
  // Decrypts `blocks` whole 16-byte blocks; false when no key is set or the library fails.
  bool Decrypt(const uint8_t* in, uint8_t* out, size_t blocks);

 private:
  void* ctx_ = nullptr;  // EVP_CIPHER_CTX
  bool ready_ = false;
};

// ---- Digests -----------------------------------------------------------------------------------

// MD5 serves file identities (never security); the SHA family serves the engine.
enum class DigestAlgorithm { kSHA1, kSHA256, kSHA384, kSHA512, kMD5 };

// Length in bytes of a digest: 20, 32, 48, 64 or 16.
size_t DigestLength(DigestAlgorithm alg);

// Incremental digest computation (Init, Update..., Final). Not copyable.
class DigestContext {
 public:
  explicit DigestContext(DigestAlgorithm alg);
  ~DigestContext();
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;

  // Returns false when the platform library fails (the context is then unusable).
  bool Update(const void* data, size_t length);
  // Writes DigestLength() bytes to `out`; the context may not be updated afterwards.
  bool Final(uint8_t* out);
  size_t length() const { return DigestLength(alg_); }
  bool ok() const { return ctx_ != nullptr; }

 private:
  DigestAlgorithm alg_;
  void* ctx_ = nullptr;  // EVP_MD_CTX
};

}  // namespace platform::crypto
