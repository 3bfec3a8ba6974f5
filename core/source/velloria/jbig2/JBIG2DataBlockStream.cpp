/*
 * Turns a JBIG2 image into a stream of one block. The constructor drains both inputs into memory,
 * the first NextBlock decodes them, and the resulting bitmap is kept for the stream's lifetime.
 * Rewind therefore only serves the same bitmap again.
 */
#include "velloria/jbig2/JBIG2DataBlockStream.h"

#include "velloria/io/DataBlock.h"
#include "velloria/jbig2/JBIG2Decoder.h"
#include "velloria/runtime/Error.h"

namespace velloria::data_io {

namespace {

// Reads a stream to its end; the decoder takes at most 4 GiB - 1 bytes.
void ReadAll(DataBlockStream& s, std::vector<uint8_t>* out) {
  for (;;) {
    DataBlockRef b = s.NextBlock();
    if (!b || b->empty()) return;
    // Tested before appending, so the sizes passed to the decoder fit in 32 bits.
    if (uint64_t(out->size()) + b->size > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
    out->insert(out->end(), b->data, b->data + b->size);
  }
}

}  // namespace

JBIG2DataBlockStream::JBIG2DataBlockStream(DataBlockStreamRef source, DataBlockStreamRef globals) {
  if (globals) ReadAll(*globals, &globals_);
  if (source) ReadAll(*source, &page_);
}

// The bitmap belongs to this stream.
JBIG2DataBlockStream::~JBIG2DataBlockStream() { JBIG2FreeOutput(bitmap_); }

void JBIG2DataBlockStream::Decode() {
  JBIG2Segment** segments = nullptr;
  uint32_t count = 0, width = 0, height = 0;
  uint8_t* bitmap = nullptr;
  int rc;
  try {
    rc = JBIG2Decode(globals_.empty() ? nullptr : globals_.data(), uint32_t(globals_.size()),
                     page_.empty() ? nullptr : page_.data(), uint32_t(page_.size()), 0, &segments, &count, &bitmap,
                     &width, &height);
  } catch (...) {
    // An exception skips the normal return, so the tables are released here before it passes on.
    JBIG2ReleaseTables();
    throw;
  }
  // Released before rc is tested, so a failed decode frees its segments too.
  JBIG2ReleaseSegments(segments, count);
  // An image that cannot be decoded is corrupt data, not an empty picture.
  if (rc != 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "JBIG2 image cannot be decoded");
  bitmap_ = bitmap;
  width_ = width;
  height_ = height;
  // Set last: after a failure the stream still counts as undecoded, and the next NextBlock tries
  // again.
  decoded_ = true;
}

DataBlockRef JBIG2DataBlockStream::NextBlock() {
  if (done_) return data_io_detail::EmptyBlock::Get();
  if (!decoded_) Decode();
  done_ = true;
  // Rows are whole bytes: 10 by 3 pixels take 2 * 3 = 6 bytes.
  uint64_t size = uint64_t((width_ + 7) / 8) * height_;
  if (size > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  return MakeBlock<RawDataBlock>(bitmap_, uint32_t(size));
}

uint32_t JBIG2DataBlockStream::GetMemorySize() { return sizeof(*this); }

void JBIG2DecodeFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext&) {
  DataBlockStreamRef globals;
  // Parameters that implement JBIG2GlobalsSource are asked first, others by key. Without
  // parameters globals stays null.
  if (auto* source = dynamic_cast<const JBIG2GlobalsSource*>(params)) {
    globals = source->GetJBIG2Globals();
  } else if (params) {
    globals = params->GetStream("JBIG2Globals");
  }
  stream = std::make_shared<JBIG2DataBlockStream>(std::move(stream), std::move(globals));
}

void InstallJBIG2DecodeFilter() { SetImageFilterFactory(ImageFilter::kJBIG2, JBIG2DecodeFactory); }

}  // namespace velloria::data_io
