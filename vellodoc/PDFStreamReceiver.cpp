#include "vellodoc/PDFStreamReceiver.h"

#include "vellodoc/PDFDocument.h"
#include "vellodoc/StreamDataStore.h"

#include <algorithm>
#include <cstring>

namespace vellodoc {

PDFStreamReceiver::PDFStreamReceiver(zqio::Stream* stream, PDFDocument* document)
    : stream_(stream), document_(document) {}

PDFStreamReceiver::~PDFStreamReceiver() {
  if (dataStore_) dataStore_->detach();
  if (stream_) {
    stream_->setStreamClient(nullptr);
    stream_->release();
  }
}

void PDFStreamReceiver::totalLengthReady(uint32_t length) {
  if (swapping_) {
    // A saved copy is the old file with an update appended: a longer stream takes over, one of
    // the same length simply replaces the old, a shorter one cannot hold this document.
    swapLength_ = length;
    swapAnswer_ = length == length_ ? SwapAnswer::kSame : length > length_ ? SwapAnswer::kLonger : SwapAnswer::kShorter;
    return;
  }
  // A length reported while the store waits for a block would rebuild the store under its own
  // feet: only a stream's answer to requestInfo counts.
  if (pending_) return;
  if (length == 0) {
    if (document_) document_->streamEmpty();
    return;
  }
  length_ = length;
  if (document_) document_->streamLengthReady(length);
}

void PDFStreamReceiver::bytesReady(uint32_t offset, const zq::Data& data, bool) {
  if (!pending_ || offset != pending_->offset || pending_->received != 0) return;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(data.length(), pending_->capacity));
  if (n) std::memcpy(pending_->buffer, data.bytes(), n);
  pending_->received = n;
}

void PDFStreamReceiver::requestSize() {
  if (stream_) length_ = stream_->getSize();
}

uint32_t PDFStreamReceiver::read(uint32_t offset, uint8_t* buffer, uint32_t capacity) {
  if (!stream_) return 0;
  PendingRead read{buffer, capacity, offset, 0};
  pending_ = &read;
  struct Clear {
    PendingRead*& pending;
    ~Clear() { pending = nullptr; }
  } clear{pending_};
  stream_->requestBytes(offset, capacity);
  return read.received;
}

bool PDFStreamReceiver::swapStream(zqio::Stream* stream, bool& grew) {
  grew = false;
  swapping_ = true;
  swapAnswer_ = SwapAnswer::kNone;
  stream->setStreamClient(this);
  stream->requestInfo();
  swapping_ = false;
  const bool taken = swapAnswer_ == SwapAnswer::kSame || swapAnswer_ == SwapAnswer::kLonger;
  if (!taken) {
    // The old stream stays; the new one is given up.
    stream->setStreamClient(nullptr);
    stream->release();
    return false;
  }
  zqio::Stream* old = stream_;
  stream_ = stream;
  if (dataStore_) dataStore_->forgetBlocks();
  if (old) {
    old->setStreamClient(nullptr);
    old->release();
  }
  if (swapAnswer_ == SwapAnswer::kLonger) {
    length_ = swapLength_;
    grew = true;
  }
  return true;
}

}  // namespace vellodoc
