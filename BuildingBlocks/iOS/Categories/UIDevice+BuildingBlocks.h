// Device figures for the tile caches and the screens: memory in use and free (from /proc/meminfo),
// free space on the caches folder's file system, the hardware model, and system-version comparisons.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define UIDEVICE_CONSTANTS(X) X(string, iOSSystem7Point1, "7.1")
BB_DECLARE_CONSTANTS(UIDeviceConstants, UIDEVICE_CONSTANTS);

// UIDevice(BuildingBlocks). Figures in megabytes (1,048,576 bytes).
struct UIDevice_BuildingBlocks {
  // Active, inactive and unevictable memory together; 0 when /proc/meminfo cannot be read.
  static double currentMemoryUsage();
  // MemFree; 0 when it cannot be read.
  static double currentFreeMemory();
  // A fifth of the memory in use and free together.
  static double minFreeMemory();
  // Free space of the file system that holds the Caches folder; 0 when unknown.
  static double currentFreeSpace();
  // The model identifier of the device profile ("iPad3,4").
  static std::string hardwareModel();

  // The running system's version against `version`, numerically component by component (7.0.6 is
  // below 7.1, 10.0 above 9.3).
  static bool isSystemVersionGreaterThanOrEqualToVersion(const std::string& version);
  static bool isSystemVersionLessThanVersion(const std::string& version);
  // The version the device profile reports.
  static std::string systemVersion();
  // Negative, zero or positive as `a` is below, equal to or above `b`; missing components are 0.
  static int compareVersions(const std::string& a, const std::string& b);

  // The figures of a /proc/meminfo text, in megabytes; not valid without a MemFree line.
  struct MemInfo {
    double inUse = 0, free = 0;
    bool valid = false;
  };
  static MemInfo parseMemInfo(const std::string& text);
};
