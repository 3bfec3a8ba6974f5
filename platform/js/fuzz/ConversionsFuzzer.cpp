// Arbitrary bytes as script source and as values crossing into and out of scripts, in one sandboxed
// context under a short time limit: every evaluation ends, the context stays usable, and strings
// given as UTF-16 units come back unit for unit, and a script's value taken as a runtime value
// reads the same after a trip back into the script.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "zq/String.h"

namespace {

mira::js::ScriptContext& context() {
  static std::unique_ptr<mira::js::ScriptContext> made = [] {
    auto c = mira::js::ScriptContext::create(0.05);
    if (!c) std::abort();
    c->setLogSink([](const std::string&) {});
    return c;
  }();
  return *made;
}

}  // namespace

// The context is made before the first input: the engine keeps process-wide tables from its first
// global object on, which are no input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  context();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  mira::js::ScriptContext& c = context();
  JSContextRef ctx = c.context();
  const uint8_t mode = data[0] % 3;
  ++data, --size;
  if (mode == 0) {
    // Script source.
    c.evaluate(std::string_view(reinterpret_cast<const char*>(data), size), {"fuzz", "A"});
  } else if (mode == 1) {
    // UTF-16 units out to the script and back.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    JSValueRef exception = nullptr;
    JSValueRef value = mira::js::makeString(ctx, units, &exception);
    if (!value) std::abort();
    if (mira::js::toUTF16(ctx, value, nullptr) != units) std::abort();
    (void)mira::js::toString(ctx, value, nullptr);
  } else {
    // A script's value read back as a string, a number and an array.
    const mira::js::Evaluation e = c.evaluate(std::string_view(reinterpret_cast<const char*>(data), size), {});
    if (e.outcome == mira::js::Outcome::Completed) {
      JSValueRef exception = nullptr;
      (void)mira::js::toString(ctx, e.value, &exception);
      exception = nullptr;
      (void)mira::js::toNumber(ctx, e.value, &exception);
      exception = nullptr;
      (void)mira::js::toArray(ctx, e.value, &exception);
      // As a runtime value, and that value back into the script, where it reads the same again.
      exception = nullptr;
      if (std::optional<vqt::Value> value = mira::js::toValue(ctx, e.value, &exception)) {
        JSValueRef back = mira::js::makeValue(ctx, *value, &exception);
        if (!back) std::abort();
        std::optional<vqt::Value> again = mira::js::toValue(ctx, back, nullptr);
        if (!again || vqt::Value::toString(*again).view() != vqt::Value::toString(*value).view()) std::abort();
      }
    }
  }
  const mira::js::Evaluation after = c.evaluate(std::string_view("6 * 7"), {});
  if (after.outcome != mira::js::Outcome::Completed && after.outcome != mira::js::Outcome::Threw) std::abort();
  return 0;
}
