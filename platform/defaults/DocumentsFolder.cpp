#include "platform/defaults/DocumentsFolder.h"

#include <cstdlib>
#include <filesystem>

namespace mira::platform {

std::string DocumentsDirectory() {
  namespace fs = std::filesystem;
  if (const char* d = std::getenv("MIRA_DOCUMENTS_DIR"); d && *d) return d;
  if (const char* home = std::getenv("HOME"); home && *home) return (fs::path(home) / "Documents").string();
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / "mira-Documents").string();
}

}  // namespace mira::platform
