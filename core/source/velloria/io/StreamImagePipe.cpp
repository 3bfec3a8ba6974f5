/*
 * Peeks at a row, hands out a pointer to it and consumes its bytes only when the next row is asked
 * for, because that pointer may lead into the reader's own memory.
 */
#include "velloria/io/StreamImagePipe.h"

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstring>

namespace velloria::pdf::render {

StreamImagePipe::StreamImagePipe(data_io::BufferedStream& reader, const ImageRect& rect, uint32_t bits_per_pixel)
    : reader_(reader), bits_per_pixel_(bits_per_pixel) {
  SetRect(rect);
}

void StreamImagePipe::SetRect(const ImageRect& rect) {
  rect_ = rect;
  int64_t bits = static_cast<int64_t>(rect.x1) * bits_per_pixel_;
  if (rect.x1 < 0 || (bits + 7) / 8 > UINT32_MAX) ThrowOverflowError();
  // served_ stays as it was, so a row already handed out is still consumed at its old size.
  row_bytes_ = static_cast<uint32_t>((bits + 7) / 8);
}

const uint8_t* StreamImagePipe::NextRow() {
  if (first_row_) {
    first_row_ = false;
  } else {
    reader_.Consume(served_);
  }
  auto run = reader_.Peek(row_bytes_);
  const uint8_t* row;
  if (run.size() >= row_bytes_) {
    served_ = row_bytes_;
    row = run.data();
  } else {
    // With 100-byte rows and 30 bytes left, 30 are copied, 70 zeroed and served_ is 30.
    if (have_spare_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    spare_.ResizeDiscarding(row_bytes_);
    have_spare_ = true;
    if (!run.empty()) std::memcpy(spare_.data(), run.data(), run.size());
    std::memset(spare_.data() + run.size(), 0, row_bytes_ - run.size());
    served_ = run.size();
    row = spare_.data();
  }
  ConsumeTimeSlice(100000);
  return row;
}

}  // namespace velloria::pdf::render
