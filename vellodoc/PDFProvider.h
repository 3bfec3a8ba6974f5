// The PDF document provider and the process-level entry points the reader core calls directly.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "zq/DocumentProviders.h"
#include "zq/URL.h"

namespace vellodoc {

class PDFProvider final : public zqdoc::DocumentProvider {
 public:
  // A new PDFDocument for "application/pdf" (exactly); none for any other type or when it cannot
  // be built.
  zqdoc::Document* createDocument(zqdoc::DocumentClient* client, const zq::String& mimeType) override;
};

// Registers the one provider; later calls do nothing.
void registerPDFProvider();

// Enters the engine on the calling thread: an opaque context, or none when the thread was inside
// the engine already (nothing to leave then).
void* createEngineContext();
// Leaves the engine entered by createEngineContext; none does nothing.
void destroyEngineContext(void* context);

// Lets go of every engine cache entry nobody is using (display lists, fonts, images) under the
// engine lock; what is needed again is built again.
void releaseEngineCaches();

// A memory warning (called on the UI thread): releaseEngineCaches, then empties the GPU renderer's
// texture pool.
void purgeGraphicsMemory(int level);

// A link's reference resolved against the document's URL.
vqt::URL resolveLinkURL(const vqt::URL& base, const vqt::String& reference);

}  // namespace vellodoc
