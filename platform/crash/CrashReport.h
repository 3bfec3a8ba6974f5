// A crash report read back from its stored bytes, and its text in the usual crash-log layout.
//
// Stored layout: "MIRACRSH", the format number and the payload's length (32-bit little-endian each),
// the payload (the CrashReport.proto message), and the payload's FNV-1a checksum (32-bit LE). Every
// length and index is checked on the way in: truncated or forged bytes are an error, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mira::crash {

inline constexpr char kReportMagic[8] = {'M', 'I', 'R', 'A', 'C', 'R', 'S', 'H'};
inline constexpr uint32_t kReportFormat = 1;
inline constexpr size_t kReportFrameBytes = 8 + 4 + 4 + 4;  // magic, format, length, checksum
inline constexpr size_t kMaxReportBytes = size_t{16} << 20;

uint32_t ReportChecksum(const uint8_t* data, size_t size);

struct CrashFrame {
  uint64_t pc = 0;
  std::optional<uint32_t> moduleIndex;
  std::string symbol;  // as the object file names it; empty when unknown
  uint64_t symbolOffset = 0;
};

struct CrashModule {
  std::string path;
  uint64_t base = 0;
  uint64_t size = 0;
};

struct CrashReport {
  std::string processName;
  uint32_t processId = 0;
  std::string version;
  int64_t time = 0;
  int signal = 0;
  int code = 0;
  std::optional<uint64_t> faultAddress;
  std::vector<std::pair<std::string, uint64_t>> registers;
  std::vector<CrashFrame> frames;  // the crashing thread, innermost first
  std::vector<CrashModule> modules;

  // nullopt with `error` set when the bytes are not a whole, consistent report.
  static std::optional<CrashReport> parse(std::span<const uint8_t> bytes, std::string* error);
};

struct CrashReportTextFormatter {
  static std::string stringValueForCrashReport(const CrashReport& report);
};

// "SIGSEGV" and so on; "signal N" for others.
std::string SignalName(int signal);

}  // namespace mira::crash
