// The file operations of the document library, made safe for a person's files on a POSIX system:
// a move never replaces what lies at its target (a POSIX rename silently would); a replace puts the
// new item in place with one rename, so the old one is never gone before the new one is there; a
// copy or a move across file systems goes through a hidden temporary name in the target folder,
// synced, then renamed into place; a written file goes through a hidden temporary file beside it.
// A process killed at any moment leaves each file either whole and old, whole and new, or a hidden
// temporary leftover ("." + "mira-tmp-..."), which removeTemporaryLeftovers clears at the next launch.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace mira::platform {
struct Error;
}

struct MiraSafeFileOperations {
  static constexpr const char* kTemporaryPrefix = ".mira-tmp-";

  // Moves (renames) `from` to `to`; fails with EEXIST when something lies at `to`, leaving both.
  static bool moveItem(const std::string& from, const std::string& to, mira::platform::Error* error = nullptr);
  // Puts `from` in the place of `to` (a confirmed replace): one rename over the target.
  static bool replaceItem(const std::string& from, const std::string& to, mira::platform::Error* error = nullptr);
  // Copies a file (with its extended attributes) or a folder tree to `to`, which must be free.
  static bool copyItem(const std::string& from, const std::string& to, mira::platform::Error* error = nullptr);
  // Writes `bytes` as the file at `path` (replacing it), with the permissions `mode`.
  static bool writeFile(const std::string& path, std::span<const uint8_t> bytes, uint32_t mode = 0600,
                        mira::platform::Error* error = nullptr);

  // True for a name (last component) the operations above use for their temporary items.
  static bool isTemporaryName(std::string_view name);
  // Removes the temporary leftovers at or below `folder` whose modification time is at least
  // `minimumAgeSeconds` old (symbolic links are not followed); answers how many it removed.
  static size_t removeTemporaryLeftovers(const std::string& folder, double minimumAgeSeconds = 60);

  // For tests: a call just before each no-replace rename (with its target), and a switch that
  // makes the operations behave as on a file system without the no-replace rename.
  struct TestHooks {
    std::function<void(const std::string& target)> beforeRename;
    bool withoutNoReplaceRename = false;
  };
  static void setTestHooks(TestHooks hooks);
};
