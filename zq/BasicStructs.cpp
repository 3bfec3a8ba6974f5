/*
 * Supplies the per-kind callbacks that copy, destroy and print struct payloads, gathers them into
 * descriptors, and builds new values of four of the kinds. A create function asks newStruct for a
 * block described by one of these descriptors and fills the payload in place. Kinds whose payload
 * is plain bytes share copyBytes and have no destroy callback. The name kind holds counted words,
 * so it has its own pair: the copy retains what the destroy later releases.
 */
#include "zq/BasicStructs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "zq/PredefinedAtoms.h"
#include "zq/String.h"

namespace vqt {
namespace {

void copyBytes(const StructDescriptor* d, void* to, const void* from) { std::memcpy(to, from, d->size); }

// The number is the payload's address. It tells two live tokens apart but may come back once a
// block has been freed.
void tokenToString(Value* result, const StructDescriptor*, const void* payload) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIuPTR, reinterpret_cast<uintptr_t>(payload));
  *result = String::fromView(std::string(kPredefinedAtomTexts[kAtomTokenPrefix]) + text);
}

void int64ToString(Value* result, const StructDescriptor*, const void* payload) {
  int64_t n;
  std::memcpy(&n, payload, sizeof n);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, n);
  *result = String(text);
}

void doubleToString(Value* result, const StructDescriptor*, const void* payload) {
  double d;
  std::memcpy(&d, payload, sizeof d);
  char text[128];
  // %g keeps six significant digits, so 0.1234567 prints as 0.123457 and the text may not read
  // back as the same double.
  std::snprintf(text, sizeof text, "%g", d);
  *result = String(text);
}

void qnameDestroy(const StructDescriptor*, void* payload) {
  auto* q = static_cast<QNameStruct*>(payload);
  // Each word is set to null before its reference is released, so code run by the release finds no
  // stale word here.
  for (Word* w : {&q->prefix, &q->localName, &q->field1, &q->field2}) releaseWord(std::exchange(*w, kNullWord));
}

void qnameCopy(const StructDescriptor*, void* to, const void* from) {
  const auto* s = static_cast<const QNameStruct*>(from);
  // The struct assignment below copies bare words, so the new references must be counted here. The
  // destination's old words are overwritten without a release.
  for (Word w : {s->prefix, s->localName, s->field1, s->field2}) retainWord(w);
  *static_cast<QNameStruct*>(to) = *s;
}

void qnameToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto* q = static_cast<const QNameStruct*>(payload);
  const String local = Value::toString(Value::borrow(q->localName));
  const Value prefix = Value::borrow(q->prefix);
  const String prefixText = prefix.isNull() ? String() : Value::toString(prefix);
  // A null prefix and an empty one are treated alike and give no colon. With prefix "a" and local
  // name "b" the text is "a:b".
  if (prefixText.length() == 0) {
    *result = local;
    return;
  }
  std::string text(prefixText.view());
  text += ':';
  text += local.view();
  *result = String::fromView(text);
}

void intRectToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto* r = static_cast<const IntRectStruct*>(payload);
  char text[80];
  // Four numbers of at most 11 characters, the name, blanks and brackets need 57 bytes with the
  // final zero, so nothing is cut off.
  std::snprintf(text, sizeof text, "IntRect[%d %d %d %d]", r->x0, r->y0, r->x1, r->y1);
  *result = String(text);
}

void opaqueToString(Value* result, const StructDescriptor*, const void* payload) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIuPTR, static_cast<const OpaqueStruct*>(payload)->word);
  *result = String(text);
}

}  // namespace

const StructDescriptor kTokenDescriptor = {0, "Token", nullptr, nullptr, tokenToString, nullptr, nullptr, nullptr, 0};
const StructDescriptor kInt64Descriptor = {sizeof(int64_t), "int64", nullptr, copyBytes, int64ToString,
                                           nullptr, nullptr, nullptr, 0};
const StructDescriptor kDoubleDescriptor = {sizeof(double), "double", nullptr, copyBytes, doubleToString,
                                            nullptr, nullptr, nullptr, 0};
const StructDescriptor kQNameDescriptor = {sizeof(QNameStruct), "QName", qnameDestroy, qnameCopy, qnameToString,
                                           nullptr, nullptr, nullptr, 0};
const StructDescriptor kIntRectDescriptor = {sizeof(IntRectStruct), "vqt::IntRectStruct", nullptr, copyBytes,
                                             intRectToString, nullptr, nullptr, nullptr, 0};
const StructDescriptor kOpaqueDescriptor = {sizeof(OpaqueStruct), "vqt::OpaqueStruct", nullptr, copyBytes,
                                            opaqueToString, nullptr, nullptr, nullptr, 0};

Value newToken() {
  Value v;
  newStruct(kTokenDescriptor, v);
  return v;
}

Value QNameStruct::create(const Value& prefix, const Value& localName, const Value& field1, const Value& field2) {
  Value v;
  auto* q = static_cast<QNameStruct*>(newStruct(kQNameDescriptor, v));
  const Value* in[] = {&prefix, &localName, &field1, &field2};
  Word* out[] = {&q->prefix, &q->localName, &q->field1, &q->field2};
  for (int i = 0; i < 4; ++i) {
    // The caller keeps its own references; the ones taken here are those that qnameDestroy
    // releases.
    retainWord(in[i]->word());
    *out[i] = in[i]->word();
  }
  return v;
}

Value IntRectStruct::create(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Value v;
  *static_cast<IntRectStruct*>(newStruct(kIntRectDescriptor, v)) = {x0, y0, x1, y1};
  return v;
}

Value OpaqueStruct::create(uintptr_t word) {
  Value v;
  static_cast<OpaqueStruct*>(newStruct(kOpaqueDescriptor, v))->word = word;
  return v;
}

}  // namespace vqt
