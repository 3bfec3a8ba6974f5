// Several streams read one after another as one stream, optionally with a space between members.
#pragma once

#include "velloria/io/DataBlockStream.h"

#include <functional>
#include <vector>

namespace velloria::data_io {

class UnionDataBlockStream final : public DataBlockStream {
 public:
  // Opens a member's stream when reading reaches it.
  using MemberOpener = std::function<DataBlockStreamRef()>;

  // With `separator` set, a one-byte block " " follows every member whose end is found by an
  // empty block (so no member's last token runs into the next member's first).
  UnionDataBlockStream(std::vector<MemberOpener> members, bool separator);
  // Members that are already open.
  static std::shared_ptr<UnionDataBlockStream> Of(std::vector<DataBlockStreamRef> streams, bool separator);

  DataBlockRef NextBlock() override;
  void Rewind() override;
  bool AtEnd() override;
  uint32_t GetMemorySize() override;

 private:
  std::vector<MemberOpener> members_;
  bool separator_;
  bool separator_pending_;
  size_t current_ = 0;  // index + 1 of the current member; 0 before the first
  DataBlockStreamRef stream_;
};

}  // namespace velloria::data_io
