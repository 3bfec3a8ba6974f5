// Stream objects: the raw bytes held in memory, and the decrypted and decoded data from the file.
#pragma once

#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velloria::pdf::store {

class Store;

// The bytes of a stream whose data is held in memory, without decryption or filters.
data_io::DataBlockStreamRef GetRawStream(const Dictionary& stream);

// The data of a stream in the file, decrypted and passed through its /Filter chain. In abbreviation
// mode 1 the keys /F and /DP and abbreviated filter names are accepted. `filter_arg` goes to each
// filter's factory unchanged.
data_io::DataBlockStreamRef GetDecodedStream(const Dictionary& stream, int abbreviation_mode = 1,
                                             const void* filter_arg = nullptr);

// The undecoded bytes of a stream in the file: /Length bytes from the data offset, or up to
// "endstream" when /Length is absent or does not end where "endstream" follows.
data_io::DataBlockStreamRef GetEncodedFileStream(const Dictionary& stream);

// The file range of a stream's data as GetEncodedFileStream reads it.
struct StreamExtent {
  int64_t offset = 0;
  int64_t length = 0;
  bool length_from_dictionary = false;  // false: measured up to "endstream"
};
StreamExtent GetStreamExtent(const Dictionary& stream);

// The stream's data as its users read it: raw when held in memory, else decoded (mode 1).
data_io::DataBlockStreamRef OpenStream(const Dictionary& stream);

// Several stream objects read as one (a page's /Contents array). Each member is opened with
// OpenStream when reading reaches it; with `separator` a space follows every member but the last.
data_io::DataBlockStreamRef MakeUnionStream(std::vector<Dictionary> members, bool separator);

// Reads a whole stream into memory (raw when held in memory, else decoded), at most `limit` bytes
// (`whole` as for ReadAll).
std::vector<uint8_t> ReadStreamData(const Dictionary& stream, size_t limit, bool whole = false);
// Reads a block stream to its end, at most `limit` bytes. With `whole` the caller needs every byte:
// a stream holding more than `limit` is refused as beyond the memory ceiling
// (kVellorRuntimeOutOfMemoryErr, message kBeyondCeilingMessage) instead of being cut short.
std::vector<uint8_t> ReadAll(data_io::DataBlockStream& stream, size_t limit, bool whole = false);
inline constexpr const char* kBeyondCeilingMessage = "the data decodes to more than the memory ceiling allows";

}  // namespace velloria::pdf::store
