#include "velloria/pdf/text/CIDMetrics.h"

#include <cmath>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "malformed CID metrics"); }

// A CID operand: a non-negative integer.
uint32_t CidAt(const store::Array& a, size_t i) {
  const store::Object o = a.Get(i);
  if (!o.IsInteger()) Corrupt();
  const int32_t v = o.IntegerValue();
  if (v < 0) Corrupt();
  return static_cast<uint32_t>(v);
}

float NumberAt(const store::Array& a, size_t i) {
  const store::Object o = a.Get(i);
  if (!o.IsNumber()) Corrupt();
  return o.NumberValue();
}

}  // namespace

template <class T>
void CIDMetrics::Assign(std::map<uint32_t, Span<T>>& m, uint32_t first, uint32_t last, const T& value) {
  if (last < first) return;
  // Trim the span that starts before `first` and reaches into the new one.
  auto it = m.lower_bound(first);
  if (it != m.begin()) {
    auto prev = std::prev(it);
    if (prev->second.last >= first) {
      const Span<T> old = prev->second;
      prev->second.last = first - 1;
      if (old.last > last) m.emplace(last + 1, Span<T>{old.last, old.value});
    }
  }
  // Remove or trim the spans that start inside the new one.
  it = m.lower_bound(first);
  while (it != m.end() && it->first <= last) {
    const Span<T> old = it->second;
    it = m.erase(it);
    if (old.last > last) {
      m.emplace(last + 1, Span<T>{old.last, old.value});
      break;
    }
  }
  m[first] = Span<T>{last, value};
}

template <class T>
const T* CIDMetrics::Find(const std::map<uint32_t, Span<T>>& m, uint32_t cid) {
  auto it = m.upper_bound(cid);
  if (it == m.begin()) return nullptr;
  --it;
  return cid <= it->second.last ? &it->second.value : nullptr;
}

void CIDMetrics::SetWidth(uint32_t first, uint32_t last, float width) { Assign(widths_, first, last, width); }

void CIDMetrics::SetVertical(uint32_t first, uint32_t last, const VerticalMetrics& v) {
  Assign(vertical_, first, last, v);
}

float CIDMetrics::Width(uint32_t cid) const {
  const float* w = Find(widths_, cid);
  return w ? *w : dw_;
}

VerticalMetrics CIDMetrics::Vertical(uint32_t cid) const {
  if (const VerticalMetrics* v = Find(vertical_, cid)) return *v;
  return {dw2W1y_, Width(cid) / 2, dw2Vy_};
}

CIDMetrics::CIDMetrics(const store::Dictionary& cidFont) {
  dw_ = static_cast<float>(cidFont.GetInteger("DW", 1000)) * 0.001f;
  const store::Object w = cidFont.Get("W");
  if (!w.IsNull()) {
    if (!w.IsArray()) Corrupt();
    const store::Array a = w.AsArray();
    const size_t n = a.Count();
    for (size_t i = 0; i < n;) {
      const uint32_t c = CidAt(a, i);
      if (i + 1 >= n) Corrupt();
      const store::Object next = a.Get(i + 1);
      if (next.IsInteger()) {
        if (i + 2 >= n) Corrupt();
        const int32_t c2 = next.IntegerValue();
        const float width = std::floor(NumberAt(a, i + 2)) * 0.001f;
        if (c2 >= 0) SetWidth(c, static_cast<uint32_t>(c2), width);
        i += 3;
      } else if (next.IsArray()) {
        const store::Array ws = next.AsArray();
        const size_t m = ws.Count();
        for (size_t k = 0; k < m && c + k <= UINT32_MAX; ++k) {
          const uint32_t cid = static_cast<uint32_t>(c + k);
          SetWidth(cid, cid, std::floor(NumberAt(ws, k)) * 0.001f);
        }
        i += 2;
      } else {
        Corrupt();
      }
    }
  }
  const store::Object dw2 = cidFont.Get("DW2");
  if (!dw2.IsNull()) {
    if (!dw2.IsArray()) Corrupt();
    const store::Array a = dw2.AsArray();
    if (a.Count() < 2) Corrupt();
    dw2Vy_ = std::floor(NumberAt(a, 0)) * 0.001f;
    dw2W1y_ = std::floor(NumberAt(a, 1)) * 0.001f;
  }
  const store::Object w2 = cidFont.Get("W2");
  if (!w2.IsNull()) {
    if (!w2.IsArray()) Corrupt();
    const store::Array a = w2.AsArray();
    const size_t n = a.Count();
    for (size_t i = 0; i < n;) {
      const uint32_t c = CidAt(a, i);
      if (i + 1 >= n) Corrupt();
      const store::Object next = a.Get(i + 1);
      if (next.IsInteger()) {
        if (i + 4 >= n) Corrupt();
        const int32_t c2 = next.IntegerValue();
        const VerticalMetrics v{NumberAt(a, i + 2) / 1000, NumberAt(a, i + 3) / 1000, NumberAt(a, i + 4) / 1000};
        if (c2 >= 0) SetVertical(c, static_cast<uint32_t>(c2), v);
        i += 5;
      } else if (next.IsArray()) {
        const store::Array vs = next.AsArray();
        const size_t m = vs.Count() / 3;
        for (size_t k = 0; k < m && c + k <= UINT32_MAX; ++k) {
          const uint32_t cid = static_cast<uint32_t>(c + k);
          SetVertical(cid, cid,
                      {NumberAt(vs, 3 * k) / 1000, NumberAt(vs, 3 * k + 1) / 1000, NumberAt(vs, 3 * k + 2) / 1000});
        }
        i += 2;
      } else {
        Corrupt();
      }
    }
  }
}

}  // namespace velloria::pdf::text
