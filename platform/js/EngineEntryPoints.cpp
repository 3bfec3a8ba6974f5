// The script engine's C entry points the reader calls, each forwarding to the engine's library,
// which is opened on the first script context (a document with form fields, a form test): a program
// linking platform_js no longer loads the engine and the libraries it brings (its share of the
// start's dynamic linking was a quarter) at every start.
//
// Until the library is opened, and when it cannot be, the entry points do nothing and return zero
// (a null value, false, 0); ScriptContext opens the library before the first context and makes no
// context without it, so no script runs then and the forms work without scripts. A call to an entry
// point not listed here fails the link, as the program no longer links the engine.
#include "platform/js/EngineLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <type_traits>

#include "platform/js/ExecutionLimit.h"

namespace mira::js {
namespace {

// The engine's library under its run-time name (the -dev package's link name is not installed
// with the library itself).
constexpr const char* kEngineLibrary = "libjavascriptcoregtk-4.1.so.0";

std::mutex gOpenLock;
std::string gLibraryName = kEngineLibrary;
bool gTried = false;
void* gLibrary = nullptr;
std::string gError;

}  // namespace
}  // namespace mira::js

// One pointer per entry point, set when the library opens.
#define MIRA_JS_ENTRY_POINTS(X) \
  X(void, JSContextGroupClearExecutionTimeLimit, (JSContextGroupRef group), (group)) \
  X(void, JSContextGroupSetExecutionTimeLimit, (JSContextGroupRef group, double limit, JSShouldTerminateCallback callback, void* userData), (group, limit, callback, userData)) \
  X(JSClassRef, JSClassCreate, (const JSClassDefinition* definition), (definition)) \
  X(void, JSClassRelease, (JSClassRef jsClass), (jsClass)) \
  X(JSObjectRef, JSContextGetGlobalObject, (JSContextRef ctx), (ctx)) \
  X(JSContextGroupRef, JSContextGroupCreate, (), ()) \
  X(void, JSContextGroupRelease, (JSContextGroupRef group), (group)) \
  X(JSValueRef, JSEvaluateScript, (JSContextRef ctx, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL, int startingLineNumber, JSValueRef* exception), (ctx, script, thisObject, sourceURL, startingLineNumber, exception)) \
  X(void, JSGarbageCollect, (JSContextRef ctx), (ctx)) \
  X(JSGlobalContextRef, JSGlobalContextCreateInGroup, (JSContextGroupRef group, JSClassRef globalObjectClass), (group, globalObjectClass)) \
  X(void, JSGlobalContextRelease, (JSGlobalContextRef ctx), (ctx)) \
  X(JSObjectRef, JSObjectCallAsConstructor, (JSContextRef ctx, JSObjectRef object, size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception), (ctx, object, argumentCount, arguments, exception)) \
  X(bool, JSObjectDeleteProperty, (JSContextRef ctx, JSObjectRef object, JSStringRef propertyName, JSValueRef* exception), (ctx, object, propertyName, exception)) \
  X(void*, JSObjectGetPrivate, (JSObjectRef object), (object)) \
  X(JSValueRef, JSObjectGetProperty, (JSContextRef ctx, JSObjectRef object, JSStringRef propertyName, JSValueRef* exception), (ctx, object, propertyName, exception)) \
  X(JSValueRef, JSObjectGetPropertyAtIndex, (JSContextRef ctx, JSObjectRef object, unsigned propertyIndex, JSValueRef* exception), (ctx, object, propertyIndex, exception)) \
  X(bool, JSObjectIsConstructor, (JSContextRef ctx, JSObjectRef object), (ctx, object)) \
  X(JSObjectRef, JSObjectMake, (JSContextRef ctx, JSClassRef jsClass, void* data), (ctx, jsClass, data)) \
  X(JSObjectRef, JSObjectMakeArray, (JSContextRef ctx, size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception), (ctx, argumentCount, arguments, exception)) \
  X(JSObjectRef, JSObjectMakeFunctionWithCallback, (JSContextRef ctx, JSStringRef name, JSObjectCallAsFunctionCallback callAsFunction), (ctx, name, callAsFunction)) \
  X(bool, JSObjectSetPrivate, (JSObjectRef object, void* data), (object, data)) \
  X(void, JSObjectSetProperty, (JSContextRef ctx, JSObjectRef object, JSStringRef propertyName, JSValueRef value, JSPropertyAttributes attributes, JSValueRef* exception), (ctx, object, propertyName, value, attributes, exception)) \
  X(void, JSObjectSetPropertyAtIndex, (JSContextRef ctx, JSObjectRef object, unsigned propertyIndex, JSValueRef value, JSValueRef* exception), (ctx, object, propertyIndex, value, exception)) \
  X(JSStringRef, JSStringCreateWithCharacters, (const JSChar* chars, size_t numChars), (chars, numChars)) \
  X(JSStringRef, JSStringCreateWithUTF8CString, (const char* string), (string)) \
  X(const JSChar*, JSStringGetCharactersPtr, (JSStringRef string), (string)) \
  X(size_t, JSStringGetLength, (JSStringRef string), (string)) \
  X(void, JSStringRelease, (JSStringRef string), (string)) \
  X(JSType, JSValueGetType, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsArray, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsNull, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsNumber, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsObject, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsObjectOfClass, (JSContextRef ctx, JSValueRef value, JSClassRef jsClass), (ctx, value, jsClass)) \
  X(bool, JSValueIsString, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueIsUndefined, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(JSValueRef, JSValueMakeBoolean, (JSContextRef ctx, bool boolean), (ctx, boolean)) \
  X(JSValueRef, JSValueMakeNull, (JSContextRef ctx), (ctx)) \
  X(JSValueRef, JSValueMakeNumber, (JSContextRef ctx, double number), (ctx, number)) \
  X(JSValueRef, JSValueMakeString, (JSContextRef ctx, JSStringRef string), (ctx, string)) \
  X(JSValueRef, JSValueMakeUndefined, (JSContextRef ctx), (ctx)) \
  X(void, JSValueProtect, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(bool, JSValueToBoolean, (JSContextRef ctx, JSValueRef value), (ctx, value)) \
  X(double, JSValueToNumber, (JSContextRef ctx, JSValueRef value, JSValueRef* exception), (ctx, value, exception)) \
  X(JSObjectRef, JSValueToObject, (JSContextRef ctx, JSValueRef value, JSValueRef* exception), (ctx, value, exception)) \
  X(JSStringRef, JSValueToStringCopy, (JSContextRef ctx, JSValueRef value, JSValueRef* exception), (ctx, value, exception)) \
  X(void, JSValueUnprotect, (JSContextRef ctx, JSValueRef value), (ctx, value))

namespace {

template <class T>
T Zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}

#define MIRA_JS_POINTER(ret, name, params, args) ret(*p_##name) params = nullptr;
MIRA_JS_ENTRY_POINTS(MIRA_JS_POINTER)
#undef MIRA_JS_POINTER
}  // namespace

namespace mira::js {

bool OpenEngineLibrary(std::string* why) {
  std::lock_guard<std::mutex> lock(gOpenLock);
  if (!gTried) {
    gTried = true;
    void* library = ::dlopen(gLibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* error = ::dlerror();
      gError = error ? error : gLibraryName + ": cannot be opened";
    }
    // Every entry point or none: a library without one of them is not used at all.
    bool complete = library != nullptr;
#define MIRA_JS_RESOLVE(ret, name, params, args)                                          \
    if (complete) {                                                                       \
      p_##name = reinterpret_cast<ret(*) params>(::dlsym(library, #name));                \
      if (!p_##name) complete = false, gError = gLibraryName + " has no entry point " #name; \
    }
    MIRA_JS_ENTRY_POINTS(MIRA_JS_RESOLVE)
#undef MIRA_JS_RESOLVE
    if (library && !complete) {
#define MIRA_JS_CLEAR(ret, name, params, args) p_##name = nullptr;
      MIRA_JS_ENTRY_POINTS(MIRA_JS_CLEAR)
#undef MIRA_JS_CLEAR
      ::dlclose(library);
      library = nullptr;
    }
    gLibrary = library;
  }
  if (!gLibrary && why) *why = gError;
  return gLibrary != nullptr;
}

void UseEngineLibraryNamed(std::string name) {
  std::lock_guard<std::mutex> lock(gOpenLock);
  if (!gTried) gLibraryName = std::move(name);
}

}  // namespace mira::js

extern "C" {

// The empty class definition the engine's headers declare as data of the library.
const JSClassDefinition kJSClassDefinitionEmpty = {};

#define MIRA_JS_FORWARD(ret, name, params, args) \
  ret name params { return p_##name ? p_##name args : Zero<ret>(); }
MIRA_JS_ENTRY_POINTS(MIRA_JS_FORWARD)
#undef MIRA_JS_FORWARD

}  // extern "C"
