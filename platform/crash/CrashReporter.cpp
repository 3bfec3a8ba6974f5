/*
 * Prepares everything a crash report needs while the process is healthy, then fills and writes it
 * from a signal handler. Enabling makes the folder, opens the live file, records names and loaded
 * modules in a heap-allocated CaptureState, publishes that through gState and installs OnCrash.
 * The handler adds the signal, registers and stack frames, packs the message and renames the live
 * file to the pending one. A later run finds, loads and purges that pending file through the
 * remaining methods. Folder and version must be set before enabling, because the handler sees only
 * the copies made then.
 */
#include "platform/crash/CrashReporter.h"

#define UNW_LOCAL_ONLY
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CrashReport.pb-c.h"
#include "platform/crash/CrashReport.h"

namespace mira::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kMaxFrames = 128, kSymbolBytes = 256;
constexpr size_t kMaxModules = 512, kPathBytes = 512;
constexpr size_t kMaxRegisters = 24;
// Room for a report with full tables: their paths and symbols take at most 512 * 512 + 128 * 256 =
// 294912 bytes of this 1048576.
constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr size_t kAltStackBytes = size_t{256} << 10;

// Everything the handler touches, allocated before any crash. Only the fields with an initialiser
// start filled: the tables, the report buffer and the stack are written before anything reads them,
// so their pages stay untouched (and cost nothing) until a crash uses them.
struct CaptureState {
  int fd = -1;
  char livePath[4096] = {};
  char pendingPath[4096] = {};
  char processName[64] = {};
  char version[128] = {};

  Mira__Crash__Wire__Report report;
  Mira__Crash__Wire__Frame frames[kMaxFrames];
  Mira__Crash__Wire__Frame* framePointers[kMaxFrames];
  char symbols[kMaxFrames][kSymbolBytes];
  Mira__Crash__Wire__Module modules[kMaxModules];
  Mira__Crash__Wire__Module* modulePointers[kMaxModules];
  char paths[kMaxModules][kPathBytes];
  size_t moduleCount = 0;
  Mira__Crash__Wire__Register registers[kMaxRegisters];
  Mira__Crash__Wire__Register* registerPointers[kMaxRegisters];
  uint8_t buffer[kBufferBytes];
  alignas(16) uint8_t altStack[kAltStackBytes];
};

// Stays null until capture is fully prepared. Once set it is not freed, since a signal may arrive
// at any later moment.
CaptureState* gState = nullptr;
// Set by the first crash and not cleared, so the shared structures are filled only once.
std::atomic<bool> gInHandler{false};

// Cuts to fit and terminates the result: capacity 4 turns "abcdef" into "abc". A null source gives
// an empty string; the capacity must be at least 1.
void CopyString(char* to, size_t capacity, const char* from) {
  size_t i = 0;
  for (; from && from[i] && i + 1 < capacity; ++i) to[i] = from[i];
  to[i] = '\0';
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Callback for dl_iterate_phdr, where a non-zero return stops the walk; a full table therefore
// ends it. The range spans the lowest to the highest PT_LOAD address: segments at 0 (size 0x1000)
// and 0x2000 (size 0x500) give size 0x2500, gaps included.
int RecordModule(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<CaptureState*>(data);
  if (s->moduleCount >= kMaxModules) return 1;
  uint64_t low = UINT64_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<uint64_t>(low, ph.p_vaddr);
    high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
  }
  if (high <= low) return 0;
  size_t n = s->moduleCount++;
  char* path = s->paths[n];
  if (info->dlpi_name && info->dlpi_name[0]) {
    CopyString(path, kPathBytes, info->dlpi_name);
  } else if (n == 0) {
    // The main program is listed first and without a name, so its path comes from the kernel.
    // readlink does not terminate its result, hence the reserved byte.
    ssize_t len = ::readlink("/proc/self/exe", path, kPathBytes - 1);
    path[len > 0 ? len : 0] = '\0';
  } else {
    CopyString(path, kPathBytes, "[vdso]");
  }
  auto& m = s->modules[n];
  mira__crash__wire__module__init(&m);
  m.path = path;
  m.load_address = info->dlpi_addr + low;
  m.size = high - low;
  s->modulePointers[n] = &m;
  return 0;
}

// write may accept only part of the data or be interrupted by a signal, so it continues from where
// it stopped.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

#if defined(__x86_64__)
struct RegisterName {
  const char* name;
  int index;
};
constexpr RegisterName kRegisters[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rdi", REG_RDI}, {"rsi", REG_RSI},
    {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
    {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"rip", REG_RIP}, {"rflags", REG_EFL},
};
static_assert(std::size(kRegisters) <= kMaxRegisters);
#endif

// Runs on whatever thread crashed, possibly with a damaged heap, so it must not allocate or take
// locks. The signal is blocked while its handler runs: the raise at the end stays pending until
// the return, and the default action then ends the process.
void OnCrash(int signal, siginfo_t* info, void* context) {
  CaptureState* s = gState;
  // A second crash, in another thread or inside this handler, skips the capture and goes straight
  // to the default action.
  if (!s || gInHandler.exchange(true)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  auto* uc = static_cast<ucontext_t*>(context);
  Mira__Crash__Wire__Report& r = s->report;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  r.time = now.tv_sec;
  r.signal = signal;
  r.code = info ? info->si_code : 0;
  // Positive codes come from the kernel. For signals sent by a process (SI_USER is 0, SI_TKILL
  // negative) the address field holds other data, so no address is recorded.
  r.has_fault_address = info && signal != SIGABRT && info->si_code > 0;
  r.fault_address = r.has_fault_address ? reinterpret_cast<uint64_t>(info->si_addr) : 0;

  r.n_registers = 0;
#if defined(__x86_64__)
  if (uc) {
    for (const RegisterName& reg : kRegisters) {
      auto& out = s->registers[r.n_registers];
      mira__crash__wire__register__init(&out);
      out.name = const_cast<char*>(reg.name);
      out.value = static_cast<uint64_t>(uc->uc_mcontext.gregs[reg.index]);
      s->registerPointers[r.n_registers++] = &out;
    }
  }
#endif
  r.registers = s->registerPointers;

  unw_cursor_t cursor;
  bool ready;
#if defined(__x86_64__)
  // Starts at the interrupted code rather than in this handler. The flag tells libunwind that the
  // instruction pointer is the faulting instruction itself, not a return address.
  ready = uc && unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) == 0;
#else
  ready = false;
#endif
  unw_context_t here;
  // Without a usable signal context the walk starts here, so the handler's own frames are
  // included.
  if (!ready && unw_getcontext(&here) == 0) ready = unw_init_local(&cursor, &here) == 0;
  r.n_frames = 0;
  // Deep recursion keeps only the innermost 128 frames.
  while (ready && r.n_frames < kMaxFrames) {
    unw_word_t ip = 0, offset = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    size_t n = r.n_frames;
    auto& f = s->frames[n];
    mira__crash__wire__frame__init(&f);
    f.pc = ip;
    // Comparing the difference with the size avoids computing an end address. A library loaded
    // after enabling is not in the table, so its frames carry no module index.
    for (size_t m = 0; m < s->moduleCount; ++m) {
      if (ip >= s->modules[m].load_address && ip - s->modules[m].load_address < s->modules[m].size) {
        f.has_module_index = 1;
        f.module_index = static_cast<uint32_t>(m);
        break;
      }
    }
    if (unw_get_proc_name(&cursor, s->symbols[n], kSymbolBytes, &offset) == 0 && s->symbols[n][0]) {
      f.symbol = s->symbols[n];
      f.has_symbol_offset = 1;
      f.symbol_offset = offset;
    }
    s->framePointers[n] = &f;
    r.n_frames = n + 1;
    // Zero means the outermost frame was reached, a negative value that unwinding failed; the
    // frames gathered so far are kept.
    if (unw_step(&cursor) <= 0) break;
  }
  r.frames = s->framePointers;

  size_t size = mira__crash__wire__report__get_packed_size(&r);
  // A payload of 100 bytes fills bytes 16 to 115, its checksum bytes 116 to 119.
  if (s->fd >= 0 && size + kReportFrameBytes <= kBufferBytes) {
    uint8_t* b = s->buffer;
    std::memcpy(b, kReportMagic, sizeof kReportMagic);
    PutLE32(b + 8, kReportFormat);
    PutLE32(b + 12, static_cast<uint32_t>(size));
    mira__crash__wire__report__pack(&r, b + 16);
    PutLE32(b + 16 + size, ReportChecksum(b + 16, size));
    // The rename comes only after a complete write and fsync, so a partial report never gets the
    // pending name. It replaces an earlier pending report.
    if (WriteAll(s->fd, b, size + kReportFrameBytes) && ::fsync(s->fd) == 0) ::rename(s->livePath, s->pendingPath);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Relative values of either variable are ignored. With only HOME=/home/u set, the result is
// /home/u/.cache/mira/crash-reporter.
std::string DefaultDirectory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && cache[0] == '/') base = cache;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') base = std::string(home) + "/.cache";
  else base = "/tmp";
  return base + "/mira/crash-reporter";
}

// Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". EEXIST is also reported for a plain
// file, so the final stat confirms a folder.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CrashReporter& CrashReporter::sharedReporter() {
  static CrashReporter reporter;
  return reporter;
}

CrashReporter::CrashReporter() : directory_(DefaultDirectory()) {}

// Ignored once enabled, so the pending path used here keeps matching the one copied for the
// handler.
void CrashReporter::setReportDirectory(std::string path) {
  if (!enabled_) directory_ = std::move(path);
}

bool CrashReporter::enableCrashReporterAndReturnError(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (enabled_) return true;
  if (!MakeFolders(directory_)) return fail("cannot make the crash report folder " + directory_);
  std::string live = directory_ + "/live.mcrash", pending = pendingReportPath();
  if (live.size() >= sizeof(CaptureState::livePath) || pending.size() >= sizeof(CaptureState::pendingPath))
    return fail("the crash report folder's path is too long");

  // No parentheses after the type: they would zero the whole object first and touch all its pages.
  auto* s = new (std::nothrow) CaptureState;
  if (!s) return fail("out of memory");
  s->fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (s->fd < 0) {
    delete s;
    return fail("cannot open the crash report file: " + std::string(std::strerror(errno)));
  }
  ::fchmod(s->fd, 0600);
  CopyString(s->livePath, sizeof s->livePath, live.c_str());
  CopyString(s->pendingPath, sizeof s->pendingPath, pending.c_str());
  int comm = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (comm >= 0) {
    ssize_t n = ::read(comm, s->processName, sizeof s->processName - 1);
    s->processName[n > 0 ? n : 0] = '\0';
    if (char* nl = std::strchr(s->processName, '\n')) *nl = '\0';
    ::close(comm);
  }
  // The handler reads this copy; a version set after enabling does not reach the report.
  CopyString(s->version, sizeof s->version, version_.c_str());
  dl_iterate_phdr(RecordModule, s);

  mira__crash__wire__report__init(&s->report);
  s->report.format = kReportFormat;
  s->report.process_name = s->processName;
  s->report.process_id = static_cast<uint32_t>(::getpid());
  s->report.version = s->version;
  s->report.n_modules = s->moduleCount;
  s->report.modules = s->modulePointers;

  stack_t stack{};
  stack.ss_sp = s->altStack;
  stack.ss_size = kAltStackBytes;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::close(s->fd);
    delete s;
    return fail("cannot set the alternate signal stack");
  }
  // Must precede sigaction, or an early crash would find no state and leave no report.
  gState = s;
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Other signals stay unblocked, so a different fault inside the handler reaches its gInHandler
  // check.
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
  enabled_ = true;
  return true;
}

// lstat does not follow a symbolic link, so a link under the pending name does not count as a
// report.
bool CrashReporter::hasPendingCrashReport() const {
  struct stat st {};
  return ::lstat(pendingReportPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::optional<std::vector<uint8_t>> CrashReporter::loadPendingCrashReportDataAndReturnError(std::string* error) const {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
  };
  int fd = ::open(pendingReportPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("no pending crash report");
  struct stat st {};
  // Checked on the open descriptor, before the size decides how much memory to allocate.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxReportBytes) {
    ::close(fd);
    return fail("the pending crash report is not a readable report file");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An error or an early end of file leaves the count short, which is reported below.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != bytes.size()) return fail("the pending crash report could not be read whole");
  return bytes;
}

// A file that is already gone counts as success, so purging twice is harmless.
bool CrashReporter::purgePendingCrashReport() {
  return ::unlink(pendingReportPath().c_str()) == 0 || errno == ENOENT;
}

}  // namespace mira::crash
