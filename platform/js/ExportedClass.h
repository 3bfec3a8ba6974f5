// A class of script objects made from tables of properties and methods. Each object carries a
// counted reference to the native object behind it, released when the collector finalizes the
// script object (on the context's thread).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mira::js {

struct ExportedProperty {
  const char* name;
  JSObjectGetPropertyCallback get;
  JSObjectSetPropertyCallback set;  // null: read-only
};

struct ExportedMethod {
  const char* name;
  JSObjectCallAsFunctionCallback call;
};

class ExportedClass {
 public:
  ExportedClass(const char* name, std::span<const ExportedProperty> properties, std::span<const ExportedMethod> methods);
  ~ExportedClass();
  ExportedClass(const ExportedClass&) = delete;
  ExportedClass& operator=(const ExportedClass&) = delete;

  // A new script object of the class holding a reference to the data.
  JSObjectRef make(JSContextRef context, std::shared_ptr<void> data) const;

  // The data of an object of this class; null for any other value (a method called on a foreign
  // `this`, an object of another class).
  template <class T>
  std::shared_ptr<T> dataOf(JSContextRef context, JSValueRef value) const {
    return std::static_pointer_cast<T>(untypedDataOf(context, value));
  }

  JSClassRef classRef() const { return class_; }
  const std::string& name() const { return name_; }

  // Script objects of every exported class not yet finalized.
  static long liveObjects();

 private:
  std::shared_ptr<void> untypedDataOf(JSContextRef context, JSValueRef value) const;
  static void finalize(JSObjectRef object);

  std::string name_;
  std::vector<JSStaticValue> values_;
  std::vector<JSStaticFunction> functions_;
  JSClassRef class_ = nullptr;
};

}  // namespace mira::js
