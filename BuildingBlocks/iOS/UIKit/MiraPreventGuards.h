// Two process-wide guards. MiraPreventExternalOpen holds the objects during whose life a document
// handed in by another application must not be opened; MiraPreventToolbarFade those during whose
// life the document toolbars must not fade. Each keeps one set ordered by object identity with a
// strong reference to every member, and posts Begin when the set becomes non-empty and End when it
// becomes empty again (no object, no user information). Main thread only.
#pragma once

#include <map>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"

#define MIRAPREVENTEXTERNALOPEN_CONSTANTS(X)         \
  X(notification, notificationPreventExternalOpenBegin) \
  X(notification, notificationPreventExternalOpenEnd)
BB_DECLARE_CONSTANTS(MiraPreventExternalOpenConstents, MIRAPREVENTEXTERNALOPEN_CONSTANTS);

// The members of one guard, keyed by identity.
using MiraPreventingObjects = std::map<const mira::platform::Object*, mira::platform::Ref<mira::platform::Object>>;

class MiraPreventExternalOpen {
 public:
  // A nil object is ignored; a second begin of a member changes nothing.
  static void beginFor(mira::platform::Object* object);
  // A nil object, or one that is not a member, changes nothing.
  static void endFor(const mira::platform::Object* object);
  static bool isPrevented();
  static MiraPreventingObjects& preventingObjects();
};

class MiraPreventToolbarFade {
 public:
  static void beginFor(mira::platform::Object* object);
  static void endFor(const mira::platform::Object* object);
  static bool isPrevented();
  static MiraPreventingObjects& preventingObjects();

  // The notification names (overridable like every constant).
  static const ::bb::ConstantsClass& constantsClass();
  static std::string notificationPreventToolbarFadeBegin();
  static std::string notificationPreventToolbarFadeEnd();
};
