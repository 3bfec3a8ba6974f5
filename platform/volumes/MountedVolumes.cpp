/*
 * Reads a mount table entry by entry and keeps the mount point and type of entries whose type
 * matches exactly.
 */
#include "platform/volumes/MountedVolumes.h"

#include <mntent.h>

#include <cstdio>
#include <cstring>

namespace mira::platform {

std::vector<MountedVolume> RemovableVolumes(const char* table) {
  std::vector<MountedVolume> volumes;
  FILE* f = ::setmntent(table, "r");
  if (!f) return volumes;
  mntent entry {};
  char buffer[4096];
  // The entry's strings point into `buffer`, which the next call overwrites, so each volume needs
  // its own copies.
  while (::getmntent_r(f, &entry, buffer, sizeof buffer)) {
    const char* type = entry.mnt_type ? entry.mnt_type : "";
    if (std::strcmp(type, "vfat") == 0 || std::strcmp(type, "msdos") == 0 || std::strcmp(type, "exfat") == 0) {
      volumes.push_back({entry.mnt_dir ? entry.mnt_dir : "", type});
    }
  }
  ::endmntent(f);
  return volumes;
}

}  // namespace mira::platform
