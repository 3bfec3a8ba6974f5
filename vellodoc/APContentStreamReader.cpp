/*
 * Appends accepted pieces to the caller's buffer and counts them in received_, which never passes
 * the limit.
 */
#include "vellodoc/APContentStreamReader.h"

namespace vellodoc {

bool APContentStreamReader::receiveBytes(const uint8_t* bytes, size_t count) {
  if (!bytes || count == 0) return false;
  // Subtracting cannot wrap here, while received_ + count could for a huge count.
  if (count > kMaxContentBytes - received_) {
    tooLong_ = true;
    return false;
  }
  received_ += count;
  buffer_.append(vqt::String(reinterpret_cast<const char*>(bytes), count));
  return true;
}

}  // namespace vellodoc
