/*
 * Decrypts and encrypts the strings and streams of one indirect object. The StandardDecrypter
 * constructor picks a string and a stream method and derives their keys once; the later calls only
 * read them. Both directions ask the virtual GetStreamKey and GetStringKey, where null means that
 * bytes stay as stored, so a subclass changes the choice of key for reading and writing together.
 * Embedded files with a filter of their own bypass these keys and have theirs computed on each
 * call.
 */
#include "velloria/security/Decrypter.h"

#include "velloria/crypto/AESCrypt.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/AESDataBlockStream.h"
#include "velloria/security/RC4DataBlockStream.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

#include <cstring>
#include <random>

namespace velloria::pdf::security {

// ---- String decrypters -------------------------------------------------------------------------

StandardStringDecrypter::StandardStringDecrypter(std::span<const uint8_t> key) {
  // Decrypt advances this state, so a second string through the same object would continue the
  // keystream instead of starting it again. That is why each string needs a fresh decrypter.
  RC4Init(&state_, key.data(), key.size());
}

StandardStringDecrypter::~StandardStringDecrypter() { RC4Wipe(&state_); }

void StandardStringDecrypter::Decrypt(const uint8_t* source, size_t length, uint8_t* destination, size_t* capacity) {
  // RC4 keeps the length, so the output is cut only when the destination is smaller than the
  // source.
  const size_t n = std::min(length, *capacity);
  RC4Crypt(&state_, source, destination, n);
  *capacity = n;
}

void StandardAESStringDecrypter::Decrypt(const uint8_t* source, size_t length, uint8_t* destination,
                                         size_t* capacity) {
  if (length < 16) {
    *capacity = 0;
    return;
  }
  auto aes = aescrypt::iAESCryptImpl::create(key_.data(), key_.size(), source, 16, 0);
  // Only whole blocks after the IV are decrypted, and stray bytes at the end are ignored. For a
  // length of 53, 37 bytes follow the IV and body is 32. AESDataBlockStream instead raises an
  // error for such data.
  const size_t body = (length - 16) & ~size_t(15);
  // Decrypt into a scratch buffer: the destination may be the source.
  SecureBytes plain(body + 16);
  size_t n = aes->Update(source + 16, body, plain.data(), plain.size(), 0);
  // Update holds the last plaintext block back, because only Final can tell that it is the padded
  // one; Final appends it after the n bytes already written.
  n += aes->Final(plain.data() + n, plain.size() - n);
  n = std::min(n, *capacity);
  std::memcpy(destination, plain.data(), n);
  *capacity = n;
}

// ---- Decrypter -----------------------------------------------------------------------------------

size_t Decrypter::DecryptString(uint8_t* bytes, size_t count) {
  std::unique_ptr<StringDecrypter> d = CreateStringDecrypter();
  // No string decrypter means that the string is stored plain, so its length is unchanged.
  if (!d) return count;
  size_t written = count;
  // Source and destination are the same buffer. This fits because the plain text is never longer
  // than the stored bytes: RC4 keeps the length, and AES drops the IV and the padding.
  d->Decrypt(bytes, count, bytes, &written);
  return written;
}

bool Decrypter::DecryptsStream(const store::Dictionary& stream) {
  const store::Object type = stream.Get("Type");
  // A stream without a /Type name is ordinary data and is decrypted; only the two named types
  // below can be exempt.
  if (!type.IsName()) return true;
  if (type.NameValue() == "XRef") return false;
  return !(type.NameValue() == "Metadata" && filters_ && !filters_->encrypt_metadata);
}

namespace {

std::vector<uint8_t> EncryptWith(CryptFilterMethod method, const SecureBytes* key, std::span<const uint8_t> plain) {
  // A null key wins over the method. Strings without /StrF depend on this, since their method
  // reads V2 while their key is null.
  if (!key || method == kCryptMethodIdentity) return {plain.begin(), plain.end()};
  if (method == kCryptMethodAESV2 || method == kCryptMethodAESV3) {
    uint8_t iv[16];
    std::random_device random;
    // Four 32-bit draws fill the 16 bytes of the IV.
    for (size_t i = 0; i < sizeof iv; i += 4) {
      const uint32_t r = random();
      std::memcpy(iv + i, &r, 4);
    }
    // Standard padding: 1 to 16 bytes, each holding the padding length.
    const size_t pad = 16 - plain.size() % 16;
    // For 20 plain bytes pad is 12, giving 32 padded bytes and 48 of output with the IV. For 32
    // plain bytes pad is a full 16, giving 48 and 64, so that there is always padding for the
    // reader to remove.
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));
    std::vector<uint8_t> out(16 + padded.size());
    // The IV goes in front of the ciphertext, where both AES decrypters look for it.
    std::memcpy(out.data(), iv, 16);
    auto aes = aescrypt::iAESCryptImpl::create(key->data(), key->size(), iv, 16, 1);
    if (!aes) ThrowRuntimeError(kVellorRuntimeOperationErr);
    // The input is already padded to whole blocks, so one call must produce exactly as many bytes
    // as it is given; any other count is an error.
    const size_t n = aes->EncryptUpdate(padded.data(), padded.size(), out.data() + 16, out.size() - 16);
    if (n != padded.size()) ThrowRuntimeError(kVellorRuntimeOperationErr);
    return out;
  }
  // Every method not handled above ends here as RC4, kCryptMethodNone included.
  std::vector<uint8_t> out(plain.size());
  RC4State state;
  RC4Init(&state, key->data(), key->size());
  RC4Crypt(&state, plain.data(), out.data(), plain.size());
  RC4Wipe(&state);
  return out;
}

}  // namespace

std::vector<uint8_t> Decrypter::EncryptString(std::span<const uint8_t> plain) {
  return EncryptWith(string_method_, GetStringKey(), plain);
}

std::vector<uint8_t> Decrypter::EncryptStream(std::span<const uint8_t> plain) {
  // Below version 4 the stream method reads "none" and means RC4, as for decryption.
  return EncryptWith(stream_method_, GetStreamKey(), plain);
}

bool Decrypter::UsesEmbeddedFileFilter(const store::Dictionary& stream) const {
  if (!filters_ || !filters_->eff) return false;
  // When /EFF names the same filter as /StmF, the normal stream path already does the right thing.
  // Without /StmF streams are left as they are, so an /EFF of Identity makes no difference either.
  if (filters_->stmf ? *filters_->stmf == *filters_->eff : *filters_->eff == "Identity") return false;
  const store::Object type = stream.Get("Type");
  return type.IsName() && type.NameValue() == "EmbeddedFile";
}

// Call this only after UsesEmbeddedFileFilter has returned true, as the table and its /EFF name
// are used unchecked. For Identity `key` is left untouched.
CryptFilterMethod Decrypter::EmbeddedFileKey(SecureBytes* key) const {
  const CryptFilterMethod method = filters_->Method(*filters_->eff);
  const uint32_t number = static_cast<uint32_t>(ref_.number);
  const uint32_t generation = static_cast<uint32_t>(ref_.generation);
  switch (method) {
    case kCryptMethodIdentity: break;
    // The last argument adds the AES salt, so V2 and AESV2 give different keys for the same
    // object. AESV3 takes the file key as it is, whatever the object number.
    case kCryptMethodV2: *key = ComputeObjectKey(file_key_, number, generation, false); break;
    case kCryptMethodAESV2: *key = ComputeObjectKey(file_key_, number, generation, true); break;
    case kCryptMethodAESV3: *key = file_key_; break;
    default: ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  }
  return method;
}

data_io::DataBlockStreamRef Decrypter::DecryptStreamOf(const store::Dictionary& stream,
                                                       data_io::DataBlockStreamRef raw) {
  if (!UsesEmbeddedFileFilter(stream)) return DecryptStream(std::move(raw));
  SecureBytes key;
  const CryptFilterMethod method = EmbeddedFileKey(&key);
  if (method == kCryptMethodIdentity) return raw;
  return WrapDecryptingStream(std::move(raw), method, key);
}

std::vector<uint8_t> Decrypter::EncryptStreamOf(const store::Dictionary& stream, std::span<const uint8_t> plain) {
  if (!UsesEmbeddedFileFilter(stream)) return EncryptStream(plain);
  SecureBytes key;
  const CryptFilterMethod method = EmbeddedFileKey(&key);
  // Identity leaves the key empty, so null is passed and the bytes are copied.
  return EncryptWith(method, method == kCryptMethodIdentity ? nullptr : &key, plain);
}

data_io::DataBlockStreamRef WrapDecryptingStream(data_io::DataBlockStreamRef raw, CryptFilterMethod method,
                                                 std::span<const uint8_t> key) {
  // Only the two AES methods are told apart. kCryptMethodNone must fall through to RC4, because it
  // is the stream method below version 4.
  if (method == kCryptMethodAESV2 || method == kCryptMethodAESV3)
    return std::make_shared<data_io::AESDataBlockStream>(std::move(raw), key);
  return std::make_shared<data_io::RC4DataBlockStream>(std::move(raw), key);
}

// ---- StandardDecrypter ---------------------------------------------------------------------------

StandardDecrypter::StandardDecrypter(std::shared_ptr<const CryptFilterTable> filters, store::Reference ref,
                                     std::span<const uint8_t> file_key, int32_t v) {
  file_key_.assign(file_key.begin(), file_key.end());
  ref_ = ref;
  if (v < 4 || !filters) {
    string_method_ = kCryptMethodV2;
    stream_method_ = kCryptMethodNone;  // RC4
  } else {
    filters_ = std::move(filters);
    // The defaults differ: a missing /StmF means Identity, a missing /StrF leaves V2 in place.
    // StandardV4AndV5Decrypter returns a null key in both cases, so the key and not the method
    // tells whether anything is decrypted.
    stream_method_ = filters_->stmf ? filters_->Method(*filters_->stmf) : kCryptMethodIdentity;
    string_method_ = filters_->strf ? filters_->Method(*filters_->strf) : kCryptMethodV2;
  }
  const uint32_t number = static_cast<uint32_t>(ref.number);
  const uint32_t generation = static_cast<uint32_t>(ref.generation);
  // Here the file key serves directly, and the object's number and generation play no part.
  if (v == 5 || stream_method_ == kCryptMethodAESV3) {
    object_key_ = file_key_;
    string_object_key_ = file_key_;
    return;
  }
  // The AES salt goes into the key of whatever the key serves: streams and strings may differ.
  object_key_ = ComputeObjectKey(file_key_, number, generation, stream_method_ == kCryptMethodAESV2);
  // Compares whether each side is salted. If both or neither are, one derived key serves both.
  // With AESV2 streams and V2 strings they differ, and the strings get a key derived without the
  // salt.
  if ((string_method_ == kCryptMethodAESV2) == (stream_method_ == kCryptMethodAESV2))
    string_object_key_ = object_key_;
  else if (string_method_ == kCryptMethodAESV3)
    string_object_key_ = file_key_;
  else
    string_object_key_ = ComputeObjectKey(file_key_, number, generation, string_method_ == kCryptMethodAESV2);
}

data_io::DataBlockStreamRef StandardDecrypter::DecryptStream(data_io::DataBlockStreamRef raw) {
  const SecureBytes* key = GetStreamKey();
  if (!key) return raw;
  return WrapDecryptingStream(std::move(raw), stream_method_, *key);
}

data_io::DataBlockStreamRef StandardDecrypter::DecryptStreamWithParams(data_io::DataBlockStreamRef,
                                                                       const store::Object&) {
  ThrowRuntimeError(kVellorRuntimeOperationErr);
}

std::unique_ptr<StringDecrypter> StandardDecrypter::CreateStringDecrypter() const {
  const SecureBytes* key = GetStringKey();
  if (!key) return nullptr;
  if (string_method_ == kCryptMethodAESV2 || string_method_ == kCryptMethodAESV3)
    return std::make_unique<StandardAESStringDecrypter>(*key);
  return std::make_unique<StandardStringDecrypter>(*key);
}

uint32_t StandardDecrypter::MemorySize() const {
  return static_cast<uint32_t>(object_key_.size() + file_key_.size());
}

// ---- StandardV4AndV5Decrypter --------------------------------------------------------------------

StandardV4AndV5Decrypter::StandardV4AndV5Decrypter(std::shared_ptr<const CryptFilterTable> filters,
                                                   store::Reference ref, std::span<const uint8_t> file_key,
                                                   int32_t v)
    : StandardDecrypter(std::move(filters), ref, file_key, v) {}

data_io::DataBlockStreamRef StandardV4AndV5Decrypter::DecryptStreamWithParams(data_io::DataBlockStreamRef raw,
                                                                              const store::Object& params) {
  if (params.IsNull()) return raw;
  if (!params.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const store::Optional<store::Name> name = params.AsDictionary().GetOptionalName("Name");
  if (!name) return raw;  // Identity
  if (!filters_) ThrowRuntimeError(kVellorRuntimeOperationErr);
  // Throws for a name missing from the table, before any key is looked up.
  const CryptFilterMethod method = filters_->Method(name->bytes());
  // A filter named by the stream itself uses the file key, not the key derived for this object.
  const SecureBytes* key = GetCryptFilterKey(*this, name->bytes(), CryptKeyChoice::kFileKey);
  if (!key) return raw;
  // A document opened without its key (only its attachments are encrypted) cannot decrypt them.
  if (key->empty()) ThrowRuntimeError(kVellorRuntimeOperationErr);
  return WrapDecryptingStream(std::move(raw), method, *key);
}

const SecureBytes* StandardV4AndV5Decrypter::GetStreamKey() const {
  // An unsupported /StmF method is reported from here, when a key is first needed; constructing
  // the decrypter with such a filter succeeds.
  if (!filters_ || !filters_->stmf) return nullptr;
  return GetCryptFilterKey(*this, *filters_->stmf, CryptKeyChoice::kStreamObjectKey);
}

const SecureBytes* StandardV4AndV5Decrypter::GetStringKey() const {
  if (!filters_ || !filters_->strf) return nullptr;
  return GetCryptFilterKey(*this, *filters_->strf, CryptKeyChoice::kStringObjectKey);
}

}  // namespace velloria::pdf::security
