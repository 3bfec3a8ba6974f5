// Arbitrary bytes through vqt::Date::parseW3C, then the calendar fields of the result and both
// text forms; the fields must be in range and give the count back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zq/Date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vqt::String text(reinterpret_cast<const char*>(data), size);
  int64_t counts[2] = {vqt::Date::parseW3C(text), 0};
  // The first eight bytes as a raw count too, so that every count is reached.
  for (size_t i = 0; i < size && i < 8; ++i) counts[1] = counts[1] << 8 | data[i];
  for (int64_t count : counts) {
    int32_t y, mo, d, h, mi, s, ms, yd, wd;
    vqt::Date::getComponents(count, &y, &mo, &d, &h, &mi, &s, &ms, &yd, &wd);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 ||
        ms > 999 || yd < 1 || yd > 366 || wd < 1 || wd > 7) {
      std::abort();
    }
    if (vqt::Date::fromFields(y, mo, d, h, mi, s, ms) != count) std::abort();
    if (vqt::Date::toString(count).length() == 0 || vqt::Date::toShortDateString(count).length() == 0) std::abort();
  }
  return 0;
}
