// Find-next: the next occurrence of a text after a position, or the previous one before it, found
// on an engine worker thread that walks the pages in the search direction one at a time, hands each
// accepted match to the client and then suspends until it is resumed for the following match or
// the searcher is destroyed. Wrapping around the document happens at most once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/SearchClient.h"
#include "velloria/pdf/textextract/TextMatcher.h"
#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/EngineThread.h"
#include "velloria/runtime/ThreadEvent.h"

namespace velloria::pdf::textextract {

template <class Searcher>
class SearchFunctor;

template <class Client>
class Searcher {
 public:
  // `[textBegin, textEnd)`: the search text as UTF-16 units, one per integer. Engine error 2 when the
  // text is empty or folds to nothing. `context` may be null outside the engine.
  Searcher(KZ3ApplicationContext<KZ3AppTraits>* context, Client* client, const TextExtractionSettings& settings,
           const content::ContentPoint& start, const uint32_t* textBegin, const uint32_t* textEnd, bool matchCase,
           bool wholeWords, bool backward, int32_t wildcard, bool foldDiacritics);
  // Stops and joins a suspended worker.
  ~Searcher();
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // Starts a worker when there is none or the last one has finished; otherwise resumes the worker
  // suspended after its last match.
  void StartOrResume();

  Client* client() const { return client_; }
  const TextMatcher& matcher() const { return matcher_; }
  const TextExtractionSettings& settings() const { return settings_; }
  bool backward() const { return backward_; }
  // Matches handed to the client so far (touched by the worker only).
  int32_t delivered() const { return delivered_; }

  // Worker side.
  void SearchRange(const content::ContentRange& range);
  void Deliver(const content::ContentRange& match);
  int32_t pageCount() const { return pageCount_; }

 private:
  friend class SearchFunctor<Searcher<Client>>;
  void FindOnPage(int32_t page, const content::ContentRange& range);

  Client* client_;
  KZ3ApplicationContext<KZ3AppTraits>* context_;
  TextExtractionSettings settings_;
  TextMatcher matcher_;
  content::ContentPoint start_;
  bool backward_;
  ThreadEvent event_;
  std::unique_ptr<Thread<KZ3AppTraits>> thread_;
  int32_t delivered_ = 0;
  int32_t pageCount_ = 0;
  std::atomic<bool> stopping_{false};
};

// The worker's body.
template <class Searcher>
class SearchFunctor {
 public:
  SearchFunctor(Searcher* searcher, const content::ContentPoint& start, bool backward)
      : searcher_(searcher), start_(start), backward_(backward) {}
  void operator()();

 private:
  Searcher* searcher_;
  content::ContentPoint start_;
  bool backward_;
};

// The position at the very end of a document of `pageCount` pages.
content::ContentPoint DocumentEnd(int32_t pageCount);
// Whether `p` lies at the very start of its page.
bool AtPageStart(const content::ContentPoint& p);
// Reading order of two positions, over `structure` on its own page and by page otherwise.
bool SearchPrecedes(const PageStructure* structure, const content::ContentPoint& a, const content::ContentPoint& b);

extern template class Searcher<FindNextClient>;

}  // namespace velloria::pdf::textextract
