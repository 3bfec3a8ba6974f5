// The `mira` command-line driver: command registry and shared argument handling.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mira {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,    // the file could not be processed
  kExitUsage = 2,     // bad command line
  kExitPassword = 3,  // a password is needed or the one given is wrong
};

// Parsed command line of one command: options (--name value), flags (--name) and positionals.
class Args {
 public:
  // `with_value` lists the options that take a value ("--password", "-o", ...); every other
  // argument starting with '-' is a flag. Unknown options are reported by Check().
  Args(const std::vector<std::string>& argv, std::set<std::string> with_value, std::set<std::string> flags);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool flag(const std::string& name) const { return flags_seen_.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_seen_;
  std::vector<std::string> positional_;
  std::string error_;
};

// The options of a command that opens a document: `with_value` and the password options
// --password and --password-file, which every such command takes (and reads with GivenPassword).
std::set<std::string> DocumentOptions(std::set<std::string> with_value);

// The password the command line gives, without putting it in the process list if the user wants:
// --password PW, else the first line of the file named by --password-file F, else the environment
// variable MIRA_PASSWORD; none when none is given. Sets `error` (a usage error) when both options
// are given or the file cannot be read.
std::optional<std::string> GivenPassword(const Args& args, std::string& error);

struct Command {
  std::string name;
  std::string summary;  // one line for `mira --help`
  std::string usage;    // full text for `mira COMMAND --help`
  std::function<int(const std::vector<std::string>&)> run;
};

// Registers a command at start-up; each command lives in its own Cmd*.cpp file.
struct CommandRegistrar {
  explicit CommandRegistrar(Command c);
};

const std::map<std::string, Command>& Commands();

// Prints "mira COMMAND: message" to stderr and returns `code`.
int Fail(const std::string& command, int code, const std::string& message);
// Usage error: prints the message and the command's usage line, returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// A whole decimal number in [lo, hi], into `out`; false for anything else (nothing written).
bool ParseLong(const std::string& s, long lo, long hi, long& out);

}  // namespace mira
