// Where a display list's content comes from: the content stream, its dictionary and resources.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::content {

using store::Dictionary;
using store::Optional;

class ContentRecord {
 public:
  virtual ~ContentRecord() = default;
  // The content stream, decoded, from its first byte (a new stream at each call).
  virtual data_io::DataBlockStreamRef OpenContentStream() = 0;
  // The page dictionary or the form stream dictionary.
  virtual Dictionary ContentDictionary() = 0;
  virtual Optional<Dictionary> Resources() = 0;
  // A further dictionary whose store marked-content entries record (the structure store).
  virtual Optional<Dictionary> FurtherDictionary() = 0;
  virtual uint32_t MemorySize() const = 0;
};

// A page: /Contents (a stream or an array of streams) read as one stream, a space between members.
class PageContentRecord final : public ContentRecord {
 public:
  explicit PageContentRecord(Dictionary page);
  data_io::DataBlockStreamRef OpenContentStream() override;
  Dictionary ContentDictionary() override { return page_; }
  Optional<Dictionary> Resources() override { return resources_; }
  Optional<Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return sizeof(*this); }

 private:
  Dictionary page_;
  Optional<Dictionary> resources_;
};

// A form XObject: its stream decoded (raw when it is held decoded in memory).
class FormXObjectContentRecord final : public ContentRecord {
 public:
  explicit FormXObjectContentRecord(Dictionary form, Optional<Dictionary> further = {});
  data_io::DataBlockStreamRef OpenContentStream() override;
  Dictionary ContentDictionary() override { return form_; }
  Optional<Dictionary> Resources() override { return resources_; }
  Optional<Dictionary> FurtherDictionary() override { return further_; }
  uint32_t MemorySize() const override { return sizeof(*this); }

 private:
  Dictionary form_;
  Optional<Dictionary> resources_;
  Optional<Dictionary> further_;
};

// Content given as bytes, with optional resources (tests, tools, fuzzing).
class MemoryContentRecord final : public ContentRecord {
 public:
  MemoryContentRecord(std::string bytes, Optional<Dictionary> resources = {}, Optional<Dictionary> dictionary = {});
  data_io::DataBlockStreamRef OpenContentStream() override;
  Dictionary ContentDictionary() override;
  Optional<Dictionary> Resources() override { return resources_; }
  Optional<Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return static_cast<uint32_t>(sizeof(*this) + bytes_.size()); }

 private:
  std::string bytes_;
  Optional<Dictionary> resources_;
  Optional<Dictionary> dictionary_;
};

}  // namespace velloria::pdf::content
