// The number reader of the cross-reference readers: one token read by the PDF number rules.
#pragma once

#include <cstdint>

namespace velloria::pdf::store {

class ScanReader;

struct XRefNumber {
  enum Type { kInteger, kInteger64, kReal };
  Type type = kInteger;
  int64_t integer = 0;  // kInteger and kInteger64
  double real = 0;      // kReal
  bool had_digits = false;

  bool IsInt32() const { return type == kInteger; }
  bool IsInteger() const { return type != kReal; }
};

// Optional sign, digits and fraction; a 32-bit integer when the digits fit, else a 64-bit integer
// (saturated at the 64-bit limits) or a real. The rest of the token is skipped. A token without
// digits reads as the integer 0; a delimiter is read as 0 without consuming anything.
XRefNumber ReadNumber(ScanReader& reader);

}  // namespace velloria::pdf::store
