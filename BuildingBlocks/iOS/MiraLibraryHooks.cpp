/*
 * Stores one callback behind a mutex, to be registered by one layer and run by another;
 * registering again replaces it.
 */
#include "BuildingBlocks/iOS/MiraLibraryHooks.h"

#include <mutex>

namespace {

std::mutex gLock;
std::function<void()>& DeleteFlattenedCopies() {
  // Allocated once and never destroyed, so it stays usable while static objects are torn down.
  static auto* hook = new std::function<void()>();
  return *hook;
}

}  // namespace

void MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(gLock);
  DeleteFlattenedCopies() = std::move(hook);
}

void MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(gLock);
    // The hook is copied under the lock and called after its release, so it may register another
    // hook without deadlock.
    hook = DeleteFlattenedCopies();
  }
  if (hook) hook();
}
