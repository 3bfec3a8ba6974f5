// A forward byte cursor over a random-access byte source, used to read cross-reference data,
// locate "startxref" and scan damaged files. It fetches blocks on demand and copies only when a
// caller asks for a contiguous run that straddles two blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace velloria::pdf::store {

// One stretch of the source starting at the requested offset; `keep` holds the bytes alive.
struct ScanBlock {
  std::shared_ptr<const void> keep;
  const uint8_t* data = nullptr;
  size_t size = 0;
};
using ScanBlockSource = std::function<ScanBlock(int64_t offset)>;

// Character classes shared by the cross-reference readers.
inline bool IsPdfWhiteSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsPdfDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
inline bool IsPdfTokenEnd(uint8_t c) { return IsPdfWhiteSpace(c) || IsPdfDelimiter(c); }
inline bool IsPdfDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class ScanReader {
 public:
  ScanReader(ScanBlockSource source, int64_t length, int64_t start = 0);
  // A reader over bytes the caller keeps alive (tests, in-memory data).
  static ScanReader OverBytes(std::span<const uint8_t> bytes, int64_t start = 0);

  int64_t Position() const { return pos_; }
  int64_t Length() const { return length_; }
  bool AtEnd() const { return pos_ >= length_; }
  void Seek(int64_t pos) { pos_ = pos < 0 ? 0 : (pos > length_ ? length_ : pos); }
  void Skip(int64_t n) { Seek(pos_ + n); }

  // The byte at the cursor, or -1 at the end of the data.
  int PeekByte();
  // Up to `n` contiguous bytes starting at the cursor; fewer only at the end of the data.
  std::span<const uint8_t> Peek(size_t n);
  // Consumes `keyword` when the bytes at the cursor equal it.
  bool Match(std::string_view keyword);
  // The bytes at the cursor up to white space, a delimiter or the end (at most `limit`).
  std::span<const uint8_t> PeekToken(size_t limit = 256);

  void SkipWhiteSpace();
  // White space and comment lines ("%" to the end of the line).
  void SkipWhiteSpaceAndComments();
  // Rest of the line including its end-of-line marker (CR, LF or CR LF).
  void SkipLine();
  // Moves to the first occurrence of `keyword` at or after the cursor; false (cursor at the end) when none.
  bool FindForward(std::string_view keyword);
  // Backward search from the cursor in overlapping windows for the last occurrence of `keyword`
  // that ends at or before the cursor. On success the cursor is just past it.
  bool FindLast(std::string_view keyword, size_t window = 1024);

 private:
  bool Load(int64_t pos);

  ScanBlockSource source_;
  int64_t length_ = 0;
  int64_t pos_ = 0;
  ScanBlock block_;
  int64_t block_start_ = 0;
  std::vector<uint8_t> copy_;
};

}  // namespace velloria::pdf::store
