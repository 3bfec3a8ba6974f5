/*
 * Supplies content bytes, dictionary and resources from a page, a form or a byte string behind one
 * interface. Constructors settle the resources once, while each OpenContentStream call builds its
 * stream anew from the held dictionary or bytes. The page record joins its members through a union
 * of opener callbacks; the in-memory record creates a missing dictionary on first request.
 */
#include "velloria/content/ContentRecord.h"

#include <vector>

#include "velloria/io/DataStore.h"
#include "velloria/io/UnionDataBlockStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

using store::OpenStream;

PageContentRecord::PageContentRecord(Dictionary page) : page_(std::move(page)) {
  store::Object resources;
  Dictionary node = page_;
  document::GetInheritedAttribute(resources, node, "Resources", 0);
  // A value of another type leaves resources_ empty instead of raising an error.
  if (resources.IsDictionary()) resources_ = resources.AsDictionary();
}

data_io::DataBlockStreamRef PageContentRecord::OpenContentStream() {
  store::Object contents = page_.Get("Contents");
  std::vector<data_io::UnionDataBlockStream::MemberOpener> members;
  if (contents.IsArray()) {
    store::Array a = contents.AsArray();
    const size_t n = a.Count();
    members.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The closure holds its own array handle and index because the union stream that calls it
      // outlives this function's locals.
      members.push_back([a, i]() -> data_io::DataBlockStreamRef {
        store::Object member = a.Get(i);
        // A member that is not a stream contributes nothing.
        if (!member.IsStream()) return std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(""));
        return OpenStream(member.AsDictionary());
      });
    }
  } else if (contents.IsStream()) {
    Dictionary d = contents.AsDictionary();
    members.push_back([d]() { return OpenStream(d); });
  } else if (!contents.IsNull()) {
    // Only a value that is present but neither array nor stream is an error; absent contents leave
    // the member list empty and give a union without members.
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  }
  return std::make_shared<data_io::UnionDataBlockStream>(std::move(members), true);
}

FormXObjectContentRecord::FormXObjectContentRecord(Dictionary form, Optional<Dictionary> further)
    : form_(std::move(form)), further_(std::move(further)) {
  resources_ = form_.GetOptionalDictionary("Resources");
}

data_io::DataBlockStreamRef FormXObjectContentRecord::OpenContentStream() { return OpenStream(form_); }

MemoryContentRecord::MemoryContentRecord(std::string bytes, Optional<Dictionary> resources,
                                         Optional<Dictionary> dictionary)
    : bytes_(std::move(bytes)), resources_(std::move(resources)), dictionary_(std::move(dictionary)) {}

data_io::DataBlockStreamRef MemoryContentRecord::OpenContentStream() {
  return std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(bytes_));
}

Dictionary MemoryContentRecord::ContentDictionary() {
  if (!dictionary_) {
    static const char kEmpty[] = "<<>>";
    // The length drops the terminating NUL, so the parser gets 4 of the array's 5 bytes. The
    // result is kept, and later calls return the same dictionary.
    dictionary_ = store::ParseStandaloneValue(
                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kEmpty), sizeof kEmpty - 1))
                      .AsDictionary();
  }
  return *dictionary_;
}

}  // namespace velloria::pdf::content
