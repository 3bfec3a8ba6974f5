/*
 * Crashes child processes on purpose and checks, from the surviving parent, the report each one
 * leaves on disk. The child enables capture in a fresh folder and dies of its signal; the parent
 * then points its own reporter at that folder, loads the bytes, parses them and renders them as
 * text. The folder is the link between the two processes, so both must set the same one. A second
 * test takes one good report and feeds shortened, altered and resealed copies to the parser.
 */
#include "platform/crash/CrashReporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/crash/CrashReport.h"

namespace mira::crash {

// Kept out of the optimiser's sight so the fault really is a load through a null pointer.
volatile uintptr_t gNullAddress = 0;

// Kept as a real call so that it has a stack frame of its own; the test looks for this function's
// name in the rendered report.
__attribute__((noinline)) void CrashByNullPointer() {
  *reinterpret_cast<volatile int*>(gNullAddress) = 1;
}

__attribute__((noinline)) void CrashByAbort() {
  std::abort();
}

namespace {

// The process id keeps parallel runs apart. An earlier folder is deleted, and no new one is made
// here, so a report found later cannot be left over from before.
std::string FreshFolder(const char* name) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp/") + "crash-" + name + "-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  return dir;
}

// Runs `crash` in a child that enabled capture in `folder`; answers the signal the child died of.
int CrashChild(const std::string& folder, void (*crash)()) {
  // The reporter settings made in the child stay in its copy of memory, so the parent must set the
  // directory again before reading.
  pid_t child = ::fork();
  if (child == 0) {
    auto& reporter = CrashReporter::sharedReporter();
    reporter.setReportDirectory(folder);
    reporter.setApplicationVersion("9.8.7");
    std::string error;
    // Exit codes 3 and 4 tell "capture could not be enabled" from "the crash function returned".
    // _exit skips the exit handlers inherited from the test process.
    if (!reporter.enableCrashReporterAndReturnError(&error)) ::_exit(3);
    crash();
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A signal comes back positive and an ordinary exit as zero or negative, so -3 cannot be
  // mistaken for signal 3.
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

// A failed load is recorded as a test failure and gives an empty vector, which the callers' later
// assertions then stop on.
std::vector<uint8_t> CapturedReport(const std::string& folder) {
  CrashReporter& reporter = CrashReporter::sharedReporter();
  reporter.setReportDirectory(folder);
  std::string error;
  auto bytes = reporter.loadPendingCrashReportDataAndReturnError(&error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(CrashReporterTest, ACrashLeavesAPendingReportThatTheNextStartReadsAndPurges) {
  struct Case {
    const char* name;
    void (*crash)();
    int signal;
    const char* signalName;
    const char* function;
  } cases[] = {
      {"null", CrashByNullPointer, SIGSEGV, "SIGSEGV", "CrashByNullPointer"},
      {"abort", CrashByAbort, SIGABRT, "SIGABRT", "CrashByAbort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = FreshFolder(c.name);
    ASSERT_EQ(CrashChild(folder, c.crash), c.signal) << "the process still dies of its signal";

    CrashReporter& reporter = CrashReporter::sharedReporter();
    reporter.setReportDirectory(folder);
    ASSERT_TRUE(reporter.hasPendingCrashReport());
    struct stat st {};
    ASSERT_EQ(::stat(reporter.pendingReportPath().c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<uint8_t> bytes = CapturedReport(folder);
    std::string error;
    auto report = CrashReport::parse(bytes, &error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->signal, c.signal);
    EXPECT_EQ(report->version, "9.8.7");
    EXPECT_FALSE(report->modules.empty());
    std::string text = CrashReportTextFormatter::stringValueForCrashReport(*report);
    EXPECT_NE(text.find(std::string("Exception Type:  ") + c.signalName), std::string::npos) << text;
    EXPECT_NE(text.find(c.function), std::string::npos) << text;
    EXPECT_NE(text.find("Version:         9.8.7"), std::string::npos);
    EXPECT_NE(text.find("Binary Images:"), std::string::npos);
    if (c.signal == SIGSEGV) {
      // The write goes to address zero, which is unmapped, so the report must carry both that
      // cause and that address. An abort has no faulting address to check.
      EXPECT_NE(text.find("SEGV_MAPERR at 0x0000000000000000"), std::string::npos) << text;
    }

    EXPECT_TRUE(reporter.purgePendingCrashReport());
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    EXPECT_FALSE(reporter.loadPendingCrashReportDataAndReturnError(&error));
    std::filesystem::remove_all(folder);
  }
}

TEST(CrashReporterTest, DamagedOrForgedReportsAreErrorsNotCrashes) {
  std::string folder = FreshFolder("damaged");
  ASSERT_EQ(CrashChild(folder, CrashByNullPointer), SIGSEGV);
  const std::vector<uint8_t> good = CapturedReport(folder);
  std::filesystem::remove_all(folder);
  // Shows that there is a payload inside the frame, which also keeps the subtraction in reseal
  // below from wrapping.
  ASSERT_GT(good.size(), kReportFrameBytes);
  std::string error;
  ASSERT_TRUE(CrashReport::parse(good, &error)) << error;

  // Every truncation is refused.
  for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 300)) {
    // The step samples about 300 lengths: a report of 3000 bytes is cut at 0, 10, 20 and so on.
    // The minimum step of 1 keeps the loop moving when the report is under 300 bytes.
    EXPECT_FALSE(CrashReport::parse(std::span(good.data(), n), &error)) << n;
    EXPECT_FALSE(error.empty());
  }
  // A changed byte anywhere is caught by the frame or the checksum.
  for (size_t i = 0; i < good.size(); i += std::max<size_t>(1, good.size() / 300)) {
    std::vector<uint8_t> bad = good;
    // XOR with a nonzero value guarantees that the byte differs from the original.
    bad[i] ^= 0x41;
    EXPECT_FALSE(CrashReport::parse(bad, &error)) << i;
  }
  // Forged payloads with a correct checksum: refused or parsed into something that renders.
  auto reseal = [](std::vector<uint8_t>& b) {
    // The payload starts at byte 16 and ends four bytes before the end, where its checksum is
    // stored low byte first: 0x11223344 is written as 44 33 22 11.
    uint32_t sum = ReportChecksum(b.data() + 16, b.size() - kReportFrameBytes);
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<uint8_t>(sum >> (8 * k));
  };
  // The range leaves out the header and the checksum, so a refusal here comes from the payload's
  // contents. A step of 7 lands on differing offsets within aligned fields.
  for (size_t i = 16; i + 4 < good.size(); i += 7) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7f}, uint8_t{0xff}}) {
      std::vector<uint8_t> forged = good;
      // The byte may already hold this value, which leaves a good report, so a successful parse is
      // allowed.
      forged[i] = value;
      reseal(forged);
      if (auto r = CrashReport::parse(forged, &error)) {
        for (const auto& f : r->frames) {
          // A frame may belong to no module; one that names a module must index inside the list,
          // or a lookup by it would run past the end.
          if (f.moduleIndex) {
            ASSERT_LT(*f.moduleIndex, r->modules.size());
          }
        }
        EXPECT_FALSE(CrashReportTextFormatter::stringValueForCrashReport(*r).empty());
      }
    }
  }
}

}  // namespace
}  // namespace mira::crash
