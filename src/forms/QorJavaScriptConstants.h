// The form scripts' overridable constants: how long one script may run (seconds) and the wrapper
// every script text is placed into, whose one "%@" stands for the script.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define QOR_JAVASCRIPT_CONSTANTS(X)  \
  X(double, scriptTimeLimitSeconds, 1.0) \
  X(string, tryCatch, "try { %@ } catch(error) { QorJavaScriptLogger.logError(error); }")
BB_DECLARE_CONSTANTS(QorJavaScriptConstants, QOR_JAVASCRIPT_CONSTANTS);
