// Find-all: every occurrence of a text in a range of pages, grouped by page in page order. Pages
// are searched independently, as tasks on the process's worker pool while the caller gives up its
// engine lock (one after the other on the calling thread when the machine has one core).
#pragma once

#include <cstdint>
#include <mutex>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/SearchClient.h"
#include "velloria/pdf/textextract/TextMatcher.h"
#include "velloria/runtime/AppTraits.h"

namespace velloria::pdf::textextract {

template <class Client>
class AllOccurrenceSearcher {
 public:
  // `[textBegin, textEnd)`: the search text as UTF-16 units. Engine error 2 when the text is empty or
  // folds to nothing.
  AllOccurrenceSearcher(KZ3ApplicationContext<KZ3AppTraits>* context, Client* client,
                        const TextExtractionSettings& settings, const content::ContentPoint& rangeStart,
                        const content::ContentPoint& rangeEnd, const uint32_t* textBegin, const uint32_t* textEnd,
                        bool matchCase, bool wholeWords, int32_t wildcard, bool foldDiacritics);
  AllOccurrenceSearcher(const AllOccurrenceSearcher&) = delete;
  AllOccurrenceSearcher& operator=(const AllOccurrenceSearcher&) = delete;

  // Searches every page of the range; blocks until all are done. An engine error of a page (the last
  // one to fail) is copied into the client (failed, done) and rethrown; the other pages' results
  // stay in the client.
  void Run();

  // Pages on the worker pool (the default when the machine has two cores or more) or one after the
  // other on the calling thread.
  void UseWorkerPool(bool use) { usePool_ = use; }

  // Page side: stores a page's matches in the client under the searcher's lock.
  void StorePageResults(int32_t page, std::vector<content::ContentRange>&& matches);
  Client* client() const { return client_; }
  const TextMatcher& matcher() const { return matcher_; }
  const TextExtractionSettings& settings() const { return settings_; }
  const content::ContentRange& range() const { return range_; }

 private:
  Client* client_;
  TextExtractionSettings settings_;
  TextMatcher matcher_;
  content::ContentRange range_;
  std::mutex mutex_;
  bool usePool_;
};

// Searches every page of `range` for `searcher`, returns when all are done, and rethrows the error
// stored by the last page that failed.
template <class Searcher>
void FindAllOccurrenceInRange(Searcher& searcher, bool usePool);

extern template class AllOccurrenceSearcher<FindAllClient>;

}  // namespace velloria::pdf::textextract
