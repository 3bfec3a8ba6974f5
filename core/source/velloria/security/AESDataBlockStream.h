// Stream data decrypted with AES-CBC: a 16-byte IV, then whole blocks whose last one is padded.
#pragma once

#include "velloria/crypto/AESCrypt.h"
#include "velloria/crypto/SecureBytes.h"
#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"

#include <memory>
#include <span>

namespace velloria::data_io {

class AESDataBlockStream final : public DataBlockStream {
 public:
  // Reads the IV: fewer than 16 bytes of data is kVellorRuntimeCorruptDataErr.
  AESDataBlockStream(DataBlockStreamRef upstream, std::span<const uint8_t> key);
  ~AESDataBlockStream() override;

  // Up to 512 decrypted bytes; the last block comes without its padding. Data that ends inside a
  // 16-byte block is kVellorRuntimeCorruptDataErr.
  DataBlockRef NextBlock() override;
  void Rewind() override;
  // True once the last (unpadded) block has been returned.
  bool AtEnd() override;
  uint32_t GetMemorySize() override;

 private:
  void Start();

  DataBlockStreamRef upstream_;
  std::unique_ptr<BufferedDataBlockStream> reader_;
  std::unique_ptr<aescrypt::AESCryptor> cryptor_;
  SecureBytes key_;
  bool finished_ = false;
};

}  // namespace velloria::data_io
