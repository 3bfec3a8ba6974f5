/*
 * Writes a made-up mount table to a scratch file and checks which of its volumes RemovableVolumes
 * returns, and in what order.
 */
#include "platform/volumes/MountedVolumes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mira::platform {
namespace {

TEST(MountedVolumes, OffersTheFATFamilyInTableOrder) {
  std::string path = (std::filesystem::temp_directory_path() / "mira-mounts-XXXXXX").string();
  // Replaces the X's in place, so `path` names the real file from here on.
  const int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream closes at the semicolon, flushing the table before it is read.
  std::ofstream(path) << "/dev/sda1 / ext4 rw 0 0\n"
                         "/dev/sdb1 /media/USB\\040DISK vfat rw,nosuid 0 0\n"
                         "proc /proc proc rw 0 0\n"
                         "/dev/sdc1 /mnt/card msdos rw 0 0\n"
                         "/dev/sdd1 /mnt/big exfat rw 0 0\n"
                         "/dev/sde1 /mnt/ntfs ntfs3 rw 0 0\n";
  const std::vector<MountedVolume> v = RemovableVolumes(path.c_str());
  ASSERT_EQ(v.size(), 3u);
  // The file holds `\040`, octal for a space.
  EXPECT_EQ(v[0].path, "/media/USB DISK");
  EXPECT_EQ(v[0].type, "vfat");
  EXPECT_EQ(v[1].path, "/mnt/card");
  EXPECT_EQ(v[2].type, "exfat");
  std::filesystem::remove(path);
  EXPECT_TRUE(RemovableVolumes("/nonexistent/mounts").empty());
}

}  // namespace
}  // namespace mira::platform
