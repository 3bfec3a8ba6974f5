/*
 * Collects the vertices, indices, attribute words and colour words of a path in four chunked
 * streams. While a vertex batch is attached, AddVertex, AddIndex and the two attribute adders
 * write to it instead, yet the counts kept here advance either way. A caller takes a Mark before
 * an attempt and rewinds to it if the attempt is dropped; Reset ends the path but keeps the blocks
 * for the next one. The helper tessellators are built on first request, and each thread has its
 * own Tessellator.
 */
#include "velloria/gpu/Tessellator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "velloria/gpu/ConvexOutset.h"
#include "velloria/gpu/HairlineStroker.h"
#include "velloria/gpu/SeidelTessellator.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/gpuVertexBatch.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"
#include "velloria/runtime/Error.h"

namespace gpu {

// ---- TessChunkList ----

void* TessChunkList::Allocate(size_t n) {
  // One allocation must be contiguous inside a single block, so a larger request could never be
  // met.
  if (n > kBlockBytes) velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
  auto fresh = [] {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (!b) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
    b->next = nullptr;
    b->position = 0;
    return b;
  };
  if (!first_) first_ = current_ = fresh();
  // The tail that is too short stays unused. With 12-byte vertices a block takes 10922 of them
  // (131064 bytes) and the last 8 bytes are skipped; position still ends at 131064, so CopyTo
  // leaves the gap out.
  if (current_->position + n > kBlockBytes) {
    // A block left from an earlier, longer path is reused; its old position is stale and is
    // cleared on entry.
    if (!current_->next) current_->next = fresh();
    current_ = current_->next;
    current_->position = 0;
  }
  void* room = current_->data + current_->position;
  current_->position += n;
  return room;
}

void TessChunkList::Rewind() {
  for (Block* b = first_; b; b = b->next) {
    b->position = 0;
    // Blocks past current_ may keep stale positions, since Allocate clears each one when it moves
    // there.
    if (b == current_) break;
  }
  current_ = first_;
}

void TessChunkList::Release() {
  while (first_) {
    Block* next = first_->next;
    std::free(first_);
    first_ = next;
  }
  current_ = nullptr;
}

// Later blocks stay linked for reuse; Size and CopyTo stop at current_ and so ignore them.
void TessChunkList::SetCurrent(Block* block, size_t position) {
  current_ = block;
  if (block) block->position = position;
}

size_t TessChunkList::Size() const {
  size_t n = 0;
  for (Block* b = first_; b; b = b->next) {
    n += b->position;
    if (b == current_) break;
  }
  return n;
}

void TessChunkList::CopyTo(unsigned char* out) const {
  for (Block* b = first_; b; b = b->next) {
    if (b->position != 0) {  // an empty stream may be copied to no storage at all
      std::memcpy(out, b->data, b->position);
      out += b->position;
    }
    if (b == current_) break;
  }
}

// ---- Tessellator ----

Tessellator::Tessellator() = default;
// Defined here because the unique_ptr members need the complete helper types, which the header
// only forward-declares.
Tessellator::~Tessellator() = default;

// Returns the zero-based index of the new vertex, whereas AddIndex returns the count after adding.
uint32_t Tessellator::AddVertex(float x, float y) {
  if (batch_) {
    batch_->BeginVertex(x, y);
  } else {
    auto* v = static_cast<float*>(vertices_.Allocate(8));
    v[0] = x;
    v[1] = y;
  }
  return vertexCount_++;
}

// Writes to the stream even while a batch is attached. The position lookups step by 12 bytes only
// when mode_ is 1, so these records need that mode.
uint32_t Tessellator::AddVertexWithWord(float x, float y, uint32_t word) {
  auto* v = static_cast<unsigned char*>(vertices_.Allocate(12));
  std::memcpy(v, &x, 4);
  std::memcpy(v + 4, &y, 4);
  std::memcpy(v + 8, &word, 4);
  return vertexCount_++;
}

int32_t Tessellator::GetVertexCount(uint32_t, uint32_t* out) const {
  *out = vertexCount_;
  return 0;
}

uint32_t Tessellator::AddIndex(uint32_t index) {
  if (batch_) batch_->AddIndex(index);
  else *static_cast<uint32_t*>(indices_.Allocate(4)) = index;
  return ++indexCount_;
}

void Tessellator::AddAttributePair(float u, float w) {
  hasAttributes_ = 1;
  if (batch_) {
    batch_->SetAA(u, w);
  } else {
    auto* a = static_cast<float*>(attributes_.Allocate(8));
    a[0] = u;
    a[1] = w;
  }
  ++attributeCount_;
}

void Tessellator::AddAttribute(float word) {
  hasAttributes_ = 1;
  if (batch_) batch_->SetThinStrokeAA(word);
  else *static_cast<float*>(attributes_.Allocate(4)) = word;
  ++attributeCount_;
}

// The caller fills the returned floats itself, and gets null while a batch is attached.
// SetVertexFormat must have run first because stride_ is 0 after Reset; 3 vertices at stride 2
// take 24 bytes.
float* Tessellator::ReserveAttributes(uint32_t count) {
  hasAttributes_ = 1;
  if (batch_) return nullptr;
  return static_cast<float*>(attributes_.Allocate(static_cast<size_t>(count) * static_cast<size_t>(stride_) * 4));
}

void Tessellator::AddColour(uint32_t word) {
  hasColours_ = 1;
  *static_cast<uint32_t*>(colours_.Allocate(4)) = word;
}

uint32_t* Tessellator::ReserveColours(uint32_t count) {
  hasColours_ = 1;
  return static_cast<uint32_t*>(colours_.Allocate(static_cast<size_t>(count) * 4));
}

namespace {
// The position of vertex i in the vertex stream: vertices are 8 bytes (12 with a word in mode 1)
// and never straddle two blocks.
unsigned char* StreamVertex(const TessChunkList& list, uint32_t i, size_t size) {
  size_t left = i;
  for (TessChunkList::Block* b = list.first(); b; b = b->next) {
    // Dividing drops nothing, as blocks hold whole vertices. Vertex 10925 at 12 bytes passes the
    // 10922 in the first block and is found at byte 36 of the second.
    const size_t here = b->position / size;
    if (left < here) return b->data + left * size;
    left -= here;
    if (b == list.current()) break;
  }
  return nullptr;
}
}  // namespace

bool Tessellator::GetBatchPosition(uint32_t vertex, float& x, float& y) const {
  if (batch_) return batch_->GetVertexPosition(vertex, x, y);
  const unsigned char* v = StreamVertex(vertices_, vertex, mode_ == 1 ? 12 : 8);
  if (!v) return false;
  std::memcpy(&x, v, 4);
  std::memcpy(&y, v + 4, 4);
  return true;
}

void Tessellator::SetBatchPosition(uint32_t vertex, float x, float y) {
  if (batch_) {
    batch_->SetVertexPosition(vertex, x, y);
    return;
  }
  if (unsigned char* v = StreamVertex(vertices_, vertex, mode_ == 1 ? 12 : 8)) {
    std::memcpy(v, &x, 4);
    std::memcpy(v + 4, &y, 4);
  }
}

// Chooses the format code from paint kind, colour and mode, and sets stride_ to the attribute
// floats per vertex. Paint kind 2 with colour in mode 1 gives format 16 and stride 2; without
// colour in mode 0 it gives 6.
void Tessellator::SetVertexFormat(const TessOptions& o) {
  const int32_t m = mode_ == 1 ? 1 : 0;
  const bool colour = o.hasColour != 0;
  switch (o.paintKind) {
    case 1:
      format_ = (colour ? 12 : 4) + m;
      stride_ = 1;
      break;
    case 2:
      format_ = colour ? (m ? 16 : 14) : (m ? 8 : 6);
      stride_ = 2;
      secondColour_ = colour ? 1 : 0;
      break;
    default:
      format_ = (colour ? 2 : 0) + m;
      stride_ = 0;
      break;
  }
}

TessOutputMark Tessellator::Mark() const {
  TessOutputMark mark;
  auto take = [](const TessChunkList& list, TessOutputMark::Stream& s) {
    s.head = list.first();
    s.current = list.current();
    s.position = list.current() ? list.current()->position : 0;
  };
  take(vertices_, mark.vertices);
  take(indices_, mark.indices);
  take(attributes_, mark.attributes);
  mark.vertexCount = vertexCount_;
  mark.indexCount = indexCount_;
  mark.attributeCount = attributeCount_;
  return mark;
}

namespace {

void RewindStream(TessChunkList& list, const TessOutputMark::Stream& s) {
  // A null head means the stream had no block when marked, so any block made since is rewound to
  // its start. Otherwise the marked block is found by address, which holds because blocks stay in
  // the chain until Release.
  if (s.head) {
    for (TessChunkList::Block* b = list.first(); b; b = b->next) {
      if (b == s.current) {
        list.SetCurrent(b, s.position);
        return;
      }
    }
  } else if (list.first()) {
    list.SetCurrent(list.first(), 0);
  }
}

}  // namespace

void Tessellator::RewindVerticesTo(const TessOutputMark& mark) {
  RewindStream(vertices_, mark.vertices);
  vertexCount_ = mark.vertexCount;
  if (batch_) batch_->SetElementCounts(mark.vertexCount, indexCount_);
}

// Streams and counts must go back together: the next AddVertex returns vertexCount_ as the index
// of whatever it appends.
void Tessellator::RewindTo(const TessOutputMark& mark) {
  RewindStream(vertices_, mark.vertices);
  RewindStream(indices_, mark.indices);
  RewindStream(attributes_, mark.attributes);
  vertexCount_ = mark.vertexCount;
  indexCount_ = mark.indexCount;
  attributeCount_ = mark.attributeCount;
  if (batch_) batch_->SetElementCounts(mark.vertexCount, mark.indexCount);
}

// mode_ and the helper tessellators carry over to the next path.
void Tessellator::Reset() {
  vertexCount_ = attributeCount_ = indexCount_ = 0;
  vertices_.Rewind();
  indices_.Rewind();
  attributes_.Rewind();
  colours_.Rewind();
  hasAttributes_ = hasColours_ = 0;
  batch_ = nullptr;
  format_ = kFormatUnset;
  stride_ = 0;
  if (shapes_) shapes_->arena().Trim(ShapesTessellator::kArenaBudget);
}

BTESS::CBezierTessellator& Tessellator::BezierTessellator() {
  if (!bezier_) bezier_ = std::make_unique<BTESS::CBezierTessellator>();
  return *bezier_;
}

ShapesTessellator& Tessellator::Shapes() {
  // The helper is given this object by reference, which is one reason a Tessellator cannot be
  // copied.
  if (!shapes_) shapes_ = std::make_unique<ShapesTessellator>(*this);
  return *shapes_;
}

SeidelTessellator& Tessellator::SeidelFill() {
  if (!seidel_) seidel_ = std::make_unique<SeidelTessellator>(*this);
  return *seidel_;
}

ConvexOutset& Tessellator::Outset() {
  if (!outset_) outset_ = std::make_unique<ConvexOutset>();
  return *outset_;
}

HairlineStroker& Tessellator::Hairline() {
  if (!hairline_) hairline_ = std::make_unique<HairlineStroker>(*this);
  return *hairline_;
}

Tessellator& GetTessellator() {
  thread_local Tessellator tessellator;
  return tessellator;
}

}  // namespace gpu
