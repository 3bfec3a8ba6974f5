// Per-object decrypters: each indirect object of an encrypted document read while a standard
// security handler is installed gets one, holding the object's key. It turns the object's strings
// and stream data into plain bytes.
#pragma once

#include "velloria/crypto/RC4.h"
#include "velloria/crypto/SecureBytes.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/security/CryptFilter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velloria::pdf::security {

// Decrypts one string. A fresh one is made for every string.
class StringDecrypter {
 public:
  virtual ~StringDecrypter() = default;
  // Decrypts `length` bytes of `source` into `destination` (which may equal `source`).
  // `*capacity` holds the destination room on entry and the bytes written on return.
  virtual void Decrypt(const uint8_t* source, size_t length, uint8_t* destination, size_t* capacity) = 0;
};

// RC4 keystream from the start, XORed over the bytes.
class StandardStringDecrypter final : public StringDecrypter {
 public:
  explicit StandardStringDecrypter(std::span<const uint8_t> key);
  ~StandardStringDecrypter() override;
  void Decrypt(const uint8_t* source, size_t length, uint8_t* destination, size_t* capacity) override;

 private:
  RC4State state_;
};

// First 16 bytes IV, then AES-CBC with the padding of the last block removed. A string shorter
// than an IV decrypts to nothing.
class StandardAESStringDecrypter final : public StringDecrypter {
 public:
  explicit StandardAESStringDecrypter(std::span<const uint8_t> key) : key_(key.begin(), key.end()) {}
  void Decrypt(const uint8_t* source, size_t length, uint8_t* destination, size_t* capacity) override;

 private:
  SecureBytes key_;
};

class Decrypter : public store::ObjectDecrypter {
 public:
  // The object's stream data decrypted with its default method, or `raw` itself when no key applies.
  data_io::DataBlockStreamRef DecryptStream(data_io::DataBlockStreamRef raw) override = 0;
  // For a /Crypt filter in the stream's filter chain, with that filter's /DecodeParms (null allowed).
  data_io::DataBlockStreamRef DecryptStreamWithParams(data_io::DataBlockStreamRef raw,
                                                      const store::Object& params) override = 0;
  // A decrypter for one string, or null when strings are read as stored.
  virtual std::unique_ptr<StringDecrypter> CreateStringDecrypter() const = 0;
  // Bytes charged for this decrypter: the sum of its two key lengths.
  virtual uint32_t MemorySize() const = 0;
  virtual const SecureBytes* GetStreamKey() const = 0;
  virtual const SecureBytes* GetStringKey() const = 0;

  const SecureBytes& file_key() const { return file_key_; }
  const SecureBytes& object_key() const { return object_key_; }
  // The key for strings when their method salts differently from streams (see StandardDecrypter).
  const SecureBytes& string_object_key() const { return string_object_key_; }
  CryptFilterMethod stream_method() const { return stream_method_; }
  CryptFilterMethod string_method() const { return string_method_; }
  // The crypt filters of /Encrypt (versions 4 and 5); null below version 4.
  const CryptFilterTable* crypt_filters() const { return filters_.get(); }

  // ObjectDecrypter: the parsers' way in. Decrypts in place, returns the plain length.
  size_t DecryptString(uint8_t* bytes, size_t count) override;
  // False for cross-reference streams and, when /EncryptMetadata is false, metadata streams.
  bool DecryptsStream(const store::Dictionary& stream) override;
  // Encryption for writing: the string and stream methods and keys of this object (RC4, or AES
  // with a fresh random IV and standard padding); bytes are kept as they are when no key applies.
  std::vector<uint8_t> EncryptString(std::span<const uint8_t> plain) override;
  std::vector<uint8_t> EncryptStream(std::span<const uint8_t> plain) override;
  // Embedded files (/Type /EmbeddedFile) of a document whose /EFF names a filter other than the
  // stream filter are decrypted and encrypted by that filter, with the key it calls for.
  data_io::DataBlockStreamRef DecryptStreamOf(const store::Dictionary& stream, data_io::DataBlockStreamRef raw) override;
  std::vector<uint8_t> EncryptStreamOf(const store::Dictionary& stream, std::span<const uint8_t> plain) override;

 protected:
  Decrypter() = default;
  // True when `stream` is an embedded file that /EFF sends to a filter of its own.
  bool UsesEmbeddedFileFilter(const store::Dictionary& stream) const;
  // The method of the /EFF filter and its key for this object (empty for Identity).
  CryptFilterMethod EmbeddedFileKey(SecureBytes* key) const;
  store::Reference ref_{0, 0};
  SecureBytes file_key_;
  SecureBytes object_key_;
  SecureBytes string_object_key_;
  CryptFilterMethod string_method_ = kCryptMethodV2;
  CryptFilterMethod stream_method_ = kCryptMethodNone;
  std::shared_ptr<const CryptFilterTable> filters_;
};

// Wraps `raw` for `method` under `key`: AES for AESV2 and AESV3, RC4 otherwise.
data_io::DataBlockStreamRef WrapDecryptingStream(data_io::DataBlockStreamRef raw, CryptFilterMethod method,
                                                 std::span<const uint8_t> key);

// Handler versions 1 to 3 (RC4 for everything) and the shared construction.
class StandardDecrypter : public Decrypter {
 public:
  // `filters` is the crypt-filter table of /Encrypt (read for versions 4 and 5; null otherwise),
  // `ref` the object, `file_key` the document key, `v` /V.
  StandardDecrypter(std::shared_ptr<const CryptFilterTable> filters, store::Reference ref,
                    std::span<const uint8_t> file_key, int32_t v);

  data_io::DataBlockStreamRef DecryptStream(data_io::DataBlockStreamRef raw) override;
  // A /Crypt filter needs crypt filters (version 4 and above): kVellorRuntimeOperationErr.
  data_io::DataBlockStreamRef DecryptStreamWithParams(data_io::DataBlockStreamRef raw,
                                                      const store::Object& params) override;
  std::unique_ptr<StringDecrypter> CreateStringDecrypter() const override;
  uint32_t MemorySize() const override;
  const SecureBytes* GetStreamKey() const override { return &object_key_; }
  const SecureBytes* GetStringKey() const override { return &string_object_key_; }
};

// Versions 4 and 5: methods and keys come from the crypt filters named by /StmF and /StrF.
class StandardV4AndV5Decrypter final : public StandardDecrypter {
 public:
  StandardV4AndV5Decrypter(std::shared_ptr<const CryptFilterTable> filters, store::Reference ref,
                           std::span<const uint8_t> file_key, int32_t v);

  data_io::DataBlockStreamRef DecryptStreamWithParams(data_io::DataBlockStreamRef raw,
                                                      const store::Object& params) override;
  const SecureBytes* GetStreamKey() const override;
  const SecureBytes* GetStringKey() const override;
};

}  // namespace velloria::pdf::security
