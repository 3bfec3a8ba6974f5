/*
 * Serves the dialog delay and one string accessor per property key, each looked up in a constants
 * object built on first use; the macro stringizes the key, so accessor and lookup name cannot
 * drift apart.
 */
#include "analytics_bridge/QorConst_Analytics.h"

#include "BuildingBlocks/iOS/OverridableConstants.h"

namespace {

const bb::ConstantsClass& PropertyConstants() {
  static const bb::ConstantsClass instance("PVAnalyticsPropertyConstants");
  return instance;
}

}  // namespace

double QorConst_Analytics::optInDialogDelay() {
  static const bb::ConstantsClass instance("QorConst_Analytics");
  return instance.readDouble("optInDialogDelay", 0.1);
}

#define MIRA_ANALYTICS_PROPERTY(key, text) \
  std::string PVAnalyticsPropertyConstants::key() { return PropertyConstants().readString(#key, text); }
MIRA_ANALYTICS_PROPERTY_KEYS(MIRA_ANALYTICS_PROPERTY)
#undef MIRA_ANALYTICS_PROPERTY
