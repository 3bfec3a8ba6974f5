// The two-word handles that carry text and bytes across the engine's interfaces: `zq::String` and
// `zq::Data`, each a {`zq::DataManager*`, handle word} pair whose word only its manager reads.
//
// Four managers exist, one instance each per process: strings and UTF-16 strings of the value
// runtime (the word is a string value), buffers (the word is a buffer value, held with one
// reference and one pin) and transient views of caller-owned bytes (`zq::TransientData`).
// Handles are values: copying asks the manager for a copy, destruction releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zq/Buffer.h"
#include "zq/String.h"

namespace zq {

class DataManager;

// The two words shared by `zq::String` and `zq::Data`; the null handle is {none, 0}.
class Handle {
 public:
  DataManager* manager() const noexcept { return manager_; }
  uintptr_t handle() const noexcept { return handle_; }
  bool isNull() const noexcept { return manager_ == nullptr; }
  // The first byte (null for a null handle) and the byte count (0 for a null handle).
  const uint8_t* bytes() const noexcept;
  size_t length() const noexcept;
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(bytes()), length()};
  }
  // Fills raw storage (nothing is released); used by the managers' `copy`.
  void assignRaw(DataManager* manager, uintptr_t handle) noexcept {
    manager_ = manager;
    handle_ = handle;
  }

 protected:
  Handle() noexcept = default;
  Handle(const Handle& o);
  Handle& operator=(const Handle& o);
  Handle(Handle&& o) noexcept;
  Handle& operator=(Handle&& o) noexcept;
  ~Handle();
  void reset() noexcept;

  DataManager* manager_ = nullptr;
  uintptr_t handle_ = 0;
};

class DataManager {
 public:
  virtual ~DataManager() = default;
  // A token unique to the manager class.
  virtual const void* identity() const noexcept = 0;
  // The handle's first byte; its byte count through `length` when given.
  virtual const uint8_t* bytes(uintptr_t handle, size_t* length) const noexcept = 0;
  // Fills `destination` (raw storage) with a second handle for the same bytes.
  virtual void copy(uintptr_t source, Handle& destination) = 0;
  // Gives up the share of ownership that one handle held.
  virtual void release(uintptr_t handle) noexcept = 0;
};

// Managers whose handle word is a value word of the value runtime.
class VQTDataManager : public DataManager {};

class StringDataManager final : public VQTDataManager {
 public:
  static StringDataManager& instance();
  const void* identity() const noexcept override;
  const uint8_t* bytes(uintptr_t handle, size_t* length) const noexcept override;
  void copy(uintptr_t source, Handle& destination) override;
  void release(uintptr_t handle) noexcept override;
};

class UTF16StringDataManager final : public VQTDataManager {
 public:
  static UTF16StringDataManager& instance();
  const void* identity() const noexcept override;
  const uint8_t* bytes(uintptr_t handle, size_t* length) const noexcept override;
  void copy(uintptr_t source, Handle& destination) override;
  void release(uintptr_t handle) noexcept override;
};

class BufferDataManager final : public VQTDataManager {
 public:
  static BufferDataManager& instance();
  const void* identity() const noexcept override;
  const uint8_t* bytes(uintptr_t handle, size_t* length) const noexcept override;
  // One more reference and one more pin.
  void copy(uintptr_t source, Handle& destination) override;
  // One unpin, then one release.
  void release(uintptr_t handle) noexcept override;
};

class TransientDataManager final : public DataManager {
 public:
  static TransientDataManager& instance();
  const void* identity() const noexcept override;
  const uint8_t* bytes(uintptr_t handle, size_t* length) const noexcept override;
  // A new buffer holding a copy of the bytes, held by the buffer manager.
  void copy(uintptr_t source, Handle& destination) override;
  void release(uintptr_t) noexcept override {}
};

class String : public Handle {
 public:
  String() noexcept = default;
  // A NUL-terminated text; null for a null pointer.
  String(const char* text);  // NOLINT: handles convert from C strings everywhere
  // Exactly `length` bytes; null for a null pointer.
  String(const char* bytes, size_t length);
  // The standard string's C string (up to its first NUL); never null.
  String(const std::string& s);  // NOLINT
  // The same value word, retained; null for the null value.
  String(const vqt::String& s);  // NOLINT
  explicit String(const vqt::UTF16String& s);
  String(const String&) = default;
  String& operator=(const String&) = default;
  String(String&&) noexcept = default;
  String& operator=(String&&) noexcept = default;
  ~String() = default;

  // The string value itself (retained) for a string-manager handle, a new string value of the
  // bytes for any other manager, the null value for a null handle.
  vqt::String toVqtString() const;
  operator vqt::String() const { return toVqtString(); }  // NOLINT

  // Equal byte counts and bytes; a null handle equals an empty text.
  bool operator==(const String& o) const noexcept;
  bool operator!=(const String& o) const noexcept { return !(*this == o); }
};

class Data : public Handle {
 public:
  Data() noexcept = default;
  // The buffer retained and pinned once; null for the null value.
  explicit Data(const vqt::Buffer& buffer);
  // A string value held by the string manager (a folder listing travels this way).
  explicit Data(const vqt::String& s);
  // A second handle on the text's bytes.
  static Data fromString(const String& s);
  Data(const Data&) = default;
  Data& operator=(const Data&) = default;
  Data(Data&&) noexcept = default;
  Data& operator=(Data&&) noexcept = default;
  ~Data() = default;
};

// A view of caller-owned bytes for the length of one call. Its handle points into the object
// itself, so it is never copied or moved; copying it into a `zq::Data` makes a buffer.
class TransientData : public Data {
 public:
  TransientData(const void* data, size_t length) noexcept;
  TransientData(const TransientData&) = delete;
  TransientData& operator=(const TransientData&) = delete;

  struct View {
    const void* data;
    size_t length;
  };

 private:
  View view_;
};

// Escapes with the value runtime's URL escaper (general mode); null stays null.
String urlEncode(const String& s);
// Decodes '+' and percent escapes with the value runtime's URL unescaper; null stays null.
String urlDecode(const String& s);

// The process-wide client information table: named facts the host declares about itself.
void setClientInfo(const String& name, const String& value);
// The stored value's text, or the null handle when absent or null.
String getClientInfo(const String& name);

// First-time initialisation: answers true when it has run before.
bool initialize();
// Creates the client information table and the buffer, string and UTF-16 managers when absent.
void initializeStatics();

}  // namespace zq
