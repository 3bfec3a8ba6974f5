// One walk of a page's text: the page's display list from the document caches, played once through
// a text consumer made with the extraction settings' context values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

// Makes a `Consumer` (constructed as a TextDLConsumer is) over page `pageIndex`, plays the page once
// through it and returns what `done(consumer)` returns. Content damaged past its last complete entry
// ends the walk quietly: what came before it is the page's text, as the structure was built over it.
// Running out of memory or stack is thrown on, as is a missing page.
// `prepare(consumer)` runs before the play.
template <class Consumer, class Prepare, class Done>
decltype(auto) WalkPageText(const TextExtractionSettings& settings, int32_t pageIndex, const FoldSwitches& switches,
                            Prepare&& prepare, Done&& done) {
  if (!settings.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  render::DocumentCaches& caches = *settings.caches;
  store::Store& store = caches.store();
  const store::Dictionary page = document::GetPageDictionary(store, pageIndex);
  document::PageDisplayListRef list = caches.GetPageDisplayList(page);
  render::GStateConsumerContextImpl context;
  context.colorContext = &caches;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  Consumer consumer(&store, context, &list->record(), &caches, pageIndex, switches);
  prepare(consumer);
  try {
    consumer.RunTextConsumer(*list);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
  }
  return done(consumer);
}

template <class Consumer, class Done>
decltype(auto) WalkPageText(const TextExtractionSettings& settings, int32_t pageIndex, const FoldSwitches& switches,
                            Done&& done) {
  return WalkPageText<Consumer>(settings, pageIndex, switches, [](Consumer&) {}, std::forward<Done>(done));
}

}  // namespace velloria::pdf::textextract
