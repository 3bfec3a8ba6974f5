#include "platform/js/ScriptContext.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/js/EngineLibrary.h"
#include "platform/js/ExecutionLimit.h"
#include "platform/js/Values.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRA_HAS_THREAD_SANITIZER 1
#endif
#endif
#ifndef MIRA_HAS_THREAD_SANITIZER
#define MIRA_HAS_THREAD_SANITIZER 0
#endif

namespace mira::js {

namespace {

// The language's own built-ins, sorted. Everything else the engine puts on the global (its console,
// WebAssembly, Atomics, SharedArrayBuffer and whatever a later build adds) is removed.
constexpr std::array<std::string_view, 60> kAllowedGlobals = {
    "AggregateError", "Array", "ArrayBuffer", "BigInt", "BigInt64Array", "BigUint64Array", "Boolean", "DataView",
    "Date", "Error", "EvalError", "FinalizationRegistry", "Float16Array", "Float32Array", "Float64Array",
    "Function", "Infinity", "Int16Array", "Int32Array", "Int8Array", "Intl", "Iterator", "JSON", "Map", "Math",
    "NaN", "Number", "Object", "Promise", "Proxy", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set",
    "String", "Symbol", "SyntaxError", "TypeError", "URIError", "Uint16Array", "Uint32Array", "Uint8Array",
    "Uint8ClampedArray", "WeakMap", "WeakRef", "WeakSet", "decodeURI", "decodeURIComponent", "encodeURI",
    "encodeURIComponent", "escape", "eval", "globalThis", "isFinite", "isNaN", "parseFloat", "parseInt",
    "undefined", "unescape"};

std::string utf8Of(const std::u16string& units) {
  const zq::String text = [&] {
    const vqt::UTF16String wide(reinterpret_cast<const vqt::UTF16Unit*>(units.data()), units.size());
    return zq::String(wide.toUTF8());
  }();
  const vqt::String bytes = text.toVqtString();
  return std::string(bytes.c_str(), bytes.length());
}

// The exception's text and, when it has one, its line.
std::string describeException(JSContextRef context, JSValueRef exception) {
  if (!exception) return "an exception";
  std::optional<std::u16string> text = toUTF16(context, exception, nullptr);
  std::string out = text ? utf8Of(*text) : std::string("an exception");
  if (JSValueIsObject(context, exception)) {
    StringRef lineName(JSStringCreateWithUTF8CString("line"));
    JSValueRef line = JSObjectGetProperty(context, JSValueToObject(context, exception, nullptr), lineName.get(), nullptr);
    if (line && JSValueIsNumber(context, line))
      out += " (line " + std::to_string(static_cast<long>(JSValueToNumber(context, line, nullptr))) + ")";
  }
  return out;
}

// Evaluates without any bookkeeping; the exception's slot is filled when it throws.
JSValueRef evaluateRaw(JSContextRef context, const char* source, JSValueRef* exception) {
  StringRef script(JSStringCreateWithUTF8CString(source));
  return JSEvaluateScript(context, script.get(), nullptr, nullptr, 1, exception);
}

}  // namespace

std::string ScriptOrigin::describe() const {
  if (!file.empty()) return "script \"" + file + "\"";
  if (fieldName.empty() && actionKey.empty()) return "document script";
  std::string out = "field \"" + fieldName + "\"";
  if (!actionKey.empty()) out += ", action \"" + actionKey + "\"";
  return out;
}

std::span<const std::string_view> ScriptContext::allowedGlobals() { return kAllowedGlobals; }

bool ScriptContext::timeLimitWorks() {
  static const bool works = [] {
#if defined(__SANITIZE_THREAD__) || MIRA_HAS_THREAD_SANITIZER
    // ThreadSanitizer holds a signal back until the thread next calls into the C library, which a
    // script's loop never does, so the engine's signalled stop would never come and the probe below
    // would spin for ever: under it the engine polls for the stop instead.
    ::setenv("JSC_usePollingTraps", "true", 0);
#endif
    // The engine's library is opened here, by the first context.
    if (std::string why; !OpenEngineLibrary(&why)) {
      std::fprintf(stderr, "mira: the script engine cannot be loaded (%s); form scripts stay off\n", why.c_str());
      return false;
    }
    JSContextGroupRef group = JSContextGroupCreate();
    bool stopped = false;
    // A few milliseconds are enough to see the loop stopped; the probe runs as a document with
    // forms opens, before its first screen, and its loop holds that screen back for as long.
    JSContextGroupSetExecutionTimeLimit(
        group, 0.005,
        [](JSContextRef, void* flag) {
          *static_cast<bool*>(flag) = true;
          return true;
        },
        &stopped);
    JSGlobalContextRef context = JSGlobalContextCreateInGroup(group, nullptr);
    JSValueRef exception = nullptr;
    const bool loopEnded = !evaluateRaw(context, "for (;;) {}", &exception) && exception && stopped;
    exception = nullptr;
    JSValueRef after = evaluateRaw(context, "6 * 7", &exception);
    const bool usable = after && JSValueIsNumber(context, after) && JSValueToNumber(context, after, nullptr) == 42;
    JSGlobalContextRelease(context);
    JSContextGroupRelease(group);
    if (!(loopEnded && usable)) std::fprintf(stderr, "mira: the script time limit does not work; form scripts stay off\n");
    return loopEnded && usable;
  }();
  return works;
}

std::unique_ptr<ScriptContext> ScriptContext::create(double timeLimitSeconds) {
  if (!timeLimitWorks()) return nullptr;
  JSContextGroupRef group = JSContextGroupCreate();
  JSGlobalContextRef context = JSGlobalContextCreateInGroup(group, nullptr);
  std::unique_ptr<ScriptContext> made(new ScriptContext(group, context));
  JSContextGroupSetExecutionTimeLimit(group, timeLimitSeconds, &ScriptContext::onLimit, made.get());
  if (!made->pruneGlobal()) {
    std::fprintf(stderr, "mira: the script global cannot be limited to the language's built-ins; form scripts stay off\n");
    return nullptr;
  }
  return made;
}

ScriptContext::ScriptContext(JSContextGroupRef group, JSGlobalContextRef context) : group_(group), context_(context) {}

ScriptContext::~ScriptContext() {
  // The objects the scripts still hold are finalized here, on this thread, before the document the
  // reader closes next.
  JSGarbageCollect(context_);
  JSGlobalContextRelease(context_);
  JSContextGroupRelease(group_);
}

bool ScriptContext::onLimit(JSContextRef, void* self) {
  static_cast<ScriptContext*>(self)->stopped_ = true;
  return true;
}

namespace {

// The global's own property names, through the language's reflection (the engine's C call lists
// only the enumerable ones).
std::optional<std::vector<std::u16string>> ownNames(JSContextRef context) {
  JSValueRef exception = nullptr;
  JSValueRef names = evaluateRaw(context, "Object.getOwnPropertyNames(globalThis)", &exception);
  if (!names) return std::nullopt;
  std::optional<ProtectedValues> list = toArray(context, names, &exception);
  if (!list) return std::nullopt;
  std::vector<std::u16string> out;
  for (JSValueRef name : list->values()) {
    std::optional<std::u16string> text = toUTF16(context, name, &exception);
    if (!text) return std::nullopt;
    out.push_back(std::move(*text));
  }
  return out;
}

bool isAllowed(const std::u16string& name) {
  for (std::string_view allowed : ScriptContext::allowedGlobals())
    if (std::equal(allowed.begin(), allowed.end(), name.begin(), name.end())) return true;
  return false;
}

}  // namespace

bool ScriptContext::pruneGlobal() {
  std::optional<std::vector<std::u16string>> names = ownNames(context_);
  if (!names) return false;
  JSObjectRef globalObject = global();
  for (const std::u16string& name : *names) {
    if (isAllowed(name)) continue;
    StringRef key(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(name.data()), name.size()));
    JSValueRef exception = nullptr;
    JSObjectDeleteProperty(context_, globalObject, key.get(), &exception);
  }
  // What could not be deleted would stay reachable: refuse the context then.
  names = ownNames(context_);
  return names && std::all_of(names->begin(), names->end(), isAllowed);
}

void ScriptContext::install(const char* name, JSObjectRef object) {
  StringRef key(JSStringCreateWithUTF8CString(name));
  JSObjectSetProperty(context_, global(), key.get(), object,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
}

void ScriptContext::log(const std::string& line) const {
  if (log_) {
    log_(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

void ScriptContext::report(const ScriptOrigin& origin, const std::string& what) const {
  log("form script, " + origin.describe() + ": " + what);
}

Evaluation ScriptContext::evaluate(std::string_view utf8Source, const ScriptOrigin& origin) {
  const vqt::UTF16String wide(utf8Source.data() ? utf8Source.data() : "", utf8Source.size());
  return evaluate(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.length()), origin);
}

Evaluation ScriptContext::evaluate(std::u16string_view source, const ScriptOrigin& origin) {
  Evaluation result;
  if (depth_ >= kMaxNesting) {
    result.outcome = Outcome::Refused;
    result.message = "scripts nested more than " + std::to_string(kMaxNesting) + " deep";
    report(origin, "not run: " + result.message);
    return result;
  }
  if (depth_ == 0) stopped_ = false;
  StringRef script(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(source.data()), source.size()));
  ++depth_;
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(context_, script.get(), nullptr, nullptr, 1, &exception);
  --depth_;
  if (stopped_) {
    result.outcome = Outcome::Stopped;
    result.message = "stopped by the time limit";
    if (depth_ == 0) settleAfterStop();
  } else if (!value) {
    result.outcome = Outcome::Threw;
    result.message = describeException(context_, exception);
  } else {
    result.outcome = Outcome::Completed;
    result.value = value;
    return result;
  }
  report(origin, result.message);
  return result;
}

void ScriptContext::settleAfterStop() {
  // A stop that came while the engine ran queued promise jobs, after the script itself had
  // returned, leaves its termination pending for the next evaluation. Trivial evaluations take it,
  // so that the next form script is not ended for what an earlier one did.
  for (int i = 0; i < 3; ++i) {
    JSValueRef exception = nullptr;
    if (evaluateRaw(context_, "0", &exception)) break;
  }
  stopped_ = false;
}

void ScriptContext::collectGarbage() { JSGarbageCollect(context_); }

}  // namespace mira::js
