// The cloud store's REST client against the reference services server on this machine: discovery,
// the request conventions, the constants and the temporary folders.
#include "Services/SVCobaltfenRestClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <set>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesConstants.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/MultipartBody.h"
#include "platform/net/Session.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

namespace {

namespace fs = std::filesystem;
using mira::net::HeaderList;
using mira::net::HTTPSessionManager;
using mira::net::URLRequest;
using mira::platform::Error;
using mira::platform::URL;
using mira::platform::Value;

using mira::testkit::RunMainLoopUntil;

// Base fixture. It gives a test its own temporary directory and its own defaults store, and
// records the requests that the session managers send, so that tests can check URLs, headers and
// bodies after the fact. All of this is process-wide state, which TearDown has to hand back before
// the members it points to are destroyed.
class SVCobaltfenRestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a proxy set, requests would go to the proxy instead of straight to the local server,
    // and the loopback check in TearDown would no longer describe the server's connections.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    const char* tmp = std::getenv("TMPDIR");
    // An unset TMPDIR is kept as the empty string, which TearDown takes as the sign to unset the
    // variable again instead of restoring a value.
    savedTmp_ = tmp ? tmp : "";
    ::setenv("TMPDIR", dir_.path.c_str(), 1);
    // The constants read from this test's store from here on. Only a pointer is handed over, so
    // TearDown must reset it while defaults_ still exists.
    bb::SetConstantsDefaults(&defaults_);
    // The observer captures this fixture and appends to sent_. It has to be removed in TearDown,
    // or a later request would write into a destroyed object.
    HTTPSessionManager::setRequestObserver([this](const URLRequest& r) { sent_.push_back(r); });
  }
  void TearDown() override {
    HTTPSessionManager::setRequestObserver(nullptr);
    bb::SetConstantsDefaults(nullptr);
    if (savedTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    // Whatever a test connected to must have been the loopback address, in its IPv4 or IPv6 form;
    // anything else fails the test and names the peer.
    for (const std::string& peer : HTTPSessionManager::connectionRecord())
      EXPECT_TRUE(peer == "127.0.0.1" || peer == "::1") << "a connection left the machine: " << peer;
  }

  // A client of the server, trusting its authority.
  std::unique_ptr<SVCobaltfenRestClient> clientOf(const mira::testkit::ServicesServer& server) {
    // The authority has to be in the defaults for the server's certificate to be accepted; a
    // client built without this line fails its discovery with kURLErrorSecureConnectionFailed, as
    // AnUntrustedServerIsNeverDiscovered shows. It stays set for the rest of the test, since
    // defaults_ is shared by its clients.
    defaults_.SetString("servicesTrustedCertificatesFile", server.caFile());
    return std::make_unique<SVCobaltfenRestClient>(*URL::URLWithString(server.base()), "client-7");
  }

  // Result of one discovery. Either callback sets done, so the wait ends on success and on failure
  // alike; which of the two optionals is filled tells them apart.
  struct Discovery {
    bool done = false;
    std::optional<URL> identity;
    std::optional<Error> error;
  };
  static Discovery discover(SVCobaltfenRestClient& client) {
    Discovery d;
    // Both callbacks write into the local d by reference, so the main loop has to run until one of
    // them has set done before the function returns the result.
    client.getBaseURLsWithSuccess(
        [&](const URL& kys) {
          d.identity = kys;
          d.done = true;
        },
        [&](const Error& e) {
          d.error = e;
          d.done = true;
        });
    EXPECT_TRUE(RunMainLoopUntil([&] { return d.done; }));
    return d;
  }

  // Must stay ahead of defaults_: members are initialised in declaration order, and the path of
  // the defaults file is built from this directory.
  mira::testkit::ScratchDir dir_{"mira-rest-client-"};
  mira::platform::UserDefaults defaults_{(dir_.path / "defaults.json").string()};
  std::string savedTmp_;
  // The observed requests in the order they were sent. Tests look at back() for the latest one, or
  // save the size beforehand and index from there.
  std::vector<URLRequest> sent_;
};

// One answer is split in two: the identity service's address goes to the success callback, and the
// other five are kept by the client and read through its getters. The server publishes all of them
// below its own base address, so each expected value is the base plus one path segment.
TEST_F(SVCobaltfenRestClientTest, DiscoverySetsTheFiveAddressesAndHandsOnTheIdentityService) {
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  auto client = clientOf(server);
  Discovery d = discover(*client);
  ASSERT_FALSE(d.error) << d.error->localizedDescription();
  ASSERT_TRUE(d.identity);
  const std::string base = server.base();
  EXPECT_EQ(d.identity->absoluteString(), base + "ids/");
  EXPECT_EQ(client->apiURL().absoluteString(), base + "api/");
  EXPECT_EQ(client->uploadURL().absoluteString(), base + "upload/");
  EXPECT_EQ(client->downloadURL().absoluteString(), base + "download/");
  EXPECT_EQ(client->usersURL().absoluteString(), base + "users/");
  EXPECT_EQ(client->sendURL().absoluteString(), base + "send/");

  // Discovery is a single request. It carries the client ID and Accept but no Authorization,
  // because no user is signed in at that point.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].url, base + "base_uris");
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("x-api-client-id"), "client-7");
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("Accept"), SVCobaltfenRestClient::acceptHeaderValue());
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("Authorization"), "");
  // The discovery's "Accept" is gone from the encoders of both sessions afterwards.
  EXPECT_EQ(client->sessionManager().requestSerializer().HTTPRequestHeaders(), HeaderList{});
  EXPECT_EQ(client->backgroundSessionManager().requestSerializer().HTTPRequestHeaders(), HeaderList{});
}

// A discovery answer is taken as a whole or not at all. The first, good discovery gives the client
// addresses that could be lost; after each bad answer the first and the last of them, api and
// send, must still be the old ones.
TEST_F(SVCobaltfenRestClientTest, UnusableDiscoveryAnswersChangeNothingAndReportCode4) {
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  auto client = clientOf(server);
  ASSERT_TRUE(discover(*client).identity);
  const std::string api = client->apiURL().absoluteString();
  // Five valid addresses without the surrounding braces and without send_api, so that a row can
  // add a sixth member of its own. In the rows built on it, that one member is all that makes the
  // answer unusable.
  const std::string good = "\"api\":\"https://a/\",\"upload\":\"https://u/\",\"download\":\"https://d/\","
                           "\"kys\":\"https://k/\",\"users\":\"https://s/\"";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"an http address", "{" + good + ",\"send_api\":\"http://p/\"}"},
      {"a scheme in capitals", "{" + good + ",\"send_api\":\"HTTPS://p/\"}"},
      {"no send_api", "{" + good + "}"},
      {"a number in place of an address", "{" + good + ",\"send_api\":7}"},
      {"an array", "[\"https://a/\"]"},
      {"an empty object", "{}"},
      {"no JSON", "{\"api\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault replaces just the next answer, because of the count of 1. The status stays 200, so
    // what is tested is the reading of the body and not the handling of HTTP errors.
    ASSERT_TRUE(server.addFault("GET /base_uris", "status", {"--status", "200", "--body", c.body, "--count", "1"}));
    Discovery d = discover(*client);
    EXPECT_FALSE(d.identity);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->domain, SVServicesConstants::servicesErrorDomain());
    EXPECT_EQ(d.error->code, 4);
    EXPECT_EQ(client->apiURL().absoluteString(), api);
    EXPECT_EQ(client->sendURL().absoluteString(), server.base() + "send/");
  }
  // A refusal reaches the failure callback with the HTTP client's error, and changes nothing.
  ASSERT_TRUE(server.addFault("GET /base_uris", "status", {"--status", "503", "--count", "1"}));
  // With a 503 the body is never judged: the error comes from the HTTP layer, in another domain
  // than the code 4 of an unusable answer, so callers can tell a refusal from a malformed reply.
  Discovery refused = discover(*client);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(client->apiURL().absoluteString(), api);
}

TEST_F(SVCobaltfenRestClientTest, AnUntrustedServerIsNeverDiscovered) {
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  // Built directly and not through clientOf, which would store the server's authority in the
  // defaults.
  SVCobaltfenRestClient client(*URL::URLWithString(server.base()), "client-7");  // no trusted authority set
  Discovery d = discover(client);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->code, mira::net::kURLErrorSecureConnectionFailed);
  // No discovery has ever succeeded for this client, so its address is still the empty one it
  // started with.
  EXPECT_TRUE(client.apiURL().absoluteString().empty());
}

// The default is 600 and a stored number replaces it, here by 42. The text "42" is not converted
// and leaves 600 in force.
TEST_F(SVCobaltfenRestClientTest, TheBackgroundTimeOutIsOverriddenOnlyByANumber) {
  struct Case {
    Value stored;
    double expected;
  } cases[] = {{Value(), 600}, {Value(42), 42}, {Value("42"), 600}};
  for (const Case& c : cases) {
    // The rows share one defaults store, so the null row removes the key to stand for "nothing
    // stored", whatever was there before. The client is built after the store is set, once per
    // row.
    if (c.stored.isNull()) defaults_.Remove("SVCobaltfenRestClientresourceTimeoutValue");
    else defaults_.setObject("SVCobaltfenRestClientresourceTimeoutValue", c.stored);
    SVCobaltfenRestClient client(*URL::URLWithString("https://localhost:1/"), "c");
    EXPECT_EQ(client.backgroundSessionManager().configuration().timeoutIntervalForResource, c.expected);
    EXPECT_EQ(client.backgroundSessionManager().configuration().identifier,
              "com.talvo.reader.SVCobaltfenRestClient.backgroundSession");
    // Only the background session has an identifier; the ordinary one must have none, which keeps
    // the two configurations apart.
    EXPECT_TRUE(client.sessionManager().configuration().identifier.empty());
  }
}

// Constructing a client prepares both temporary folders: it removes files older than a day and
// leaves the folders with mode 0700. The paths come from static methods and lie below the TMPDIR
// that the fixture has set.
TEST_F(SVCobaltfenRestClientTest, TemporaryFoldersArePrivateAndLeftoversOfADayAreRemoved) {
  const std::string uploads = SVCobaltfenRestClient::temporaryUploadDirPath();
  const std::string downloads = SVCobaltfenRestClient::temporaryDownloadDirPath();
  EXPECT_EQ(fs::path(uploads).filename(), "skhub.uploads");
  EXPECT_EQ(fs::path(downloads).filename(), "skhub.downloads");
  // The test creates only the downloads folder, with the default permissions. The 0700 found on it
  // later therefore shows that an existing folder is tightened, while the uploads folder shows
  // that a new one is private too.
  fs::create_directories(downloads);
  const fs::path old = fs::path(downloads) / "old.pdf", fresh = fs::path(downloads) / "fresh.pdf";
  std::ofstream(old) << "x";
  std::ofstream(fresh) << "y";
  // Puts the file 25 hours back, one hour past the limit of a day. fresh.pdf keeps the time it was
  // written and has to survive the same clean-up.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(25));

  SVCobaltfenRestClient client(*URL::URLWithString("https://localhost:1/"), "c");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  for (const std::string& folder : {uploads, downloads}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask keeps the nine permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  // The folder may vanish while the client lives. tempFilePath must then create it again, since it
  // was set up only once in the constructor; the is_directory check below proves it.
  fs::remove_all(uploads);
  const std::string staged = client.tempFilePath("a.pdf");
  EXPECT_EQ(fs::path(staged).parent_path(), fs::path(uploads));
  // The staged name is the original one with at least thirteen digits directly after it, so
  // a.pdf1234567890123 matches. The extension is no longer at the end, so the type of a file has
  // to be taken from its original path.
  EXPECT_TRUE(std::regex_match(fs::path(staged).filename().string(), std::regex(R"(a\.pdf[0-9]{13,})")))
      << staged;
  EXPECT_TRUE(fs::is_directory(uploads));

  std::ofstream(staged) << "z";
  client.removeTempStreamedFile(URL::fileURLWithPath(staged));
  EXPECT_FALSE(fs::exists(staged));
  client.removeTempStreamedFile(URL::fileURLWithPath(staged));  // already gone: nothing happens

  // The type is found by extension without regard to case, so REPORT.PDF gives application/pdf
  // too. An unknown or missing extension yields the empty string, not a general fallback type.
  struct Mime {
    const char* path;
    const char* type;
  } mimes[] = {{"/x/report.pdf", "application/pdf"}, {"/x/REPORT.PDF", "application/pdf"}, {"/x/a.unknownext", ""},
               {"/x/noextension", ""}};
  for (const Mime& m : mimes) EXPECT_EQ(client.mimeTypeForPath(m.path), m.type) << m.path;
}

// What one operation hands back: (called, status, answer object, error) for a failure, or the
// success's value.
struct Outcome {
  // Set last by the failure callback and by succeed, and the condition run waits for. A value of
  // true alone does not mean success; succeeded does.
  bool done = false;
  bool succeeded = false;
  Value value;                         // the success's first argument, null when absent
  std::optional<std::string> text;     // the success's text argument
  // Stays -1 until the failure callback runs. A failure without a usable HTTP status reports 0, so
  // the two cases remain distinct.
  long status = -1;
  // Holds one of three things after a failure: nothing (std::monostate), the decoded body as a
  // Value, or the HTTPResponse. Which one arrives depends on the operation, and the tests check
  // the alternative before they read it.
  SVCobaltfenRestClient::AnswerObject answer;
  std::optional<Error> error;
  // The returned callback captures this, so the Outcome must stay at its address until the
  // operation has ended. That is why tests with several operations at once keep their outcomes in
  // a std::map and hold references to its elements.
  SVCobaltfenRestClient::Failure failure() {
    return [this](long s, const SVCobaltfenRestClient::AnswerObject& a, const std::optional<Error>& e) {
      status = s;
      answer = a;
      error = e;
      done = true;
    };
  }
  // Tests call this from their success callbacks. Operations that yield only a text pass a null
  // Value first, and those that yield nothing pass just Value().
  void succeed(Value v, std::optional<std::string> t = std::nullopt) {
    value = std::move(v);
    text = std::move(t);
    succeeded = done = true;
  }
};

// Adds what the store operations need: a running server, a client that has finished discovery, a
// user with a token, and the ID of that user's root folder.
class SVCobaltfenRestClientQueryTest : public SVCobaltfenRestClientTest {
 protected:
  // The order matters: the client gets the store's addresses only from discovery, and the root ID
  // can be asked for only with a token. By the end sent_ already holds the requests of the set-up,
  // so tests count from a saved size. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    SVCobaltfenRestClientTest::SetUp();
    ASSERT_TRUE(server_.running());
    client_ = clientOf(server_);
    ASSERT_TRUE(discover(*client_).identity);
    user_ = server_.addUser();
    token_ = server_.token(user_);
    ASSERT_FALSE(token_.empty());
    Outcome root = run([&](Outcome& o) {
      client_->getRootIDForAccessToken(token_, [&o](const std::optional<std::string>& id) { o.succeed(Value(), id); }, o.failure());
    });
    ASSERT_TRUE(root.text);
    rootID_ = *root.text;
  }

  template <typename F>
  Outcome run(F call) {
    // The callbacks inside call refer to this local object. The loop therefore runs until done is
    // set, which makes an asynchronous operation look synchronous to the test and keeps the
    // references valid while they are used.
    Outcome o;
    call(o);
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.done; }));
    return o;
  }

  // A new asset in the root folder, uploaded directly; its id.
  std::string upload(const std::string& name, const std::string& content = "%PDF-1.4\n%%EOF\n") {
    // Builds the multipart request by hand and sends it through Session, past the client under
    // test. It does not show up in sent_, and an error in the client's own upload code cannot
    // disturb tests that merely need an asset.
    mira::net::MultipartBody body;
    // The name is put into the JSON text as it is, so callers must pass names without quotes or
    // backslashes. With auto_rename a second upload of the same name gets a new name instead of
    // being refused.
    body.addField("metadata", "{\"name\":\"" + name + "\",\"parent_id\":\"" + rootID_ + "\",\"on_dup_name\":\"auto_rename\"}");
    body.addFile("file", "document.pdf", "application/pdf", content);
    URLRequest r(server_.base() + "upload/assets");
    r.method = "POST";
    r.trustedCertificatesFile = server_.caFile();
    r.setValueForHTTPHeaderField("Bearer " + token_, "Authorization");
    r.setValueForHTTPHeaderField(body.contentType(), "Content-Type");
    r.body = body.data();
    mira::net::HTTPResponse answer = mira::net::Session::shared().sendSynchronousRequest(r);
    std::optional<Value> record = mira::platform::ValueFromJSONString(answer.body);
    const std::string* id = record ? (*record)["id"].asString() : nullptr;
    // An answer that is no JSON or has no text under id gives the empty string, which callers
    // check for with ASSERT_FALSE before going on.
    return id ? *id : std::string();
  }

  // The names of the headers the last request carried, in lower case and sorted.
  std::vector<std::string> lastHeaderNames() const {
    std::vector<std::string> names;
    if (sent_.empty()) return names;
    for (const auto& [name, value] : sent_.back().headers) {
      std::string n = name;
      // std::tolower is undefined for negative values other than EOF, and char may be signed,
      // hence the detour through unsigned char.
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      names.push_back(n);
    }
    // Sorting makes the comparison independent of the order in which headers were set. The
    // expected lists in the tests must therefore be in alphabetical order and in lower case.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before client_ so that it is destroyed after it: members go in reverse order, and the
  // client is gone before the server stops.
  mira::testkit::ServicesServer server_;
  std::unique_ptr<SVCobaltfenRestClient> client_;
  std::string user_, token_, rootID_;
};

// The operations share one client, so a header set for one of them could stay behind for the next.
// The steps are ordered to expose that: the listing with If-None-Match comes before a step without
// it, and steps with Authorization or Content-Type come before the cohorts, which carry neither.
TEST_F(SVCobaltfenRestClientQueryTest, EachOperationSendsItsOwnHeadersAndNoneOfTheOneBefore) {
  const std::string asset = upload("a.pdf");
  ASSERT_FALSE(asset.empty());
  std::string etag;
  using Names = std::vector<std::string>;
  // A row holds the call and the exact set of header names expected of it. Because the whole set
  // is compared, a surplus header fails just as a missing one does.
  struct Step {
    const char* name;
    std::function<void(Outcome&)> call;
    Names headers;
  } steps[] = {
      {"root", [&](Outcome& o) { client_->getRootIDForAccessToken(token_, [&o](auto& id) { o.succeed(Value(), id); }, o.failure()); },
       {"accept", "authorization", "x-api-client-id"}},
      {"listing with a tag",
       [&](Outcome& o) {
         // The quotes belong to the entity tag, hence the escaped ones inside the string. The tag
         // matches no state of the folder; it is given only so that If-None-Match is sent.
         // value_or turns an absent object into a null Value.
         client_->listFolder(rootID_, token_, std::string("\"stale\""), [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); },
                             o.failure());
       },
       {"accept", "authorization", "if-none-match", "x-api-client-id"}},
      {"rooted change",
       [&](Outcome& o) { client_->putRootedForAsset(asset, false, token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure()); },
       {"authorization", "content-type", "x-api-client-id"}},
      {"cohorts", [&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); },
       {"accept", "x-api-client-id"}},
      {"search",
       [&](Outcome& o) {
         client_->postSearchWithJSONQuery(Value(Value::Dictionary{}), token_, [&o](auto& v) { o.succeed(v); }, o.failure());
       },
       {"accept", "authorization", "content-type", "x-api-client-id"}},
      {"listing without a tag",
       [&](Outcome& o) {
         client_->listFolder(rootID_, token_, std::nullopt, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
       },
       {"accept", "authorization", "x-api-client-id"}},
      {"rooted",
       [&](Outcome& o) { client_->getRootedForAsset(asset, token_, [&o](bool b) { o.succeed(Value(b)); }, o.failure()); },
       {"accept", "authorization", "x-api-client-id"}},
  };
  for (Step& step : steps) {
    SCOPED_TRACE(step.name);
    // run returns only after the operation has ended, so sent_.back() in the next lines is the
    // request of this very step.
    Outcome o = run(step.call);
    EXPECT_TRUE(o.succeeded);
    EXPECT_EQ(lastHeaderNames(), step.headers);
    EXPECT_EQ(sent_.back().valueForHTTPHeaderField("x-api-client-id"), "client-7");
  }
  EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Authorization"), "Bearer " + token_);
  // Looks back over all recorded requests, with the set-up included. The multipart POST of the
  // fixture's upload helper is not among them and so does not break the rule checked here.
  for (const URLRequest& r : sent_) {
    if (r.method == "PUT" || r.method == "POST") {
      EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), SVCobaltfenRestClient::contentTypeHeaderValue()) << r.method;
    }
  }
}

// Three listings of the same folder: without a tag, with the current tag, and with a tag but an
// answer that has none. The success callback gets object and tag, and either may be absent without
// this being a failure.
TEST_F(SVCobaltfenRestClientQueryTest, ListingsRevalidateWithTheirEntityTag) {
  Outcome first = run([&](Outcome& o) {
    client_->listFolder(rootID_, token_, std::nullopt, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
  });
  ASSERT_TRUE(first.succeeded);
  ASSERT_TRUE(first.text) << "a 200 with an Etag passes the tag on";
  EXPECT_TRUE(first.value["members"].asArray());
  // The requested fields form one query value with its separators percent-encoded, %2C for the
  // comma and %20 for the space. Only part of the URL is searched, because the folder's ID
  // precedes it.
  EXPECT_NE(sent_.back().url.find("?metadata=name%2C%20size%2C%20content_type%2C%20modified%2C%20last_pagenum%2C%20"
                                  "bookmarks%2C%20shared%2C%20parent_id"),
            std::string::npos)
      << sent_.back().url;

  // Sends the tag just received. The folder has not changed, so the answer is a 304, and the
  // caller gets no object but the same tag back. A caller must read the missing object as
  // "unchanged" and not as "empty".
  Outcome unchanged = run([&](Outcome& o) {
    client_->listFolder(rootID_, token_, first.text, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
  });
  ASSERT_TRUE(unchanged.succeeded);
  EXPECT_TRUE(unchanged.value.isNull()) << "304: no object";
  EXPECT_EQ(unchanged.text, first.text);

  // 200 without an Etag: no tag.
  ASSERT_TRUE(server_.addFault("GET /api/folders/*", "status", {"--status", "200", "--body", "{\"members\":[]}", "--count", "1"}));
  // A tag goes out with this request, yet none may come back. Passing on the old one would tie it
  // to content it does not belong to, and a later listing could wrongly count as unchanged.
  Outcome untagged = run([&](Outcome& o) {
    client_->listFolder(rootID_, token_, first.text, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
  });
  ASSERT_TRUE(untagged.succeeded);
  EXPECT_FALSE(untagged.text);
}

TEST_F(SVCobaltfenRestClientQueryTest, MetadataRootedFlagCohortsAndSearchFailures) {
  const std::string one = upload("one.pdf"), two = upload("two.pdf");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  const Value fields(Value::Array{Value("name")});

  const size_t before = sent_.size();
  // An empty list of IDs is answered locally with success and an empty array. The size of sent_ is
  // compared before and after to show that nothing went over the network.
  Outcome none = run([&](Outcome& o) { client_->getMetadata(fields, {}, token_, [&o](auto& v) { o.succeed(v); }, o.failure()); });
  EXPECT_TRUE(none.succeeded);
  ASSERT_TRUE(none.value.asArray());
  EXPECT_TRUE(none.value.asArray()->empty());
  EXPECT_EQ(sent_.size(), before) << "no ids: no request";

  Outcome both = run([&](Outcome& o) { client_->getMetadata(fields, {one, two}, token_, [&o](auto& v) { o.succeed(v); }, o.failure()); });
  ASSERT_TRUE(both.succeeded) << both.status << " " << (both.error ? both.error->code : 0) << " " << sent_.back().body;
  ASSERT_TRUE(both.value.asArray());
  // A set, because the order of the results is not part of the check. A record without a name
  // would enter as the empty string and make the comparison fail.
  std::set<std::string> names;
  for (const Value& r : *both.value.asArray()) names.insert(r["name"].asString() ? *r["name"].asString() : "");
  EXPECT_EQ(names, (std::set<std::string>{"one.pdf", "two.pdf"}));
  // Compared as text, so the member order counts here: metadata before q, and the IDs in the order
  // in which they were passed.
  EXPECT_EQ(sent_.back().body, "{\"metadata\":[\"name\"],\"q\":{\"object_id\":{\"$in\":[\"" + one + "\",\"" + two + "\"]}}}");

  Outcome rooted = run([&](Outcome& o) {
    client_->putRootedForAsset(one, false, token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure());
  });
  EXPECT_TRUE(rooted.succeeded);
  // The store had no reason to rename the asset, so the callback gets no text; an empty string
  // would be something else.
  EXPECT_FALSE(rooted.text);
  EXPECT_EQ(sent_.back().body, "{\"rooted\":false}");
  Outcome read = run([&](Outcome& o) { client_->getRootedForAsset(one, token_, [&o](bool b) { o.succeed(Value(b)); }, o.failure()); });
  ASSERT_TRUE(read.succeeded);
  EXPECT_EQ(read.value.asBool(), false);

  // Answers of the store as the fault injector shapes them.
  struct Case {
    const char* name;
    const char* match;
    const char* body;
    // The operation to run against the injected answer. The lambdas below bind the fixed
    // arguments, so a row only has to name one of them.
    std::function<void(Outcome&)> call;
    bool succeeds;
    Value value;                       // expected success value (rooted, cohorts)
    std::optional<std::string> text;   // expected success text (renamed_to)
    // A value of -1 in a failing row means that the failure must come without an error object, as
    // for the system folders. In succeeding rows it is not looked at.
    long errorCode;                    // expected failure code, -1: no error
  };
  auto getRooted = [&](Outcome& o) { client_->getRootedForAsset(one, token_, [&o](bool b) { o.succeed(Value(b)); }, o.failure()); };
  auto putRooted = [&](Outcome& o) { client_->putRootedForAsset(one, true, token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure()); };
  auto cohorts = [&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); };
  auto search = [&](Outcome& o) { client_->postSearchWithJSONQuery(Value(Value::Dictionary{}), token_, [&o](auto& v) { o.succeed(v); }, o.failure()); };
  auto rootID = [&](Outcome& o) { client_->getRootIDForAccessToken(token_, [&o](auto& id) { o.succeed(Value(), id); }, o.failure()); };
  auto listing = [&](Outcome& o) {
    client_->listFolder(rootID_, token_, std::nullopt, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
  };
  auto system = [&](Outcome& o) { client_->getSystemFoldersForAccessToken(token_, [&o](auto& v) { o.succeed(v); }, o.failure()); };
  // The rows show how far each operation bends. The number 1 counts as true for the rooted flag,
  // but the text "true" does not. A renamed_to that is absent or no text still means success, only
  // without a name. A root ID that is a number succeeds without an ID, while an answer that is no
  // object at all fails with code 4.
  Case cases[] = {
      {"rooted from the number 1", "GET /api/assets/*", "{\"rooted\":1}", getRooted, true, Value(true), {}, -1},
      {"rooted from a text", "GET /api/assets/*", "{\"rooted\":\"true\"}", getRooted, false, {}, {}, 4},
      {"rooted missing", "GET /api/assets/*", "{}", getRooted, false, {}, {}, 4},
      {"renamed", "PUT /api/assets/*", "{\"renamed_to\":\"one (1).pdf\"}", putRooted, true, {}, "one (1).pdf", -1},
      {"renamed empty answer", "PUT /api/assets/*", "", putRooted, true, {}, {}, -1},
      {"renamed a number", "PUT /api/assets/*", "{\"renamed_to\":3}", putRooted, true, {}, {}, -1},
      {"cohorts no object", "GET /users/*", "[1]", cohorts, true, {}, {}, -1},
      {"search without results", "POST /api/search", "{\"found\":[]}", search, false, {}, {}, 4},
      {"search results not an array", "POST /api/search", "{\"results\":{}}", search, false, {}, {}, 4},
      {"root id no object", "GET /api/root", "[\"x\"]", rootID, false, {}, {}, 4},
      {"root id not text", "GET /api/root", "{\"id\":5}", rootID, true, {}, {}, -1},
      {"listing no object", "GET /api/folders/*", "[]", listing, false, {}, {}, 4},
      {"system folders no object", "GET /api/system_folders", "[]", system, false, {}, {}, -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Method and path pattern select the operation's own request. The count of 1 uses the fault
    // up, so the next row starts with the store's normal behaviour.
    ASSERT_TRUE(server_.addFault(c.match, "status", {"--status", "200", "--body", c.body, "--count", "1"}));
    Outcome o = run(c.call);
    EXPECT_EQ(o.succeeded, c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(o.value, c.value);
      EXPECT_EQ(o.text, c.text);
      continue;
    }
    // The server did answer with 200, but a body of the wrong shape is reported with status 0 and
    // without an answer object. Callers cannot tell from the status alone that the store was
    // reached.
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(o.answer));
    if (c.errorCode < 0) {
      EXPECT_FALSE(o.error);
    } else {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->domain, SVServicesConstants::servicesErrorDomain());
      EXPECT_EQ(o.error->code, c.errorCode);
    }
  }

  // A refused search passes its decoded body; the others pass the HTTP response.
  Value::Dictionary badQuery;
  // A query has to be an object, so the number 5 brings a real 400 from the store and not an
  // injected one.
  badQuery["q"] = Value(5);
  Outcome refused = run([&](Outcome& o) {
    client_->postSearchWithJSONQuery(Value(badQuery), token_, [&o](auto& v) { o.succeed(v); }, o.failure());
  });
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.status, 400);
  ASSERT_TRUE(std::holds_alternative<Value>(refused.answer));
  EXPECT_EQ(std::get<Value>(refused.answer)["error"]["code"], Value("InvalidQuery"));
  // Unlike the refused search, this failure hands over the HTTPResponse itself, so code that reads
  // the answer has to know which operation it came from.
  Outcome missing = run([&](Outcome& o) { client_->getRootedForAsset("no-such-asset", token_, [&o](bool b) { o.succeed(Value(b)); }, o.failure()); });
  EXPECT_EQ(missing.status, 404);
  ASSERT_TRUE(std::holds_alternative<mira::net::HTTPResponse>(missing.answer));
  EXPECT_EQ(std::get<mira::net::HTTPResponse>(missing.answer).statusCode, 404);

  // System folders without a token: no request, the authentication failure.
  const size_t count = sent_.size();
  // Without a token the operation fails before any request is made. The error is in the network
  // error domain with code 0, not the code 4 used for unusable answers.
  Outcome signedOut = run([&](Outcome& o) { client_->getSystemFoldersForAccessToken(std::nullopt, [&o](auto& v) { o.succeed(v); }, o.failure()); });
  EXPECT_EQ(sent_.size(), count);
  ASSERT_TRUE(signedOut.error);
  EXPECT_EQ(signedOut.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(signedOut.error->code, 0);
  EXPECT_EQ(signedOut.status, 0);
}

// An ID from outside must not reach another resource through characters that mean something in a
// URL. Slash, question mark and number sign are escaped, so the ID ../x?y is sent as ..%2Fx%3Fy.
// An ID of two dots alone would be a step up in the path and is sent as %2E%2E. The store's log
// shows the path after decoding.
TEST_F(SVCobaltfenRestClientQueryTest, IdsReachTheStoreAsOnePathSegment) {
  struct Case {
    const char* id;
    const char* sent;    // the path as requested
    const char* logged;  // the path as the store decoded it
  } cases[] = {
      {"../x?y", "assets/..%2Fx%3Fy/rooted", "/api/assets/../x?y/rooted"},
      {"a/b#c", "assets/a%2Fb%23c/rooted", "/api/assets/a/b#c/rooted"},
      {"..", "assets/%2E%2E/rooted", "/api/assets/../rooted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Outcome o = run([&](Outcome& out) { client_->getRootedForAsset(c.id, token_, [&out](bool b) { out.succeed(Value(b)); }, out.failure()); });
    // These assets do not exist, so 404 is the right answer. A success, or another status, would
    // mean that the ID had changed the meaning of the path.
    EXPECT_EQ(o.status, 404) << "no such asset, and no other resource either";
    EXPECT_EQ(sent_.back().url, client_->apiURL().absoluteString() + c.sent);
    // The closing quote is part of the searched text, so a longer path that merely begins the same
    // way does not match.
    EXPECT_NE(server_.requestLog().find(std::string("\"path\": \"") + c.logged + "\""), std::string::npos) << server_.requestLog();
  }
}

// Reads the whole file in binary mode. A file that cannot be opened yields the empty string, so a
// missing file looks like an empty one to the caller.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(SVCobaltfenRestClientQueryTest, DownloadTokensAndDownloadsLandWholeOrNotAtAll) {
  std::string content(3 << 20, '\0');
  // The bytes run 0, 138, 25 and so on and repeat only after 251 steps. Since 251 divides no power
  // of two, a lost, doubled or swapped block of such a size would change the content and be
  // noticed, which a file of equal bytes would not show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) % 251);
  const std::string asset = upload("big.pdf", content);
  ASSERT_FALSE(asset.empty());

  Outcome token = run([&](Outcome& o) { client_->getDownloadTokenForAccessToken(token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure()); });
  ASSERT_TRUE(token.text);
  const std::string downloadToken = *token.text;

  // Runs one download to its end. The download token authorises the request itself, while the
  // access token is passed along as a separate argument.
  auto download = [&](const fs::path& to, SVCobaltfenRestClient::Progress progress = nullptr) {
    return run([&](Outcome& o) {
      client_->getAsset(asset, to.string(), progress, downloadToken, token_, [&o] { o.succeed(Value()); }, o.failure());
    });
  };
  // Into a folder that does not exist yet, and over an existing file.
  const fs::path fresh = dir_.path / "new" / "folder" / "big.pdf";
  const fs::path existing = dir_.path / "existing.pdf";
  std::ofstream(existing) << "old";
  for (const fs::path& to : {fresh, existing}) {
    SCOPED_TRACE(to.string());
    Outcome o = download(to);
    ASSERT_TRUE(o.succeeded);
    // The comparison is made inside EXPECT_TRUE so that a mismatch does not print 3 MiB of content
    // twice.
    EXPECT_TRUE(ReadAll(to) == content);
    // Downloads use the scheme Download with the download token in place of Bearer with the access
    // token, and send no Accept.
    EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Authorization"), "Download " + downloadToken);
    EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Accept"), "");
    EXPECT_EQ(sent_.back().url, client_->downloadURL().absoluteString() + "assets/" + asset);
  }
  EXPECT_TRUE(fs::is_empty(SVCobaltfenRestClient::temporaryDownloadDirPath())) << "the landed file moved on";
  // A request that needs no user follows on the same client. If the download had left its
  // Authorization in shared state, it would turn up here.
  run([&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); });
  EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Authorization"), "") << "the download's token stays with the download";

  // A cut answer, a reset connection and a refusal each fail once and leave the destination as it was.
  std::ofstream(existing, std::ios::trunc) << "before";
  struct Fault {
    const char* action;
    std::vector<std::string> extra;
    long status;
    int count;  // a reset of a reused connection is retried once on a fresh one
  } faults[] = {{"truncate", {"--bytes", "1048576"}, 0, 1}, {"reset", {}, 0, 2}, {"status", {"--status", "401"}, 401, 1}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.action);
    // A copy, because the table is const and the count still has to be added to the arguments.
    std::vector<std::string> extra = f.extra;
    extra.insert(extra.end(), {"--count", std::to_string(f.count)});
    ASSERT_TRUE(server_.addFault("GET /download/*", f.action, extra));
    // Counts both callbacks together. One call in total is the rule: a success after a failure, or
    // a second failure, would raise it to 2.
    int calls = 0;
    Outcome o = run([&](Outcome& out) {
      client_->getAsset(asset, existing.string(), nullptr, downloadToken, token_, [&] { ++calls; out.succeed(Value()); },
                        [&](long s, const SVCobaltfenRestClient::AnswerObject& a, const std::optional<Error>& e) {
                          ++calls;
                          out.failure()(s, a, e);
                        });
    });
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(o.status, f.status);
    EXPECT_TRUE(o.error);
    // A full round trip after the failure gives a late second callback the chance to run before
    // the count is checked.
    run([&](Outcome& out) { client_->getUsersAnonCohortsWithSuccess([&out](auto& v) { out.succeed(v.value_or(Value())); }, out.failure()); });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ReadAll(existing) == "before");
    // Removes what may be left of the fault's count, so that the next row meets only its own.
    ASSERT_TRUE(server_.clearFaults());
  }

  // A cancelled download calls neither callback.
  ASSERT_TRUE(server_.addFault("GET /download/*", "delay", {"--seconds", "2", "--count", "1"}));
  bool called = false;
  // The delay of two seconds keeps this download waiting for its answer, so that the cancel below
  // hits a running task and not a finished one.
  client_->getAsset(asset, existing.string(), nullptr, downloadToken, token_, [&] { called = true; },
                    [&](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) { called = true; });
  ASSERT_EQ(client_->sessionManager().tasks().size(), 1u);
  client_->sessionManager().tasks()[0]->cancel();
  EXPECT_TRUE(RunMainLoopUntil([&] { return client_->sessionManager().tasks().empty(); }));
  // An empty task list alone does not prove silence, since a callback could still be queued.
  // Another complete request lets the main loop handle it before the flag is read.
  run([&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); });
  EXPECT_FALSE(called);
  EXPECT_TRUE(ReadAll(existing) == "before");

  // Two downloads with progress callbacks: only the later one reports.
  ASSERT_TRUE(server_.addFault("GET /download/*", "delay", {"--seconds", "1", "--count", "2"}));
  // The two counters and the total are written from progress callbacks and are atomic; the
  // completion callbacks add to a plain int.
  std::atomic<int> firstReports{0}, secondReports{0};
  std::atomic<int64_t> secondTotal{0};
  int done = 0;
  // Both answers are held back for a second, so the second download is registered before data for
  // the first arrives. No failure callback is given; if one of the two failed, done would stay
  // below 2 and the wait would fail the test.
  client_->getAsset(asset, (dir_.path / "one.pdf").string(), [&](uint32_t, int64_t, int64_t) { ++firstReports; }, downloadToken,
                    token_, [&] { ++done; }, nullptr);
  client_->getAsset(asset, (dir_.path / "two.pdf").string(),
                    [&](uint32_t, int64_t written, int64_t) {
                      ++secondReports;
                      secondTotal = written;
                    },
                    downloadToken, token_, [&] { ++done; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return done == 2; }));
  EXPECT_EQ(firstReports.load(), 0);
  EXPECT_GT(secondReports.load(), 0);
  // The second argument of the progress callback is a running total, so the last report must equal
  // the file's 3145728 bytes.
  EXPECT_EQ(secondTotal.load(), static_cast<int64_t>(content.size()));
  EXPECT_TRUE(ReadAll(dir_.path / "one.pdf") == content);

  // Token answers of the wrong shape.
  struct TokenCase {
    const char* body;
    bool succeeds;
  } tokenCases[] = {{"{\"download_token\":5}", true}, {"{}", true}, {"[\"t\"]", false}};
  for (const TokenCase& c : tokenCases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(server_.addFault("GET /api/session/download_token", "status", {"--status", "200", "--body", c.body, "--count", "1"}));
    Outcome o = run([&](Outcome& out) { client_->getDownloadTokenForAccessToken(token_, [&out](auto& t) { out.succeed(Value(), t); }, out.failure()); });
    EXPECT_EQ(o.succeeded, c.succeeds);
    EXPECT_FALSE(o.text);
    if (!c.succeeds) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->code, 4);
    }
  }
}

}  // namespace

namespace {

// Many downloads and listings at once, some cancelled while they run: each that was not cancelled
// ends once, each cancelled download silently, and every landed file is whole.
TEST_F(SVCobaltfenRestClientQueryTest, ConcurrentDownloadsAndListingsSurviveRandomCancels) {
  const std::string content(64 << 10, 'q');
  const std::string asset = upload("many.pdf", content);
  ASSERT_FALSE(asset.empty());
  Outcome token = run([&](Outcome& o) { client_->getDownloadTokenForAccessToken(token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure()); });
  ASSERT_TRUE(token.text);
  constexpr int kRounds = 200;
  // One counter per round for downloads and one for listings. The callbacks capture i by value, as
  // the loop variable has moved on by the time they run.
  std::vector<int> downloadEnds(kRounds, 0), listingEnds(kRounds, 0);
  std::atomic<int64_t> progressBytes{0};
  // The fixed seed gives the same sequence of random numbers on each run. Which tasks they hit
  // still depends on how far the transfers have come.
  std::mt19937 random(161);
  int cancels = 0;
  for (int i = 0; i < kRounds; ++i) {
    const fs::path to = dir_.path / "many" / (std::to_string(i) + ".pdf");
    client_->getAsset(asset, to.string(), [&](uint32_t bytes, int64_t, int64_t) { progressBytes += bytes; }, *token.text, token_,
                      [&downloadEnds, i] { ++downloadEnds[i]; },
                      [&downloadEnds, i](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) { ++downloadEnds[i]; });
    client_->listFolder(rootID_, token_, std::nullopt, [&listingEnds, i](auto&, auto&) { ++listingEnds[i]; },
                        [&listingEnds, i](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) { ++listingEnds[i]; });
    // About one round in four cancels a task picked from those still listed, be it a download or a
    // listing. The list is checked first, as a remainder by a size of zero is undefined.
    if (random() % 4 == 0) {
      auto tasks = client_->sessionManager().tasks();
      if (!tasks.empty()) {
        tasks[random() % tasks.size()]->cancel();
        ++cancels;
      }
    }
    // After rounds 20, 40 and so on the loop runs until fewer than ten tasks remain. That lets
    // transfers finish between the starts and keeps the number of open requests bounded.
    if (i % 20 == 19) RunMainLoopUntil([&] { return client_->sessionManager().tasks().size() < 10; });
  }
  ASSERT_TRUE(RunMainLoopUntil([&] { return client_->sessionManager().tasks().empty(); }));
  EXPECT_GT(cancels, 0);
  // Only a lower bound holds: a cancel may have hit a listing, which still ends, or a task
  // cancelled before, so fewer downloads than cancels can be silent.
  EXPECT_GE(std::accumulate(downloadEnds.begin(), downloadEnds.end(), 0), kRounds - cancels)
      << "every download that was not cancelled ended";
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    // Zero is allowed here for a cancelled download, two never. A listing has no such exception
    // and must end exactly once.
    EXPECT_LE(downloadEnds[i], 1);
    EXPECT_EQ(listingEnds[i], 1) << "a cancelled listing still ends, with -999";
    const fs::path to = dir_.path / "many" / (std::to_string(i) + ".pdf");
    // An end can also be a failure without a file, so the content is compared only where a file
    // has landed. If it exists it must be complete.
    if (downloadEnds[i] == 1 && fs::exists(to)) {
      EXPECT_TRUE(ReadAll(to) == content);
    }
  }
  EXPECT_GT(progressBytes.load(), 0);
}

}  // namespace

namespace {

// Gives the digest as 32 lower-case hex digits, the form in which the store reports md5_digest.
// The upper four bits of a byte come first, so 0xA5 becomes a5.
std::string MD5Hex(const std::string& bytes) {
  platform::crypto::DigestContext md5(platform::crypto::DigestAlgorithm::kMD5);
  uint8_t digest[16];
  md5.Update(bytes.data(), bytes.size());
  md5.Final(digest);
  std::string hex;
  for (uint8_t b : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Uploads through the staging folder, with every staged body kept as the session sent it.
class SVCobaltfenRestClientUploadTest : public SVCobaltfenRestClientQueryTest {
 protected:
  void SetUp() override {
    SVCobaltfenRestClientQueryTest::SetUp();
    // The observer below adds to staged_ and sent_ in step, so index i means the same request in
    // both. The requests of the base set-up are already in sent_, and empty entries make up for
    // them here.
    staged_.assign(sent_.size(), std::string());  // one entry per request sent
    // Takes the place of the observer set by the base fixture, so it has to record the request
    // itself as well.
    HTTPSessionManager::setRequestObserver([this](const URLRequest& r) {
      sent_.push_back(r);
      // The staged file is read at the moment of sending, because the client deletes it once the
      // transfer has ended. A request without a body file gets an empty entry to keep the two
      // lists aligned.
      staged_.push_back(r.bodyFile.empty() ? std::string() : ReadAll(r.bodyFile));
      struct stat st {};
      if (!r.bodyFile.empty() && ::stat(r.bodyFile.c_str(), &st) == 0) stagedModes_.insert(st.st_mode & 0777);
    });
  }

  fs::path local(const std::string& name, const std::string& content) {
    // Source files go into a folder of their own, away from the staging folder, so stagingEmpty
    // never counts them. The same name written again replaces the file.
    fs::create_directories(dir_.path / "local");
    const fs::path path = dir_.path / "local" / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // (id in text, "renamed_to" in value) of a new-asset upload.
  Outcome postAsset(const fs::path& path, std::optional<Value> page, SVCobaltfenRestClient::Progress progress = nullptr,
                    std::optional<std::string> description = std::nullopt) {
    return run([&](Outcome& o) {
      client_->postAssetFromPath(path.string(), rootID_, page, kBookmarks, description, progress, token_,
                                 [&o](const auto& id, const auto& renamed) { o.succeed(renamed ? Value(*renamed) : Value(), id); },
                                 o.failure());
    });
  }
  // One call of putAsset makes two requests, first the content and then the page; the Outcome is
  // that of the whole chain.
  Outcome putAsset(const std::string& id, const fs::path& path, int32_t page) {
    return run([&](Outcome& o) {
      client_->putAsset(id, path.string(), page, kBookmarks, token_, [&o] { o.succeed(Value()); }, o.failure());
    });
  }
  // The store's record of an asset.
  Value stored(const std::string& id) {
    // This asks the store through the client and so adds to sent_ and staged_. Tests must read the
    // back() of either list before they call it.
    Outcome o = run([&](Outcome& out) {
      client_->getMetadata(Value(Value::Array{Value("name"), Value("last_pagenum"), Value("md5_digest")}), {id}, token_,
                           [&out](auto& v) { out.succeed(v); }, out.failure());
    });
    const Value::Array* results = o.value.asArray();
    // Exactly one record is expected for one ID; any other count, or an answer that is no array,
    // gives null, and the comparison in the test fails.
    return results && results->size() == 1 ? (*results)[0] : Value();
  }
  // The folder the last upload was sent from.
  std::string lastUploadFolder() const {
    // Searches from the newest request backwards and skips those without a body file, such as the
    // metadata queries that follow an upload.
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (!it->bodyFile.empty()) return fs::path(it->bodyFile).parent_path().string();
    return {};
  }
  std::set<std::string> rootNames() {
    // Like stored, this sends a request of its own. The names come back as a set, so its size
    // equals the number of entries only as long as the store keeps names distinct.
    Outcome o = run([&](Outcome& out) {
      client_->listFolder(rootID_, token_, std::nullopt, [&out](auto& v, auto& t) { out.succeed(v.value_or(Value()), t); }, out.failure());
    });
    std::set<std::string> names;
    if (const Value::Array* members = o.value["members"].asArray())
      for (const Value& m : *members) names.insert(m["name"].asString() ? *m["name"].asString() : "");
    return names;
  }
  bool stagingEmpty() const {
    const std::string dir = SVCobaltfenRestClient::temporaryUploadDirPath();
    // The folder need not exist, and that counts as empty too; fs::is_empty would throw for a
    // missing path.
    return !fs::exists(dir) || fs::is_empty(dir);
  }
  // The metadata part of a staged body, decoded; null when it has none.
  static Value metadataPart(const std::string& body) {
    // The quotes are part of the search. A file name that contains the same text has its quotes
    // escaped as %22 in the part header and is therefore not mistaken for the real part.
    const std::string head = "name=\"metadata\"";
    const size_t at = body.find(head);
    if (at == std::string::npos) return Value();
    // The content begins after the blank line, whose four characters are skipped, and ends before
    // the line break that precedes the next boundary. The JSON cannot contain that sequence, since
    // line breaks in its texts are escaped.
    const size_t start = body.find("\r\n\r\n", at) + 4;
    const size_t end = body.find("\r\n--", start);
    return mira::platform::ValueFromJSONString(body.substr(start, end - start)).value_or(Value());
  }

  // Bookmarks are passed to the upload calls, and this conspicuous title is then searched for in
  // the staged bodies, where it must not occur.
  static constexpr const char* kBookmarks = "[{\"page\":3,\"title\":\"BOOKMARK-TEXT-NEVER-SENT\"}]";
  std::vector<std::string> staged_;
  std::set<unsigned> stagedModes_;  // of every staging file sent
};

// Uploads four files that differ in the page given and compares three views: what the store
// recorded, what the request looked like, and what the staged body held byte for byte. A further
// upload under a taken name then has to come back with the new name.
TEST_F(SVCobaltfenRestClientUploadTest, NewAssetsCarryTheirRecordAndTheFileAndAreRenamedOnATakenName) {
  struct Case {
    const char* name;
    // Page 0 is a real page and is sent. A page of -1 and no page at all are both left out of the
    // metadata, and the store then keeps -1.
    std::optional<Value> page;
    int64_t storedPage;  // the store keeps -1 for no page
    bool sent;
  } cases[] = {{"p0.pdf", Value(0), 0, true}, {"p7.pdf", Value(7), 7, true}, {"pminus.pdf", Value(-1), -1, false},
               {"pnone.pdf", std::nullopt, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is part of the content, so the four files have different digests and a mix-up
    // between uploads would show.
    const std::string content = std::string("%PDF-1.4\n") + c.name + std::string(300000, 'x') + "\n%%EOF\n";
    Outcome o = postAsset(local(c.name, content), c.page);
    // Copied, not referenced: stored() below sends another request, after which back() is a
    // different element and the vector may have moved its storage.
    const URLRequest request = sent_.back();
    const std::string body = staged_.back();
    ASSERT_TRUE(o.succeeded) << o.status;
    ASSERT_TRUE(o.text);
    EXPECT_TRUE(o.value.isNull()) << "no rename";
    const Value record = stored(*o.text);
    EXPECT_EQ(record["name"], Value(c.name));
    EXPECT_EQ(record["last_pagenum"].numberValue(), static_cast<double>(c.storedPage));
    EXPECT_EQ(record["md5_digest"], Value(MD5Hex(content)));

    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, client_->uploadURL().absoluteString() + "assets");
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"), "Bearer " + token_);
    EXPECT_EQ(request.valueForHTTPHeaderField("Accept"), SVCobaltfenRestClient::acceptHeaderValue());
    // The body travels as a file. Filling the in-memory body as well would mean two sources for
    // one request.
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    const Value metadata = metadataPart(body);
    EXPECT_EQ(metadata["name"], Value(c.name));
    EXPECT_EQ(metadata["parent_id"], Value(rootID_));
    EXPECT_EQ(metadata["on_dup_name"], Value("auto_rename"));
    EXPECT_EQ(metadata.asDictionary()->count("last_pagenum"), c.sent ? 1u : 0u);
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"metadata\"\r\nContent-Type: " +
                        SVCobaltfenRestClient::contentTypeHeaderValue() + "\r\nContent-Length: "),
              std::string::npos);
    // The file part is compared complete, from its header through the content to the start of the
    // closing boundary, so a byte added or lost on either side is found.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"" + std::string(c.name) +
                        "\"\r\nContent-Type: application/pdf\r\n\r\n" + content + "\r\n--"),
              std::string::npos);
    // The order of the parts is fixed: the record first, so it stands ahead of the file's data in
    // the stream.
    EXPECT_LT(body.find("name=\"metadata\""), body.find("name=\"file\""));
    EXPECT_EQ(body.find("BOOKMARK-TEXT-NEVER-SENT"), std::string::npos);
    EXPECT_EQ(client_->backgroundSessionManager().requestSerializer().HTTPRequestHeaders(), HeaderList{});
    EXPECT_TRUE(stagingEmpty());
  }
  // The declared length is the metadata's own.
  const std::string body = *std::find_if(staged_.rbegin(), staged_.rend(), [](const std::string& b) { return !b.empty(); });
  // The 16 is the length of the searched text itself, so this position is the first digit of the
  // number. std::stoul then reads up to the line break and ignores the rest.
  const size_t length = body.find("Content-Length: ") + 16;
  const size_t start = body.find("\r\n\r\n", length) + 4;
  EXPECT_EQ(std::stoul(body.substr(length)), body.find("\r\n--", start) - start);

  EXPECT_EQ(stagedModes_, std::set<unsigned>{0600}) << "staged copies are the owner's alone";
  EXPECT_EQ(lastUploadFolder(), SVCobaltfenRestClient::temporaryUploadDirPath());

  // The name p0.pdf is taken by the first row. The store picks p0 (1).pdf and reports it, and the
  // callback passes it on together with the ID of the new asset.
  Outcome again = postAsset(local("p0.pdf", "%PDF-1.4 again"), Value(1));
  ASSERT_TRUE(again.succeeded);
  EXPECT_EQ(again.value, Value("p0 (1).pdf"));
  EXPECT_TRUE(again.text);
  run([&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); });
  EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"accept", "x-api-client-id"})) << "no header of the uploads";
}

// Replacing content is not atomic. The page is changed by a second request after the content has
// been stored, so a refusal of that request is reported as a failure although the new content is
// already in place.
TEST_F(SVCobaltfenRestClientUploadTest, AContentReplacementSetsThePageAfterTheContentAndReportsItsRefusal) {
  const std::string asset = upload("r.pdf", "first content");
  ASSERT_FALSE(asset.empty());
  struct Case {
    int32_t page;
    std::string content;
    const char* refusal;  // the page change refused with this code, or null
  } cases[] = {{-1, "second content", nullptr}, {5, "third content", nullptr}, {9, "fourth content", "Forbidden"}};
  // The page the store should hold now. Only an accepted change moves it, so after the refused 9
  // it is still the 5 of the row before.
  int64_t page = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.refusal) {
      // The pattern covers the metadata path below /api/assets and not the upload address, so the
      // content goes through and only the page change is refused.
      ASSERT_TRUE(server_.addFault("PUT /api/assets/*", "status", {"--status", "403", "--code", c.refusal, "--count", "1"}));
    }
    const size_t before = sent_.size();
    Outcome o = putAsset(asset, local("r.pdf", c.content), c.page);
    // The second request is also made for a page of -1, which goes out as a value here, whereas a
    // new asset simply leaves the page out.
    ASSERT_EQ(sent_.size(), before + 2) << "the content, then the page";
    const URLRequest content = sent_[before];
    EXPECT_EQ(content.method, "PUT");
    EXPECT_EQ(content.url, client_->uploadURL().absoluteString() + "assets/" + asset);
    EXPECT_EQ(content.valueForHTTPHeaderField("Accept"), "");
    // The metadata part is missing on purpose in a replacement: name and parent stay as they are,
    // and the page has its own request.
    EXPECT_EQ(metadataPart(staged_[before]), Value()) << "the file part only";
    EXPECT_EQ(staged_[before].find("BOOKMARK-TEXT-NEVER-SENT"), std::string::npos);
    const URLRequest change = sent_[before + 1];
    EXPECT_EQ(change.url, client_->apiURL().absoluteString() + "assets/" + asset + "/metadata/last_pagenum");
    EXPECT_EQ(change.body, "{\"on_dup_name\":\"error\",\"value\":" + std::to_string(c.page) + "}");
    EXPECT_EQ(stored(asset)["md5_digest"], Value(MD5Hex(c.content))) << "the content is replaced either way";
    if (!c.refusal) {
      EXPECT_TRUE(o.succeeded);
      page = c.page;
    } else {
      EXPECT_FALSE(o.succeeded);
      EXPECT_EQ(o.status, 403);
      // The page change's refusal reaches the caller with its status and the decoded body, as if
      // it were the only request.
      ASSERT_TRUE(std::holds_alternative<Value>(o.answer));
      EXPECT_EQ(std::get<Value>(o.answer)["error"]["code"], Value(c.refusal));
    }
    EXPECT_EQ(stored(asset)["last_pagenum"].numberValue(), static_cast<double>(page));
    EXPECT_TRUE(stagingEmpty());
  }
}

TEST_F(SVCobaltfenRestClientUploadTest, UnmanagedUploadsUnreadableFilesAndTheLatestUploadsProgress) {
  Outcome unmanaged = run([&](Outcome& o) {
    client_->postUnmanagedFile(local("u.docx", "PK unmanaged").string(), token_, [&o](auto& id) { o.succeed(Value(), id); }, o.failure());
  });
  ASSERT_TRUE(unmanaged.succeeded);
  EXPECT_FALSE(unmanaged.text->empty());
  EXPECT_EQ(sent_.back().url, client_->uploadURL().absoluteString() + "unmanaged");
  EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Accept"), SVCobaltfenRestClient::acceptHeaderValue());
  // An unmanaged upload consists of the file part alone; it has neither a name record nor a parent
  // folder.
  EXPECT_EQ(metadataPart(staged_.back()), Value());
  EXPECT_NE(staged_.back().find("filename=\"u.docx\""), std::string::npos);

  // An unreadable path: no request, status 0, the read error for the asset uploads only.
  const std::string missing = (dir_.path / "local" / "missing.pdf").string();
  struct Case {
    const char* name;
    std::function<void(Outcome&)> call;
    // Tells the asset uploads, which pass on the file manager's error, from the unmanaged one,
    // which fails without any error object. The failure callback runs in both cases, so a caller
    // must not wait for an error.
    bool readError;
  } cases[] = {
      {"new asset",
       [&](Outcome& o) { client_->postAssetFromPath(missing, rootID_, Value(1), "", std::nullopt, nullptr, token_, nullptr, o.failure()); },
       true},
      {"replacement", [&](Outcome& o) { client_->putAsset("some-id", missing, 1, "", token_, nullptr, o.failure()); }, true},
      {"folder as file", [&](Outcome& o) { client_->putAsset("some-id", dir_.path.string(), 1, "", token_, nullptr, o.failure()); }, true},
      {"unmanaged", [&](Outcome& o) { client_->postUnmanagedFile(missing, token_, nullptr, o.failure()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sent_.size();
    Outcome o = run(c.call);
    // The file is checked before anything is sent. A folder given as the path is treated like a
    // missing file.
    EXPECT_EQ(sent_.size(), before);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(o.answer));
    EXPECT_EQ(o.error.has_value(), c.readError);
    if (o.error) {
      EXPECT_EQ(o.error->domain, mira::platform::FileManager::kErrorDomain);
    }
  }

  // Two uploads in a row: only the later one reports, whichever is staged first.
  const std::string big(2 << 20, 'b');
  // Reports of the first upload are counted only once the second has reported. Earlier ones are
  // permitted, since the first may have been under way before the second took over.
  std::atomic<int> firstAfterSecond{0}, secondReports{0};
  std::atomic<int64_t> secondSent{0}, secondExpected{0};
  int done = 0;
  client_->postAssetFromPath(local("first.pdf", big).string(), rootID_, std::nullopt, "", std::nullopt,
                             [&](uint32_t, int64_t, int64_t) {
                               if (secondReports > 0) ++firstAfterSecond;
                             },
                             token_, [&](auto&, auto&) { ++done; }, nullptr);
  // Started without running the main loop in between, so both uploads are pending at once and the
  // newer callback has to win.
  client_->postAssetFromPath(local("second.pdf", big).string(), rootID_, std::nullopt, "", std::nullopt,
                             [&](uint32_t, int64_t sent, int64_t expected) {
                               ++secondReports;
                               secondSent = sent;
                               secondExpected = expected;
                             },
                             token_, [&](auto&, auto&) { ++done; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return done == 2; }));
  EXPECT_EQ(firstAfterSecond.load(), 0);
  EXPECT_GT(secondReports.load(), 0);
  // Found by its file name and not by position, because the order in which the two are staged is
  // not relied upon.
  const auto second = std::find_if(staged_.rbegin(), staged_.rend(),
                                   [](const std::string& b) { return b.find("filename=\"second.pdf\"") != std::string::npos; });
  ASSERT_NE(second, staged_.rend());
  // Progress counts the whole multipart body, with boundaries and part headers, and not just the 2
  // MiB of the file. The last report must reach that total, which is also the expected size
  // announced.
  EXPECT_EQ(secondSent.load(), static_cast<int64_t>(second->size()));
  EXPECT_EQ(secondExpected.load(), secondSent.load());
  EXPECT_TRUE(stagingEmpty());
}

// A file name appears twice in an upload, as JSON in the record and inside a quoted header of the
// file part. The first name tries to end the quoted text early, the second to begin a part of its
// own. Both must arrive unchanged in the record and escaped in the header.
TEST_F(SVCobaltfenRestClientUploadTest, FileNamesCannotForgePartsOrHeaders) {
  struct Case {
    std::string name;
    // Whether the store accepts the name. The one with line breaks is refused as such, which also
    // proves that the body around it could be read.
    bool stored;
  } cases[] = {{"a\"; name=\"x.pdf", true}, {"b\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n.pdf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = postAsset(local(c.name, "%PDF-1.4 named"), std::nullopt);
    const std::string body = staged_.back();
    EXPECT_EQ(metadataPart(body)["name"], Value(c.name)) << "the record carries the name as it is";
    EXPECT_EQ(body.find("filename=\"" + c.name), std::string::npos) << "the name is escaped in the part header";
    if (c.stored) {
      // Two parts only (the store refuses any other), and the name exactly as it was.
      ASSERT_TRUE(o.succeeded) << o.status;
      // Only the quotes become %22; the semicolon and the space stay, as they have no special
      // meaning inside a quoted text.
      EXPECT_NE(body.find("filename=\"a%22; name=%22x.pdf\""), std::string::npos);
      EXPECT_EQ(stored(*o.text)["name"], Value(c.name));
    } else {
      // The store read both parts and refused the name itself, not the body.
      EXPECT_FALSE(o.succeeded);
      // The status 400 with IllegalName is the store's verdict on the name. A torn body would have
      // brought a different error code.
      EXPECT_EQ(o.status, 400) << (o.error ? o.error->domain + " " + std::to_string(o.error->code) + " " + o.error->localizedDescription() : "no error");
      ASSERT_TRUE(std::holds_alternative<Value>(o.answer));
      EXPECT_EQ(std::get<Value>(o.answer)["error"]["code"], Value("IllegalName"));
      EXPECT_NE(body.find("filename=\"b%0D%0AContent-Disposition: form-data; name=%22metadata%22%0D%0A%0D%0A.pdf\""),
                std::string::npos);
    }
  }
  EXPECT_TRUE(stagingEmpty());
}

TEST_F(SVCobaltfenRestClientUploadTest, FailedCancelledAndOrphanedTransfersLeaveNoStagingFile) {
  const std::string content(3 << 20, 'f');
  struct Fault {
    const char* name;
    const char* action;
    std::vector<std::string> extra;
    long status;
    const char* code;   // the answer's error code, when the answer is passed on
    // Whether the store has the asset after the failure. For the lost answer it does: the upload
    // was committed and only the reply went missing, so a failure does not prove that nothing was
    // stored.
    bool storeHolds;
  } faults[] = {
      {"reset after 1 MiB", "reset-after", {"--bytes", "1048576", "--count", "2"}, 0, nullptr, false},
      {"answer lost after the commit", "lost-answer", {"--count", "1"}, 0, nullptr, true},
      {"unavailable", "status", {"--status", "503", "--code", "ServiceUnavailable", "--count", "1"}, 503, "ServiceUnavailable", false},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // One name per fault, so the later count in the root folder cannot be satisfied by an asset
    // from another row.
    const std::string name = std::string("fault-") + f.action + ".pdf";
    ASSERT_TRUE(server_.addFault("POST /upload/assets", f.action, f.extra));
    int calls = 0;
    Outcome o = run([&](Outcome& out) {
      client_->postAssetFromPath(local(name, content).string(), rootID_, std::nullopt, "", std::nullopt, nullptr, token_,
                                 [&](auto& id, auto&) {
                                   ++calls;
                                   out.succeed(Value(), id);
                                 },
                                 [&](long s, const SVCobaltfenRestClient::AnswerObject& a, const std::optional<Error>& e) {
                                   ++calls;
                                   out.failure()(s, a, e);
                                 });
    });
    ASSERT_TRUE(server_.clearFaults());
    // Another request after the end gives a second callback time to arrive before calls is
    // compared with 1.
    run([&](Outcome& out) { client_->getUsersAnonCohortsWithSuccess([&out](auto& v) { out.succeed(v.value_or(Value())); }, out.failure()); });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(o.status, f.status);
    EXPECT_TRUE(o.error);
    if (f.code) {
      ASSERT_TRUE(std::holds_alternative<Value>(o.answer));
      EXPECT_EQ(std::get<Value>(o.answer)["error"]["code"], Value(f.code));
    }
    EXPECT_EQ(rootNames().count(name), f.storeHolds ? 1u : 0u);
    EXPECT_TRUE(stagingEmpty());
  }

  // Over quota: the refusal and its body.
  const std::string small = server_.addUser({"--quota-bytes", "100"});
  // A second user with room for 100 bytes, while the content has 3 MiB. The upload needs that
  // user's own root folder, so its ID is fetched with the new token first.
  const std::string smallToken = server_.token(small);
  Outcome smallRoot = run([&](Outcome& o) {
    client_->getRootIDForAccessToken(smallToken, [&o](const std::optional<std::string>& id) { o.succeed(Value(), id); }, o.failure());
  });
  ASSERT_TRUE(smallRoot.text);
  Outcome refused = run([&](Outcome& o) {
    client_->postAssetFromPath(local("quota.pdf", content).string(), *smallRoot.text, std::nullopt, "", std::nullopt, nullptr,
                               smallToken, [&o](auto& id, auto&) { o.succeed(Value(), id); }, o.failure());
  });
  EXPECT_EQ(refused.status, 403);
  ASSERT_TRUE(std::holds_alternative<Value>(refused.answer));
  EXPECT_EQ(std::get<Value>(refused.answer)["error"]["code"], Value("StorageLimitExceeded"));
  EXPECT_TRUE(stagingEmpty());

  // Cancelling by description: only that upload, not one still being staged, not the unmanaged one.
  ASSERT_TRUE(server_.addFault("POST /upload/*", "delay", {"--seconds", "2", "--count", "3"}));
  // References into a std::map stay valid when more elements are inserted. The callbacks rely on
  // it, because they hold the address of their Outcome while the others are still being added.
  std::map<std::string, Outcome> outcomes;
  for (const char* d : {"one", "two"}) {
    Outcome& out = outcomes[d];
    // The single letter string serves as file name and as description; the description is what the
    // cancel calls below go by.
    client_->postAssetFromPath(local(std::string(d) + ".pdf", content).string(), rootID_, std::nullopt, "", std::string(d), nullptr,
                               token_, [&out](auto& id, auto&) { out.succeed(Value(), id); }, out.failure());
  }
  Outcome& unmanaged = outcomes["unmanaged"];
  client_->postUnmanagedFile(local("u.pdf", content).string(), token_, [&unmanaged](auto& id) { unmanaged.succeed(Value(), id); },
                             unmanaged.failure());
  client_->cancelPostAssetTaskWithDescription("two");  // still queued: nothing to cancel yet
  // All three uploads have to be running before the next cancel. Together with the delayed answers
  // this ensures that the task is found and has not ended yet.
  ASSERT_TRUE(RunMainLoopUntil([&] { return client_->backgroundSessionManager().tasks().size() == 3; }));
  client_->cancelPostAssetTaskWithDescription("one");
  ASSERT_TRUE(RunMainLoopUntil([&] { return outcomes["one"].done && outcomes["two"].done && unmanaged.done; }));
  EXPECT_FALSE(outcomes["one"].succeeded);
  ASSERT_TRUE(outcomes["one"].error);
  EXPECT_EQ(outcomes["one"].error->code, mira::net::kURLErrorCancelled);
  // The early cancel for this description found no task and had no later effect, so a cancel is
  // not remembered for an upload that starts afterwards.
  EXPECT_TRUE(outcomes["two"].succeeded);
  EXPECT_TRUE(unmanaged.succeeded);
  EXPECT_TRUE(stagingEmpty());

  // A client destroyed while its transfer runs: one failure (0, nothing, nothing), no staging file.
  ASSERT_TRUE(server_.addFault("POST /upload/assets", "delay", {"--seconds", "1", "--count", "1"}));
  Outcome orphan;
  client_->postAssetFromPath(local("orphan.pdf", content).string(), rootID_, std::nullopt, "", std::nullopt, nullptr, token_,
                             [&orphan](auto& id, auto&) { orphan.succeed(Value(), id); }, orphan.failure());
  // Waits for the task to exist, so that the client is destroyed in the middle of a transfer and
  // not during staging.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !client_->backgroundSessionManager().tasks().empty(); }));
  client_.reset();
  // The callback comes after the client is gone and must not touch it. The Outcome is a local of
  // the test and outlives both.
  ASSERT_TRUE(RunMainLoopUntil([&] { return orphan.done; }));
  EXPECT_FALSE(orphan.succeeded);
  EXPECT_EQ(orphan.status, 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(orphan.answer));
  EXPECT_FALSE(orphan.error);
  EXPECT_TRUE(stagingEmpty());
}

}  // namespace

namespace {

using SVCobaltfenRestClientChangeTest = SVCobaltfenRestClientUploadTest;

TEST_F(SVCobaltfenRestClientChangeTest, DeletionsAndFolderCreations) {
  const std::string asset = upload("gone.pdf");
  ASSERT_FALSE(asset.empty());
  // The name contains quotes, which must be escaped in the JSON body. The check further down
  // compares parsed values, so neither the member order nor the style of escaping matters.
  Outcome folder = run([&](Outcome& o) {
    client_->postFolderWithName("Folder \"1\"", rootID_, token_, [&o](auto& id) { o.succeed(Value(), id); }, o.failure());
  });
  ASSERT_TRUE(folder.succeeded);
  ASSERT_TRUE(folder.text);
  EXPECT_EQ(sent_.back().url, client_->apiURL().absoluteString() + "folders/" + rootID_);
  EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"accept", "authorization", "content-type", "x-api-client-id"}));
  EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Content-Type"), SVCobaltfenRestClient::contentTypeHeaderValue());
  EXPECT_EQ(mira::platform::ValueFromJSONString(sent_.back().body),
            mira::platform::ValueFromJSONString("{\"name\":\"Folder \\\"1\\\"\",\"on_dup_name\":\"error\"}"));
  // The next listing carries none of the creation's headers.
  run([&](Outcome& o) {
    client_->listFolder(rootID_, token_, std::nullopt, [&o](auto& v, auto& t) { o.succeed(v.value_or(Value()), t); }, o.failure());
  });
  EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"accept", "authorization", "x-api-client-id"}));

  // A taken name is refused with the store's body.
  Outcome taken = run([&](Outcome& o) {
    // The same name in the same folder again. The request asks for an error on duplicates, so the
    // store refuses and does not rename.
    client_->postFolderWithName("Folder \"1\"", rootID_, token_, [&o](auto& id) { o.succeed(Value(), id); }, o.failure());
  });
  EXPECT_EQ(taken.status, 400);
  ASSERT_TRUE(std::holds_alternative<Value>(taken.answer));
  EXPECT_EQ(std::get<Value>(taken.answer)["error"]["code"], Value("DuplicateName"));

  // An ID that is missing or no text is a success without an ID, so the folder exists but the
  // caller does not know where. An array or an empty body is a failure with code 4 and status 0,
  // even though the server answered 201.
  struct Case {
    const char* body;
    bool succeeds;
  } cases[] = {{"{\"name\":\"x\"}", true}, {"{\"id\":5}", true}, {"[\"id\"]", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(server_.addFault("POST /api/folders/*", "status", {"--status", "201", "--body", c.body, "--count", "1"}));
    Outcome o = run([&](Outcome& out) {
      client_->postFolderWithName("y", rootID_, token_, [&out](auto& id) { out.succeed(Value(), id); }, out.failure());
    });
    EXPECT_EQ(o.succeeded, c.succeeds);
    EXPECT_FALSE(o.text);
    if (!c.succeeds) {
      EXPECT_EQ(o.status, 0);
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->code, 4);
    }
  }

  // Deletions: the folder flag picks the path; no "Accept"; a refusal carries the HTTP response.
  struct Deletion {
    std::string id;
    bool isFolder;
    std::string path;
    long status;
  } deletions[] = {{asset, false, "assets/" + asset, 0},
                   {*folder.text, true, "folders/" + *folder.text, 0},
                   {asset, false, "assets/" + asset, 404},
                   {"../x?y", true, "folders/..%2Fx%3Fy", 404}};
  for (const Deletion& d : deletions) {
    SCOPED_TRACE(d.path);
    Outcome o = run([&](Outcome& out) { client_->deleteAsset(d.id, d.isFolder, token_, [&out] { out.succeed(Value()); }, out.failure()); });
    EXPECT_EQ(sent_.back().method, "DELETE");
    EXPECT_EQ(sent_.back().url, client_->apiURL().absoluteString() + d.path);
    EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"authorization", "x-api-client-id"}));
    EXPECT_EQ(o.succeeded, d.status == 0);
    if (d.status) {
      EXPECT_EQ(o.status, d.status);
      EXPECT_TRUE(std::holds_alternative<mira::net::HTTPResponse>(o.answer));
    }
  }
  // The folders named y do not appear either, as the injected answers took the place of the
  // store's own handling.
  EXPECT_EQ(rootNames().size(), 0u) << "both are gone";
}

// The callback's text is the name the asset ended up with, and only an auto-renaming change of a
// text value yields one. If the store reports renamed_to, that name wins; if its answer is empty,
// the name that was sent is used.
TEST_F(SVCobaltfenRestClientChangeTest, MetadataChangesAndTheirResults) {
  const std::string one = upload("one.pdf"), two = upload("two.pdf");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  struct Case {
    const char* name;
    const char* key;
    Value value;
    bool autoRename;
    // A null pointer lets the store answer itself, whereas "" injects an empty body. The test in
    // the loop is on the pointer, so the two are not confused.
    const char* fault;  // the store's answer instead, when set
    std::optional<std::string> result;
  } cases[] = {
      {"renamed by the store", "name", Value("two.pdf"), true, nullptr, std::string("two (1).pdf")},
      {"empty answer gives the sent name", "name", Value("three.pdf"), true, "", std::string("three.pdf")},
      {"without auto-rename never a name", "name", Value("four.pdf"), false, "{\"renamed_to\":\"x.pdf\"}", std::nullopt},
      {"a number value and no renamed_to", "last_pagenum", Value(4), true, "{}", std::nullopt},
      {"a number value stored", "last_pagenum", Value(6), true, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) {
      ASSERT_TRUE(server_.addFault("PUT /api/assets/*", "status", {"--status", "200", "--body", c.fault, "--count", "1"}));
    }
    Outcome o = run([&](Outcome& out) {
      client_->putMetadataWithKey(c.key, one, false, c.value, c.autoRename, token_, [&out](auto& t) { out.succeed(Value(), t); },
                                  out.failure());
    });
    ASSERT_TRUE(o.succeeded) << o.status;
    EXPECT_EQ(o.text, c.result);
    // A reference is enough here, because no further request is sent before the end of the
    // iteration.
    const URLRequest& r = sent_.back();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.url, client_->apiURL().absoluteString() + "assets/" + one + "/metadata/" + c.key);
    EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"authorization", "content-type", "x-api-client-id"}));
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), SVCobaltfenRestClient::contentTypeHeaderValue());
    // Compared as text with on_dup_name ahead of value. JSONText writes the value in its own kind,
    // so 4 stays a bare number and a name gets quotes.
    EXPECT_EQ(r.body, "{\"on_dup_name\":\"" + std::string(c.autoRename ? "auto_rename" : "error") + "\",\"value\":" +
                          *mira::net::JSONText(c.value) + "}");
  }
  // A taken name without auto-rename is refused with the store's body; a folder's path says so.
  Outcome refused = run([&](Outcome& o) {
    // The asset two still has this name, and without auto-rename the store must not choose
    // another.
    client_->putMetadataWithKey("name", one, false, Value("two.pdf"), false, token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure());
  });
  EXPECT_EQ(refused.status, 400);
  ASSERT_TRUE(std::holds_alternative<Value>(refused.answer));
  EXPECT_EQ(std::get<Value>(refused.answer)["error"]["code"], Value("DuplicateName"));
  // No such folder exists, so the operation ends through the failure callback and the success
  // callback can be null. What counts is the path: folders in place of assets, and the slash in
  // the ID escaped.
  run([&](Outcome& o) { client_->putMetadataWithKey("name", "f/1", true, Value("n"), true, token_, nullptr, o.failure()); });
  EXPECT_EQ(sent_.back().url, client_->apiURL().absoluteString() + "folders/f%2F1/metadata/name");
}

// The link comes from the service and is handed on for the user to share, so only an absolute
// https address is accepted. A good answer is checked first, then file fields without values, then
// answers that must not yield a link.
TEST_F(SVCobaltfenRestClientChangeTest, PublicLinksAreOnlyAbsoluteHttpsAddresses) {
  const std::string asset = upload("shared.pdf");
  ASSERT_FALSE(asset.empty());
  Outcome link = run([&](Outcome& o) {
    client_->postPublicParcelWithAssetID(asset, std::string("shared.pdf"), std::string("application/pdf"), 15, token_,
                                         [&o](const URL& u) { o.succeed(Value(u.absoluteString())); }, o.failure());
  });
  ASSERT_TRUE(link.succeeded) << link.status;
  // rfind with position 0 can match only at the start, so this asks whether the link begins with
  // the preview address.
  EXPECT_EQ(link.value.asString()->rfind(server_.base() + "send/preview/", 0), 0u);
  EXPECT_EQ(sent_.back().url, client_->sendURL().absoluteString() + "parcels");
  EXPECT_EQ(sent_.back().valueForHTTPHeaderField("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(lastHeaderNames(), (std::vector<std::string>{"accept", "authorization", "content-type", "x-api-client-id"}));
  EXPECT_EQ(mira::platform::ValueFromJSONString(sent_.back().body),
            mira::platform::ValueFromJSONString("{\"files\":[{\"id\":\"" + asset + "\",\"name\":\"shared.pdf\",\"size\":15,"
                                                "\"content_type\":\"application/pdf\"}],\"recipients\":[\"PARCEL_PUBLIC_SHARING\"],"
                                                "\"email_subject\":\"\"}"));

  Outcome unnamed = run([&](Outcome& o) {
    client_->postPublicParcelWithAssetID(asset, std::nullopt, std::nullopt, 15, token_,
                                         [&o](const URL& u) { o.succeed(Value(u.absoluteString())); }, o.failure());
  });
  EXPECT_TRUE(unnamed.succeeded);
  const Value sentBody = mira::platform::ValueFromJSONString(sent_.back().body).value_or(Value());
  // Points into sentBody, which therefore has to be a named value that lives as long as the checks
  // below.
  const Value::Array* files = sentBody["files"].asArray();
  ASSERT_TRUE(files && files->size() == 1);
  const Value& file = files->front();
  EXPECT_TRUE(file["name"].isNull());
  EXPECT_TRUE(file["content_type"].isNull());
  EXPECT_EQ(file.asDictionary()->count("name"), 1u) << "sent as null, not left out";

  // The link is read from parcel, invitations and preview_url. The answers break that path at
  // different depths, or end in a value that is a number, relative, or of a scheme other than
  // https.
  const char* wrong[] = {"{\"parcel\":{\"invitations\":[]}}",
                         "{\"parcel\":{\"invitations\":[{\"preview_url\":\"http://example.test/p\"}]}}",
                         "{\"parcel\":{\"invitations\":[{\"preview_url\":\"/send/preview/x\"}]}}",
                         "{\"parcel\":{\"invitations\":[{\"preview_url\":\"javascript:alert(1)\"}]}}",
                         "{\"parcel\":{\"invitations\":[{\"preview_url\":7}]}}",
                         "{\"parcel\":[]}",
                         ""};
  for (const char* body : wrong) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(server_.addFault("POST /send/parcels", "status", {"--status", "201", "--body", body, "--count", "1"}));
    Outcome o = run([&](Outcome& out) {
      client_->postPublicParcelWithAssetID(asset, std::string("shared.pdf"), std::nullopt, 15, token_,
                                           [&out](const URL& u) { out.succeed(Value(u.absoluteString())); }, out.failure());
    });
    EXPECT_FALSE(o.succeeded);
    // The injected status is 201, but a parcel without a usable link counts as a failure with
    // status 0 and code 4. The parcel may nevertheless exist in the service.
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(o.answer));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, SVServicesConstants::servicesErrorDomain());
    EXPECT_EQ(o.error->code, 4);
  }
}

// Cancelling for one asset must leave the other downloads alone, and cancelling all GETs must
// include listings. The two kinds end differently: a cancelled download stays silent, a cancelled
// listing reports kURLErrorCancelled.
TEST_F(SVCobaltfenRestClientChangeTest, GetCancellationsFindDownloadsOfOneAssetOrEveryGet) {
  const std::string one = upload("one.pdf"), two = upload("two.pdf");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  Outcome token = run([&](Outcome& o) { client_->getDownloadTokenForAccessToken(token_, [&o](auto& t) { o.succeed(Value(), t); }, o.failure()); });
  ASSERT_TRUE(token.text);
  // Delays of two seconds keep the transfers open long enough to be cancelled. The count of 4 is
  // more than the three downloads started below.
  ASSERT_TRUE(server_.addFault("GET /download/*", "delay", {"--seconds", "2", "--count", "4"}));
  ASSERT_TRUE(server_.addFault("GET /api/folders/*", "delay", {"--seconds", "2", "--count", "1"}));
  std::map<std::string, Outcome> outcomes;
  auto download = [&](const std::string& key, const std::string& id) {
    // Creates the entry on first use. The callbacks keep this reference, which later insertions
    // into the map do not invalidate.
    Outcome& out = outcomes[key];
    client_->getAsset(id, (dir_.path / (key + ".pdf")).string(), nullptr, *token.text, token_, [&out] { out.succeed(Value()); },
                      out.failure());
  };
  download("one", one);
  download("two", two);
  client_->cancelGetRequestsForAsset(one);
  // Waits for the cancelled task to leave the list; the URL of the remaining one then shows that
  // the right download was hit.
  ASSERT_TRUE(RunMainLoopUntil([&] { return client_->sessionManager().tasks().size() == 1; }));
  EXPECT_EQ(client_->sessionManager().tasks()[0]->originalRequest().url, client_->downloadURL().absoluteString() + "assets/" + two);
  ASSERT_TRUE(RunMainLoopUntil([&] { return outcomes["two"].done; }));
  EXPECT_TRUE(outcomes["two"].succeeded);
  EXPECT_FALSE(outcomes["one"].done) << "a cancelled download reports nothing";

  // Every GET: downloads and a running listing, which reports its cancellation.
  download("three", one);
  Outcome& listing = outcomes["listing"];
  client_->listFolder(rootID_, token_, std::nullopt, [&listing](auto& v, auto& t) { listing.succeed(v.value_or(Value()), t); },
                      listing.failure());
  // Called directly after both were started, so neither can have finished. Only listing.done is
  // waited for besides the empty task list, as the download will never report.
  client_->cancelAllGetRequests();
  ASSERT_TRUE(RunMainLoopUntil([&] { return client_->sessionManager().tasks().empty() && listing.done; }));
  ASSERT_TRUE(listing.error);
  EXPECT_EQ(listing.error->code, mira::net::kURLErrorCancelled);
  // One more request runs the main loop for a while, so a callback that came late would have set
  // done before the last two checks.
  run([&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); });
  EXPECT_FALSE(outcomes["three"].done);
  EXPECT_FALSE(outcomes["one"].done);
}

}  // namespace

namespace {

// Many uploads of one file name at once, some cancelled while they run: each ends exactly once,
// the store holds an asset for every success (and maybe for a cancel that came after the commit),
// and nothing stays staged.
TEST_F(SVCobaltfenRestClientUploadTest, ParallelUploadsOfOneNameSurviveRandomCancels) {
  constexpr int kUploads = 50;
  const fs::path path = local("same.pdf", std::string(200 << 10, 's'));
  // Counts the ends of each upload, by success or by failure. In contrast to downloads, a
  // cancelled upload does report, so each counter must reach exactly 1.
  std::vector<int> ends(kUploads, 0);
  int successes = 0;
  std::mt19937 random(162);
  for (int i = 0; i < kUploads; ++i) {
    client_->postAssetFromPath(path.string(), rootID_, std::nullopt, "", "upload-" + std::to_string(i),
                               [](uint32_t, int64_t, int64_t) {}, token_,
                               [&, i](auto&, auto&) {
                                 ++ends[i];
                                 ++successes;
                               },
                               [&, i](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) { ++ends[i]; });
    // After each fifth start the loop runs until at least one transfer exists. Without it all
    // uploads would still be queued, and the cancels by description would find nothing.
    if (i % 5 == 4) RunMainLoopUntil([&] { return !client_->backgroundSessionManager().tasks().empty(); });
    // Picks one of the uploads started so far, from 0 to i, in about a third of the rounds. The
    // choice may fall on one that is still queued.
    if (random() % 3 == 0) client_->cancelPostAssetTaskWithDescription("upload-" + std::to_string(random() % (i + 1)));
  }
  client_->cancelAllPostRequests();
  // Waits until each upload has ended at least once. The request after it leaves room for surplus
  // callbacks, and only then is the count compared with 1.
  ASSERT_TRUE(RunMainLoopUntil([&] { return std::all_of(ends.begin(), ends.end(), [](int n) { return n > 0; }); }));
  run([&](Outcome& o) { client_->getUsersAnonCohortsWithSuccess([&o](auto& v) { o.succeed(v.value_or(Value())); }, o.failure()); });
  for (int i = 0; i < kUploads; ++i) EXPECT_EQ(ends[i], 1) << i;
  // The store renames duplicates, so each stored asset has a name of its own and the number of
  // names is the number of assets. It can exceed the successes when a cancel came after the
  // commit, but never the 50 uploads.
  const size_t stored = rootNames().size();
  EXPECT_GE(stored, static_cast<size_t>(successes));
  EXPECT_LE(stored, static_cast<size_t>(kUploads));
  EXPECT_TRUE(client_->backgroundSessionManager().tasks().empty());
  EXPECT_TRUE(stagingEmpty());
}

}  // namespace
