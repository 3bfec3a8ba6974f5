/*
 * Expands LZW codes into bytes, storing each dictionary entry as a prefix code plus one last byte.
 * Decode reads a code, completes the entry opened by the code before it, opens a new one and
 * writes the string back to front.
 */
#include "velloria/io/LzwDataBlockStream.h"

namespace velloria::data_io {

LzwDataBlockStream::LzwDataBlockStream(DataBlockStreamRef source, int early_change)
    : FilteredDataBlockStream(std::move(source)), early_(early_change) {
  ClearTable();
}

void LzwDataBlockStream::ClearTable() {
  count_ = 0;
  open_entry_ = false;
  width_ = 9;
  next_change_ = 254 - early_;
}

void LzwDataBlockStream::ResetDecoder() {
  ClearTable();
  bits_ = 0;
  nbits_ = 0;
  pending_ = kNoCode;
}

int LzwDataBlockStream::ReadCode() {
  while (nbits_ < width_) {
    if (in_ == in_end_ && !FetchInput()) return 257;
    bits_ = (bits_ << 8) | *in_++;
    nbits_ += 8;
  }
  nbits_ -= width_;
  int code = static_cast<int>((bits_ >> nbits_) & ((1u << width_) - 1));
  bits_ &= (1u << nbits_) - 1;
  return code;
}

uint32_t LzwDataBlockStream::Length(int code) const {
  if (code < 256) return 1;
  const Entry& e = entries_[code - 258];
  if (e.length != 255) return e.length;
  uint32_t n = 0;
  while (code >= 258) {
    code = entries_[code - 258].prefix;
    ++n;
  }
  return n + 1;
}

uint8_t LzwDataBlockStream::FirstByte(int code) const {
  while (code >= 258) code = entries_[code - 258].prefix;
  return static_cast<uint8_t>(code);
}

void LzwDataBlockStream::WriteString(int code, uint8_t* dst, uint32_t length) const {
  uint8_t* p = dst + length;
  while (code >= 258) {
    const Entry& e = entries_[code - 258];
    *--p = e.last;
    code = e.prefix;
  }
  *--p = static_cast<uint8_t>(code);
}

size_t LzwDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  size_t out = 0;
  for (;;) {
    int code;
    if (pending_ != kNoCode) {
      code = pending_;
      pending_ = kNoCode;
    } else {
      code = ReadCode();
      while (code == 256) {
        ClearTable();
        code = ReadCode();
      }
      if (code == 257) {
        in_ = in_end_;
        exhausted_ = true;
        return out;
      }
      if (code >= 258 + count_) {  // a code the dictionary cannot know yet
        in_ = in_end_;
        exhausted_ = true;
        return out;
      }
      // The previous code's entry ends with this code's first byte (for the entry itself, the first
      // byte of its own string, which is its prefix's first byte).
      if (open_entry_) {
        entries_[count_ - 1].last = FirstByte(code == 258 + count_ - 1 ? entries_[count_ - 1].prefix : code);
        open_entry_ = false;
      }
      // The new entry's last byte is known only from the next code, so it stays open until then. A
      // full table stops growing but decoding goes on.
      if (count_ < kMaxEntries) {
        if (count_ == next_change_) {
          ++width_;
          // With early_ 1 the width becomes 10 at count_ 253 (code 511), and the next change is 1
          // + 506 + 258 = 765 (code 1023). Past 3836 the mark moves to kMaxEntries, which count_
          // cannot equal inside this branch, so the width stays at 12.
          next_change_ = early_ + 2 * count_ + 258;
          if (next_change_ > 3836) next_change_ = kMaxEntries;
        }
        uint32_t len = Length(code) + 1;
        entries_[count_] = Entry{static_cast<uint16_t>(code), static_cast<uint8_t>(len > 254 ? 255 : len), 0};
        ++count_;
        open_entry_ = true;
      }
    }
    uint32_t len = Length(code);
    // The dictionary already holds this code's step, so the next call takes it from pending_ and
    // goes straight to writing.
    if (len > capacity - out) {
      pending_ = code;
      return out;
    }
    WriteString(code, dst + out, len);
    out += len;
  }
}

}  // namespace velloria::data_io
