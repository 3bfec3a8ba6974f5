// Reads an appearance stream's content into an engine string buffer, piece by piece, for the text
// field layouts.
#pragma once

#include "vellodoc/FieldInterface.h"
#include "zq/StringBuffer.h"

#include <cstddef>
#include <cstdint>

namespace vellodoc {

class APContentStreamReader final : public zqdoc::Annotation::StreamReader {
 public:
  // The buffer is its user's (created with room for 64 bytes); the reader appends to it.
  explicit APContentStreamReader(vqt::StringBuffer& buffer) : buffer_(buffer) {}
  // False, appending nothing, for a null or empty piece or one that would take the content past
  // kMaxContentBytes.
  bool receiveBytes(const uint8_t* bytes, size_t count) override;
  void finish() override {}
  bool tooLong() const { return tooLong_; }

  static constexpr size_t kMaxContentBytes = size_t{16} << 20;

 private:
  vqt::StringBuffer& buffer_;
  size_t received_ = 0;
  bool tooLong_ = false;
};

}  // namespace vellodoc
