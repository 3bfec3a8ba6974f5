// Stream data decrypted with RC4 under an object key, block by block.
#pragma once

#include "velloria/crypto/RC4.h"
#include "velloria/crypto/SecureBytes.h"
#include "velloria/io/DataBlockStream.h"

#include <span>

namespace velloria::data_io {

class RC4DataBlockStream final : public DataBlockStream {
 public:
  RC4DataBlockStream(DataBlockStreamRef upstream, std::span<const uint8_t> key);
  ~RC4DataBlockStream() override;

  // At most 4096 decrypted bytes of the current upstream block; empty at the end.
  DataBlockRef NextBlock() override;
  void Rewind() override;
  bool AtEnd() override;
  uint32_t GetMemorySize() override;

 private:
  DataBlockStreamRef upstream_;
  DataBlockRef current_;
  uint32_t position_ = 0;
  RC4State state_;
  SecureBytes key_;
};

}  // namespace velloria::data_io
