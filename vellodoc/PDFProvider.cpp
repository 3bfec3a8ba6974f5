#include "vellodoc/PDFProvider.h"

#include "vellodoc/PDFDocument.h"
#include "velloria/gpu/TexturePool.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/MemoryContext.h"

#include <atomic>
#include <new>

namespace vellodoc {

zqdoc::Document* PDFProvider::createDocument(zqdoc::DocumentClient* client, const zq::String& mimeType) {
  if (mimeType.isNull() || mimeType.view() != "application/pdf") return nullptr;
  try {
    return new PDFDocument(client);
  } catch (...) {
    return nullptr;  // there is no document to report through
  }
}

void registerPDFProvider() {
  static PDFProvider provider;
  static std::atomic<bool> registered{false};
  if (registered.exchange(true)) return;
  zqdoc::registerDocumentProvider(&provider);
}

void* createEngineContext() {
  velloria::EngineLock* lock = nullptr;
  try {
    lock = new velloria::EngineLock(&velloria::SharedApplicationContext());
  } catch (...) {
    return nullptr;  // no memory for the lock or the thread's engine store
  }
  if (!lock->outermost()) {
    delete lock;
    return nullptr;
  }
  return lock;
}

void destroyEngineContext(void* context) { delete static_cast<velloria::EngineLock*>(context); }

void releaseEngineCaches() {
  // The purge evicts cache entries the document thread may be using: it waits for its turn.
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  kz4::PurgeCachesForMemoryWarning(0);
}

void purgeGraphicsMemory(int) {
  releaseEngineCaches();
  gpu::TexturePool::instance().purge();
}

vqt::URL resolveLinkURL(const vqt::URL& base, const vqt::String& reference) {
  return vqt::URL::resolveRelative(base, vqt::URL(reference));
}

}  // namespace vellodoc
