// Byte streams across the engine's interfaces: `zqio::Stream` delivers to one `zqio::StreamClient`,
// every callback synchronously from inside the request that causes it. `zqutils::GuardedStream` lets
// a client release the stream from inside a callback: the stream is deleted when the outermost call
// returns, and nothing further reaches the client.
#pragma once

#include <cstdint>

#include "zq/Handles.h"

namespace zq {

// The root of the objects handed to listeners.
class Unknown {
 public:
  virtual ~Unknown() = default;
  // An interface or fact of the object by name, or none.
  virtual void* getOptionalInterface(const char* name) = 0;
};

}  // namespace zq

namespace zqio {

class StreamClient;

// Capabilities of streams that deliver synchronously at any offset.
inline constexpr uint32_t kSynchronousRandomAccess = 3;

class Stream {
 public:
  virtual ~Stream() = default;
  // The owner gives the stream up; no callback reaches the client afterwards.
  virtual void release() = 0;
  virtual void setStreamClient(StreamClient* client) = 0;
  virtual uint32_t getCapabilities() = 0;
  // totalLengthReady, propertyReady("Content-Type"), propertiesReady.
  virtual void requestInfo() = 0;
  virtual void requestBytes(uint32_t offset, uint32_t length) = 0;
  virtual void reportWriteError(const zq::String& message) = 0;
  virtual uint32_t getSize() = 0;
};

class StreamClient {
 public:
  virtual ~StreamClient() = default;
  virtual void propertyReady(const zq::String& name, const zq::String& value) = 0;
  virtual void totalLengthReady(uint32_t length) = 0;
  virtual void propertiesReady() = 0;
  // `data` is valid only during the call; copy the handle to keep the bytes.
  virtual void bytesReady(uint32_t offset, const zq::Data& data, bool end) = 0;
  virtual void reportError(const zq::String& message) = 0;
};

// The callbacks of a partition's file operations: `finished` exactly once, last.
class PartitionListener {
 public:
  virtual ~PartitionListener() = default;
  virtual void reportError(const zq::String& message) = 0;
  virtual void finished(zq::Unknown* result) = 0;
};

}  // namespace zqio

namespace zqutils {

class GuardedStream : public zqio::Stream {
 public:
  void release() final;
  void setStreamClient(zqio::StreamClient* client) override { client_ = client; }
  uint32_t getCapabilities() override { return zqio::kSynchronousRandomAccess; }
  void requestInfo() final;
  void requestBytes(uint32_t offset, uint32_t length) final;
  void reportWriteError(const zq::String& message) final;
  // Deletes the stream.
  virtual void destroy() { delete this; }

 protected:
  ~GuardedStream() override = default;
  virtual void onRequestInfo() = 0;
  virtual void onRequestBytes(uint32_t offset, uint32_t length) = 0;
  virtual void onReportWriteError(const zq::String&) {}
  // The client, or none once released.
  zqio::StreamClient* client() const noexcept { return client_; }

 private:
  class Call;
  zqio::StreamClient* client_ = nullptr;
  uint32_t activeCalls_ = 0;
  bool releasePending_ = false;
};

}  // namespace zqutils
