// The mounted volumes that count as removable: the FAT family (vfat, msdos, exfat), read from the
// system's mount table.
#pragma once

#include <string>
#include <vector>

namespace mira::platform {

struct MountedVolume {
  std::string path;  // the mount point
  std::string type;  // the file-system type as the table names it
};

// The FAT volumes of the mount table at `table` (the process's own by default), in table order.
// An unreadable table gives none.
std::vector<MountedVolume> RemovableVolumes(const char* table = "/proc/self/mounts");

}  // namespace mira::platform
