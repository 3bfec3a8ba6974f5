/*
 * Chains member streams, opening each one only when the one before it has answered with an empty
 * block. current_ and stream_ mark the member being read, and separator_pending_ tells whether its
 * closing space is still owed.
 */
#include "velloria/io/UnionDataBlockStream.h"

#include "velloria/io/EngineLock.h"

namespace velloria::data_io {

namespace {
const uint8_t kSpace = ' ';
}

UnionDataBlockStream::UnionDataBlockStream(std::vector<MemberOpener> members, bool separator)
    : members_(std::move(members)), separator_(separator), separator_pending_(separator) {}

std::shared_ptr<UnionDataBlockStream> UnionDataBlockStream::Of(std::vector<DataBlockStreamRef> streams,
                                                               bool separator) {
  std::vector<MemberOpener> openers;
  openers.reserve(streams.size());
  // Rewind makes the openers run again, so each must hand its shared stream back at the start.
  for (auto& s : streams) openers.push_back([s] {
    s->Rewind();
    return s;
  });
  return std::make_shared<UnionDataBlockStream>(std::move(openers), separator);
}

DataBlockRef UnionDataBlockStream::NextBlock() {
  if (members_.empty()) return data_io_detail::EmptyBlock::Get();
  if (current_ == 0) {
    current_ = 1;
    stream_ = members_[0]();
  }
  if (current_ == members_.size() && stream_->AtEnd()) return data_io_detail::EmptyBlock::Get();
  DataBlockRef block;
  {
    ContextLockScope lock;
    block = stream_->NextBlock();
  }
  // An ended member is asked twice when a separator is set: its first empty block yields the space
  // and clears the flag, its second sets the flag again and opens the next member. Members "a" and
  // "b" thus start as "a", " ", "b".
  while (block->size == 0) {
    if (separator_ && separator_pending_) {
      separator_pending_ = false;
      return MakeBlock<RawDataBlock>(&kSpace, 1);
    }
    separator_pending_ = true;
    if (current_ >= members_.size()) return data_io_detail::EmptyBlock::Get();
    stream_ = members_[current_++]();
    ContextLockScope lock;
    block = stream_->NextBlock();
  }
  return block;
}

void UnionDataBlockStream::Rewind() {
  current_ = 0;
  stream_.reset();
  separator_pending_ = separator_;
}

bool UnionDataBlockStream::AtEnd() {
  if (members_.empty()) return true;
  // False does not promise more data: members not yet opened may be empty.
  if (current_ != members_.size() || !stream_) return false;
  return stream_->AtEnd();
}

uint32_t UnionDataBlockStream::GetMemorySize() {
  return AddMemorySize(32 + 28 * static_cast<uint64_t>(members_.size()), stream_ ? stream_->GetMemorySize() : 0);
}

}  // namespace velloria::data_io
