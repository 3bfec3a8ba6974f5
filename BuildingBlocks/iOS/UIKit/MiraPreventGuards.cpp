/*
 * Keeps two independent sets of objects and announces when either one turns from empty to occupied
 * or back. Both guards share Begin and End and differ only in their set and notification names. If
 * A and B begin, one Begin goes out; ending A is silent, and ending B posts End.
 */
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"

#include "platform/foundation/NotificationCenter.h"

BB_DEFINE_CONSTANTS_CLASS(MiraPreventExternalOpenConstents)
#define BB_CONSTANTS_CLASS MiraPreventExternalOpenConstents
MIRAPREVENTEXTERNALOPEN_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

#define MIRAPREVENTTOOLBARFADE_CONSTANTS(X)         \
  X(notification, notificationPreventToolbarFadeBegin) \
  X(notification, notificationPreventToolbarFadeEnd)
BB_DEFINE_CONSTANTS_CLASS(MiraPreventToolbarFade)
#define BB_CONSTANTS_CLASS MiraPreventToolbarFade
MIRAPREVENTTOOLBARFADE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

using mira::platform::NotificationCenter;
using mira::platform::Object;
using mira::platform::Ref;

void Begin(MiraPreventingObjects& set, Object* object, const std::string& beginName) {
  if (!object) return;
  const bool wasEmpty = set.empty();
  // An object already present keeps its single entry, so begins are not counted: one end releases
  // an object that began twice.
  set.emplace(object, Ref<Object>(object));
  // Posted after the insertion, so an observer that asks isPrevented gets the new state.
  if (wasEmpty && !set.empty()) NotificationCenter::defaultCenter().postNotificationName(beginName);
}

void End(MiraPreventingObjects& set, const Object* object, const std::string& endName) {
  if (!object) return;
  auto it = set.find(object);
  // A non-member returns here, before the empty test, so a needless end on an empty set posts
  // nothing.
  if (it == set.end()) return;
  // The member may go away with its last reference: drop it only after the set no longer holds it.
  Ref<Object> member = std::move(it->second);
  set.erase(it);
  if (set.empty()) NotificationCenter::defaultCenter().postNotificationName(endName);
}

}  // namespace

// The set is allocated once and never deleted, so it stays usable, and its members are not
// released, while static objects are destroyed at exit.
MiraPreventingObjects& MiraPreventExternalOpen::preventingObjects() {
  static auto* set = new MiraPreventingObjects;
  return *set;
}
void MiraPreventExternalOpen::beginFor(Object* object) {
  Begin(preventingObjects(), object, MiraPreventExternalOpenConstents::notificationPreventExternalOpenBegin());
}
void MiraPreventExternalOpen::endFor(const Object* object) {
  End(preventingObjects(), object, MiraPreventExternalOpenConstents::notificationPreventExternalOpenEnd());
}
bool MiraPreventExternalOpen::isPrevented() { return !preventingObjects().empty(); }

MiraPreventingObjects& MiraPreventToolbarFade::preventingObjects() {
  static auto* set = new MiraPreventingObjects;
  return *set;
}
void MiraPreventToolbarFade::beginFor(Object* object) {
  Begin(preventingObjects(), object, notificationPreventToolbarFadeBegin());
}
void MiraPreventToolbarFade::endFor(const Object* object) {
  End(preventingObjects(), object, notificationPreventToolbarFadeEnd());
}
bool MiraPreventToolbarFade::isPrevented() { return !preventingObjects().empty(); }
