/*
 * Splits a find-all into one task per page, run on a shared worker pool or in a plain loop, and
 * joins the outcome. Each page has its own client, queue and handler, and its finished matches go
 * to the caller's client in one locked step. Page failures are noted in a shared record instead of
 * stopping the other pages, and the last one is thrown once every page has ended. The searcher
 * must outlive its tasks, so the calling thread waits for them even when scheduling fails.
 */
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/pdf/textextract/SearchMarkHandler.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::pdf::textextract {
namespace te_detail {

// The page client of find-all: keeps the matches whose start lies in the searched range, in the
// order the structure walk finds them.
class FindAllOnPageSearchClient {
 public:
  explicit FindAllOnPageSearchClient(const content::ContentRange& range) : range_(range) {}

  // Only the start of a match is tested, so one that begins inside the range and runs past its end
  // is kept whole.
  void OnMatch(const content::ContentRange& match) {
    const PageStructure* s = structure.get();
    if (SearchPrecedes(s, match.start, range_.start) || SearchPrecedes(s, range_.end, match.start)) return;
    matches.push_back(match);
  }

  std::shared_ptr<const PageStructure> structure;
  std::vector<content::ContentRange> matches;

 private:
  content::ContentRange range_;
};

template <class Searcher>
void FindAllOnPage(Searcher& searcher, int32_t page, int32_t pageCount) {
  using PageClient = FindAllOnPageSearchClient;
  const TextExtractionSettings& settings = searcher.settings();
  const TextMatcher& matcher = searcher.matcher();
  PageClient pageClient(searcher.range());
  MatchQueue queue;
  queue.AppendWordBoundary();
  SearchMarkHandler<PageClient> handler(&pageClient, &matcher, &queue);
  TransientHeapMark mark(CurrentTransientHeap());
  // The question is put once per page, before its structure is fetched. The error thrown here is
  // recorded as that page's failure, and later pages ask again for themselves.
  if (settings.shouldContinue && !settings.shouldContinue(kTextSearchOperation))
    ThrowError(kVelloDocDomain, 3, true, "search cancelled");
  if (settings.requestPageData) settings.requestPageData(page);
  pageClient.structure = GetPageStructure(settings, page);
  const RestartableTextDLConsumer consumer(settings, page, matcher.switches(), *pageClient.structure);
  WalkStructureMarks(*pageClient.structure, consumer, handler);
  // A match open across the page end is not one of this page's.
  FinishSearchPage(matcher, queue, pageClient, page == pageCount - 1);
  LogFlow("%s: find on page num %d, results - %lu.\n", "HandleSearchDone", page,
          static_cast<unsigned long>(pageClient.matches.size()));
  // Reached only when the walk succeeded: a failed page stores nothing, a page without matches
  // stores an empty list. The move hands the vector away, so the log line above has to come first.
  searcher.StorePageResults(page, std::move(pageClient.matches));
}

// What the page tasks of one search share: the count of tasks still to finish and the exception of
// the last page that failed.
struct SearchTasks {
  std::mutex mutex;
  std::condition_variable finished;
  size_t remaining = 0;
  // Engine errors are kept as values; anything else as the exception itself.
  std::optional<velloria::error> engineError;
  std::exception_ptr otherError;

  // Each overload clears the other's slot, so at most one failure is held and the latest wins.
  void Fail(const velloria::error& e) {
    std::lock_guard<std::mutex> g(mutex);
    engineError = e;
    otherError = nullptr;
  }
  void Fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(mutex);
    engineError.reset();
    otherError = std::move(e);
  }
  void Rethrow() {
    std::lock_guard<std::mutex> g(mutex);
    if (engineError) throw *engineError;
    if (otherError) std::rethrow_exception(otherError);
  }
  // Counting and notifying under the mutex means the waiter cannot test the count and then miss
  // the wake-up.
  void Done() {
    std::lock_guard<std::mutex> g(mutex);
    if (--remaining == 0) finished.notify_all();
  }
};

template <class Searcher>
void RunPageTask(Searcher& searcher, int32_t page, int32_t pageCount, SearchTasks& tasks) {
  // Nothing may escape: in a pool task Done must still run afterwards, and in the plain loop the
  // next pages must still be searched.
  try {
    ThreadLocalStoreScope threadStore;
    // Pages of one document are searched at once: lists they share (forms, patterns) are taken
    // built whole, never parsed further while another task plays them.
    render::SharedDisplayListsScope shared;
    FindAllOnPage(searcher, page, pageCount);
  } catch (const velloria::error& e) {
    tasks.Fail(e);
  } catch (...) {
    tasks.Fail(std::current_exception());
  }
}

threadpool::pool& SearchPool() {
  static threadpool::pool pool(HardwareConcurrency());
  return pool;
}

}  // namespace te_detail

template <class Searcher>
void FindAllOccurrenceInRange(Searcher& searcher, bool usePool) {
  const content::ContentRange& range = searcher.range();
  const int32_t pageCount = document::GetPageCount(searcher.settings().caches->store());
  const int32_t first = std::max(0, range.start.page);
  int32_t last = std::min(range.end.page, pageCount - 1);
  // A range that ends right at the start of a page takes nothing from it: page 2 to the start of
  // page 5 searches 2, 3 and 4. When the end lies beyond the document, last was already cut to the
  // final page, which stays in.
  if (range.end.page <= last && AtPageStart(range.end)) --last;
  if (first > last) return;
  // Shared ownership lets a task finish unlocking the mutex in Done even after the waiter has
  // returned.
  auto tasks = std::make_shared<te_detail::SearchTasks>();
  if (!usePool) {
    for (int32_t p = first; p <= last; ++p) te_detail::RunPageTask(searcher, p, pageCount, *tasks);
  } else {
    threadpool::pool& pool = te_detail::SearchPool();
    // The full count is set before the first task starts, otherwise a quick task could bring it to
    // zero while pages are still being scheduled.
    tasks->remaining = static_cast<size_t>(last - first) + 1;
    int32_t p = first;
    try {
      for (; p <= last; ++p) {
        pool.schedule([&searcher, p, pageCount, tasks] {
          te_detail::RunPageTask(searcher, p, pageCount, *tasks);
          tasks->Done();
        });
      }
    } catch (...) {
      // The pages not scheduled are failed; the scheduled ones refer to this frame and finish first.
      tasks->Fail(std::current_exception());
      std::lock_guard<std::mutex> g(tasks->mutex);
      // With pages 2 to 6 and a throw at p = 4, pages 4, 5 and 6 never start: taking off 3 leaves
      // only the Done calls of pages 2 and 3 to wait for.
      tasks->remaining -= static_cast<size_t>(last - p) + 1;
    }
    // Only this search's tasks are waited for; other work on the pool goes on meanwhile.
    ScopedContextUnlock unlock;
    std::unique_lock<std::mutex> g(tasks->mutex);
    tasks->finished.wait(g, [&] { return tasks->remaining == 0; });
  }
  tasks->Rethrow();
}

template <class Client>
AllOccurrenceSearcher<Client>::AllOccurrenceSearcher(KZ3ApplicationContext<KZ3AppTraits>*, Client* client,
                                                     const TextExtractionSettings& settings,
                                                     const content::ContentPoint& rangeStart,
                                                     const content::ContentPoint& rangeEnd,
                                                     const uint32_t* textBegin, const uint32_t* textEnd,
                                                     bool matchCase, bool wholeWords, int32_t wildcard,
                                                     bool foldDiacritics)
    : client_(client),
      settings_(settings),
      matcher_(textBegin, textEnd, !matchCase, wholeWords, wildcard, foldDiacritics),
      range_{rangeStart, rangeEnd},
      usePool_(HardwareConcurrency() >= 2) {
  if (textBegin == textEnd || matcher_.length() == 0)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "empty search text");
  if (!settings_.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
}

template <class Client>
void AllOccurrenceSearcher<Client>::Run() {
  try {
    FindAllOccurrenceInRange(*this, usePool_);
    client_->done = true;
  } catch (const velloria::error& e) {
    client_->error.Set(e);
    client_->failed = true;
    client_->done = true;
    throw;
  }
}

template <class Client>
void AllOccurrenceSearcher<Client>::StorePageResults(int32_t page, std::vector<content::ContentRange>&& matches) {
  // Workers finish in no fixed order and share one client, so the page number travels with its
  // matches and the calls are serialised.
  std::lock_guard<std::mutex> g(mutex_);
  client_->SetPageResults(page, std::move(matches));
}

// The member definitions are in this source file, not the header, so a further client type needs
// its own instantiation here.
template class AllOccurrenceSearcher<FindAllClient>;
template void FindAllOccurrenceInRange(AllOccurrenceSearcher<FindAllClient>&, bool);

}  // namespace velloria::pdf::textextract
