#include "zq/Handles.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "zq/Dict.h"
#include "zq/StringBuffer.h"
#include "zq/URL.h"

namespace zq {

namespace {

vqt::Block* block(uintptr_t w) noexcept { return vqt::blockOf(static_cast<vqt::Word>(w)); }

vqt::BufferStruct* bufferRecord(uintptr_t w) noexcept {
  return reinterpret_cast<vqt::BufferStruct*>(vqt::structPayloadOf(block(w)));
}

const uint8_t kNoBytes[1] = {0};

}  // namespace

// ---- Handle life cycle ----

const uint8_t* Handle::bytes() const noexcept { return manager_ ? manager_->bytes(handle_, nullptr) : nullptr; }

size_t Handle::length() const noexcept {
  size_t n = 0;
  if (manager_) manager_->bytes(handle_, &n);
  return n;
}

Handle::Handle(const Handle& o) {
  if (o.manager_) o.manager_->copy(o.handle_, *this);
}

Handle& Handle::operator=(const Handle& o) {
  if (this == &o) return *this;
  Handle old(std::move(*this));
  if (o.manager_) o.manager_->copy(o.handle_, *this);
  return *this;
}

Handle::Handle(Handle&& o) noexcept : manager_(o.manager_), handle_(o.handle_) {
  o.manager_ = nullptr;
  o.handle_ = 0;
}

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    reset();
    manager_ = std::exchange(o.manager_, nullptr);
    handle_ = std::exchange(o.handle_, 0);
  }
  return *this;
}

Handle::~Handle() { reset(); }

void Handle::reset() noexcept {
  DataManager* m = std::exchange(manager_, nullptr);
  const uintptr_t h = std::exchange(handle_, 0);
  if (m) m->release(h);
}

// ---- Managers ----

StringDataManager& StringDataManager::instance() {
  static StringDataManager* const m = new StringDataManager;
  return *m;
}

const void* StringDataManager::identity() const noexcept {
  static const int token = 0;
  return &token;
}

const uint8_t* StringDataManager::bytes(uintptr_t handle, size_t* length) const noexcept {
  if (length) *length = vqt::stringLengthOf(block(handle));
  return reinterpret_cast<const uint8_t*>(vqt::stringBytesOf(block(handle)));
}

void StringDataManager::copy(uintptr_t source, Handle& destination) {
  vqt::retainWord(source);
  destination.assignRaw(this, source);
}

void StringDataManager::release(uintptr_t handle) noexcept { vqt::releaseWord(handle); }

UTF16StringDataManager& UTF16StringDataManager::instance() {
  static UTF16StringDataManager* const m = new UTF16StringDataManager;
  return *m;
}

const void* UTF16StringDataManager::identity() const noexcept {
  static const int token = 0;
  return &token;
}

const uint8_t* UTF16StringDataManager::bytes(uintptr_t handle, size_t* length) const noexcept {
  vqt::Block* b = block(handle);
  if (length) *length = (b->length / 2 - 1) * 2;
  return vqt::payloadOf(b);
}

void UTF16StringDataManager::copy(uintptr_t source, Handle& destination) {
  vqt::retainWord(source);
  destination.assignRaw(this, source);
}

void UTF16StringDataManager::release(uintptr_t handle) noexcept { vqt::releaseWord(handle); }

BufferDataManager& BufferDataManager::instance() {
  static BufferDataManager* const m = new BufferDataManager;
  return *m;
}

const void* BufferDataManager::identity() const noexcept {
  static const int token = 0;
  return &token;
}

const uint8_t* BufferDataManager::bytes(uintptr_t handle, size_t* length) const noexcept {
  const vqt::BufferStruct* r = bufferRecord(handle);
  if (length) *length = r->length;
  return r->data;
}

void BufferDataManager::copy(uintptr_t source, Handle& destination) {
  vqt::retainWord(source);
  vqt::BufferStruct* r = bufferRecord(source);
  r->manager->pin(*r);
  destination.assignRaw(this, source);
}

void BufferDataManager::release(uintptr_t handle) noexcept {
  vqt::BufferStruct* r = bufferRecord(handle);
  r->manager->unpin(*r);
  vqt::releaseWord(handle);
}

TransientDataManager& TransientDataManager::instance() {
  static TransientDataManager* const m = new TransientDataManager;
  return *m;
}

const void* TransientDataManager::identity() const noexcept {
  static const int token = 0;
  return &token;
}

const uint8_t* TransientDataManager::bytes(uintptr_t handle, size_t* length) const noexcept {
  const auto* v = reinterpret_cast<const TransientData::View*>(handle);
  if (length) *length = v->length;
  return static_cast<const uint8_t*>(v->data);
}

void TransientDataManager::copy(uintptr_t source, Handle& destination) {
  const auto* v = reinterpret_cast<const TransientData::View*>(source);
  vqt::Buffer b = vqt::Buffer::fromBytes(v->data, v->length);
  b.pin();
  destination.assignRaw(&BufferDataManager::instance(), b.detach());
}

// ---- Constructors ----

namespace {

// Hands a string value's reference to a handle.
void adoptString(Handle& h, vqt::String s) {
  if (s.isNull()) return;
  h.assignRaw(&StringDataManager::instance(), s.detach());
}

}  // namespace

String::String(const char* text) {
  if (text) adoptString(*this, vqt::String(text));
}

String::String(const char* bytes, size_t length) {
  if (bytes) adoptString(*this, vqt::String(bytes, length));
}

String::String(const std::string& s) { adoptString(*this, vqt::String(s.c_str())); }

String::String(const vqt::String& s) { adoptString(*this, s); }

String::String(const vqt::UTF16String& s) {
  if (s.isNull()) return;
  vqt::Value v = s;
  assignRaw(&UTF16StringDataManager::instance(), v.detach());
}

vqt::String String::toVqtString() const {
  if (!manager_) return vqt::String();
  if (manager_ == &StringDataManager::instance()) {
    return vqt::String::cast(vqt::Value::borrow(handle_));
  }
  size_t n = 0;
  const uint8_t* p = manager_->bytes(handle_, &n);
  return vqt::String(p ? reinterpret_cast<const char*>(p) : reinterpret_cast<const char*>(kNoBytes), n);
}

bool String::operator==(const String& o) const noexcept {
  size_t n = 0;
  size_t m = 0;
  const uint8_t* a = manager_ ? manager_->bytes(handle_, &n) : nullptr;
  const uint8_t* b = o.manager_ ? o.manager_->bytes(o.handle_, &m) : nullptr;
  return n == m && (n == 0 || std::memcmp(a, b, n) == 0);
}

Data::Data(const vqt::Buffer& buffer) {
  if (buffer.isNull()) return;
  BufferDataManager::instance().copy(buffer.word(), *this);
}

Data::Data(const vqt::String& s) { adoptString(*this, s); }

Data Data::fromString(const String& s) {
  Data d;
  if (!s.isNull()) s.manager()->copy(s.handle(), d);
  return d;
}

TransientData::TransientData(const void* data, size_t length) noexcept : view_{data, length} {
  if (data) assignRaw(&TransientDataManager::instance(), reinterpret_cast<uintptr_t>(&view_));
}

// ---- URL escaping ----

String urlEncode(const String& s) {
  if (s.isNull()) return String();
  return String(vqt::URL::escape(vqt::StringBuffer(s.toVqtString()), vqt::URL::kEscapeGeneral));
}

String urlDecode(const String& s) {
  if (s.isNull()) return String();
  return String(vqt::URL::unescape(s.view()));
}

// ---- Client information ----

namespace {

std::mutex gClientInfoLock;

vqt::Dict& clientInfoTable() {
  // Lives for the whole process.
  static vqt::Dict* const table = new vqt::Dict(1);
  return *table;
}

}  // namespace

void setClientInfo(const String& name, const String& value) {
  const vqt::String key = vqt::String::intern(name.toVqtString().view());
  const vqt::String v = value.toVqtString();
  std::lock_guard lock(gClientInfoLock);
  clientInfoTable().set(key, v);
}

String getClientInfo(const String& name) {
  const vqt::String key = vqt::String::intern(name.toVqtString().view());
  vqt::Value v;
  {
    std::lock_guard lock(gClientInfoLock);
    v = clientInfoTable().get(key);
  }
  if (v.isNull()) return String();
  return String(vqt::Value::toString(v));
}

bool initialize() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return true;
  initializeStatics();
  return false;
}

void initializeStatics() {
  {
    std::lock_guard lock(gClientInfoLock);
    clientInfoTable();
  }
  BufferDataManager::instance();
  StringDataManager::instance();
  UTF16StringDataManager::instance();
}

}  // namespace zq
