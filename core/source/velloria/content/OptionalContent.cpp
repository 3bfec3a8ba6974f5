/*
 * Decides whether content is shown, from the on/off state of optional-content groups. The first
 * non-null visibility test loads the document's group list into the shared configuration; later
 * tests only read it. Marked-content names are looked up in the resources and passed to the same
 * test as direct /OC values. Groups are identified by object reference, not by dictionary
 * contents, so lookups must keep a reference before resolving it.
 */
#include "velloria/content/OptionalContent.h"

#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

using store::Optional;

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

enum class Policy { kAnyOn, kAllOn, kAnyOff, kAllOff };

// A missing or unrecognised P value falls back to AnyOn rather than being an error.
Policy PolicyOf(const store::Dictionary& ocmd) {
  Optional<store::Name> p = ocmd.GetOptionalName("P");
  if (!p) return Policy::kAnyOn;
  const std::string_view n = p->bytes();
  if (n == "AllOn") return Policy::kAllOn;
  if (n == "AnyOff") return Policy::kAnyOff;
  if (n == "AllOff") return Policy::kAllOff;
  return Policy::kAnyOn;
}

}  // namespace

// Linear search in which the first match wins.
bool OptionalContentConfiguration::GroupState(store::Reference ref) const {
  for (const OptionalContentGroupState& g : groups_)
    if (g.hasReference && g.number == ref.number && g.generation == ref.generation) return g.on;
  return true;
}

void ApplyOptionalContentStateList(OptionalContentConfiguration& configuration, const store::Dictionary& d,
                                   std::string_view key, bool value) {
  Optional<store::Array> list = d.GetOptionalArray(key);
  if (!list) return;
  auto& groups = configuration.groups();
  // When no group was given by reference, nothing can match: the elements are still fetched, but
  // their kind is not checked. Otherwise a non-reference element is corrupt data.
  bool anyReferenced = false;
  for (const OptionalContentGroupState& g : groups) anyReferenced |= g.hasReference;
  const size_t n = list->Count();
  for (size_t i = 0; i < n; ++i) {
    store::Object element = list->GetDirect(i);
    if (!anyReferenced) continue;
    if (!element.IsReference()) Corrupt();
    const store::Reference ref = element.ReferenceValue();
    for (OptionalContentGroupState& g : groups) {
      if (g.hasReference && g.number == ref.number && g.generation == ref.generation) {
        g.on = value;
        // Stopping at the first match suits GroupState, which also reads only the first entry if
        // /OCGs lists a group twice.
        break;
      }
    }
  }
}

void LoadOptionalContentConfiguration(OptionalContentConfiguration& configuration) {
  store::Dictionary trailer = configuration.store().GetTrailer();
  store::Object root = trailer.Get("Root");
  if (!root.IsDictionary()) Corrupt();
  store::Object properties = root.AsDictionary().Get("OCProperties");
  configuration.set_present(!properties.IsNull());
  if (properties.IsNull()) return;
  if (!properties.IsDictionary()) Corrupt();
  store::Dictionary ocp = properties.AsDictionary();
  store::Array ocgs = ocp.GetRequiredArray("OCGs");
  Optional<store::Dictionary> d = ocp.GetOptionalDictionary("D");
  // Without D the group list stays empty, so GroupState reports every group as ON.
  if (!d) return;
  bool base = true;
  if (Optional<store::Name> state = d->GetOptionalName("BaseState")) {
    const std::string_view s = state->bytes();
    if (s == "OFF") {
      base = false;
    } else if (s != "ON" && s != "Unchanged") {
      Corrupt();
    }
  }
  auto& groups = configuration.groups();
  groups.clear();
  const size_t n = ocgs.Count();
  groups.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    store::Object element = ocgs.GetDirect(i);
    OptionalContentGroupState g;
    // An element that is not a reference still gets an entry, but no lookup can match it.
    g.on = base;
    if (element.IsReference()) {
      const store::Reference ref = element.ReferenceValue();
      g.hasReference = true;
      g.number = ref.number;
      g.generation = ref.generation;
    }
    groups.push_back(g);
  }
  // The order matters: a group in both lists ends up off. With BaseState OFF, group 5 0 starts
  // false, ON makes it true, and OFF makes it false again.
  ApplyOptionalContentStateList(configuration, *d, "ON", true);
  ApplyOptionalContentStateList(configuration, *d, "OFF", false);
}

bool IsOptionalContentVisible(OptionalContentConfiguration& configuration, const store::Object& object) {
  if (object.IsNull()) return true;
  if (!configuration.loaded()) {
    // Set before loading and undone on failure, so a partly filled list is never used and the next
    // test loads again.
    configuration.set_loaded(true);
    try {
      LoadOptionalContentConfiguration(configuration);
    } catch (...) {
      configuration.set_loaded(false);
      configuration.groups().clear();
      throw;
    }
  }
  if (!configuration.present()) return true;
  std::optional<store::Reference> given;
  store::Object target = object;
  if (object.IsReference()) {
    // Kept because the resolved dictionary no longer tells which group it is; a group dictionary
    // given directly is therefore corrupt data below.
    given = object.ReferenceValue();
    target = object.Resolved();
  }
  if (!target.IsDictionary()) Corrupt();
  store::Dictionary dict = target.AsDictionary();
  const std::string_view type = dict.GetRequiredName("Type").bytes();
  if (type == "OCG") {
    if (!given) Corrupt();
    return configuration.GroupState(*given);
  }
  if (type != "OCMD") return true;
  const Policy policy = PolicyOf(dict);
  // The groups by reference: a single group dictionary (given by reference) or an array.
  std::vector<store::Reference> refs;
  // Fetches the raw value so that a reference to a single group survives for the state lookup.
  store::Object ocgs = store::Object::FromValue(dict, false, store::Dictionary::FindValue(*dict.value(), "OCGs"));
  if (ocgs.IsReference()) {
    const store::Reference ref = ocgs.ReferenceValue();
    store::Object resolved = ocgs.Resolved();
    if (resolved.IsDictionary()) {
      refs.push_back(ref);
    } else if (resolved.IsArray()) {
      // An indirect array joins the path of a direct one; refs is still empty here.
      ocgs = resolved;
    } else {
      return true;
    }
  }
  if (ocgs.IsArray()) {
    store::Array a = ocgs.AsArray();
    const size_t n = a.Count();
    for (size_t i = 0; i < n; ++i) {
      store::Object e = a.GetDirect(i);
      if (!e.IsReference()) Corrupt();
      refs.push_back(e.ReferenceValue());
    }
  } else if (refs.empty()) {
    // Reached when OCGs is neither a reference nor an array, for example absent or a direct
    // dictionary.
    return true;
  }
  // With one group on and one off, AnyOn and AnyOff give true, while AllOn and AllOff give false.
  switch (policy) {
    case Policy::kAnyOn:
      for (const auto& r : refs)
        if (configuration.GroupState(r)) return true;
      return false;
    case Policy::kAllOn:
      for (const auto& r : refs)
        if (!configuration.GroupState(r)) return false;
      return true;
    case Policy::kAnyOff:
      for (const auto& r : refs)
        if (!configuration.GroupState(r)) return true;
      return false;
    case Policy::kAllOff:
      for (const auto& r : refs)
        if (configuration.GroupState(r)) return false;
      return true;
  }
  return true;
}

bool IsMarkedContentVisible(OptionalContentConfiguration& configuration, std::span<const char* const> ocNames,
                            const Optional<store::Dictionary>& resources) {
  if (ocNames.empty() || !resources) return true;
  store::Object properties = resources->Get("Properties");
  if (!properties.IsDictionary()) return true;
  store::Dictionary dict = properties.AsDictionary();
  for (const char* name : ocNames) {
    if (name == nullptr) continue;
    store::Object oc = store::Object::FromValue(dict, false, store::Dictionary::FindValue(*dict.value(), name));
    // Nested names combine as AND: one hidden level hides the content, whatever the others say.
    if (!IsOptionalContentVisible(configuration, oc)) return false;
  }
  return true;
}

}  // namespace velloria::pdf::content
