// The content record of a form without /Resources: its names resolve in the resources of the
// content that draws it, so a list built over this record is not kept (another user may inherit
// other resources).
#pragma once

#include <cstdint>
#include <utility>

#include "velloria/content/ContentRecord.h"

namespace velloria::pdf::render {

class InheritedFormContentRecord final : public content::ContentRecord {
 public:
  InheritedFormContentRecord(store::Dictionary form, store::Optional<store::Dictionary> inherited)
      : form_(std::move(form)), inherited_(std::move(inherited)) {}
  data_io::DataBlockStreamRef OpenContentStream() override { return form_.OpenContentStream(); }
  store::Dictionary ContentDictionary() override { return form_.ContentDictionary(); }
  store::Optional<store::Dictionary> Resources() override { return inherited_; }
  store::Optional<store::Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return sizeof(*this); }

 private:
  content::FormXObjectContentRecord form_;
  store::Optional<store::Dictionary> inherited_;
};

}  // namespace velloria::pdf::render
