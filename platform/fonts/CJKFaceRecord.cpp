/*
 * Saves a set of chosen font faces as a small text file and reads it back only while the
 * conditions it was written under still hold. The writer stores the rules number, the environment
 * variables and the state of each watched path; the reader compares these with the present and
 * answers nullopt at the first difference or malformed line. Both sides build environment lines
 * and file states with the same helpers, because the comparison is on exact text. A caller gets a
 * whole record or none.
 */
#include "platform/fonts/CJKFaceRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace mira::platform::fonts {

namespace {

constexpr std::string_view kMagic = "mira-cjk-faces";
// 1 << 20 is 1048576 bytes. ReadWhole refuses a file that is even one byte longer.
constexpr size_t kMaxRecordBytes = 1 << 20;

// The variables fontconfig reads to find its configuration, fonts and caches.
constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                        "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};

// The state of `path`: device, inode, size, modification and change times; "-" with the error
// when it cannot be read (a missing file).
std::string StateOf(const std::string& path) {
  struct stat st {};
  // A missing path has a state as well, so a watched file that appears later no longer matches and
  // voids the record.
  if (::stat(path.c_str(), &st) != 0) return "- " + std::to_string(errno);
  char buf[160];
  // The change time also moves when a file's modification time is set back, so such a replacement
  // is still noticed. The longest text is 124 characters, which fits buf.
  std::snprintf(buf, sizeof buf, "%llu %llu %lld %lld.%09ld %lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return buf;
}

std::string EnvironmentLine(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives "env HOME" and one set to nothing gives "env HOME=", so the two count
  // as different.
  return value ? std::string("env ") + name + "=" + value : std::string("env ") + name;
}

// A newline ends a line and a tab parts the fields, and the format has no escaping, so text that
// holds either cannot be stored.
bool Keepable(std::string_view s) {
  return s.find('\n') == std::string_view::npos && s.find('\t') == std::string_view::npos;
}

// A failed read can leave part of the file in out, so the result must be checked before the text
// is used.
bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || out.size() + static_cast<size_t>(n) > kMaxRecordBytes) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Splits `line` at its first tab.
bool Split(std::string_view line, std::string_view& head, std::string_view& rest) {
  // Later tabs stay in rest. Both views point into the caller's text, which has to outlive them.
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  head = line.substr(0, tab);
  rest = line.substr(tab + 1);
  return true;
}

bool ParseInt(std::string_view s, int& out) {
  // At most nine digits, up to 999999999, keep v within a 32-bit int. Signs and spaces are refused
  // below.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string CJKFaceRecordPath() {
  // Relative values are passed over. With no usable variable the result is empty, a path that the
  // reader and the writer both refuse.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    return std::string(cache) + "/mira/cjk-faces";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.cache/mira/cjk-faces";
  return {};
}

// The record is lines: the magic and the rules, the environment in kEnvironment's order, then
// "watch\t<state>\t<path>" and "face\t<collection> <sans> <index>\t<path>" ("none\t<collection>
// <sans>" where no face is installed), and "end" last, so that a file cut short does not stand.
std::optional<CJKFaceRecord> ReadCJKFaceRecord(const std::string& path, int rules) {
  std::string text;
  if (path.empty() || !ReadWhole(path, text)) return std::nullopt;
  std::string_view rest(text);
  auto nextLine = [&rest](std::string_view& line) {
    const size_t nl = rest.find('\n');
    // A tail without a newline is not a line, so a file that stops right after "end" is refused
    // too.
    if (nl == std::string_view::npos) return false;
    line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != std::string(kMagic) + " " + std::to_string(rules)) return std::nullopt;
  for (const char* name : kEnvironment)
    if (!nextLine(line) || line != EnvironmentLine(name)) return std::nullopt;
  CJKFaceRecord record;
  while (nextLine(line)) {
    if (line == "end") return rest.empty() ? std::optional<CJKFaceRecord>(std::move(record)) : std::nullopt;
    std::string_view kind, fields;
    if (!Split(line, kind, fields)) return std::nullopt;
    if (kind == "watch") {
      std::string_view state, watched;
      if (!Split(fields, state, watched)) return std::nullopt;
      // Copied out of the view because stat needs a terminated string.
      std::string name(watched);
      if (StateOf(name) != state) return std::nullopt;
      record.watched.push_back(std::move(name));
    } else if (kind == "face" || kind == "none") {
      std::string_view numbers = fields, file;
      if (kind == "face" && !Split(fields, numbers, file)) return std::nullopt;
      // For the fields "2 1 0" of a face line, a is 1 and b is 3, giving collection 2, sans 1 and
      // index 0. A none line such as "2 1" has no second space, so b is npos.
      const size_t a = numbers.find(' ');
      const size_t b = a == std::string_view::npos ? a : numbers.find(' ', a + 1);
      int collection = 0, sans = 0, index = 0;
      if (a == std::string_view::npos || !ParseInt(numbers.substr(0, a), collection)) return std::nullopt;
      if (kind == "none") {
        if (b != std::string_view::npos || !ParseInt(numbers.substr(a + 1), sans)) return std::nullopt;
        // An empty optional records that no face is installed, which differs from a key that is
        // not in the map.
        record.faces[{collection, sans != 0}] = std::nullopt;
      } else {
        if (b == std::string_view::npos || !ParseInt(numbers.substr(a + 1, b - a - 1), sans) ||
            !ParseInt(numbers.substr(b + 1), index) || file.empty())
          return std::nullopt;
        record.faces[{collection, sans != 0}] = FontFile{std::string(file), index};
      }
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // no end line: cut short
}

bool WriteCJKFaceRecord(const std::string& path, int rules, const CJKFaceRecord& record) {
  if (path.empty()) return false;
  std::string text = std::string(kMagic) + " " + std::to_string(rules) + "\n";
  for (const char* name : kEnvironment) {
    const std::string line = EnvironmentLine(name);
    if (!Keepable(line)) return false;
    text += line + "\n";
  }
  for (const std::string& watched : record.watched) {
    if (!Keepable(watched) || watched.empty()) return false;
    text += "watch\t" + StateOf(watched) + "\t" + watched + "\n";
  }
  for (const auto& [key, face] : record.faces) {
    const std::string numbers = std::to_string(key.first) + " " + (key.second ? "1" : "0");
    if (!face) {
      text += "none\t" + numbers + "\n";
      continue;
    }
    // The reader would reject such a line, since ParseInt takes digits alone and a face needs a
    // path, so nothing is written at all.
    if (!Keepable(face->path) || face->path.empty() || face->index < 0) return false;
    text += "face\t" + numbers + " " + std::to_string(face->index) + "\t" + face->path + "\n";
  }
  text += "end\n";

  const size_t slash = path.rfind('/');
  // A bare name or a file directly under the root is refused, as there would be no folder to
  // create or to hold the temporary file.
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = path.substr(0, slash);
  // The cache folder and its parent (~/.cache) are made when missing, private to the person.
  const size_t parent = folder.rfind('/');
  // mkdir makes one level at a time, hence two calls. Their results are ignored because the
  // folders usually exist, and a real failure shows when the temporary file cannot be made.
  if (parent != std::string::npos && parent > 0) ::mkdir(folder.substr(0, parent).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  // Placed in the record's own folder, because rename cannot cross file systems. mkostemp
  // overwrites the X's in this string, which then holds the actual name.
  std::string temporary = folder + "/.cjk-faces-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  // Closing comes first in the test so that the descriptor is released even after a failed write.
  // Its result counts because some file systems report a delayed write error there.
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The old record goes first: renaming over a file makes ext4 wait for the new file's blocks to
  // reach the disk, which a record that can always be found again does not need.
  ::unlink(path.c_str());
  // Until this rename succeeds there is no record under the path, which a reader treats like one
  // that was never written.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace mira::platform::fonts
