#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "velloria/content/InlineImage.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/textextract/PageTextWalk.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadChannel.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::textextract {

// What a leaf remembers of the run it is in.
struct LeafState {
  uint32_t run = std::numeric_limits<uint32_t>::max();
  bool inRun = false, reportRun = false, reportString = false, reportGlyph = false;
};

namespace spare_record {

// The storage of a finished walk's mark record, kept for the next channel's: a page of text
// records hundreds of kilobytes of marks, and storage freed at every page's end went back to the
// system and came back as fresh pages (nine tenths of the page faults of reading a long document's
// text, a fifth of its time). One record's storage of at most kMaxSpareRecordBytes is kept.
constexpr size_t kMaxSpareRecordBytes = size_t{8} << 20;

std::mutex& SpareRecordMutex() {
  static std::mutex m;
  return m;
}

std::vector<PageMark>& SpareRecord() {
  static std::vector<PageMark> spare;
  return spare;
}

std::vector<PageMark> TakeSpareRecord() {
  std::lock_guard lock(SpareRecordMutex());
  return std::exchange(SpareRecord(), {});
}

// Gives `record`'s storage back as the spare, emptied, when it is larger than the spare kept.
struct SpareRecordReturn {
  std::vector<PageMark>& record;
  ~SpareRecordReturn() {
    if (record.capacity() * sizeof(PageMark) > kMaxSpareRecordBytes) return;
    record.clear();
    std::lock_guard lock(SpareRecordMutex());
    if (record.capacity() > SpareRecord().capacity()) std::swap(record, SpareRecord());
  }
};

}  // namespace spare_record

// The hand-off record between the walking thread and the worker. The two strictly alternate through
// the channel's events, so every field is touched only by the side that holds the turn.
struct LeafChannel {
  LeafChannel(const TextExtractionSettings& s, int32_t pageIndex, const FoldSwitches& sw, bool geometry)
      : settings(s),
        page(pageIndex),
        switches(sw),
        keepGeometry(geometry),
        sharedLists(render::SharedDisplayListsScope::active()),
        channel(nullptr, [this](ThreadChannel&) { Walk(); }) {}

  // Makes `leaf` current.
  void SetLeaf(const StructureElement& leaf, MarkHandler& h) {
    block = leaf.block();
    attributes = &leaf.attributes();
    handler = &h;
    state = LeafState{};
  }
  // Worker side: plays the page, serving the current leaf and the queued ones, and records it.
  void Walk();
  // Records a mark of the walk and, while serving, serves it to the current leaf, ending leaves as
  // the walk passes them.
  void Take(const PageMark& m);
  // Ends the current leaf and goes on to the next queued one with a block. Leaves that end inside
  // the part of the page already walked are served from the record. True when a leaf is current
  // that reaches past the record; false when the queue is done or the handler stopped.
  bool Advance();
  // Serves the current leaf's marks from the record. True when the leaf ends inside it.
  bool Replay();
  // The marks of one leaf, as the handler wants them.
  void Serve(const PageMark& m);
  // The handler's calls that end the current leaf.
  void CloseLeaf();
  // Runs a handler call; an exception it raises is kept for the walking thread and ends the serving,
  // as does a set stop flag.
  template <class F>
  void Call(F&& f) {
    try {
      f();
    } catch (...) {
      handlerError = std::current_exception();
      stopped = true;
    }
    if (handler->stop) stopped = true;
  }

  const TextExtractionSettings settings;
  const int32_t page;
  const FoldSwitches switches;
  const bool keepGeometry;
  // The current leaf, set by the walking thread before each step or by the worker from the queue.
  const TextBlock* block = nullptr;
  const ElementAttributes* attributes = nullptr;
  MarkHandler* handler = nullptr;
  LeafState state;
  // The leaves a whole-structure walk still has to serve after the current one, in reading order.
  const std::vector<const StructureElement*>* queue = nullptr;
  size_t next = 0;
  // The walk so far: its marks in content order, the index of each run's start, each run's glyph
  // geometry (with keepGeometry; a deque, so that a handler's pointer stays put while the walk
  // goes on) and the matrices of the image marks.
  std::vector<PageMark> record = spare_record::TakeSpareRecord();
  std::vector<size_t> runStarts;
  std::deque<render::GlyphGeometryInfo> geometries;
  std::vector<PageImageMatrices> images;
  bool recordOnly = false;  // the next walk serves nobody (marks())
  bool finished = false;    // the walk has ended
  bool complete = false;    // ... at the page end: the record holds the whole page
  bool stopped = false;     // serving is over (handler stopped or failed, or all leaves served)
  std::exception_ptr handlerError;
  size_t walks = 0;
  // Destroyed once the worker is joined (below) and before the record.
  spare_record::SpareRecordReturn recordReturn{record};
  // Last, so that it is destroyed first: the worker is joined before the fields above go.
  // Whether the creating thread takes display lists whole because other threads play them at the
  // same time (a find-all task): the worker playing for it must take them the same way.
  const bool sharedLists;
  ThreadChannel channel;
};

namespace {

ChannelPoint ToChannelPoint(const ContentPoint& p) {
  return {static_cast<uint32_t>(p.page), p.entryIndex, p.stringIndex, p.glyphIndex};
}

// Plays the page on the worker and hands each mark to the channel in content order. A character's
// is-last flag (the last character of its text-show entry) is known only when the next character
// comes or the page ends, so the marks from a character on wait until then.
class LeafServer final : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  void Attach(LeafChannel& channel) { c_ = &channel; }

  bool BeginTextRun(int32_t kind, bool visible) override {
    run_ = runs_++;
    if (c_->keepGeometry) c_->geometries.push_back(*currentRun());
    PageMark m = Mark(PageMark::kRunStart);
    m.runKind = static_cast<uint8_t>(kind == 1 ? 1 : 0);
    m.flag = visible;
    Feed(m);
    return true;
  }
  void EndTextRun() override { Feed(Mark(PageMark::kRunEnd)); }
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    Feed(Mark(PageMark::kStringStart));
    return true;
  }
  void EndString(bool) override { Feed(Mark(PageMark::kStringEnd)); }
  bool BeginGlyph(bool isLast) override {
    PageMark m = Mark(PageMark::kGlyphStart);
    m.flag = isLast;
    Feed(m);
    return true;
  }
  void EndGlyph() override { Feed(Mark(PageMark::kGlyphEnd)); }
  void AddChar(uint32_t cp, bool) override {
    PageMark m = Mark(PageMark::kChar);
    m.codePoint = cp;
    m.expansion = charExpansion();
    Feed(m);
  }
  int32_t BeginMarkedContent(bool hasMCID, bool figure, int32_t mcid, int32_t structParents,
                             store::ObjectResolver* structureStore, const char* ocName) override {
    Feed(Mark(PageMark::kMarkedBegin));
    return TextDLConsumer::BeginMarkedContent(hasMCID, figure, mcid, structParents, structureStore, ocName);
  }
  int32_t EndMarkedContent() override {
    Feed(Mark(PageMark::kMarkedEnd));
    return TextDLConsumer::EndMarkedContent();
  }
  // Images other than image masks, placed by the current transformation matrix.
  int32_t DoImageXObject(const char* name) override {
    if (!IsImageMask(name)) PushImage(PageMark::kImage);
    return TextDLConsumer::DoImageXObject(name);
  }
  int32_t DrawInlineImage(const content::InlineImageDescription& d, content::InlineImagePipe& pipe) override {
    if (!d.imageMask) PushImage(PageMark::kInlineImage);
    return TextDLConsumer::DrawInlineImage(d, pipe);
  }

  // The page has ended: the waiting character was the last of its entry.
  void Flush() {
    if (pending_.empty()) return;
    pending_.front().flag = true;
    Drain();
  }

 private:
  PageMark Mark(PageMark::Kind kind) {
    PageMark m;
    m.position = position();
    m.kind = kind;
    m.run = run_;
    return m;
  }

  bool IsImageMask(const char* name) {
    const auto& resources = state().resources;
    // An image that cannot be found draws nothing and is left out like a mask; the page's text
    // goes on.
    try {
      if (!resources) return true;
      store::Object xobjects = resources->Get("XObject");
      if (!xobjects.IsDictionary()) return true;
      store::Object object = xobjects.AsDictionary().Get(name);
      if (!object.IsDictionary()) return true;
      const store::Object mask = object.AsDictionary().Get("ImageMask");
      return mask.IsBoolean() && mask.BooleanValue();
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
      return true;
    }
  }
  void PushImage(PageMark::Kind kind) {
    PageImageMatrices im;
    const render::Matrix& ctm = state().deviceMatrix;
    const float v[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
    std::copy(v, v + 6, im.ctm);
    std::copy(v, v + 6, im.placement);
    const auto index = static_cast<uint32_t>(c_->images.size());
    c_->images.push_back(im);
    PageMark m = Mark(kind);
    m.run = std::numeric_limits<uint32_t>::max();
    m.codePoint = index;
    Feed(m);
  }

  void Feed(const PageMark& m) {
    if (m.kind == PageMark::kChar) {
      if (!pending_.empty()) {
        pending_.front().flag = pending_.front().position.entryIndex != m.position.entryIndex;
        Drain();
      }
      pending_.push_back(m);
      return;
    }
    if (!pending_.empty()) {
      pending_.push_back(m);
      return;
    }
    c_->Take(m);
  }

  void Drain() {
    for (const PageMark& m : pending_) c_->Take(m);
    pending_.clear();
  }

  LeafChannel* c_ = nullptr;
  std::vector<PageMark> pending_;
  uint32_t run_ = std::numeric_limits<uint32_t>::max();
  uint32_t runs_ = 0;
};

// The leaves of a tree in reading order.
class LeafCollector final : public StructureVisitor {
 public:
  void VisitLeaf(StructureElement& leaf) override { leaves.push_back(&leaf); }
  std::vector<const StructureElement*> leaves;
};

}  // namespace

void LeafChannel::Walk() {
  std::optional<render::SharedDisplayListsScope> shared;
  if (sharedLists) shared.emplace();
  ++walks;
  finished = complete = false;
  stopped = recordOnly;
  record.clear();
  record.reserve(64);  // a short page's marks without growing one at a time
  runStarts.clear();
  geometries.clear();
  images.clear();
  WalkPageText<LeafServer>(
      settings, page, switches, [this](LeafServer& server) { server.Attach(*this); },
      [](LeafServer& server) { server.Flush(); });
  finished = complete = true;
  // The rest of the current leaf and of the queue is in the record.
  while (!stopped && Advance()) {
  }
}

void LeafChannel::Take(const PageMark& m) {
  if (m.kind == PageMark::kRunStart) runStarts.push_back(record.size());
  // Every mark recorded so far lies before this one: a leaf that starts at or after it is served
  // from here on, one that starts before it first from the record.
  while (!stopped && block->range.end < m.position && m.position >= block->range.start) {
    // The walk has passed the current leaf.
    if (!Advance()) {
      // Every leaf of the walk has been served, or the handler is done: the rest of the page is
      // only recorded, for later walks of the page.
      if (stopped || (queue && next >= queue->size())) {
        stopped = true;
        break;
      }
      try {
        channel.Deliver(ToChannelPoint(m.position));
      } catch (...) {
        stopped = true;  // told to stop: nothing more reaches the handler
        throw;
      }
      // The walking thread has made the next leaf current.
      if (Replay()) continue;
    }
  }
  record.push_back(m);
  if (!stopped && !(m.position < block->range.start) && !(block->range.end < m.position)) Serve(m);
}

bool LeafChannel::Advance() {
  for (;;) {
    CloseLeaf();
    if (stopped) return false;
    while (queue && next < queue->size() && !(*queue)[next]->block()) ++next;
    if (!queue || next >= queue->size()) return false;
    SetLeaf(*(*queue)[next++], *handler);
    if (!Replay()) return true;
    if (stopped) return false;
  }
}

bool LeafChannel::Replay() {
  const ContentRange& range = block->range;
  auto it = std::lower_bound(record.begin(), record.end(), range.start,
                             [](const PageMark& m, const ContentPoint& p) { return m.position < p; });
  for (; it != record.end(); ++it) {
    if (range.end < it->position) return true;
    Serve(*it);
    if (stopped) return true;
  }
  return finished;
}

void LeafChannel::Serve(const PageMark& m) {
  MarkHandler& h = *handler;
  LeafState& s = state;
  if (m.kind == PageMark::kMarkedBegin) return Call([&] { h.BeginMarkedContent(); });
  if (m.kind == PageMark::kMarkedEnd) return Call([&] { h.EndMarkedContent(); });
  if (m.kind == PageMark::kImage || m.kind == PageMark::kInlineImage) {
    const PageImageMatrices& im = images[m.codePoint];
    if (m.kind == PageMark::kImage) return Call([&] { h.AddImage(im.ctm, im.placement, m.position, block, attributes); });
    return Call([&] { h.AddInlineImage(im.ctm, im.placement, m.position, block, attributes); });
  }
  if (m.kind == PageMark::kRunEnd) {
    const bool report = s.inRun && m.run == s.run && s.reportRun;
    s.inRun = false;
    if (report) Call([&] { h.EndTextRun(block); });
    h.runGeometry = nullptr;
    return;
  }
  if (!s.inRun || m.run != s.run) {
    // The first mark of a run inside the leaf (the run may have started before the leaf).
    if (s.inRun && s.reportRun) {
      Call([&] { h.EndTextRun(block); });
      if (stopped) return;
    }
    h.runGeometry = nullptr;
    if (m.run >= runStarts.size()) return;
    const PageMark& start = record[runStarts[m.run]];
    s.run = m.run;
    s.inRun = true;
    s.reportString = s.reportGlyph = true;  // a leaf may begin inside a string or glyph
    Call([&] {
      if (attributes->source && !h.AcceptRepeatedRun(0)) {
        s.reportRun = false;
      } else {
        // Visibility alone decides: a leaf whose lines the structure saw as blank (text in fonts
        // without a Unicode map) still holds the text that copy reads from it.
        if (m.run < geometries.size()) h.runGeometry = &geometries[m.run];
        s.reportRun = h.BeginTextRun(m.position, block, attributes, start.runKind, start.flag);
      }
    });
    if (stopped) return;
  }
  if (!s.reportRun) return;
  switch (m.kind) {
    case PageMark::kStringStart:
      Call([&] { s.reportString = h.BeginString(m.position, block, attributes); });
      s.reportGlyph = true;
      break;
    case PageMark::kStringEnd:
      if (s.reportString) Call([&] { h.EndString(m.position, block); });
      break;
    case PageMark::kGlyphStart:
      if (!s.reportString) {
        s.reportGlyph = false;
        break;
      }
      Call([&] { s.reportGlyph = h.BeginGlyph(m.position, block, attributes, m.flag); });
      break;
    case PageMark::kGlyphEnd:
      if (s.reportString) Call([&] { h.EndGlyph(m.position, block); });
      break;
    case PageMark::kChar:
      if (s.reportString && s.reportGlyph) {
        Call([&] {
          h.charExpansion = m.expansion;
          h.AddChar(m.position, m.codePoint, m.flag);
          h.charExpansion = 0;
        });
      }
      break;
    default:
      break;
  }
}

void LeafChannel::CloseLeaf() {
  MarkHandler& h = *handler;
  if (state.inRun && state.reportRun && !h.stop) {
    Call([&] { h.EndTextRun(block); });
    if (stopped) return;
  }
  h.runGeometry = nullptr;
  if (!h.stop) Call([&] { h.EndOfElement(block); });
}

RestartableTextDLConsumer::RestartableTextDLConsumer(const TextExtractionSettings& settings, int32_t pageIndex,
                                                     const FoldSwitches& switches, const PageStructure&,
                                                     bool keepGeometry)
    : channel_(std::make_unique<LeafChannel>(settings, pageIndex, switches, keepGeometry)) {}

RestartableTextDLConsumer::~RestartableTextDLConsumer() {
  // Outside the engine, stopping the worker hands no turn on: this thread may itself be on its way
  // out after a stop request, when handing the turn on would throw again.
  ScopedContextUnlock unlock;
  channel_.reset();
}

bool RestartableTextDLConsumer::ServeLeaf(const StructureElement& leaf, MarkHandler& handler) const {
  return RunStructureWorker(*this, leaf, handler);
}

size_t RestartableTextDLConsumer::walksStarted() const { return channel_->walks; }

const std::vector<PageMark>& RestartableTextDLConsumer::marks() const {
  LeafChannel& c = *channel_;
  if (!c.complete) {
    // A walk that serves nobody, to the page end.
    c.channel.Stop();
    c.recordOnly = true;
    c.channel.SetTarget(ChannelPoint{});
    try {
      c.channel.Resume();
    } catch (...) {
      c.recordOnly = false;
      throw;
    }
    c.recordOnly = false;
  }
  return c.record;
}

bool RunStructureWorker(const RestartableTextDLConsumer& consumer, const StructureElement& leaf, MarkHandler& handler) {
  if (!leaf.block()) return !handler.stop;
  if (handler.stop) return false;
  LeafChannel& c = *consumer.channel_;
  c.SetLeaf(leaf, handler);
  if (c.complete) {
    // The page has been walked to its end: the leaf is served from the record here.
    c.stopped = false;
    c.Replay();
    if (!c.stopped) c.CloseLeaf();
    const std::exception_ptr error = std::exchange(c.handlerError, nullptr);
    c.stopped = false;
    if (error) std::rethrow_exception(error);
    return !handler.stop;
  }
  // A live walk goes on from where it is (the worker serves a leaf behind it from its record
  // first); a walk that is gone (never started, stopped by a handler, failed) starts again at the
  // page start.
  c.stopped = false;
  c.channel.SetTarget(c.channel.running() ? c.channel.reached() : ChannelPoint{});
  c.channel.Resume();
  if (c.handlerError) std::rethrow_exception(std::exchange(c.handlerError, nullptr));
  return !handler.stop;
}

namespace {

// Plays the page through the channel's walk on this thread, as the worker would: what the walk
// leaves in the transient heap goes with it, and its failures reach the caller as engine errors.
void PlayWholePage(LeafChannel& c) {
  TransientHeapMark mark(CurrentTransientHeap());
  try {
    c.Walk();
  } catch (const ThreadTerminationException&) {
    throw;
  } catch (const error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw error{kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr, false, nullptr};
  } catch (...) {
    throw error{kVellorRuntimeDomain, kVellorRuntimeOperationErr, false, nullptr};
  }
}

}  // namespace

void WalkStructureMarks(const PageStructure& structure, const RestartableTextDLConsumer& consumer,
                        MarkHandler& handler) {
  if (handler.stop) return;
  LeafCollector leaves;
  VisitStructureLeaves(leaves, structure.activeRoot());
  LeafChannel& c = *consumer.channel_;
  struct Unqueue {
    LeafChannel& c;
    ~Unqueue() { c.queue = nullptr; }
  } unqueue{c};
  c.queue = &leaves.leaves;
  c.next = 0;
  if (!c.complete && !c.channel.running()) {
    // With the whole queue known, the walk serves every leaf before it returns (a leaf behind it from
    // its record) and never hands the turn back: it plays the page here rather than on a worker.
    while (c.next < leaves.leaves.size() && !leaves.leaves[c.next]->block()) ++c.next;
    if (c.next < leaves.leaves.size()) {
      c.SetLeaf(*leaves.leaves[c.next++], handler);
      c.stopped = false;
      PlayWholePage(c);
      if (c.handlerError) std::rethrow_exception(std::exchange(c.handlerError, nullptr));
      if (handler.stop) return;
    }
  }
  while (c.next < leaves.leaves.size()) {
    const StructureElement* leaf = leaves.leaves[c.next++];
    if (!RunStructureWorker(consumer, *leaf, handler)) break;
  }
}

}  // namespace velloria::pdf::textextract
