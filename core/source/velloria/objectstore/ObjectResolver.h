// The seams between the value model and the layers that own documents and encryption.
//
// Handles resolve indirect references and record edits through an ObjectResolver. The file-level
// store (`Store`) derives from it and implements the object cache behind it; tests and standalone
// parses use small resolvers of their own. Parsers decrypt strings through an ObjectDecrypter that
// the security handler makes for each object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Value.h"

namespace velloria::pdf::store {

class Object;
class Dictionary;
class IndirectObject;
class ObjectDecrypter;

class ObjectResolver {
 public:
  virtual ~ObjectResolver() = default;

  // Resolves a reference one level: a handle to the root of the object with that number when its
  // generation matches, a null handle (carrying this store) otherwise, also for free and unknown
  // numbers. Implementations check the stack budget first (kVellorRuntimeStackLimitErr).
  virtual Object ResolveReference(Reference ref) = 0;

  // Increments the store's container counter and returns its new value (identity of containers
  // made in memory and of streams whose data is replaced).
  virtual int64_t NextContainerIdentity() = 0;

  // Records a change of `object`: kind 0 and standalone objects do nothing; otherwise the dirty
  // flag is set and, when the object's change kind is 0, it takes `kind` and {object, owner} is
  // appended to the list of modified objects (once per object).
  virtual void RegisterModifiedObject(IndirectObject& object, const std::shared_ptr<IndirectObject>& owner,
                                      int32_t kind) = 0;

  // The decrypter for the strings of object {number, generation} when the document is encrypted;
  // none otherwise.
  virtual std::shared_ptr<ObjectDecrypter> MakeDecrypter(Reference, IndirectObject&) { return nullptr; }
};

// Decrypts the strings of one indirect object in place.
class ObjectDecrypter {
 public:
  virtual ~ObjectDecrypter() = default;
  // Decrypts `count` bytes in place and returns the decrypted length (at most `count`).
  virtual size_t DecryptString(uint8_t* bytes, size_t count) = 0;
  // False for a stream of this object that is stored in the clear although the object is
  // encrypted (the metadata stream of a document that leaves metadata unencrypted).
  virtual bool DecryptsStream(const Dictionary& stream) {
    (void)stream;
    return true;
  }
  // The object's stream data decrypted with its default method (the store's decoded streams call
  // this before the filters). The security layer's decrypters implement it; by default the data
  // is returned as stored.
  virtual data_io::DataBlockStreamRef DecryptStream(data_io::DataBlockStreamRef raw) { return raw; }
  // The data of `stream`, a stream of this object, decrypted with the method that applies to it:
  // the embedded-file filter for embedded files, the default stream method otherwise.
  virtual data_io::DataBlockStreamRef DecryptStreamOf(const Dictionary& stream, data_io::DataBlockStreamRef raw) {
    (void)stream;
    return DecryptStream(std::move(raw));
  }
  // For a /Crypt filter in the stream's filter chain, with that filter's /DecodeParms (null allowed).
  virtual data_io::DataBlockStreamRef DecryptStreamWithParams(data_io::DataBlockStreamRef raw, const Object& params) {
    (void)params;
    return raw;
  }
  // Encryption for writing the object back into its document: the inverse of DecryptString and of
  // DecryptStream. The security layer's decrypters implement them; here they raise
  // kVellorRuntimeUnsupportedErr, so that nothing reaches an encrypted document in the clear.
  virtual std::vector<uint8_t> EncryptString(std::span<const uint8_t> plain);
  virtual std::vector<uint8_t> EncryptStream(std::span<const uint8_t> plain);
  // The inverse of DecryptStreamOf.
  virtual std::vector<uint8_t> EncryptStreamOf(const Dictionary& stream, std::span<const uint8_t> plain) {
    (void)stream;
    return EncryptStream(plain);
  }
};

}  // namespace velloria::pdf::store
