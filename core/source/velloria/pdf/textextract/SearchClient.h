// The records through which the two searchers talk to their caller. The searchers are templates
// over these records; a caller's own record (the document layer's) must offer the same members:
//
// Find-next (`Searcher<Client>`), written by the worker, read by the caller after its wait:
//   std::atomic<bool> done; bool failed; std::unique_ptr<ContentRange> result; SearchError error;
//   bool wrapped (false at the start; set at most once);
// read by the worker: bool wrap (wrapping around the document is allowed); const ContentRange* limit
//   (matches past it end the search once it has wrapped; null: no limit); bool backward;
// the caller waits on `velloria::ThreadEvent event` (automatic reset) until done, and the worker
// calls `void OnFound(const ContentRange&)`, which decides, sets done and signals the event.
//
// Find-all (`AllOccurrenceSearcher<Client>`): bool done; bool failed; SearchError error;
//   std::map<int32_t, std::vector<ContentRange>> results, filled through
//   `void SetPageResults(int32_t page, std::vector<ContentRange>&& matches)` (called under the
//   searcher's lock; replaces the page's earlier results and sets done).
//
// Cancellation by the host is the continuation callback of the document's text record
// (`TextExtractionSettings::shouldContinue`, asked with kind 2 before every page); a "no" ends the
// search with the engine error of domain "VelloDoc", code 3.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/runtime/AppTraits.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadEvent.h"

namespace velloria::pdf::textextract {

// The continuation kind of text search.
inline constexpr int32_t kTextSearchOperation = 2;

// The four fields of an engine error, as a search ended with it.
struct SearchError {
  const char* domain = nullptr;
  int32_t code = 0;
  bool reported = true;
  const char* message = nullptr;

  void Set(const velloria::error& e) {
    domain = e.domain;
    code = e.code;
    reported = e.reported;
    message = e.message;
  }
  velloria::error AsError() const {
    velloria::error e;
    if (domain) e.domain = domain;
    e.code = code;
    e.reported = reported;
    e.message = message;
    return e;
  }
};

// The find-next record of callers below the document layer (the command line, tests).
struct FindNextClient {
  explicit FindNextClient(KZ3ApplicationContext<KZ3AppTraits>* context) : event(context, false, false) {}
  FindNextClient(const FindNextClient&) = delete;
  FindNextClient& operator=(const FindNextClient&) = delete;

  // Accepts `match` unless it lies past the limit after the search has wrapped (or when wrapping is
  // not allowed); sets done and signals the event in every case.
  void OnFound(const content::ContentRange& match);
  // Before resuming the searcher for the next match.
  void Reset() {
    result.reset();
    done.store(false);
  }

  std::atomic<bool> done{false};
  bool failed = false;
  std::unique_ptr<content::ContentRange> result;
  bool wrap = false;
  const content::ContentRange* limit = nullptr;
  SearchError error;
  bool backward = false;
  bool wrapped = false;
  velloria::ThreadEvent event;
};

// The find-all record of callers below the document layer.
struct FindAllClient {
  void SetPageResults(int32_t page, std::vector<content::ContentRange>&& matches) {
    results[page] = std::move(matches);
    done = true;
  }

  bool done = false;
  bool failed = false;
  std::map<int32_t, std::vector<content::ContentRange>> results;
  SearchError error;
};

}  // namespace velloria::pdf::textextract
