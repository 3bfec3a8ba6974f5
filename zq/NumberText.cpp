// Numbers as text and text as numbers.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "zq/String.h"
#include "zq/StringBuffer.h"

namespace vqt {
namespace {

constexpr int kMaxExponent = 400;  // beyond ±this an exponent gives infinity or zero
constexpr int kMaxSignificantDigits = 19;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether position p is inside the text: before `end`, or anywhere when there is no end (a NUL then
// stops every scan, since it continues no number).
bool inText(const char* p, const char* end) noexcept { return !end || p < end; }

double powerOfTen(int e) { return std::pow(10.0, e); }

// sig × 10^e; one rounding step when both are exact (sig < 2^53, |e| ≤ 22).
double scale(uint64_t sig, int e) {
  double v = static_cast<double>(sig);
  if (sig == 0) return 0;
  if (e >= 0) return v * powerOfTen(e);
  if (e < -300) {
    v /= 1e300;
    e += 300;
  }
  return v / powerOfTen(-e);
}

}  // namespace

String String::fromInt(int32_t n) {
  char text[32];
  const int k = std::snprintf(text, sizeof text, "%d", n);
  return String(text, static_cast<size_t>(k));
}

String String::fromInt64(int64_t n) {
  char text[32];
  const int k = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
  return String(text, static_cast<size_t>(k));
}

String String::fromFloat(float f) { return fromDouble(static_cast<double>(f)); }

String String::fromDouble(double d) {
  char text[128];
  const int k = std::snprintf(text, sizeof text, "%g", d);
  return String(text, static_cast<size_t>(k));
}

float String::toFloat(const String& s) {
  double d = 0;
  const char* begin = s.c_str();
  if (parseNumber(begin, &d, nullptr) == begin) return 0;
  return static_cast<float>(d);
}

const char* parseInt(const char* begin, int32_t* result, const char* end) {
  const char* p = begin;
  bool negative = false;
  if (inText(p, end) && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  int64_t value = 0;  // saturates just past the 32-bit range
  for (; inText(p, end) && isDigit(*p); ++p) {
    if (value <= INT64_C(0x80000000)) value = value * 10 + (*p - '0');
  }
  if (p == digits) return begin;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *result = static_cast<int32_t>(value);
  return p;
}

const char* parseNumber(const char* begin, double* result, const char* end) {
  const char* p = begin;
  bool negative = false;
  if (inText(p, end) && (*p == '+' || *p == '-')) {
    if (end && p + 1 == end) return begin;
    negative = *p == '-';
    ++p;
  }
  // The mantissa: significant digits (leading zeros skipped) into an exact integer, the rest
  // counted into the decimal exponent.
  uint64_t sig = 0;
  int significant = 0;
  int64_t exp10 = 0;
  bool anyDigit = false;
  for (; inText(p, end) && isDigit(*p); ++p) {
    anyDigit = true;
    if (significant == 0 && *p == '0') continue;
    if (significant < kMaxSignificantDigits) {
      sig = sig * 10 + static_cast<uint64_t>(*p - '0');
      ++significant;
    } else if (exp10 < 100000) {
      ++exp10;
    }
  }
  if (inText(p, end) && *p == '.') {
    const char* q = p + 1;
    bool fraction = false;
    for (; inText(q, end) && isDigit(*q); ++q) {
      fraction = true;
      if (significant == 0 && *q == '0') {
        if (exp10 > -100000) --exp10;
        continue;
      }
      if (significant < kMaxSignificantDigits) {
        sig = sig * 10 + static_cast<uint64_t>(*q - '0');
        ++significant;
        --exp10;
      }
    }
    if (!anyDigit && !fraction) return begin;
    anyDigit = true;
    p = q;
  }
  if (!anyDigit) return begin;

  // The exponent, when an 'e' that is not the last byte is followed by an optional sign and a digit.
  int64_t exponent = 0;
  if (inText(p, end) && (*p == 'e' || *p == 'E') && inText(p + 1, end)) {
    const char* q = p + 1;
    bool expNegative = false;
    if (inText(q, end) && (*q == '+' || *q == '-')) {
      expNegative = *q == '-';
      ++q;
    }
    if (inText(q, end) && isDigit(*q)) {
      for (; inText(q, end) && isDigit(*q); ++q) {
        if (exponent <= 100000) exponent = exponent * 10 + (*q - '0');
      }
      if (expNegative) exponent = -exponent;
      p = q;
    }
  }

  double value;
  if (sig == 0) {
    value = 0;
  } else if (exponent > kMaxExponent) {
    value = HUGE_VAL;
  } else if (exponent < -kMaxExponent) {
    value = 0;
  } else {
    int64_t e = exp10 + exponent;
    if (e > 1000) e = 1000;
    if (e < -1000) e = -1000;
    value = scale(sig, static_cast<int>(e));
  }
  *result = negative ? -value : value;
  return p;
}

}  // namespace vqt
