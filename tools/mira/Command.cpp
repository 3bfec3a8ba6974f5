#include "Command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace mira {

static std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> registry;
  return registry;
}

CommandRegistrar::CommandRegistrar(Command c) { Registry()[c.name] = std::move(c); }

const std::map<std::string, Command>& Commands() { return Registry(); }

Args::Args(const std::vector<std::string>& argv, std::set<std::string> with_value, std::set<std::string> flags) {
  flags.insert("--help");
  bool only_positional = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (only_positional || a.size() < 2 || a[0] != '-') {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      only_positional = true;
      continue;
    }
    std::string name = a, inline_value;
    bool has_inline = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
      has_inline = true;
    }
    if (with_value.count(name)) {
      if (has_inline) {
        values_[name] = inline_value;
      } else if (i + 1 < argv.size()) {
        values_[name] = argv[++i];
      } else if (error_.empty()) {
        error_ = "option " + name + " needs a value";
      }
    } else if (flags.count(name) && !has_inline) {
      flags_seen_.insert(name);
    } else if (error_.empty()) {
      error_ = "unknown option " + a;
    }
  }
}

std::optional<std::string> Args::value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::set<std::string> DocumentOptions(std::set<std::string> with_value) {
  with_value.insert("--password");
  with_value.insert("--password-file");
  return with_value;
}

std::optional<std::string> GivenPassword(const Args& args, std::string& error) {
  const std::optional<std::string> given = args.value("--password");
  const std::optional<std::string> file = args.value("--password-file");
  if (given && file) {
    error = "give either --password or --password-file";
    return std::nullopt;
  }
  if (given) return given;
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    std::string line;
    if (!in || (!std::getline(in, line) && !in.eof())) {
      error = "cannot read the password file " + *file;
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (const char* env = std::getenv("MIRA_PASSWORD")) return std::string(env);
  return std::nullopt;
}

int Fail(const std::string& command, int code, const std::string& message) {
  std::fprintf(stderr, "mira %s: %s\n", command.c_str(), message.c_str());
  return code;
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "mira %s: %s\n", command.c_str(), message.c_str());
  auto it = Commands().find(command);
  if (it != Commands().end()) std::fprintf(stderr, "usage: %s\n", it->second.usage.c_str());
  std::fprintf(stderr, "Try 'mira %s --help'.\n", command.c_str());
  return kExitUsage;
}

bool ParseLong(const std::string& s, long lo, long hi, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace mira
