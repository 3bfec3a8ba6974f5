// The device's model and the memory and space left, from the platform's device profile.
#pragma once

#include <cstdint>
#include <string>

// UIDevice(BuildingBlocks)
struct UIDevice_BuildingBlocks {
  // The hardware model identifier ("iPad3,4"; this machine's `uname` model).
  static std::string hardwareModel();
  // Free physical memory in megabytes; 0 when it cannot be read.
  static uint64_t currentFreeMemory();
  // 20 % of the memory in use and free together, in megabytes.
  static uint64_t minFreeMemory();
  // Free space in megabytes of the file system that holds the caches folder; 0 when unknown.
  static uint64_t currentFreeSpace();
};
