/*
 * Turns stored report bytes back into a CrashReport and renders that as text. Parsing checks the
 * outer frame first, then unpacks the payload with protobuf-c and copies it into owned strings and
 * vectors, so the result points into neither the input nor the unpacked message. The formatter
 * relies on what parsing has established, such as module indexes in range and modules of non-zero
 * size, and does not check it again. No state is kept between calls.
 */
#include "platform/crash/CrashReport.h"

#include <cxxabi.h>
#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "CrashReport.pb-c.h"

namespace mira::crash {

namespace {

// Limits on what a stored report may hold. They must not fall below what the capturing side can
// write (128 frames, 512 modules, 24 registers), or its reports would be refused.
constexpr size_t kMaxFrames = 1024, kMaxModules = 8192, kMaxRegisters = 128;

// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would overflow
// a signed int. Bytes 01 02 00 00 give 513.
uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

std::string Hex(uint64_t v, int width = 16) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%0*" PRIx64, width, v);
  return b;
}

// The demangler allocates its result with malloc, hence std::free. A name it cannot demangle, such
// as a plain C one, comes back unchanged.
std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : symbol;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Signal and code must both match, because code numbers are reused: 1 is SEGV_MAPERR for SIGSEGV
// but BUS_ADRALN for SIGBUS. SI_USER and SI_TKILL come first, as they can accompany any signal.
std::string CodeName(int signal, int code) {
  struct Entry {
    int signal, code;
    const char* name;
  } static constexpr kCodes[] = {
      {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
      {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
      {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
      {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
      {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
      {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
  };
  if (code == SI_USER) return "SI_USER";
  if (code == SI_TKILL) return "SI_TKILL";
  for (const Entry& e : kCodes)
    if (e.signal == signal && e.code == code) return e.name;
  return "code " + std::to_string(code);
}

}  // namespace

uint32_t ReportChecksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal " + std::to_string(signal);
  }
}

std::optional<CrashReport> CrashReport::parse(std::span<const uint8_t> bytes, std::string* error) {
  // Must come before the other checks: it keeps the header reads in bounds and the length
  // subtraction below from wrapping.
  if (bytes.size() < kReportFrameBytes) return Fail(error, "the report is truncated"), std::nullopt;
  if (bytes.size() > kMaxReportBytes) return Fail(error, "the report is too large"), std::nullopt;
  if (std::memcmp(bytes.data(), kReportMagic, sizeof kReportMagic) != 0)
    return Fail(error, "not a crash report"), std::nullopt;
  if (ReadLE32(bytes.data() + 8) != kReportFormat) return Fail(error, "unknown report format"), std::nullopt;
  uint32_t length = ReadLE32(bytes.data() + 12);
  // The match is exact, so trailing bytes are refused too: a 120-byte input must declare 100, and
  // its checksum then sits at bytes 116 to 119.
  if (length != bytes.size() - kReportFrameBytes) return Fail(error, "the report's length does not match"), std::nullopt;
  const uint8_t* payload = bytes.data() + 16;
  if (ReadLE32(payload + length) != ReportChecksum(payload, length))
    return Fail(error, "the report's checksum does not match"), std::nullopt;

  using Wire = Mira__Crash__Wire__Report;
  std::unique_ptr<Wire, void (*)(Wire*)> wire(mira__crash__wire__report__unpack(nullptr, length, payload),
                                              [](Wire* w) { mira__crash__wire__report__free_unpacked(w, nullptr); });
  if (!wire) return Fail(error, "the report's payload is malformed"), std::nullopt;
  if (wire->format != kReportFormat) return Fail(error, "unknown report format"), std::nullopt;
  if (wire->n_frames > kMaxFrames || wire->n_modules > kMaxModules || wire->n_registers > kMaxRegisters)
    return Fail(error, "the report holds too many entries"), std::nullopt;
  switch (wire->signal) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGABRT: case SIGTRAP: break;
    default: return Fail(error, "the report names no crash signal"), std::nullopt;
  }

  CrashReport r;
  r.processName = wire->process_name;
  r.processId = wire->process_id;
  if (wire->version) r.version = wire->version;
  r.time = wire->time;
  r.signal = wire->signal;
  r.code = wire->code;
  if (wire->has_fault_address) r.faultAddress = wire->fault_address;
  for (size_t i = 0; i < wire->n_registers; ++i)
    r.registers.emplace_back(wire->registers[i]->name, wire->registers[i]->value);
  for (size_t i = 0; i < wire->n_modules; ++i) {
    const auto* m = wire->modules[i];
    // Refuses a range whose end wraps: 0xfffffffffffff000 plus 0x2000 gives 0x1000, below the
    // start. Non-zero sizes also let the formatter subtract one for the last address.
    if (m->size == 0 || m->load_address + m->size < m->load_address) return Fail(error, "a module's range is invalid"), std::nullopt;
    r.modules.push_back({m->path, m->load_address, m->size});
  }
  // Frames are read after the modules because each index is checked against the finished module
  // list.
  for (size_t i = 0; i < wire->n_frames; ++i) {
    const auto* f = wire->frames[i];
    CrashFrame frame;
    frame.pc = f->pc;
    if (f->has_module_index) {
      if (f->module_index >= r.modules.size()) return Fail(error, "a frame names a missing module"), std::nullopt;
      frame.moduleIndex = f->module_index;
    }
    if (f->symbol) frame.symbol = f->symbol;
    if (f->has_symbol_offset) frame.symbolOffset = f->symbol_offset;
    r.frames.push_back(std::move(frame));
  }
  return r;
}

std::string CrashReportTextFormatter::stringValueForCrashReport(const CrashReport& r) {
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  line("Process:         " + (r.processName.empty() ? std::string("???") : r.processName) + " [" +
       std::to_string(r.processId) + "]");
  line("Version:         " + (r.version.empty() ? std::string("???") : r.version));
  // The placeholder stays when gmtime_r cannot represent the stored time.
  char date[64] = "???";
  std::time_t t = static_cast<std::time_t>(r.time);
  std::tm tm{};
  if (gmtime_r(&t, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &tm);
  line(std::string("Date/Time:       ") + date);
  line("");
  line("Exception Type:  " + SignalName(r.signal));
  line("Exception Codes: " + CodeName(r.signal, r.code) +
       (r.faultAddress ? " at " + Hex(*r.faultAddress) : std::string()));
  line("Crashed Thread:  0");
  line("");
  line("Thread 0 Crashed:");
  for (size_t i = 0; i < r.frames.size(); ++i) {
    const CrashFrame& f = r.frames[i];
    std::string module = "???";
    std::string where = Hex(f.pc);
    // For pc 0x401136 in a module based at 0x400000, the text gains " 0x400000 + 4406".
    if (f.moduleIndex) {
      const CrashModule& m = r.modules[*f.moduleIndex];
      module = BaseName(m.path);
      where += " " + Hex(m.base, 1) + " + " + std::to_string(f.pc - m.base);
    }
    if (!f.symbol.empty()) where += " (" + Demangled(f.symbol) + " + " + std::to_string(f.symbolOffset) + ")";
    char head[64];
    // Cutting the name to 31 characters leaves at least one space in its 32-character column, so
    // the addresses line up.
    std::snprintf(head, sizeof head, "%-4zu%-32s", i, module.substr(0, 31).c_str());
    line(head + where);
  }
  if (!r.registers.empty()) {
    line("");
    line("Thread 0 crashed with Thread State:");
    std::string row;
    for (size_t i = 0; i < r.registers.size(); ++i) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "%6s: %s  ", r.registers[i].first.c_str(), Hex(r.registers[i].second).c_str());
      row += cell;
      // Ends a row after four cells or at the last register: 18 registers make four full rows and
      // one of two.
      if (i % 4 == 3 || i + 1 == r.registers.size()) {
        line(row);
        row.clear();
      }
    }
  }
  line("");
  line("Binary Images:");
  // The printed end is the last address inside the module: base 0x1000 with size 0x500 shows
  // 0x1000 - 0x14ff.
  for (const CrashModule& m : r.modules)
    line(Hex(m.base, 1) + " - " + Hex(m.base + m.size - 1, 1) + " " + BaseName(m.path) + " " + m.path);
  return out;
}

}  // namespace mira::crash
