#include "vellodoc/EngineDocument.h"

#include "vellodoc/StreamDataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"

namespace vellodoc {

EngineDocument::EngineDocument(PDFDocument* o, std::shared_ptr<StreamDataStore> d) : owner(o), data(std::move(d)) {}

EngineDocument::~EngineDocument() {
  // The caches refer to the store: they go first.
  caches.reset();
  store.reset();
  data.reset();
}

void EngineDocument::installStore(std::shared_ptr<velloria::pdf::store::Store> s) {
  if (s == store && caches) return;
  caches.reset();
  store = std::move(s);
  caches = std::make_unique<velloria::pdf::render::DocumentCaches>(*store);
}

}  // namespace vellodoc
