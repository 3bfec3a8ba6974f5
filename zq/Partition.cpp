/*
 * Serves URLs from the local file system: reading picks a stream on the spot, while creating,
 * writing and removing are handed to helpers together with this partition and the listener.
 */
#include "zq/Partition.h"

#include <cstring>

#include "zq/DataStream.h"
#include "zq/FileOperations.h"
#include "zq/FileStream.h"
#include "zq/FileWriter.h"

namespace zqio {

void* Partition::getOptionalInterface(const char* name) {
  // The void pointer is made from a Partition pointer, so a caller must cast it back to exactly
  // that type.
  return name && std::strcmp(name, "zqio::Partition") == 0 ? this : nullptr;
}

FilesystemPartition::FilesystemPartition(zqdev::Device* device, uint32_t index, const zq::String& name,
                                         const zq::String& type, const zq::String& rootURL,
                                         const zq::String& documentFolderURL)
    : device_(device), index_(index), name_(name), type_(type), rootURL_(rootURL),
      documentFolderURL_(documentFolderURL) {}

Stream* FilesystemPartition::readFile(const zq::String& url, StreamClient* client, uint32_t) {
  // The listing is made now, so the stream shows the folder as it was at this call.
  if (isFolderURL(url)) {
    return new DataStream("application/x-folder", zq::Data::fromString(listFolder(url)), client);
  }
  auto* stream = new FileStream(url, client);
  if (stream->isOpen()) return stream;
  // The client has already heard why.
  stream->release();
  return nullptr;
}

void FilesystemPartition::createUniqueFile(const zq::String& baseURL, const zq::String& suffix,
                                           PartitionListener* listener) {
  UniqueFileCreator::create(this, baseURL, suffix, listener);
}

void FilesystemPartition::writeFile(const zq::String& url, Stream* source, PartitionListener* listener) {
  FileWriter::start(this, url, source, listener);
}

void FilesystemPartition::removeFile(const zq::String& url, PartitionListener* listener) {
  // Qualified, because the bare name would find this member function, which hides the free one.
  zqio::removeFile(this, url, listener);
}

}  // namespace zqio
