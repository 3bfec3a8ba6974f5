/*
 * Implements an image value that owns references to three other values and can be named by a weak
 * reference. Destroying the image clears that weak reference through the address kept in the
 * payload. Copying is deliberately uneven: one value is shared, the pixels are cloned, and the
 * vector is made anew by a function installed at run time.
 */
#include "zq/BitmapImageStruct.h"

#include <atomic>
#include <cstdio>

#include "zq/String.h"

namespace vqt {
namespace {

std::atomic<VectorMaker> gVectorMaker{nullptr};

void imageDestroy(const StructDescriptor*, void* payload) {
  auto* p = static_cast<BitmapImageStruct*>(payload);
  releaseWord(std::exchange(p->vector, kNullWord));
  releaseWord(std::exchange(p->buffer, kNullWord));
  releaseWord(std::exchange(p->value, kNullWord));
  // The weak reference's word is nulled in place; otherwise it would go on naming a dead block.
  if (p->backPointer) *reinterpret_cast<Word*>(p->backPointer) = kNullWord;
}

void imageCopy(const StructDescriptor*, void* to, const void* from) {
  const auto* s = static_cast<const BitmapImageStruct*>(from);
  auto* t = static_cast<BitmapImageStruct*>(to);
  // The weak reference names the source. If its address were copied, destroying the copy would
  // clear a reference to an image still alive.
  t->backPointer = 0;
  t->x0 = s->x0;
  t->y0 = s->y0;
  t->x1 = s->x1;
  t->y1 = s->y1;
  for (int i = 0; i < 3; ++i) t->plain[i] = s->plain[i];
  retainWord(s->value);
  t->value = s->value;
  // The clone's reference is handed over to the raw word by detach, so no retain is needed here.
  t->buffer = Value::clone(Value::borrow(s->buffer)).detach();
  // The acquire load pairs with the release store in setVectorMaker, so what the installing thread
  // wrote beforehand is visible.
  const VectorMaker maker = gVectorMaker.load(std::memory_order_acquire);
  t->vector = maker ? maker(10).detach() : kNullWord;
}

void imageToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto* p = static_cast<const BitmapImageStruct*>(payload);
  char text[64];
  // Corners (10, 20) and (110, 70) print as "Image 100 50".
  std::snprintf(text, sizeof text, "Image %d %d", p->x1 - p->x0, p->y1 - p->y0);
  *result = String(text);
}

Word* imageWeakLink(const StructDescriptor*, void* payload) {
  return &static_cast<BitmapImageStruct*>(payload)->backPointer;
}

}  // namespace

const StructDescriptor kBitmapImageDescriptor = {sizeof(BitmapImageStruct), "vqt::BitmapImageStruct", imageDestroy,
                                                 imageCopy, imageToString, nullptr, imageWeakLink, nullptr, 0};

Value BitmapImageStruct::create(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Value& buffer,
                                const Value& vector, const Value& value) {
  Value v;
  auto* p = static_cast<BitmapImageStruct*>(newStruct(kBitmapImageDescriptor, v));
  p->backPointer = 0;
  p->x0 = x0;
  p->y0 = y0;
  p->x1 = x1;
  p->y1 = y1;
  p->plain[0] = p->plain[1] = p->plain[2] = 0;
  for (const Value* in : {&value, &buffer, &vector}) retainWord(in->word());
  p->value = value.word();
  p->buffer = buffer.word();
  p->vector = vector.word();
  return v;
}

void setVectorMaker(VectorMaker maker) { gVectorMaker.store(maker, std::memory_order_release); }

}  // namespace vqt
