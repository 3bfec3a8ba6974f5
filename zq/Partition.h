// Storage roots addressed by URL: a partition opens, writes, creates and removes files below its
// root. `zqio::FilesystemPartition` is the one kind, over the local file system.
#pragma once

#include <cstdint>

#include "zq/Stream.h"

namespace zqdev {
class Device;
}

namespace zqio {

class Partition : public zq::Unknown {
 public:
  // The partition itself for "zqio::Partition"; none otherwise.
  void* getOptionalInterface(const char* name) override;
  virtual zqdev::Device* getDevice() = 0;
  virtual uint32_t getIndex() = 0;
  virtual zq::String getPartitionName() = 0;
  virtual zq::String getPartitionType() = 0;
  virtual zq::String getRootURL() = 0;
  virtual zq::String getDocumentFolderURL() = 0;
  // A stream of the URL's file, or of its listing when it names a folder; none after an error
  // reported to the client. The capabilities are not used.
  virtual Stream* readFile(const zq::String& url, StreamClient* client, uint32_t capabilities) = 0;
  virtual void createUniqueFile(const zq::String& baseURL, const zq::String& suffix, PartitionListener* listener) = 0;
  // Takes over the source.
  virtual void writeFile(const zq::String& url, Stream* source, PartitionListener* listener) = 0;
  virtual void removeFile(const zq::String& url, PartitionListener* listener) = 0;
};

class FilesystemPartition final : public Partition {
 public:
  FilesystemPartition(zqdev::Device* device, uint32_t index, const zq::String& name, const zq::String& type,
                      const zq::String& rootURL, const zq::String& documentFolderURL);

  zqdev::Device* getDevice() override { return device_; }
  uint32_t getIndex() override { return index_; }
  void setIndex(uint32_t index) { index_ = index; }
  zq::String getPartitionName() override { return name_; }
  zq::String getPartitionType() override { return type_; }
  zq::String getRootURL() override { return rootURL_; }
  zq::String getDocumentFolderURL() override { return documentFolderURL_; }
  Stream* readFile(const zq::String& url, StreamClient* client, uint32_t capabilities) override;
  void createUniqueFile(const zq::String& baseURL, const zq::String& suffix, PartitionListener* listener) override;
  void writeFile(const zq::String& url, Stream* source, PartitionListener* listener) override;
  void removeFile(const zq::String& url, PartitionListener* listener) override;

 private:
  zqdev::Device* device_;
  uint32_t index_;
  zq::String name_;
  zq::String type_;
  zq::String rootURL_;
  zq::String documentFolderURL_;
};

}  // namespace zqio
