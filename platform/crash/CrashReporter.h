// Captures a crash of this process and hands its report over at the next start.
//
// Enabling installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP on an
// alternate signal stack (of the enabling thread) and opens the report file ahead of time. On a
// crash the handler does only async-signal-safe work: it unwinds the crashing thread, fills
// preallocated report structures, packs them into a preallocated buffer, writes the file (mode 0600),
// renames it to the pending report, then restores the default action and raises the signal again.
// Loaded modules are recorded when capture is enabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mira::crash {

class CrashReporter {
 public:
  static CrashReporter& sharedReporter();

  // The folder for the report files (made with mode 0700 on enabling); default: the user's cache
  // folder + "/mira/crash-reporter". Set before enabling.
  void setReportDirectory(std::string path);
  const std::string& reportDirectory() const { return directory_; }
  void setApplicationVersion(std::string version) { version_ = std::move(version); }

  bool enableCrashReporterAndReturnError(std::string* error);
  bool hasPendingCrashReport() const;
  // The pending report's bytes, or nullopt with `error` set.
  std::optional<std::vector<uint8_t>> loadPendingCrashReportDataAndReturnError(std::string* error) const;
  bool purgePendingCrashReport();

  std::string pendingReportPath() const { return directory_ + "/pending.mcrash"; }

 private:
  CrashReporter();
  std::string directory_;
  std::string version_;
  bool enabled_ = false;
};

}  // namespace mira::crash
