// Arbitrary bytes through vqt::URL: parsing, composing, the text form, resolution against a fixed
// base (both ways round), and the escape round trip in both modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zq/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vqt::String text(reinterpret_cast<const char*>(data), size);
  const vqt::URL url(text);
  (void)vqt::URL::compose(url);
  (void)vqt::Value::toString(url);
  static const vqt::URL base(vqt::String("http://user:pw@example.org:8080/a/b/c;p?q=1#f"));
  const vqt::URL resolved = vqt::URL::resolveRelative(base, url);
  (void)vqt::Value::toString(resolved);
  (void)vqt::Value::toString(vqt::URL::resolveRelative(url, base));
  (void)vqt::Value::toString(vqt::URL::resolveRelative(url, url));
  for (int mode : {0, 1}) {
    const vqt::String escaped = vqt::URL::escape(vqt::StringBuffer(text), mode);
    if (!(vqt::URL::unescape(vqt::StringBuffer(escaped)) == text)) std::abort();
  }
  (void)vqt::URL::unescape(vqt::StringBuffer(text));
  return 0;
}
