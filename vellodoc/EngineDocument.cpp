#include "vellodoc/EngineDocument.h"

#include "vellodoc/StreamDataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"

namespace vellodoc {

EngineDocument::EngineDocument(PDFDocument* o, std::shared_ptr<StreamDataStore> d) : owner(o), data(std::move(d)) {}

EngineDocument::~EngineDocument() {
  // The caches refer to the store: they go first.
  record.reset();
  store.reset();
  data.reset();
}

void EngineDocument::installStore(std::shared_ptr<velloria::pdf::store::Store> s) {
  if (s == store && record) return;
  record.reset();
  store = std::move(s);
  record = std::make_unique<velloria::pdf::render::DocumentRecord>(store);
}

}  // namespace vellodoc
