// The cloud store's REST client against the reference services server on this machine: discovery,
// the request conventions, the constants and the temporary folders.
#include "Services/SVCobaltfenRestClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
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

bool RunMainLoopUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default,
                                            mira::platform::Clock::shared().now() + 0.005);
  }
  return true;
}

class SVCobaltfenRestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    ::setenv("TMPDIR", dir_.path.c_str(), 1);
    bb::SetConstantsDefaults(&defaults_);
    HTTPSessionManager::setRequestObserver([this](const URLRequest& r) { sent_.push_back(r); });
  }
  void TearDown() override {
    HTTPSessionManager::setRequestObserver(nullptr);
    bb::SetConstantsDefaults(nullptr);
    if (savedTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    for (const std::string& peer : HTTPSessionManager::connectionRecord())
      EXPECT_TRUE(peer == "127.0.0.1" || peer == "::1") << "a connection left the machine: " << peer;
  }

  // A client of the server, trusting its authority.
  std::unique_ptr<SVCobaltfenRestClient> clientOf(const mira::testkit::ServicesServer& server) {
    defaults_.SetString("servicesTrustedCertificatesFile", server.caFile());
    return std::make_unique<SVCobaltfenRestClient>(*URL::URLWithString(server.base()), "client-7");
  }

  struct Discovery {
    bool done = false;
    std::optional<URL> identity;
    std::optional<Error> error;
  };
  static Discovery discover(SVCobaltfenRestClient& client) {
    Discovery d;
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

  mira::testkit::ScratchDir dir_{"mira-rest-client-"};
  mira::platform::UserDefaults defaults_{(dir_.path / "defaults.json").string()};
  std::string savedTmp_;
  std::vector<URLRequest> sent_;
};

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

  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].url, base + "base_uris");
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("x-api-client-id"), "client-7");
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("Accept"), SVCobaltfenRestClient::acceptHeaderValue());
  EXPECT_EQ(sent_[0].valueForHTTPHeaderField("Authorization"), "");
  // The discovery's "Accept" is gone from the encoders of both sessions afterwards.
  EXPECT_EQ(client->sessionManager().requestSerializer().HTTPRequestHeaders(), HeaderList{});
  EXPECT_EQ(client->backgroundSessionManager().requestSerializer().HTTPRequestHeaders(), HeaderList{});
}

TEST_F(SVCobaltfenRestClientTest, UnusableDiscoveryAnswersChangeNothingAndReportCode4) {
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  auto client = clientOf(server);
  ASSERT_TRUE(discover(*client).identity);
  const std::string api = client->apiURL().absoluteString();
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
  Discovery refused = discover(*client);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(client->apiURL().absoluteString(), api);
}

TEST_F(SVCobaltfenRestClientTest, AnUntrustedServerIsNeverDiscovered) {
  mira::testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  SVCobaltfenRestClient client(*URL::URLWithString(server.base()), "client-7");  // no trusted authority set
  Discovery d = discover(client);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->code, mira::net::kURLErrorSecureConnectionFailed);
  EXPECT_TRUE(client.apiURL().absoluteString().empty());
}

TEST_F(SVCobaltfenRestClientTest, TheBackgroundTimeOutIsOverriddenOnlyByANumber) {
  struct Case {
    Value stored;
    double expected;
  } cases[] = {{Value(), 600}, {Value(42), 42}, {Value("42"), 600}};
  for (const Case& c : cases) {
    if (c.stored.isNull()) defaults_.Remove("SVCobaltfenRestClientresourceTimeoutValue");
    else defaults_.setObject("SVCobaltfenRestClientresourceTimeoutValue", c.stored);
    SVCobaltfenRestClient client(*URL::URLWithString("https://localhost:1/"), "c");
    EXPECT_EQ(client.backgroundSessionManager().configuration().timeoutIntervalForResource, c.expected);
    EXPECT_EQ(client.backgroundSessionManager().configuration().identifier,
              "com.talvo.reader.SVCobaltfenRestClient.backgroundSession");
    EXPECT_TRUE(client.sessionManager().configuration().identifier.empty());
  }
}

TEST_F(SVCobaltfenRestClientTest, TemporaryFoldersArePrivateAndLeftoversOfADayAreRemoved) {
  const std::string uploads = SVCobaltfenRestClient::temporaryUploadDirPath();
  const std::string downloads = SVCobaltfenRestClient::temporaryDownloadDirPath();
  EXPECT_EQ(fs::path(uploads).filename(), "skhub.uploads");
  EXPECT_EQ(fs::path(downloads).filename(), "skhub.downloads");
  fs::create_directories(downloads);
  const fs::path old = fs::path(downloads) / "old.pdf", fresh = fs::path(downloads) / "fresh.pdf";
  std::ofstream(old) << "x";
  std::ofstream(fresh) << "y";
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(25));

  SVCobaltfenRestClient client(*URL::URLWithString("https://localhost:1/"), "c");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  for (const std::string& folder : {uploads, downloads}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  fs::remove_all(uploads);
  const std::string staged = client.tempFilePath("a.pdf");
  EXPECT_EQ(fs::path(staged).parent_path(), fs::path(uploads));
  EXPECT_TRUE(std::regex_match(fs::path(staged).filename().string(), std::regex(R"(a\.pdf[0-9]{13,})")))
      << staged;
  EXPECT_TRUE(fs::is_directory(uploads));

  std::ofstream(staged) << "z";
  client.removeTempStreamedFile(URL::fileURLWithPath(staged));
  EXPECT_FALSE(fs::exists(staged));
  client.removeTempStreamedFile(URL::fileURLWithPath(staged));  // already gone: nothing happens

  struct Mime {
    const char* path;
    const char* type;
  } mimes[] = {{"/x/report.pdf", "application/pdf"}, {"/x/REPORT.PDF", "application/pdf"}, {"/x/a.unknownext", ""},
               {"/x/noextension", ""}};
  for (const Mime& m : mimes) EXPECT_EQ(client.mimeTypeForPath(m.path), m.type) << m.path;
}

}  // namespace
