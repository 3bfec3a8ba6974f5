// The reference services server for one test object: its own authority and state folder, started
// on a free loopback port with `serve --port 0`, stopped at the end. Accounts and tokens come from
// the server's own commands.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "ScratchDir.h"

namespace mira::testkit {

class ServicesServer {
 public:
  ServicesServer();
  ~ServicesServer();
  ServicesServer(const ServicesServer&) = delete;
  ServicesServer& operator=(const ServicesServer&) = delete;
  // A server for the whole process: never deleted (the program's singletons keep its addresses to
  // the end); it ends with the process (see StartLocalServer) and its folder is removed at exit.
  static ServicesServer* LastingToExit();

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://localhost:PORT/", the master address of the store.
  const std::string& base() const { return base_; }
  std::string caFile() const { return (dir_.path / "certs" / "ca.pem").string(); }
  std::string stateDir() const { return dir_.path.string(); }
  // The request log, one JSON object per line.
  std::string requestLog() const;

  // `services-certs DIR`: another local authority with its localhost certificate, in DIR/certs;
  // true when it ran.
  static bool makeCertificates(const std::string& dir);
  // The password of every account addUser makes.
  static constexpr const char* kPassword = "a-password-1";
  // A fresh account; its name. `options` go to `user add` (such as "--quota-bytes", "10").
  std::string addUser(const std::vector<std::string>& options = {});
  // A fresh access token of the account.
  std::string token(const std::string& user);
  // `services-server configure-app DEFAULTS`: the application's clients registered with fresh
  // secrets, written with the hosts and the authority into the defaults file; true when it ran.
  bool configureApp(const std::string& defaultsPath);
  // configureApp, and the defaults file then also names this server as the cloud store and holds
  // the usage-figures question answered (refused): the preferences of `mira app`'s person who has
  // not signed in yet, readable by its owner only. True when all of it was written.
  bool configureSignedOutApp(const std::string& defaultsPath);
  // Puts the file at `path` into the account's root folder under `name`, as a client of the store
  // does (curl, with a fresh token); the new asset's id, empty when the store refused it.
  std::string putDocument(const std::string& user, const std::string& path, const std::string& name);
  // The asset that the public link `link` (".../send/preview/TOKEN") was made for, as the server's
  // own store records it; empty when the store holds no such link.
  std::string parcelAsset(const std::string& link) const;
  // The names of every document the store holds, as its own records list them.
  std::vector<std::string> storedNames() const;
  // `services-server fault add --match MATCH --action ACTION EXTRA...`; true when it was taken.
  bool addFault(const std::string& match, const std::string& action, const std::vector<std::string>& extra = {});
  bool clearFaults();
  // `services-server form add FORM`: the forms endpoint takes submissions of the form.
  bool addForm(const std::string& form);
  // The pairs of each stored submission of the form, oldest first.
  std::vector<std::vector<std::pair<std::string, std::string>>> submissions(const std::string& form) const;

 private:
  ScratchDir dir_{"mira-services-"};
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_;
};

}  // namespace mira::testkit
