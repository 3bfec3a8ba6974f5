// One document's script context: a context group of its own with one global context, used on the
// thread that made it (the main thread). The global keeps only the language's built-ins and the
// objects the reader installs: no timers, no module loading, no file or network access, no shared
// memory and no WebAssembly. Every top-level evaluation runs under a time limit, and evaluations
// started from inside a running script nest at most kMaxNesting deep.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace mira::js {

// Where a script came from, for the log: the field's name and the action key ("AA/K", "A"), the
// application's script file, or neither for a document script.
struct ScriptOrigin {
  std::string fieldName;
  std::string actionKey;
  std::string file = {};
  std::string describe() const;
};

enum class Outcome {
  Completed,  // ran to its end
  Threw,      // an exception left the script
  Stopped,    // the time limit ended it
  Refused,    // not run: evaluations nested too deep
};

struct Evaluation {
  Outcome outcome = Outcome::Refused;
  JSValueRef value = nullptr;  // the completion value when Completed (valid until the next collection)
  std::string message;         // the exception's text when Threw, the reason when Stopped or Refused
};

class ScriptContext {
 public:
  static constexpr double kDefaultTimeLimit = 2.0;  // seconds
  static constexpr int kMaxNesting = 32;
  using LogSink = std::function<void(const std::string& line)>;

  // A new sandboxed context with the limit; null when the engine's library cannot be loaded, the
  // engine's time limit does not work on this build (the start-up self-test) or the global cannot
  // be pruned to the allow-list, so that no script ever runs without its bound.
  static std::unique_ptr<ScriptContext> create(double timeLimitSeconds = kDefaultTimeLimit);
  // Runs once per process, after opening the engine's library: an endless loop under a short limit
  // must be stopped and leave its context usable.
  static bool timeLimitWorks();
  // The global's own property names the sandbox keeps (the language's built-ins), sorted.
  static std::span<const std::string_view> allowedGlobals();

  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  JSGlobalContextRef context() const { return context_; }
  JSObjectRef global() const { return JSContextGetGlobalObject(context_); }

  // Installs an object as a global under the name, read-only and not deletable.
  void install(const char* name, JSObjectRef object);

  // Evaluates the source; exceptions, stops and refusals are logged with the origin. An evaluation
  // from inside a running one (a callback into the reader that runs another script) shares the
  // outer one's limit.
  Evaluation evaluate(std::u16string_view source, const ScriptOrigin& origin);
  Evaluation evaluate(std::string_view utf8Source, const ScriptOrigin& origin);

  // How many evaluations are running now (0 outside any).
  int depth() const { return depth_; }

  // Logs a line about a script of that origin.
  void report(const ScriptOrigin& origin, const std::string& what) const;

  // Where log lines go (standard error by default).
  void setLogSink(LogSink sink) { log_ = std::move(sink); }

  void collectGarbage();

 private:
  ScriptContext(JSContextGroupRef group, JSGlobalContextRef context);
  bool pruneGlobal();
  static bool onLimit(JSContextRef, void* self);
  void settleAfterStop();
  void log(const std::string& line) const;

  JSContextGroupRef group_;
  JSGlobalContextRef context_;
  int depth_ = 0;
  bool stopped_ = false;
  LogSink log_;
};

}  // namespace mira::js
