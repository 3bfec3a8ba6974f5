// Read-only views of colour-space arrays. Every accessor raises error 2 when the element has another
// type or the index is outside the array.
#pragma once

#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velloria::pdf::pdfcolor {

class CSArrayBase {
 public:
  virtual ~CSArrayBase() = default;
  virtual std::string_view GetName(size_t i) const = 0;
  virtual int32_t GetInteger(size_t i) const = 0;
  virtual std::unique_ptr<CSArrayBase> GetArray(size_t i) const = 0;
  virtual std::string_view GetNameInArray(size_t i, size_t j) const = 0;
  virtual size_t GetArrayLength(size_t i) const = 0;
  // The value tag of element i (store::ValueTag); no type check.
  virtual uint32_t GetType(size_t i) const = 0;
  virtual size_t Length() const = 0;
  // Element i as a dictionary (a stream gives its dictionary, through which its data stays reachable).
  virtual store::Dictionary GetDictionary(size_t i) const = 0;
  virtual store::Array GetObject() const = 0;
  virtual std::span<const uint8_t> GetString(size_t i) const = 0;
};

// Over a document array; indirect references are followed.
class CSArray final : public CSArrayBase {
 public:
  explicit CSArray(store::Array array) : array_(std::move(array)) {}
  std::string_view GetName(size_t i) const override;
  int32_t GetInteger(size_t i) const override;
  std::unique_ptr<CSArrayBase> GetArray(size_t i) const override;
  std::string_view GetNameInArray(size_t i, size_t j) const override;
  size_t GetArrayLength(size_t i) const override;
  uint32_t GetType(size_t i) const override;
  size_t Length() const override { return array_.Count(); }
  store::Dictionary GetDictionary(size_t i) const override;
  store::Array GetObject() const override { return array_; }
  std::span<const uint8_t> GetString(size_t i) const override;

 private:
  store::Object Element(size_t i) const;
  store::Array array_;
};

}  // namespace velloria::pdf::pdfcolor
