// The document's client of the host's byte stream: takes the stream's length (which starts
// opening) and the bytes of the block the data store is waiting for.
#pragma once

#include "zq/Stream.h"

#include <cstdint>

namespace vellodoc {

class PDFDocument;
class StreamDataStore;

class PDFStreamReceiver final : public zqio::StreamClient {
 public:
  // Takes over the stream.
  PDFStreamReceiver(zqio::Stream* stream, PDFDocument* document);
  ~PDFStreamReceiver() override;
  PDFStreamReceiver(const PDFStreamReceiver&) = delete;
  PDFStreamReceiver& operator=(const PDFStreamReceiver&) = delete;

  void propertyReady(const zq::String&, const zq::String&) override {}
  void totalLengthReady(uint32_t length) override;
  void propertiesReady() override {}
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override;
  void reportError(const zq::String&) override {}

  // Asks the stream for its size and records it as the length.
  void requestSize();
  // Offers a new stream for the same document (a saved copy). The new stream takes over when it
  // reports a length at least the recorded one; the old stream is released only then. Answers
  // whether the new stream took over and, through `grew`, whether it is longer.
  bool swapStream(zqio::Stream* stream, bool& grew);

  // Reads up to `capacity` bytes at `offset` into `buffer`; the number of bytes delivered.
  uint32_t read(uint32_t offset, uint8_t* buffer, uint32_t capacity);

  uint32_t length() const { return length_; }
  zqio::Stream* stream() const { return stream_; }
  void attach(StreamDataStore* store) { dataStore_ = store; }
  void detach(StreamDataStore* store) {
    if (dataStore_ == store) dataStore_ = nullptr;
  }

 private:
  struct PendingRead {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t offset = 0;
    uint32_t received = 0;
  };
  enum class SwapAnswer { kNone, kSame, kLonger, kShorter };

  uint32_t length_ = 0;
  bool swapping_ = false;
  SwapAnswer swapAnswer_ = SwapAnswer::kNone;
  uint32_t swapLength_ = 0;
  zqio::Stream* stream_;
  PDFDocument* document_;
  StreamDataStore* dataStore_ = nullptr;
  PendingRead* pending_ = nullptr;
};

}  // namespace vellodoc
