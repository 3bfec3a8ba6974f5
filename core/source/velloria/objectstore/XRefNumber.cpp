/*
 * Reads one number token for the cross-reference readers. Out-of-range or digitless text raises
 * nothing here; the caller judges the returned type and had_digits. Digits are gathered as a
 * magnitude first, then sign, range and fraction are settled from it.
 */
#include "velloria/objectstore/XRefNumber.h"

#include "velloria/objectstore/ScanReader.h"

#include <cstring>
#include <limits>

namespace velloria::pdf::store {

XRefNumber ReadNumber(ScanReader& reader) {
  XRefNumber out;
  auto tok = reader.PeekToken(64);
  size_t i = 0;
  bool negative = false;
  if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) {
    negative = tok[i] == '-';
    ++i;
  }
  size_t first = i;
  while (i < tok.size() && IsPdfDigit(tok[i])) ++i;
  size_t digits_end = i;
  while (first + 1 < digits_end && tok[first] == '0') ++first;
  const size_t n = digits_end - first;
  out.had_digits = n > 0;

  bool saturated = false;
  int64_t value = 0;
  // With leading zeros gone, digit strings of equal length compare like numbers, so the range is
  // settled before the loop below could overflow.
  if (n > 19 || (n == 19 && std::memcmp(tok.data() + first, "9223372036854775807", 19) > 0)) {
    saturated = true;
    value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    out.type = XRefNumber::kInteger64;
  } else {
    for (size_t k = first; k < digits_end; ++k) value = value * 10 + (tok[k] - '0');
    // The limit is tested on the magnitude, so -2147483648 is typed kInteger64.
    const bool fits32 = n < 10 || (n == 10 && std::memcmp(tok.data() + first, "2147483647", 10) <= 0);
    out.type = fits32 ? XRefNumber::kInteger : XRefNumber::kInteger64;
  }
  // Kept unsigned because a zero whole part loses its sign: for "-0.5" value is 0, and the real is
  // built as (0 + 0.5) * -1.
  const int64_t magnitude = value;
  if (!saturated && negative) value = -value;
  if (!saturated && i < tok.size() && tok[i] == '.') {
    ++i;
    double frac = 0, scale = 0.1;
    for (int k = 0; i < tok.size() && IsPdfDigit(tok[i]); ++i, ++k) {
      if (k < 9) {
        frac += (tok[i] - '0') * scale;
        scale /= 10;
      }
    }
    out.type = XRefNumber::kReal;
    out.real = (static_cast<double>(magnitude) + frac) * (negative ? -1.0 : 1.0);
    out.had_digits = true;
  }
  out.integer = value;
  // The whole token is consumed; a token longer than the peek window is skipped to its end.
  reader.Skip(static_cast<int64_t>(tok.size()));
  if (tok.size() == 64) {
    while (!reader.AtEnd()) {
      int c = reader.PeekByte();
      if (c < 0 || IsPdfTokenEnd(static_cast<uint8_t>(c))) break;
      reader.Skip(1);
    }
  }
  return out;
}

}  // namespace velloria::pdf::store
