#include "velloria/pdf/text/CIDMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "malformed CID metrics"); }

float NumberAt(const store::Array& a, size_t i) {
  const store::Object o = a.Get(i);
  if (!o.IsNumber()) Corrupt();
  return o.NumberValue();
}

// The cursor's element, moving past it; a missing element is malformed.
store::Object Take(store::ArrayCursor& cur) {
  if (cur.AtEnd()) Corrupt();
  store::Object o = cur.Get();
  cur.Next();
  return o;
}

// A CID operand: a non-negative integer.
uint32_t TakeCid(store::ArrayCursor& cur) {
  const store::Object o = Take(cur);
  if (!o.IsInteger()) Corrupt();
  const int32_t v = o.IntegerValue();
  if (v < 0) Corrupt();
  return static_cast<uint32_t>(v);
}

float TakeNumber(store::ArrayCursor& cur) {
  const store::Object o = Take(cur);
  if (!o.IsNumber()) Corrupt();
  return o.NumberValue();
}

}  // namespace

template <class T>
void CIDMetrics::Assign(RangeMap<T>& m, uint32_t first, uint32_t last, const T& value) {
  if (last < first) return;
  // Trim the span that starts before `first` and reaches into the new one.
  auto it = m.lower_bound(first);
  if (it != m.begin()) {
    auto prev = std::prev(it);
    if (prev->second.last >= first) {
      const Span<T> old = prev->second;
      prev->second.last = first - 1;
      if (old.last > last) m.emplace(last + 1, Span<T>{last + 1, old.last, old.value});
    }
  }
  // Remove or trim the spans that start inside the new one.
  it = m.lower_bound(first);
  while (it != m.end() && it->first <= last) {
    const Span<T> old = it->second;
    it = m.erase(it);
    if (old.last > last) {
      m.emplace(last + 1, Span<T>{last + 1, old.last, old.value});
      break;
    }
  }
  m[first] = Span<T>{first, last, value};
}

template <class T>
void CIDMetrics::Append(std::vector<Span<T>>& out, const Span<T>& span) {
  // A span that goes on where the last one ends, with the same value (bit for bit), joins it.
  if (!out.empty()) {
    Span<T>& back = out.back();
    if (back.last != UINT32_MAX && back.last + 1 == span.first &&
        std::memcmp(&back.value, &span.value, sizeof(T)) == 0) {
      back.last = span.last;
      return;
    }
  }
  out.push_back(span);
}

template <class T>
void CIDMetrics::Flatten(const RangeMap<T>& m, std::vector<Span<T>>& out) {
  out.clear();
  out.reserve(m.size());
  for (const auto& [first, span] : m) Append(out, span);
}

template <class T>
void CIDMetrics::Replace(std::vector<Span<T>>& spans, uint32_t first, uint32_t last, const T& value) {
  if (last < first) return;
  RangeMap<T> m;
  for (const Span<T>& s : spans) m.emplace_hint(m.end(), s.first, s);
  Assign(m, first, last, value);
  Flatten(m, spans);
}

template <class T>
void CIDMetrics::Resolve(const std::vector<Span<T>>& entries, bool firstWins, std::vector<Span<T>>& out) {
  // The common form lists ascending ranges that do not overlap: nothing replaces anything, and
  // the ranges go in as they stand.
  bool ascending = true;
  for (size_t i = 1; i < entries.size() && ascending; ++i) ascending = entries[i].first > entries[i - 1].last;
  if (ascending) {
    out.reserve(entries.size());
    for (const Span<T>& e : entries) Append(out, e);
    return;
  }
  RangeMap<T> m;
  if (firstWins) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) Assign(m, e->first, e->last, e->value);
  } else {
    for (const Span<T>& e : entries) Assign(m, e.first, e.last, e.value);
  }
  Flatten(m, out);
}

template <class T>
const T* CIDMetrics::Find(const std::vector<Span<T>>& spans, uint32_t cid) {
  auto it = std::upper_bound(spans.begin(), spans.end(), cid,
                             [](uint32_t c, const Span<T>& s) { return c < s.first; });
  if (it == spans.begin()) return nullptr;
  --it;
  return cid <= it->last ? &it->value : nullptr;
}

void CIDMetrics::SetWidth(uint32_t first, uint32_t last, float width) { Replace(widths_, first, last, width); }

void CIDMetrics::SetVertical(uint32_t first, uint32_t last, const VerticalMetrics& v) {
  Replace(vertical_, first, last, v);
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
  // /W and /W2 are read in one pass each: they may hold tens of thousands of elements.
  const store::Object w = cidFont.Get("W");
  if (!w.IsNull()) {
    if (!w.IsArray()) Corrupt();
    // Where entries overlap the first one holds, as other readers take it: the entries are
    // gathered, then set from the last to the first so that earlier ones overwrite later ones.
    std::vector<Span<float>> entries;
    store::ArrayCursor cur(w.AsArray());
    while (!cur.AtEnd()) {
      const uint32_t c = TakeCid(cur);
      const store::Object next = Take(cur);
      if (next.IsInteger()) {
        const int32_t c2 = next.IntegerValue();
        const float width = std::floor(TakeNumber(cur)) * 0.001f;
        if (c2 >= 0 && static_cast<uint32_t>(c2) >= c) entries.push_back({c, static_cast<uint32_t>(c2), width});
      } else if (next.IsArray()) {
        store::ArrayCursor ws(next.AsArray());
        for (uint64_t cid = c; !ws.AtEnd() && cid <= UINT32_MAX; ++cid) {
          const float width = std::floor(TakeNumber(ws)) * 0.001f;
          entries.push_back({static_cast<uint32_t>(cid), static_cast<uint32_t>(cid), width});
        }
      } else {
        Corrupt();
      }
    }
    Resolve(entries, true, widths_);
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
    // Where /W2 entries overlap a later one replaces an earlier one.
    std::vector<Span<VerticalMetrics>> entries;
    store::ArrayCursor cur(w2.AsArray());
    while (!cur.AtEnd()) {
      const uint32_t c = TakeCid(cur);
      const store::Object next = Take(cur);
      if (next.IsInteger()) {
        const int32_t c2 = next.IntegerValue();
        const float w1 = TakeNumber(cur) / 1000;
        const float vx = TakeNumber(cur) / 1000;
        const float vy = TakeNumber(cur) / 1000;
        if (c2 >= 0 && static_cast<uint32_t>(c2) >= c) entries.push_back({c, static_cast<uint32_t>(c2), {w1, vx, vy}});
      } else if (next.IsArray()) {
        const store::Array va = next.AsArray();
        const size_t m = va.Count() / 3;
        store::ArrayCursor vs(va);
        for (uint64_t k = 0; k < m && c + k <= UINT32_MAX; ++k) {
          const float w1 = TakeNumber(vs) / 1000;
          const float vx = TakeNumber(vs) / 1000;
          const float vy = TakeNumber(vs) / 1000;
          const auto cid = static_cast<uint32_t>(c + k);
          entries.push_back({cid, cid, {w1, vx, vy}});
        }
      } else {
        Corrupt();
      }
    }
    Resolve(entries, false, vertical_);
  }
}

}  // namespace velloria::pdf::text
