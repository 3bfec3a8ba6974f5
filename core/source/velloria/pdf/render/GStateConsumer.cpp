/*
 * Plays display list entries against a current graphics state that `state_` points to. Operator
 * callbacks write straight into `*state_`, while q blocks, nested lists and forms copy it and swap
 * the pointer through `WithState`, so leaving a block only puts the old pointer back. Text
 * matrices, marked-content stacks, position and placements belong to the consumer itself, so they
 * run on through nested content and are not undone by Q. Colour spaces are only named when set;
 * `GetColorSpace` builds them when a painter asks.
 */
#include "velloria/pdf/render/GStateConsumer.h"

#include <algorithm>

#include "velloria/content/DLEntry.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/render/InheritedFormContentRecord.h"
#include "velloria/pdf/render/RenderEvents.h"
#include "velloria/pdf/render/RenderText.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {

namespace {

// The slot holds just the family, an index into the device names in `GetColorSpace`; its `info`
// stays unbuilt until that method is called.
ColorSpaceSlotRef DeviceSlot(int32_t family) {
  auto slot = std::make_shared<ColorSpaceSlot>();
  slot->family = family;
  return slot;
}

}  // namespace

// `state_` and `baseMatrix_` point into this object's own `initial_`, which is why the class must
// not be copied. `InitGState` runs first, so the values set after it win.
GStateConsumer::GStateConsumer(store::Store* store, const GStateConsumerContext& context,
                               content::ContentRecord* record, DocumentCaches* caches)
    : store_(store), gstateContext_(&context), caches_(caches), state_(&initial_), optionalContent_(*store) {
  context.InitGState(initial_);
  initial_.contentRecord = record;
  if (record) initial_.resources = record->Resources();
  initial_.fillSpace = DeviceSlot(0);
  // Fill and stroke share one slot, so the initial space is built once for both. That works
  // because `SetColorSpace` swaps in a new slot and never edits the name or family of an existing
  // one.
  initial_.strokeSpace = initial_.fillSpace;
  initial_.fillColor.grayZero = true;
  initial_.strokeColor.grayZero = true;
  baseMatrix_ = &initial_.baseMatrix;
}

void GStateConsumer::ConsumeContent(document::PageDisplayList& list) {
  CheckStackBudget();
  ThreadLocalStoreScope threadStore;
  // The reader (with its entry cache of several kilobytes) lives in the transient arena, so nested
  // forms cost little stack.
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  content::DLReader* reader = heap.New<content::DLReader>(list);
  content::Range whole{&list, 0, 0, false, nullptr, true};
  content::PlayDisplayList(whole, *this, *reader);
  // A parse error met while the list was built ends the play here.
  if (list.recordedError()) throw *list.recordedError();
}

// Implements q ... Q: whatever the block sets goes into the copy and is dropped with it, including
// when the play throws.
int32_t GStateConsumer::PlayGStateBlock(content::Range& range, content::DLReader& reader) {
  CheckStackBudget();
  // The copy lives in the transient arena, not on the stack, so deep q nesting stays cheap.
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  RenderGState* copy = heap.New<RenderGState>(*state_);
  WithState(*copy, [&] { content::PlayDisplayList(range, *this, reader); });
  return 0;
}

int32_t GStateConsumer::OnEntry() {
  // The page's entries never come near 2^32; a wrapped count would only confuse positions.
  ++position_.entryIndex;
  position_.stringIndex = 0;
  position_.glyphIndex = 0;
  position_.charIndex = 0;
  position_.isAfter = 0;
  position_.charCount = 0;
  // Placements that end before this entry are done with.
  while (placementCursor_ < placements_.size() && placements_[placementCursor_].range.end < position_)
    ++placementCursor_;
  return 0;
}

// An empty vector still turns placements on, and `PlacementAllows` then refuses every entry. Call
// this before the play, since the cursor restarts at the first placement but the position is not
// reset.
void GStateConsumer::SetPlacements(std::vector<PlacedContentRange> placements) {
  placements_ = std::move(placements);
  placementCursor_ = 0;
  hasPlacements_ = true;
}

// Both ends of the range count as inside. The pointer refers into `placements_` and is good until
// the next `SetPlacements`.
const PlacedContentRange* GStateConsumer::CurrentPlacement() const {
  if (placementCursor_ >= placements_.size()) return nullptr;
  const PlacedContentRange& p = placements_[placementCursor_];
  if (position_ < p.range.start || p.range.end < position_) return nullptr;
  return &p;
}

Matrix GStateConsumer::PlacedDeviceMatrix(const PlacedContentRange& placement) const {
  // `Concat` applies its left operand first: a point passes through the CTM, then the placement,
  // then the base matrix.
  return Concat(Concat(state_->ctm, placement.matrix), state_->baseMatrix);
}

int32_t GStateConsumer::BeginMarkedContent(bool hasMCID, bool, int32_t mcid, int32_t, store::ObjectResolver*,
                                           const char* ocName) {
  // Only the pointer is kept, so the name must outlive the sequence. A null name is pushed as
  // well, so that each end pops the entry of its own begin.
  marked_.push_back(ocName);
  markedIds_.push_back(hasMCID ? mcid : -1);
  return 0;
}

int32_t GStateConsumer::EndMarkedContent() {
  // An end without a matching begin is ignored.
  if (!marked_.empty()) marked_.pop_back();
  if (!markedIds_.empty()) markedIds_.pop_back();
  return 0;
}

bool GStateConsumer::MarkedContentVisible() {
  // Sequences without a name cannot hide anything, so the configuration is consulted only when at
  // least one open sequence has one.
  bool any = false;
  for (const char* n : marked_) any = any || n != nullptr;
  if (!any) return true;
  return content::IsMarkedContentVisible(optionalContent_, marked_, state_->resources);
}

bool GStateConsumer::ObjectVisible(const store::Dictionary& object) {
  if (!MarkedContentVisible()) return false;
  // The /OC value as stored (a reference names its group), not resolved.
  store::Object oc = store::Object::FromValue(object, false, store::Dictionary::FindValue(*object.value(), "OC"));
  return oc.IsNull() || content::IsOptionalContentVisible(optionalContent_, oc);
}

int32_t GStateConsumer::SetRenderingIntent(int32_t intent) {
  state_->renderingIntent = intent;
  return 0;
}

// Selects a space without building it. Family 3 is a space named in the resources; for the lower
// families the name is ignored.
int32_t GStateConsumer::SetColorSpace(int32_t family, int32_t stroke, std::optional<std::string_view> name) {
  ColorSpaceSlotRef& slot = stroke ? state_->strokeSpace : state_->fillSpace;
  const std::string_view n = family == 3 && name ? *name : std::string_view();
  // An unchanged selection keeps its slot and so the `info` already built. For a named space both
  // the name and the identity of the resource dictionary must match: /CS0 inside a form with its
  // own resources is a different space from /CS0 on the page.
  const bool same = slot && slot->family == family && (family != 3 || (slot->name == n && [&] {
                      const auto& r = state_->resources;
                      const auto& s = slot->resources;
                      if (!r || !s) return !r && !s;
                      return &r->container() == &s->container();
                    }()));
  if (!same) {
    // A new slot rather than an edit of the old one, which saved states or the other side may
    // still hold.
    auto fresh = std::make_shared<ColorSpaceSlot>();
    fresh->family = family;
    fresh->name = std::string(n);
    fresh->resources = state_->resources;
    slot = std::move(fresh);
  }
  ColorOperands& c = stroke ? state_->strokeColor : state_->fillColor;
  // The colour is reset even when the space stays the same, because cs and CS always return to the
  // space's initial colour.
  c = ColorOperands{};
  return 0;
}

int32_t GStateConsumer::SetColor(int32_t stroke, std::span<const float> components,
                                 std::optional<std::string_view> pattern) {
  // A pattern name alone is enough, and so are components alone. Both together occur for
  // uncoloured tiling patterns, where the numbers give the tint.
  if (components.empty() && !pattern) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  ColorOperands& c = stroke ? state_->strokeColor : state_->fillColor;
  // With too many operands the last ones win, as on an operand stack: if the limit were 4,
  // operands 1 2 3 4 5 6 would leave 3 4 5 6.
  const size_t keep = std::min<size_t>(components.size(), ColorOperands::kMaxOperands);
  std::copy(components.end() - static_cast<ptrdiff_t>(keep), components.end(), c.values);
  c.count = static_cast<uint32_t>(keep);
  c.set = !components.empty();
  c.grayZero = false;
  c.hasPattern = pattern.has_value();
  c.pattern = pattern ? std::string(*pattern) : std::string();
  c.cached = false;
  return 0;
}

// The result is stored in the slot, so each state sharing that slot gets it without building
// again. The reference lives as long as the slot does.
const pdfcolor::ColorSpaceInfo& GStateConsumer::GetColorSpace(bool stroke) {
  ColorSpaceSlotRef& slot = stroke ? state_->strokeSpace : state_->fillSpace;
  if (!slot) slot = DeviceSlot(0);
  if (!slot->created) {
    static const char* kFamilies[3] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    pdfcolor::ColorSpaceEnvironment env;
    if (slot->resources) env.resources = *slot->resources;
    env.cache = &caches_->deviceSpaces();
    const std::string_view name = slot->family < 3 ? std::string_view(kFamilies[slot->family]) : slot->name;
    if (slot->family == 3 && env.resources) {
      // A colour space resource whose object cannot be read (damaged, or in an object stream of
      // an unknown filter) paints nothing: what is filled or stroked in it is left out, and the
      // rest of the page draws. One that is missing or malformed is an error, as it always was.
      try {
        // A trial read whose result is discarded. It separates an object that cannot be read,
        // caught below, from a missing or malformed one, which `CreateColorSpace` reports by
        // throwing.
        const store::Object spaces = env.resources->Get("ColorSpace");
        if (spaces.IsDictionary()) (void)spaces.AsDictionary().Get(name);
      } catch (const velloria::error& e) {
        // Running out of memory or stack says nothing about this colour space, so it must not be
        // recorded as one that paints nothing.
        if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
        slot->info = pdfcolor::ColorSpaceInfo{};
        slot->info.paints_nothing = true;
        // Marks the failure as final, so later uses of the slot do not try the damaged object
        // again.
        slot->created = true;
        return slot->info;
      }
    }
    slot->info = pdfcolor::CreateColorSpace(env, name, false, true, nullptr, 0, false);
    // Reached only when creation succeeds; after an exception the slot stays unbuilt and the next
    // use tries again.
    slot->created = true;
  }
  return slot->info;
}

int32_t GStateConsumer::ConcatMatrix(const float (&m)[6]) {
  state_->ConcatMatrix(Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
  return 0;
}

int32_t GStateConsumer::Translate(float tx, float ty) {
  state_->ConcatMatrix(Matrix{1, 0, 0, 1, tx, ty});
  return 0;
}

int32_t GStateConsumer::SetLineWidth(float w) {
  state_->lineWidth = w;
  return 0;
}
int32_t GStateConsumer::SetLineCap(uint8_t v) {
  state_->lineCap = v;
  return 0;
}
int32_t GStateConsumer::SetLineJoin(uint8_t v) {
  state_->lineJoin = v;
  return 0;
}
int32_t GStateConsumer::SetMiterLimit(float v) {
  state_->miterLimit = v;
  return 0;
}

int32_t GStateConsumer::SetDash(std::span<const float> elements, float phase) {
  // An empty array means a solid line and is held as a null pointer. Other patterns are immutable
  // and shared, so copying the state does not copy the elements.
  if (elements.empty()) {
    state_->dash.reset();
  } else {
    state_->dash = std::make_shared<const std::vector<float>>(elements.begin(), elements.end());
  }
  state_->dashPhase = phase;
  return 0;
}

int32_t GStateConsumer::SetCharSpacing(float v) {
  state_->charSpacing = v;
  return 0;
}
int32_t GStateConsumer::SetWordSpacing(float v) {
  state_->wordSpacing = v;
  return 0;
}
int32_t GStateConsumer::SetHorizontalScaling(float v) {
  state_->horizontalScaling = v;
  return 0;
}
int32_t GStateConsumer::SetLeading(float v) {
  // Kept negated so that `NextLine` can pass it directly as the vertical move: a leading of 12 is
  // stored as -12.
  state_->negatedLeading = -v;
  return 0;
}
int32_t GStateConsumer::SetTextRenderMode(uint8_t v) {
  state_->textRenderMode = v;
  return 0;
}
int32_t GStateConsumer::SetTextRise(float v) {
  state_->textRise = v;
  return 0;
}

// Moves the line start in the line matrix's own units. With a = d = 2, e = 100, f = 700 and a move
// of (0, -12), the new start is (100, 676). When `setLeading` is on, that same move also sets a
// leading of 12.
int32_t GStateConsumer::MoveTextLine(float tx, float ty, int32_t setLeading) {
  if (setLeading) SetLeading(-ty);
  tlm_.e = tx * tlm_.a + ty * tlm_.c + tlm_.e;
  tlm_.f = tx * tlm_.b + ty * tlm_.d + tlm_.f;
  // Showing text advances only `tm_`, so it must return to the new line start here.
  tm_ = tlm_;
  return 0;
}

int32_t GStateConsumer::SetTextMatrix(const float (&m)[6]) {
  // Tm replaces both matrices; it is not concatenated with the earlier ones.
  tm_ = tlm_ = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  return 0;
}

int32_t GStateConsumer::NextLine() { return MoveTextLine(0, state_->negatedLeading, 0); }

int32_t GStateConsumer::PlayTextObject(content::Range& range, content::DLReader& reader, bool transparency) {
  // Each text object starts afresh, so no Tm or Td of an earlier one carries over.
  tm_ = tlm_ = Matrix{};
  return content::DLConsumer::PlayTextObject(range, reader, transparency);
}

// Names in the nested list must resolve in its own resources, hence the new record and resources.
// The matrices are left alone: the list draws in the current user space and pattern space.
int32_t GStateConsumer::PlayNestedDisplayList(document::PageDisplayList& list) {
  CheckStackBudget();
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  RenderGState* copy = heap.New<RenderGState>(*state_);
  copy->contentRecord = &list.record();
  copy->resources = list.record().Resources();
  WithState(*copy, [&] { ConsumeContent(list); });
  return 0;
}

void GStateConsumer::PlayNestedDisplayListWithPainter(document::PageDisplayList& list,
                                                      const store::Optional<store::Dictionary>&, const float (&)[4]) {
  // The base version ignores the group and the box, and relies on the caller having installed the
  // state.
  ConsumeContent(list);
}

int32_t GStateConsumer::DoFormXObject(const char* name, const float (&m)[6], const float (&box)[4],
                                      content::DLReader&) {
  CheckStackBudget();
  const auto& resources = state_->resources;
  store::Object object;
  bool unreadable = false;
  try {
    store::Object xobjects = resources ? resources->Get("XObject") : store::Object();
    object = xobjects.IsDictionary() ? xobjects.AsDictionary().Get(name) : store::Object();
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    unreadable = true;
  }
  // A form without content to play, or one that cannot be read, is left out; the rest of the
  // content draws.
  if (unreadable || !object.IsStream()) {
    ReportEvent(kEventUnusableXObject[0], kEventUnusableXObject[1], kEventUnusableXObject[2]);
    return 0;
  }
  store::Dictionary form = object.AsDictionary();
  // Checked before the nesting entry, so a hidden form returns silently, with no event and nothing
  // to undo.
  if (!ObjectVisible(form)) return 0;

  // A form that draws itself (directly or through others), or a chain nested too deep, is skipped.
  if (!nesting_.Enter(form)) {
    ReportEvent(kEventSelfDrawing[0], kEventSelfDrawing[1], kEventSelfDrawing[2]);
    return 0;
  }
  // Declared after a successful `Enter`, so the two calls pair up on normal return and on
  // exceptions alike.
  struct Leave {
    content::FormNesting& n;
    ~Leave() { n.Leave(); }
  } leave{nesting_};

  store::Optional<store::Dictionary> group = form.GetOptionalDictionary("Group");
  document::PageDisplayListRef list;
  // A form without its own resources uses those of the content that draws it. Its list therefore
  // depends on the caller, which is why the inherited dictionary is passed to the cache together
  // with the form.
  if (form.Get("Resources").IsDictionary()) {
    list = caches_->GetFormDisplayList(form);
  } else {
    const store::Optional<store::Dictionary> inherited = state_->resources;
    auto make = [&] { return std::unique_ptr<content::ContentRecord>(new InheritedFormContentRecord(form, inherited)); };
    list = caches_ ? caches_->GetInheritedFormDisplayList(form, inherited, make)
                   : std::make_shared<document::PageDisplayList>(make(), store_);
  }

  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  RenderGState& clone = *heap.New<RenderGState>(*state_);
  clone.contentRecord = &list->record();
  clone.resources = list->record().Resources();
  // The form's matrix goes onto the clone only, so the caller's CTM is unchanged after the form.
  clone.ConcatMatrix(Matrix{m[0], m[1], m[2], m[3], m[4], m[5]});
  const PlacedContentRange* placed = CurrentPlacement();
  // Patterns inside the form are anchored to its own space. Under a placement that space must
  // include the placement's matrix, which `deviceMatrix` does not contain.
  const Matrix pattern = placed ? Concat(Concat(clone.ctm, placed->matrix), clone.baseMatrix) : clone.deviceMatrix;
  const Matrix* savedBase = baseMatrix_;
  // Points to a local variable, so both exits below must restore the old pointer before this frame
  // ends.
  baseMatrix_ = &pattern;
  try {
    WithState(clone, [&] { PlayNestedDisplayListWithPainter(*list, group, box); });
  } catch (...) {
    baseMatrix_ = savedBase;
    throw;
  }
  baseMatrix_ = savedBase;
  // 2 means no pending rule. A form that leaves none must not erase one still waiting from an
  // earlier form.
  if (list->trailingClipRule != 2) carriedClipRule_ = list->trailingClipRule;
  return 0;
}

}  // namespace velloria::pdf::render
