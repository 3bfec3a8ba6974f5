/*
 * Answers permission queries from two lazily built byte tables, one per query method, both filled
 * by the same Build. The first in-range Lookup on a table sets every entry to allowed, then clears
 * entries for the catalog's certification signature and for the strictest field lock found by
 * WalkFields. Both sources go through ApplyRestrictionLevel, which only ever clears bytes, so
 * restrictions add up and their order does not change the result. Once built, a table is not
 * refreshed when the catalog changes.
 */
#include "velloria/security/PermissionHandler.h"

#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace velloria::pdf::permissions {

namespace {

// Fields visited per table: a field tree sharing kids over and over is cut off here.
constexpr uint32_t kMaxFieldVisits = 100000;

// Floors and saturates, because casting an out-of-range float to int32_t is undefined: 2.9 gives
// 2, NaN gives 0. The upper limit converts to 2147483648.0 as a float, so the comparison has to be
// >= to catch that value before the cast.
int32_t FloorToInt(float v) {
  if (!(v == v)) return 0;  // NaN
  const float f = std::floor(v);
  if (f <= float(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (f >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

store::Dictionary RequireDictionary(const store::Object& o) {
  if (!o.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return o.AsDictionary();
}

}  // namespace

// Columns 3 to 5 are not touched by any level. Level 2 differs from 1 only in keeping column 6,
// and level 3 leaves the whole of row 1 alone.
void ApplyRestrictionLevel(PermissionHandler::Table& table, int32_t level) {
  auto clear = [&](int row, std::initializer_list<int> cols) {
    for (int c : cols) table[row][c] = 0;
  };
  switch (level) {
    case 1:
      for (int r = 0; r < 3; ++r) clear(r, {0, 1, 2, 6});
      break;
    case 2:
      for (int r = 0; r < 3; ++r) clear(r, {0, 1, 2});
      break;
    case 3:
      clear(0, {0, 1, 2});
      clear(2, {0, 1, 2});
      break;
    default:
      break;
  }
}

int PermissionHandler::GetPermission(int row, int column) { return Lookup(permission_, row, column); }

int PermissionHandler::GetSignaturePermission(int row, int column) { return Lookup(signature_, row, column); }

// The order of the range checks decides the answer when both arguments are out of range: row 3
// with column 9 gives 2, row -1 with column 9 gives 3. Negative values that get past the first two
// checks also give 2, and none of these cases builds the table.
int PermissionHandler::Lookup(LazyTable& table, int row, int column) {
  if (row > 2) return 2;
  if (column > 6) return 3;
  if (row < 0 || column < 0) return 2;
  if (!table.built) {
    table.built = true;  // an error while building leaves what was applied so far
    Build(table.bytes);
  }
  return table.bytes[row][column];
}

void PermissionHandler::Build(Table& table) {
  std::memset(table, 1, sizeof(Table));
  const store::Optional<store::Dictionary> acroform = catalog_.GetOptionalDictionary("AcroForm");
  // With an /AcroForm present, both low bits of /SigFlags must be set or nothing is restricted: a
  // value of 1 gives 1 & 3 = 1 and leaves the table all ones. Without an /AcroForm the
  // certification signature below still counts.
  if (acroform && (acroform->GetInteger("SigFlags", 0) & 3) != 3) return;

  // Certification signature: the first DocMDP transform of /Perms /DocMDP /Reference decides.
  if (const store::Optional<store::Dictionary> perms = catalog_.GetOptionalDictionary("Perms")) {
    if (const store::Optional<store::Dictionary> docmdp = perms->GetOptionalDictionary("DocMDP")) {
      const store::Object reference = docmdp->Get("Reference");
      if (reference.IsArray()) {
        const store::Array refs = reference.AsArray();
        for (size_t i = 0, n = refs.Count(); i < n; ++i) {
          const store::Dictionary sigref = RequireDictionary(refs.Get(i));
          if (sigref.GetRequiredName("TransformMethod").bytes() != "DocMDP") continue;
          // A missing /P counts as level 2, but missing /TransformParams restricts nothing. Either
          // way the search ends at this entry.
          if (const store::Optional<store::Dictionary> params = sigref.GetOptionalDictionary("TransformParams"))
            ApplyRestrictionLevel(table, FloorToInt(params->GetNumber("P", 2)));
          break;
        }
      }
    }
  }

  // Field locks.
  if (acroform) {
    // The counter is shared by the whole recursion, so it must restart here for the second table
    // to get its full allowance.
    visits_ = 0;
    const int32_t level = WalkFields(acroform->GetRequiredArray("Fields"), {}, 0);
    if (level > 0) ApplyRestrictionLevel(table, level);
  }
}

// Returns the smallest positive lock level in this subtree, with 0 standing for none. Level 1 is
// the strictest, so the loop ends as soon as it is found, and entries after it are neither read
// nor checked for damage.
int32_t PermissionHandler::WalkFields(const store::Array& kids, const store::Optional<store::Name>& inherited,
                                      int depth) {
  CheckStackBudget();
  store::RecursionGuard guard;
  int32_t best = 0;
  auto take = [&best](int32_t p) {
    // Zero and negative levels are ignored: the sequence 3, 0, 2 leaves best at 3, 3, then 2.
    if (p > 0 && (best == 0 || p < best)) best = p;
  };
  for (size_t i = 0, n = kids.Count(); i < n && best != 1; ++i) {
    if (++visits_ > kMaxFieldVisits) ThrowRuntimeError(kVellorRuntimeLimitErr);
    const store::Dictionary field = RequireDictionary(kids.Get(i));
    const store::Optional<store::Name> own_type = field.GetOptionalName("FT");
    // A field without its own /FT uses the one handed down by its ancestors. The reference binds
    // to own_type or inherited, both of which outlive the recursive call.
    const store::Optional<store::Name>& type = own_type ? own_type : inherited;
    const store::Object kid_list = field.Get("Kids");
    bool terminal = kid_list.IsNull();
    if (!terminal) {
      if (!kid_list.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      const store::Array k = kid_list.AsArray();
      // One kid with a /Subtype is enough to make this field terminal, since such kids are widgets
      // rather than child fields. Only a terminal field has its /Lock read.
      for (size_t j = 0, m = k.Count(); j < m && !terminal; ++j)
        terminal = RequireDictionary(k.Get(j)).Has("Subtype");
    }
    if (!terminal) {
      take(WalkFields(kid_list.AsArray(), type, depth + 1));
      continue;
    }
    if (type && type->bytes() == "Sig") {
      if (const store::Optional<store::Dictionary> lock = field.GetOptionalDictionary("Lock"))
        take(FloorToInt(lock->GetNumber("P", 0)));
    }
    // The widgets (or other kids) of a terminal field are examined the same way.
    if (kid_list.IsArray() && best != 1) take(WalkFields(kid_list.AsArray(), inherited, depth + 1));
  }
  return best;
}

}  // namespace velloria::pdf::permissions
