// A document of the text tests with what text extraction reads it through: the store (made in
// memory from the bytes of a small file, or a corpus file opened with its password), its caches and
// the extraction settings over them with page structures of their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract::testing {

// A ToUnicode map of one-byte codes: printable ASCII as itself, and the lines of `chars` ("<80>
// <4E00>", a code and its text) besides.
inline std::string AsciiUnicodeMap(const std::vector<std::string>& chars) {
  std::string entries;
  for (const std::string& c : chars) entries += c + "\n";
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def /CMapType 2 def\n"
         "1 begincodespacerange <00> <FF> endcodespacerange\n" +
         std::to_string(chars.size()) + " beginbfchar\n" + entries +
         "endbfchar\n"
         "1 beginbfrange <20> <7E> <0020> endbfrange\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

struct TextDocument {
  // None yet: Open gives it a corpus file.
  TextDocument() = default;
  explicit TextDocument(std::shared_ptr<store::Store> s) { Use(std::move(s)); }
  // The bytes of a file, read from memory.
  explicit TextDocument(const std::string& pdf)
      : TextDocument(std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)))) {}
  TextDocument(const TextDocument&) = delete;
  TextDocument& operator=(const TextDocument&) = delete;

  // The corpus file with its password; false when it does not open or has no pages.
  bool Open(const mira::testkit::CorpusFile& f) {
    auto opened = store::testing::OpenCorpusStore(f);
    if (!opened) return false;
    Use(std::move(opened));
    try {
      pages = document::GetPageCount(*store);
    } catch (const velloria::error&) {
      return false;
    }
    return pages > 0;
  }

  ThreadLocalStoreScope scope;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<render::DocumentCaches> caches;
  PageStructureCache structures;
  TextExtractionSettings settings;
  int32_t pages = 0;  // counted by Open (and by the tests that need it)

 private:
  void Use(std::shared_ptr<store::Store> s) {
    store = std::move(s);
    caches = std::make_unique<render::DocumentCaches>(*store);
    settings.caches = caches.get();
    settings.structures = &structures;
  }
};

}  // namespace velloria::pdf::textextract::testing
