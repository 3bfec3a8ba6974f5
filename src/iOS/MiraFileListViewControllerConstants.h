// The overridable constants shared by every file list: the edit-operation notifications (posted
// with no object), the input-validation error of the name checks, and the list's metrics.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRAFILELISTVIEWCONTROLLERCONSTANTS_CONSTANTS(X)                                   \
  X(notification, notificationEditOperationStarted)                                        \
  X(notification, notificationEditOperationCompleted)                                      \
  X(notification, notificationFileEntryExitEditMode)                                       \
  X(integer, inputValidationErrorCode_General, 1)                                          \
  X(string, inputValidationErrorDomain, "org.mira.reader.filelist.inputvalidation.error")  \
  X(integer, minFilesForIndexPhone, 12)                                                    \
  X(integer, minFilesForIndexPad, 14)                                                      \
  X(integer, minSectionsForIndex, 2)                                                       \
  X(float, searchBarAlphaActive, 1.0f)                                                     \
  X(float, searchBarAlphaInactive, 0.2f)                                                   \
  X(float, fontSize, 18)                                                                   \
  X(float, statusBarHeight, 20)                                                            \
  X(float, noFilesLabelWidth, 275)                                                         \
  X(double, bannerChangeDuration, 0.25)                                                    \
  X(double, bannerVisibilityChangeDuration, 0.1)

BB_DECLARE_CONSTANTS(MiraFileListViewControllerConstants, MIRAFILELISTVIEWCONTROLLERCONSTANTS_CONSTANTS);
