// A stream client and a partition listener that record what they receive, and a scratch folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zq/Stream.h"

namespace zqio::testing {

// The bytes are copied, so they can be compared after the callback has returned. The null flag is
// kept apart because null data and an empty delivery both leave an empty string.
struct Delivery {
  uint32_t offset;
  std::string bytes;
  bool null;
  bool end;
};

class RecordingClient : public StreamClient {
 public:
  void propertyReady(const zq::String& name, const zq::String& value) override {
    properties.emplace_back(std::string(name.view()) + "=" + std::string(value.view()));
  }
  void totalLengthReady(uint32_t length) override { total = length; }
  void propertiesReady() override { propertiesDone = true; }
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override {
    // The delivery is stored before the hook runs, so it is counted even when the hook releases
    // the stream, and data is not touched after the hook.
    deliveries.push_back({offset, std::string(data.view()), data.isNull(), end});
    if (onBytes) onBytes(data);
  }
  void reportError(const zq::String& message) override { errors.emplace_back(message.view()); }

  // Joins the pieces in order of arrival and ignores their offsets.
  std::string all() const {
    std::string s;
    for (const Delivery& d : deliveries) s += d.bytes;
    return s;
  }

  std::vector<std::string> properties;
  std::vector<Delivery> deliveries;
  std::vector<std::string> errors;
  std::function<void(const zq::Data&)> onBytes;
  // Wider than the reported length, so that -1 can mean "not reported" and differ from a real
  // length of 0.
  int64_t total = -1;
  bool propertiesDone = false;
};

class RecordingListener : public PartitionListener {
 public:
  void reportError(const zq::String& message) override { errors.emplace_back(message.view()); }
  // Keeps the bare pointer without taking a reference, but copies the URL text, which therefore
  // stays readable later. A null result or one without that interface gives an empty URL.
  void finished(zq::Unknown* result) override {
    ++finishedCount;
    this->result = result;
    const void* url = result ? result->getOptionalInterface("URL") : nullptr;
    resultURL = url ? static_cast<const char*>(url) : "";
  }

  std::vector<std::string> errors;
  zq::Unknown* result = nullptr;
  std::string resultURL;
  int finishedCount = 0;
};

// A folder under the temp directory, removed with its content at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp() replaces the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "mira-zq-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zqio::testing
