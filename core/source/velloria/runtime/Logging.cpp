/*
 * Writes a printf-style message to stderr, to a per-category file, or to both, as the preferences
 * say. LogFlow and LogPerfTest only pack their arguments and name a category; LogCategory reads
 * the switches, formats once and writes the same text to each enabled target. The log directory is
 * looked up on the first file write and then remembered under a mutex.
 */
#include "velloria/runtime/Logging.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/defaults/DocumentsFolder.h"
#include "platform/defaults/UserDefaults.h"

namespace velloria {
namespace {

// Longest message written; longer ones are cut.
constexpr size_t kMaxMessage = 64 * 1024;

std::mutex g_dir_mutex;
std::string g_log_dir;  // set once by the first file write

std::string Format(const char* format, va_list arguments) {
  // The measuring pass uses up the list it is given, so it runs on a copy and leaves the original
  // for the second pass.
  va_list copy;
  va_copy(copy, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // A 70000-character message gets 65537 bytes: 65536 characters and the terminator.
  std::vector<char> buf(std::min<size_t>(static_cast<size_t>(n), kMaxMessage) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, arguments);
  return std::string(buf.data());
}

// The platform's default date description: "2026-12-14 05:57:30 +0000".
std::string DateDescription() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}

std::string LogDirectory() {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  // Only success is remembered; after a failure the next file write tries again.
  if (!g_log_dir.empty()) return g_log_dir;
  const std::string docs = mira::platform::DocumentsDirectory();
  if (docs.empty()) return std::string();
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(docs) / "Logs";
  std::filesystem::create_directories(dir, ec);
  if (ec && !std::filesystem::is_directory(dir)) return std::string();
  g_log_dir = dir.string();
  return g_log_dir;
}

}  // namespace

void LogCategory(const char* category, const char* format, va_list arguments) {
  if (!category || !*category || !format) return;
  auto& defaults = mira::platform::UserDefaults::Standard();
  const bool to_console = defaults.boolForKey(std::string("log_to_console_") + category);
  const bool to_file = defaults.boolForKey(std::string("log_to_file_") + category);
  // With both switches off, the message is never formatted.
  if (!to_console && !to_file) return;
  const std::string message = Format(format, arguments);
  if (to_console) std::fprintf(stderr, "%s\n", message.c_str());
  if (to_file) {
    const std::string dir = LogDirectory();
    if (dir.empty()) return;
    const std::string path = (std::filesystem::path(dir) / (std::string(category) + ".log")).string();
    // Opened and closed for each message, so no handle stays open between calls; "a+" creates the
    // file if needed and appends.
    std::FILE* f = std::fopen(path.c_str(), "a+");
    if (!f) return;
    std::fprintf(f, "%s: ", DateDescription().c_str());
    std::fprintf(f, "%s\n", message.c_str());
    std::fclose(f);
  }
}

void LogFlow(const char* format, ...) {
  va_list a;
  va_start(a, format);
  LogCategory("Flow", format, a);
  va_end(a);
}

void LogPerfTest(const char* format, ...) {
  va_list a;
  va_start(a, format);
  LogCategory("PerfTest", format, a);
  va_end(a);
}

void ResetLogDirectoryForTesting() {
  std::lock_guard<std::mutex> g(g_dir_mutex);
  g_log_dir.clear();
}

}  // namespace velloria
