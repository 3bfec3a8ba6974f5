/*
 * Turns tables of properties and methods into an engine class and ties each script object to a
 * heap-allocated holder kept in the object's private slot. make fills the slot, untypedDataOf
 * reads it once the class has been checked, and finalize frees it. A process-wide counter goes up
 * in make and down in finalize.
 */
#include "platform/js/ExportedClass.h"

#include <atomic>

namespace mira::js {

namespace {

std::atomic<long> gLiveObjects{0};

// The private data of one script object: the class that made it (so that a foreign object is never
// read as another class's) and the counted reference.
struct Holder {
  const ExportedClass* owner;
  std::shared_ptr<void> data;
};

}  // namespace

ExportedClass::ExportedClass(const char* name, std::span<const ExportedProperty> properties,
                             std::span<const ExportedMethod> methods)
    : name_(name) {
  for (const ExportedProperty& p : properties) {
    JSPropertyAttributes attributes = kJSPropertyAttributeDontDelete;
    if (!p.set) attributes |= kJSPropertyAttributeReadOnly;
    values_.push_back({p.name, p.get, p.set, attributes});
  }
  // The engine finds the end of a table by its null name, so even an empty table needs this entry.
  values_.push_back({nullptr, nullptr, nullptr, 0});
  for (const ExportedMethod& m : methods)
    functions_.push_back({m.name, m.call, kJSPropertyAttributeDontDelete | kJSPropertyAttributeReadOnly});
  functions_.push_back({nullptr, nullptr, 0});

  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = name_.c_str();
  // Pointers are taken only once both vectors are full, since another push_back could move their
  // storage.
  definition.staticValues = values_.data();
  definition.staticFunctions = functions_.data();
  definition.finalize = &ExportedClass::finalize;
  class_ = JSClassCreate(&definition);
}

ExportedClass::~ExportedClass() { JSClassRelease(class_); }

JSObjectRef ExportedClass::make(JSContextRef context, std::shared_ptr<void> data) const {
  // The holder takes over the caller's reference; from here on, finalize is what deletes it.
  auto* holder = new Holder{this, std::move(data)};
  gLiveObjects.fetch_add(1, std::memory_order_relaxed);
  return JSObjectMake(context, class_, holder);
}

std::shared_ptr<void> ExportedClass::untypedDataOf(JSContextRef context, JSValueRef value) const {
  if (!value || !JSValueIsObjectOfClass(context, value, class_)) return nullptr;
  auto* holder = static_cast<Holder*>(JSObjectGetPrivate(JSValueToObject(context, value, nullptr)));
  if (!holder || holder->owner != this) return nullptr;
  return holder->data;
}

void ExportedClass::finalize(JSObjectRef object) {
  // The native object dies here too if this was its last reference.
  delete static_cast<Holder*>(JSObjectGetPrivate(object));
  JSObjectSetPrivate(object, nullptr);
  gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

long ExportedClass::liveObjects() { return gLiveObjects.load(std::memory_order_relaxed); }

}  // namespace mira::js
