/*
 * Carries a search from the worker's body down to the client. SearchFunctor splits the document at
 * the start position into at most two ranges, SearchRange turns each into pages, and FindOnPage
 * feeds a page's text to the matcher. Matches come back through the page client, which drops those
 * outside the range and passes the rest to Deliver, where the worker blocks on the searcher's
 * event. Errors on the worker end up in the client's record, so its event is signalled on failure
 * as well.
 */
#include "velloria/pdf/textextract/Searcher.h"

#include <algorithm>
#include <limits>
#include <new>

#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/pdf/textextract/SearchMarkHandler.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::textextract {

// The maximal indices make the point sort after every real position of the last page, so no page
// has to be loaded to find its end. Five pages give page 4; zero pages still give page 0, never
// -1.
content::ContentPoint DocumentEnd(int32_t pageCount) {
  content::ContentPoint p;
  p.page = std::max(0, pageCount - 1);
  p.entryIndex = p.stringIndex = p.glyphIndex = std::numeric_limits<uint32_t>::max();
  p.isAfter = 1;
  return p;
}

bool AtPageStart(const content::ContentPoint& p) {
  return p.entryIndex == 0 && p.stringIndex == 0 && p.glyphIndex == 0 && !p.isAfter &&
         (p.charCount == 0 || p.charIndex == 0);
}

// Reading order can differ from the order of the points' own indices, so the structure decides
// where it covers the page. Points on different pages, or on a page the structure does not
// describe, fall back to their plain order.
bool SearchPrecedes(const PageStructure* structure, const content::ContentPoint& a, const content::ContentPoint& b) {
  if (a.page != b.page || !structure || structure->pageIndex() != a.page) return a < b;
  return structure->Precedes(a, b);
}

void FindNextClient::OnFound(const content::ContentRange& match) {
  bool pastLimit = false;
  if (limit) pastLimit = backward ? match.start < limit->start : limit->end < match.end;
  // A match past the limit is still stored while a permitted wrap lies ahead. Otherwise result
  // keeps its earlier value, which is null after Reset, and done with a null result tells the
  // caller that nothing more was found.
  if (!pastLimit || (wrap && !wrapped)) result = std::make_unique<content::ContentRange>(match);
  done.store(true);
  event.Signal();
}

namespace te_detail {

// The page client of find-next: accepts the matches that lie in the searched range and delivers
// them, at once forward, last first at the end of the page backward.
template <class Searcher>
class FindOnPageSearchClient {
 public:
  FindOnPageSearchClient(Searcher* searcher, const content::ContentRange& range, bool backward)
      : searcher_(searcher), range_(range), backward_(backward) {}

  void OnMatch(const content::ContentRange& match) {
    const content::ContentPoint& p = backward_ ? match.end : match.start;
    const PageStructure* s = structure.get();
    // Both bounds are inclusive: a forward match starting exactly at the range's start is
    // accepted. Backward, the match's end is tested instead, so a match reaching beyond the start
    // position is left out.
    if (SearchPrecedes(s, p, range_.start) || SearchPrecedes(s, range_.end, p)) return;
    if (backward_) pending_.push_back(match);
    else searcher_->Deliver(match);
  }
  void DeliverPending() {
    while (!pending_.empty()) {
      // Copied and removed before delivery, because Deliver suspends the worker and may leave by
      // an exception. Matches queued as A, B, C go out as C, B, A.
      const content::ContentRange m = pending_.back();
      pending_.pop_back();
      searcher_->Deliver(m);
    }
  }

  std::shared_ptr<const PageStructure> structure;

 private:
  Searcher* searcher_;
  content::ContentRange range_;
  bool backward_;
  std::deque<content::ContentRange> pending_;
};

}  // namespace te_detail

template <class Client>
Searcher<Client>::Searcher(KZ3ApplicationContext<KZ3AppTraits>* context, Client* client,
                           const TextExtractionSettings& settings, const content::ContentPoint& start,
                           const uint32_t* textBegin, const uint32_t* textEnd, bool matchCase, bool wholeWords,
                           bool backward, int32_t wildcard, bool foldDiacritics)
    : client_(client),
      context_(context),
      settings_(settings),
      matcher_(textBegin, textEnd, !matchCase, wholeWords, wildcard, foldDiacritics),
      start_(start),
      backward_(backward),
      event_(context, false, false) {
  // A pattern that folds to nothing (soft hyphens only) is refused like an empty one, before any
  // worker starts.
  if (textBegin == textEnd || matcher_.length() == 0)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "empty search text");
  if (!settings_.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  pageCount_ = document::GetPageCount(settings_.caches->store());
}

template <class Client>
Searcher<Client>::~Searcher() {
  // The flag must be set before the signal, since Deliver reads it as soon as its wait returns.
  if (thread_ && !thread_->finished()) {
    // A worker suspended after a match wakes, sees the stop and ends without touching the client.
    stopping_.store(true);
    try {
      event_.Signal();
    } catch (...) {
      // This thread is being stopped itself; the join below still ends the worker.
    }
  }
  // Reset explicitly so that the worker has ended before the members it reaches through its raw
  // searcher pointer are destroyed.
  thread_.reset();
}

template <class Client>
void Searcher<Client>::StartOrResume() {
  if (thread_ && !thread_->finished()) {
    event_.Signal();
    return;
  }
  using Worker = ThreadImpl<KZ3AppTraits, SearchFunctor<Searcher<Client>>>;
  // Built in a local first: if construction throws, thread_ keeps its former value. A new worker
  // begins again at start_, not after the last match.
  std::unique_ptr<Thread<KZ3AppTraits>> worker;
  try {
    worker = std::make_unique<Worker>(context_, SearchFunctor<Searcher<Client>>(this, start_, backward_));
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  } catch (const std::system_error&) {
    ThrowRuntimeError(kVellorRuntimeOperationErr, "no search thread");
  }
  thread_ = std::move(worker);
  thread_->Start();
}

template <class Client>
void Searcher<Client>::Deliver(const content::ContentRange& match) {
  ++delivered_;
  client_->OnFound(match);
  // Suspended here until resumed for the next match or stopped by the searcher's destruction.
  event_.Wait();
  if (stopping_.load()) throw ThreadTerminationException();
}

template <class Client>
void Searcher<Client>::SearchRange(const content::ContentRange& range) {
  if (pageCount_ <= 0) return;
  const int32_t first = std::max(0, range.start.page);
  int32_t last = std::min(range.end.page, pageCount_ - 1);
  // A range ending at the very start of a page holds nothing of that page. An end at the start of
  // page 3 makes page 2 the last one; an end at the start of page 0 leaves no page at all.
  if (range.end.page <= last && AtPageStart(range.end)) --last;
  if (!backward_) {
    for (int32_t p = first; p <= last; ++p) FindOnPage(p, range);
  } else {
    for (int32_t p = last; p >= first; --p) FindOnPage(p, range);
  }
}

template <class Client>
void Searcher<Client>::FindOnPage(int32_t page, const content::ContentRange& range) {
  using PageClient = te_detail::FindOnPageSearchClient<Searcher<Client>>;
  PageClient pageClient(this, range, backward_);
  te_detail::MatchQueue queue;
  // Whole-word matching only starts after a boundary, so without this one the first word of the
  // page could not match.
  queue.AppendWordBoundary();
  SearchMarkHandler<PageClient> handler(&pageClient, &matcher_, &queue);
  // Queue and handler outlive each pass, so a partial match or held hyphen carries over to the
  // following page. Matches that begin on that page are left to its own FindOnPage call.
  for (int32_t p = page;; ++p) {
    TransientHeapMark mark(CurrentTransientHeap());
    if (stopping_.load()) throw ThreadTerminationException();
    if (settings_.shouldContinue && !settings_.shouldContinue(kTextSearchOperation))
      ThrowError(kVelloDocDomain, 3, true, "search cancelled");
    if (settings_.requestPageData) settings_.requestPageData(p);
    pageClient.structure = GetPageStructure(settings_, p);
    const RestartableTextDLConsumer consumer(settings_, p, matcher_.switches(), *pageClient.structure);
    WalkStructureMarks(*pageClient.structure, consumer, handler);
    const bool lastPage = p >= pageCount_ - 1;
    const bool open = FinishSearchPage(matcher_, queue, pageClient, lastPage);
    // A match open at the page end is decided on the next page, whose walk stops once it is.
    if (lastPage || !open) break;
  }
  // Backward matches wait until here because the page is walked forward, and its last match is
  // known only once the walk is over.
  pageClient.DeliverPending();
}

template <class Searcher>
void SearchFunctor<Searcher>::operator()() {
  auto& client = *searcher_->client();
  // The error and failed are written before done, so a caller that sees done can read them.
  auto fail = [&client](const velloria::error& e) {
    client.error.Set(e);
    client.failed = true;
    client.done.store(true);
    client.event.Signal();
  };
  try {
    ThreadLocalStoreScope threadStore;
    const int32_t n = searcher_->pageCount();
    const content::ContentPoint docStart{};
    const content::ContentPoint docEnd = DocumentEnd(n);
    auto wrapTo = [&](const content::ContentRange& range) {
      if (!client.wrap) {
        client.wrapped = true;
        return;
      }
      if (client.wrapped) return;
      // Set before the second pass, because OnFound applies the limit strictly only once wrapped
      // is true.
      client.wrapped = true;
      searcher_->SearchRange(range);
    };
    if (!backward_) {
      searcher_->SearchRange({start_, docEnd});
      // From the very start of the document the first pass has already covered everything, so no
      // second pass runs and wrapped stays false.
      const bool atStart = start_.page == 0 && AtPageStart(start_);
      if (!atStart) wrapTo({docStart, start_});
    } else {
      searcher_->SearchRange({docStart, start_});
      const bool atEnd = start_.page == n - 1 && start_.entryIndex == docEnd.entryIndex &&
                         start_.stringIndex == docEnd.stringIndex && start_.glyphIndex == docEnd.glyphIndex &&
                         start_.isAfter && (start_.charCount == 0 || start_.charIndex + 1 == start_.charCount);
      if (!atEnd) wrapTo({start_, docEnd});
    }
    client.done.store(true);
    client.event.Signal();
  } catch (const ThreadTerminationException&) {
    // Needs its own handler: the catch-all below would otherwise report the stop to the client as
    // a failure.
    throw;  // the searcher is being destroyed: nobody waits for the client any more
  } catch (const velloria::error& e) {
    fail(e);
  } catch (const std::bad_alloc&) {
    velloria::error e;
    e.code = kVellorRuntimeOutOfMemoryErr;
    e.reported = true;
    fail(e);
  } catch (...) {
    // Whatever else ends the worker, the caller must not wait for ever.
    velloria::error e;
    e.code = kVellorRuntimeOperationErr;
    e.reported = true;
    fail(e);
  }
}

// The member templates are defined in this source file, so a searcher over another client type
// needs an instantiation where these definitions are visible.
template class Searcher<FindNextClient>;
template class SearchFunctor<Searcher<FindNextClient>>;

}  // namespace velloria::pdf::textextract
