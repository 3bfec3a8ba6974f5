/*
 * Drives the reference services server by running its helper scripts and by reading what lies in
 * one state folder. Construction makes the certificates, starts the server and notes its port and
 * address. Later calls either run a `services-server` subcommand against that same folder, read
 * the request log, submissions or `store.db` directly, or talk to the running server with curl. A
 * command that fails shows as false or an empty result, so callers have to check what they get
 * back.
 */
#include "ServicesServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Corpus.h"
#include "LocalServer.h"
#include "Process.h"

namespace mira::testkit {
namespace {

const std::string kScripts = (SourceDir() / "scripts").string() + "/";

// A file that cannot be opened reads as an empty string, just like an empty file; the JSON readers
// below then get a discarded value.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command with `input` on its standard input; true when it exits 0.
bool RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Built before the fork, so the child need not allocate the argument list itself.
  const ExecVector args(argv);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    // Only standard output is silenced; the command's error messages still reach the test's
    // output.
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    ::execv(args.data()[0], args.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  // The write's result is not used, as the exit status alone decides success. Closing the pipe
  // afterwards gives the command its end of input.
  if (::write(fds[1], input.data(), input.size()) < 0) {}
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command that could not be executed exits with 127, and one ended by a signal has no exit
  // status; both count as failures.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Each early return leaves port_ at 0, which is how running() reports a failed start.
ServicesServer::ServicesServer() {
  if (RunProcess({kScripts + "services-certs", stateDir()}).exit_code != 0) return;
  const LocalServer server = StartLocalServer(kScripts + "services-server", dir_.path);
  // Kept before the details are checked, so the destructor can stop a process that gave no usable
  // details.
  pid_ = server.pid;
  if (!server.info.is_object()) return;
  port_ = server.info.value("port", 0);
  base_ = server.info.value("base", "");
}

// pid_ is still -1 here when the certificates failed and no server was started.
ServicesServer::~ServicesServer() { StopLocalServer(pid_); }

ServicesServer* ServicesServer::LastingToExit() {
  auto* server = new ServicesServer;
  // The object is never deleted, so dir_'s destructor does not run and the folder needs its own
  // removal.
  RemoveAtExit(server->dir_.path);
  return server;
}

std::string ServicesServer::requestLog() const { return ReadFile(dir_.path / "requests.jsonl"); }

std::string ServicesServer::addUser(const std::vector<std::string>& options) {
  // Shared by all servers of the process. With the process number it keeps names distinct: process
  // 4321 makes user4321x0, then user4321x1, and a failed attempt uses up its number too.
  static int next = 0;
  std::string name = "user" + std::to_string(::getpid()) + "x" + std::to_string(next++);
  std::vector<std::string> argv = {kScripts + "services-server", "user", "add", name, "--state", stateDir()};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!RunWithInput(argv, std::string(kPassword) + "\n")) return {};
  return name;
}

std::string ServicesServer::token(const std::string& user) {
  const auto out = dir_.path / ("token-" + user + ".json");
  if (RunProcess({kScripts + "services-server", "token", user, "--state", stateDir(), "--out", out.string()}).exit_code != 0)
    return {};
  // Parsing without exceptions makes a missing or malformed file end as an empty token.
  auto json = nlohmann::json::parse(ReadFile(out), nullptr, false);
  return json.is_object() ? json.value("access_token", "") : "";
}

bool ServicesServer::addForm(const std::string& form) {
  return RunProcess({kScripts + "services-server", "form", "add", form, "--state", stateDir()}).exit_code == 0;
}

std::vector<std::vector<std::pair<std::string, std::string>>> ServicesServer::submissions(const std::string& form) const {
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range instead of throwing, so a form
  // without submissions returns an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path / "submissions" / form, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // Directory order is unspecified; the oldest-first result rests on the file names sorting by
  // age.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // An unparsable file still adds an empty entry, so the result has one entry per JSON file.
    auto json = nlohmann::json::parse(ReadFile(file), nullptr, false);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (json.is_object() && json["pairs"].is_array())
      for (const auto& pair : json["pairs"]) pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    out.push_back(std::move(pairs));
  }
  return out;
}

std::string ServicesServer::putDocument(const std::string& user, const std::string& path, const std::string& name) {
  const std::string access = token(user);
  if (access.empty()) return {};
  const std::string auth = "Authorization: Bearer " + access;
  // With -f curl prints no body on an HTTP error, so a refusal fails to parse and ends in the
  // empty return. The root's id is needed as the parent of the upload.
  const auto root = RunProcess({"curl", "-sf", "--cacert", caFile(), "-H", auth, base() + "api/root"});
  auto rootJSON = nlohmann::json::parse(root.out, nullptr, false);
  if (!rootJSON.is_object() || !rootJSON["id"].is_string()) return {};
  const nlohmann::json metadata = {{"name", name}, {"parent_id", rootJSON["id"]}};
  const auto put = RunProcess({"curl", "-sf", "--cacert", caFile(), "-H", auth, "-F",
                               "metadata=" + metadata.dump() + ";type=application/json", "-F",
                               "file=@" + path + ";type=application/pdf", base() + "upload/assets"});
  auto putJSON = nlohmann::json::parse(put.out, nullptr, false);
  return putJSON.is_object() && putJSON["id"].is_string() ? putJSON["id"].get<std::string>() : "";
}

std::string ServicesServer::parcelAsset(const std::string& link) const {
  static constexpr std::string_view kPreview = "/send/preview/";
  const size_t at = link.find(kPreview);
  if (at == std::string::npos) return {};
  // The store keeps each link's token as its SHA-256 digest.
  static const char* kLookUp =
      "import hashlib, sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "row = db.execute('SELECT asset_id FROM parcels WHERE digest=?',\n"
      "                 (hashlib.sha256(sys.argv[2].encode()).hexdigest(),)).fetchone()\n"
      "print(row[0] if row else '')\n";
  // Everything after the marker is the token: in "x/send/preview/abc" the marker is found at 1 and
  // is 14 long, so the text from 15 on, "abc", is looked up.
  const auto r = RunProcess({"python3", "-c", kLookUp, (dir_.path / "store.db").string(), link.substr(at + kPreview.size())});
  std::string id = r.out;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return r.exit_code == 0 ? id : "";
}

std::vector<std::string> ServicesServer::storedNames() const {
  static const char* kNames =
      "import sqlite3, sys\n"
      "for (name,) in sqlite3.connect(sys.argv[1]).execute('SELECT name FROM assets ORDER BY name'):\n"
      "    print(name)\n";
  // A failed query prints no names and so looks the same as an empty store.
  const auto r = RunProcess({"python3", "-c", kNames, (dir_.path / "store.db").string()});
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// Touches no server object, so the authority it makes is separate from a running server's.
bool ServicesServer::makeCertificates(const std::string& dir) {
  return RunProcess({kScripts + "services-certs", dir}).exit_code == 0;
}

bool ServicesServer::configureApp(const std::string& defaultsPath) {
  // Passes the port found at construction, so the server must have started first.
  return RunProcess({kScripts + "services-server", "configure-app", defaultsPath, "--state", stateDir(), "--port",
                     std::to_string(port_)})
             .exit_code == 0;
}

bool ServicesServer::configureSignedOutApp(const std::string& defaultsPath) {
  if (!configureApp(defaultsPath)) return false;
  std::string settings = ReadFile(defaultsPath);
  const size_t brace = settings.find('{');
  if (brace == std::string::npos) return false;
  // Spliced in as text right after the opening brace. The trailing comma relies on configureApp
  // having written at least one entry: {"a":1} keeps "a" as its last member.
  settings.insert(brace + 1, "\n  \"cobaltFenServerName\": \"" + base() + "\",\n  \"org.mira.reader.analytics.optin\": 0,");
  {
    // The inner block closes the file before its permissions are set, and the flush reveals a
    // failed write.
    std::ofstream out(defaultsPath, std::ios::binary | std::ios::trunc);
    out << settings;
    if (!out.flush()) return false;
  }
  return ::chmod(defaultsPath.c_str(), 0600) == 0;
}

bool ServicesServer::addFault(const std::string& match, const std::string& action, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {kScripts + "services-server", "fault", "add", "--state", stateDir(),
                                   "--match", match, "--action", action};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const ProcessResult r = RunProcess(argv);
  // A refusal says why on the test's output: the command's own words and its exit status.
  if (r.exit_code != 0) std::cerr << "services-server fault add (" << r.exit_code << "): " << r.err << r.out << "\n";
  return r.exit_code == 0;
}

bool ServicesServer::clearFaults() {
  const ProcessResult r = RunProcess({kScripts + "services-server", "fault", "clear", "--state", stateDir()});
  if (r.exit_code != 0) std::cerr << "services-server fault clear (" << r.exit_code << "): " << r.err << r.out << "\n";
  return r.exit_code == 0;
}

}  // namespace mira::testkit
