// Optional content: the document's default configuration decides which groups are ON, and
// membership dictionaries combine their groups' states by their visibility policy.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::store {
class Store;
}

namespace velloria::pdf::content {

struct OptionalContentGroupState {
  bool on = true;
  bool hasReference = false;
  int32_t number = 0;
  int32_t generation = 0;
};

// One per document, owned by the document's caches; read once, on the first visibility test.
class OptionalContentConfiguration {
 public:
  explicit OptionalContentConfiguration(store::Store& store) : store_(&store) {}

  store::Store& store() const { return *store_; }
  std::vector<OptionalContentGroupState>& groups() { return groups_; }
  const std::vector<OptionalContentGroupState>& groups() const { return groups_; }
  bool loaded() const { return loaded_; }
  void set_loaded(bool v) { loaded_ = v; }
  // False when the document has no /OCProperties: then everything is visible.
  bool present() const { return present_; }
  void set_present(bool v) { present_ = v; }

  // The ON flag of the group with this reference; a reference that matches no group is ON.
  bool GroupState(store::Reference ref) const;

 private:
  store::Store* store_;
  std::vector<OptionalContentGroupState> groups_;
  bool loaded_ = false;
  bool present_ = false;
};

// Fills the group list from the catalog's /OCProperties (engine error 2 for malformed entries).
void LoadOptionalContentConfiguration(OptionalContentConfiguration& configuration);

// Sets the ON flag of every group listed in D's array `key` ("ON" or "OFF") to `value`.
void ApplyOptionalContentStateList(OptionalContentConfiguration& configuration, const store::Dictionary& d,
                                   std::string_view key, bool value);

// The single visibility test: `object` is an /OC value (a reference to, or a dictionary of, an OCG
// or OCMD) or null. Loads the configuration on first use; a failed load is retried next time.
bool IsOptionalContentVisible(OptionalContentConfiguration& configuration, const store::Object& object);

// True when every optional-content properties name open on a consumer's marked-content stack
// names, in the resources' /Properties, something IsOptionalContentVisible finds visible. Names
// without an entry there do not hide anything.
bool IsMarkedContentVisible(OptionalContentConfiguration& configuration, std::span<const char* const> ocNames,
                            const store::Optional<store::Dictionary>& resources);

}  // namespace velloria::pdf::content
