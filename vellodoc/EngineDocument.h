// What the document layer keeps of the engine for one open file: the data store over the host's
// stream, the object store and the renderer's caches over it.
#pragma once

#include <memory>

namespace velloria::pdf::store {
class Store;
}
namespace velloria::pdf::render {
class DocumentRecord;
}

namespace vellodoc {

class PDFDocument;
class StreamDataStore;

struct EngineDocument {
  explicit EngineDocument(PDFDocument* owner, std::shared_ptr<StreamDataStore> data);
  ~EngineDocument();
  EngineDocument(const EngineDocument&) = delete;
  EngineDocument& operator=(const EngineDocument&) = delete;

  // Installs the store (replacing a different earlier one) and builds the caches over it.
  void installStore(std::shared_ptr<velloria::pdf::store::Store> store);

  PDFDocument* owner;
  std::shared_ptr<StreamDataStore> data;
  std::shared_ptr<velloria::pdf::store::Store> store;
  // The store shared with the caches built over it.
  std::unique_ptr<velloria::pdf::render::DocumentRecord> record;
};

}  // namespace vellodoc
