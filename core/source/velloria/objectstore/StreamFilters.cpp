// The decoded stream: decryption and the /Filter chain over a stream's file data.
#include "velloria/objectstore/StreamData.h"

#include "velloria/objectstore/IndirectObject.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

data_io::DataBlockStreamRef GetDecodedStream(const Dictionary& stream, int abbreviation_mode, const void* filter_arg) {
  (void)filter_arg;
  data_io::DataBlockStreamRef data = GetEncodedFileStream(stream);
  // Decryption comes first; the decrypter also applies a leading /Crypt filter.
  if (IndirectObject* object = stream.indirectObject(); object && object->decrypter())
    data = object->decrypter()->DecryptStreamData(std::move(data), stream);
  Object filter = stream.GetByImageKey(kImageKeyFilter, abbreviation_mode == 1);
  if (filter.IsNull()) return data;
  if (filter.IsName() && filter.NameValue() == "Crypt") return data;
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

}  // namespace velloria::pdf::store
