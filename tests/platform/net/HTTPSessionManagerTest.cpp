/*
 * Data, download and upload tasks run against servers on this machine, and the tests check what
 * comes back, on which thread and how often. Completions arrive through the main run loop, so a
 * test starts a task and then turns that loop with RunMainLoopUntil until the completion has left
 * its mark; simply blocking the thread would hold the completion back. Progress blocks run on
 * another thread, so what they write is atomic. Two tests stay off the network and check only how
 * requests are built. A static observer shows the requests as they go out, and TearDown clears it.
 */
#include "platform/net/HTTPSessionManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "ReferenceServer.h"
#include "testkit/NoProxy.h"
#include "testkit/ServicesServer.h"

namespace mira::net {
namespace {

using testing::ReferenceServer;
using testing::RunMainLoopUntil;

// Filled in by a completion. done ends the wait and is set last, and the rest are copies, since
// the references a completion receives need not outlive it.
struct Answer {
  bool done = false;
  bool onMain = false;
  HTTPResponse response;
  std::string file;
  std::optional<platform::Error> error;
};

class HTTPSessionManagerTest : public ::testing::Test {
 protected:
  // Runs once, before a manager exists, on the thread that later turns the main loop.
  static void SetUpTestSuite() {
    mira::testkit::ForgetProxies();
    platform::RunLoop::main();
  }
  void TearDown() override {
    // The observer is shared by all managers and refers to local variables of the test that set
    // it, so it has to go before the next test sends a request.
    HTTPSessionManager::setRequestObserver(nullptr);
    for (const std::string& peer : HTTPSessionManager::connectionRecord())
      EXPECT_TRUE(peer == "127.0.0.1" || peer == "::1") << "a connection left the machine: " << peer;
  }

  // Makes a data task behave like a plain call. It has to be called on the main thread, which
  // keeps turning the main loop here until the completion has run.
  static Answer fetch(HTTPSessionManager& manager, URLRequest request) {
    Answer a;
    manager.dataTask(std::move(request), [&](const HTTPResponse& r, const std::optional<platform::Error>& e) {
      a.onMain = platform::RunLoop::isMainThread();
      a.response = r;
      a.error = e;
      a.done = true;
    });
    EXPECT_TRUE(RunMainLoopUntil([&] { return a.done; }));
    return a;
  }
};

// A file that cannot be opened reads as empty text, so callers have to check the size.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(HTTPSessionManagerTest, ServicesServerIsReachedOnlyWithItsAuthorityTrusted) {
  testkit::ServicesServer server;
  ASSERT_TRUE(server.running());
  std::vector<HeaderList> seen;
  HTTPSessionManager::setRequestObserver([&](const URLRequest& r) { seen.push_back(r.headers); });

  SessionConfiguration trusted;
  trusted.additionalHeaders = {{"x-api-client-id", "client-1"}};
  trusted.trustedCertificatesFile = server.caFile();
  HTTPSessionManager manager(trusted);
  Answer a = fetch(manager, *manager.requestSerializer().requestWithMethod("GET", server.base() + "base_uris"));
  // The text after << is evaluated only when the assertion fails, and then there is an error to
  // dereference.
  ASSERT_FALSE(a.error) << a.error->localizedDescription();
  EXPECT_TRUE(a.onMain);
  EXPECT_EQ(a.response.statusCode, 200);
  EXPECT_NE(a.response.body.find("\"kys\""), std::string::npos);
  EXPECT_TRUE(a.response.remoteAddress == "127.0.0.1" || a.response.remoteAddress == "::1") << a.response.remoteAddress;
  ASSERT_EQ(seen.size(), 1u);
  // The request itself set no header, so this one comes from the session's configuration, and the
  // exact comparison shows that nothing else was added.
  EXPECT_EQ(seen[0], (HeaderList{{"x-api-client-id", "client-1"}}));

  // The default configuration does not name the server's authority, so the TLS handshake fails
  // before any HTTP is spoken. That is why the status stays 0 and the error tells of the
  // connection.
  HTTPSessionManager untrusting;
  Answer refused = fetch(untrusting, URLRequest(server.base() + "base_uris"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, kURLErrorDomain);
  EXPECT_EQ(refused.error->code, kURLErrorSecureConnectionFailed);
  EXPECT_EQ(refused.response.statusCode, 0);
}

TEST_F(HTTPSessionManagerTest, RequestsCopyTheEncodersHeadersWhenCreated) {
  HTTPRequestSerializer encoder(HTTPRequestSerializer::Kind::Plain);
  encoder.setValueForHTTPHeaderField("Bearer one", "Authorization");
  encoder.setValueForHTTPHeaderField("application/x", "Accept");
  // The request takes its own copy of the fields, so the two changes below show only in the second
  // request. Neither address is ever fetched.
  URLRequest first = *encoder.requestWithMethod("GET", "https://h/a");
  encoder.setValueForHTTPHeaderField(std::nullopt, "authorization");  // names compare in any case
  // The value is replaced but the field keeps the spelling it was first given, so the second
  // request carries Accept and not ACCEPT.
  encoder.setValueForHTTPHeaderField("application/y", "ACCEPT");
  URLRequest second = *encoder.requestWithMethod("GET", "https://h/b");
  EXPECT_EQ(first.headers, (HeaderList{{"Authorization", "Bearer one"}, {"Accept", "application/x"}}));
  EXPECT_EQ(second.headers, (HeaderList{{"Accept", "application/y"}}));
}

TEST_F(HTTPSessionManagerTest, ParametersAreEncodedIntoTheQueryOrTheBody) {
  // The key has a space and the value holds characters with a meaning in URLs. A space must become
  // %20 and not a plus sign, and é is two bytes in UTF-8, hence %C3%A9.
  platform::Value::Dictionary params;
  params["a b"] = platform::Value(std::string("x/y?z#&=%é"));
  params["n"] = platform::Value(int64_t{3});
  const platform::Value p(params);
  // The method decides where the parameters go: GET and DELETE put them into the query even with
  // the JSON kind, POST and PUT into the body. The kind then matters only for the body's form and
  // its Content-Type, which stays empty where there is no body.
  struct Case {
    HTTPRequestSerializer::Kind kind;
    const char* method;
    const char* url;
    const char* body;
    const char* contentType;
  } cases[] = {
      {HTTPRequestSerializer::Kind::Plain, "GET", "https://h/p?a%20b=x%2Fy%3Fz%23%26%3D%25%C3%A9&n=3", "", ""},
      {HTTPRequestSerializer::Kind::JSON, "DELETE", "https://h/p?a%20b=x%2Fy%3Fz%23%26%3D%25%C3%A9&n=3", "", ""},
      {HTTPRequestSerializer::Kind::Plain, "POST", "https://h/p", "a%20b=x%2Fy%3Fz%23%26%3D%25%C3%A9&n=3",
       "application/x-www-form-urlencoded"},
      {HTTPRequestSerializer::Kind::JSON, "PUT", "https://h/p", "{\"a b\":\"x/y?z#&=%é\",\"n\":3}", "application/json"},
  };
  for (const Case& c : cases) {
    HTTPRequestSerializer encoder(c.kind);
    std::optional<URLRequest> r = encoder.requestWithMethod(c.method, "https://h/p", p);
    ASSERT_TRUE(r) << c.method;
    EXPECT_EQ(r->url, c.url) << c.method;
    EXPECT_EQ(r->body, c.body) << c.method;
    EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type"), c.contentType) << c.method;
  }
  // JSON bodies are plain JSON: keys beginning with "$" are keys like any other.
  struct Json {
    platform::Value value;
    std::optional<std::string> text;
  } json[] = {
      {platform::Value(platform::Value::Dictionary{{"$in", platform::Value(platform::Value::Array{platform::Value("a\"b\\\n\x01")})}}),
       "{\"$in\":[\"a\\\"b\\\\\\n\\u0001\"]}"},
      {platform::Value(platform::Value::Array{platform::Value(false), platform::Value(), platform::Value(-7), platform::Value(0.5)}),
       "[false,null,-7,0.5]"},
      {platform::Value(platform::Data{}), std::nullopt},
  };
  for (const Json& j : json) EXPECT_EQ(JSONText(j.value), j.text);
  // Parameters that are not a dictionary of texts and numbers are refused, not sent half-encoded.
  platform::Value::Dictionary nested;
  // A dictionary as the value of x has no place in a flat list of names and values.
  nested["x"] = p;
  EXPECT_FALSE(HTTPRequestSerializer(HTTPRequestSerializer::Kind::Plain)
                   .requestWithMethod("GET", "https://h/p", platform::Value(nested)));
}

TEST_F(HTTPSessionManagerTest, CancelledTasksCompleteOnceWithMinus999AndLeaveTheTaskList) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  HTTPSessionManager manager;
  int calls = 0;
  std::optional<platform::Error> error;
  // The slow address keeps the answer away long enough for the task to be listed, described and
  // cancelled.
  auto task = manager.dataTask(URLRequest(server.url("/slow?s=5")),
                               [&](const HTTPResponse&, const std::optional<platform::Error>& e) {
                                 ++calls;
                                 error = e;
                               });
  task->setTaskDescription("slow one");
  ASSERT_EQ(manager.tasks().size(), 1u);
  EXPECT_EQ(manager.tasks()[0]->taskDescription(), "slow one");
  task->cancel();
  ASSERT_TRUE(RunMainLoopUntil([&] { return calls > 0; }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kURLErrorDomain);
  EXPECT_EQ(error->code, kURLErrorCancelled);
  EXPECT_TRUE(manager.tasks().empty());
  // Cancelling a finished task must change nothing. The fetch after it turns the main loop again,
  // so a second completion waiting there would run and be counted before the check.
  task->cancel();
  fetch(manager, URLRequest(server.url("/hello")));
  EXPECT_EQ(calls, 1);
}

TEST_F(HTTPSessionManagerTest, ARequestsOwnTimeOutEndsItsTransferUnderTheSessions) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  SessionConfiguration configuration;
  configuration.timeoutIntervalForResource = 30;
  HTTPSessionManager manager(configuration);
  std::vector<double> seen;
  // timeoutSeconds is the limit in force for the transfer, while requestTimeoutSeconds, set below,
  // is what the caller asks for.
  HTTPSessionManager::setRequestObserver([&](const URLRequest& r) { seen.push_back(r.timeoutSeconds); });
  URLRequest shortOne(server.url("/slow?s=5"));
  shortOne.requestTimeoutSeconds = 1;
  const Answer timedOut = fetch(manager, shortOne);
  ASSERT_TRUE(timedOut.error);
  EXPECT_EQ(timedOut.error->code, kURLErrorTimedOut);
  URLRequest longOne(server.url("/hello"));
  longOne.requestTimeoutSeconds = 1020;  // the session's bound is the shorter
  EXPECT_FALSE(fetch(manager, longOne).error);
  EXPECT_FALSE(fetch(manager, URLRequest(server.url("/hello"))).error);
  // The shorter of the two limits counts: 1 against 30 gives 1, 1020 against 30 gives 30, and a
  // request without its own gets the session's 30.
  EXPECT_EQ(seen, (std::vector<double>{1, 30, 30}));
}

TEST_F(HTTPSessionManagerTest, DownloadsGoToAFileWithProgressOnTheTransferThread) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  HTTPSessionManager manager;
  std::atomic<int64_t> lastProgress{0};
  std::atomic<bool> progressOnMain{false};
  manager.setDownloadTaskDidWriteDataBlock([&](uint64_t, int64_t, int64_t now, int64_t) {
    // Each report overwrites the one before, so the value left at the end is the last running
    // total, 200000 for the second download.
    lastProgress = now;
    if (platform::RunLoop::isMainThread()) progressOnMain = true;
  });
  // The empty download comes first: it too has to end with a file and without an error.
  for (int n : {0, 200000}) {
    Answer a;
    manager.downloadTask(URLRequest(server.url("/big?n=" + std::to_string(n))),
                         [&](const HTTPResponse& r, const std::string& file, const std::optional<platform::Error>& e) {
                           a.response = r;
                           a.file = file;
                           a.error = e;
                           a.done = true;
                         });
    ASSERT_TRUE(RunMainLoopUntil([&] { return a.done; }));
    ASSERT_FALSE(a.error) << n;
    ASSERT_FALSE(a.file.empty()) << n;
    EXPECT_TRUE(a.response.body.empty()) << "download bodies never sit in memory";
    // The file outlives the completion that named it, so it can be read here; the test removes it
    // afterwards.
    std::string bytes = ReadAll(a.file);
    ::unlink(a.file.c_str());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(n));
    // The server's byte i is expected to be i % 251, so a lost or repeated piece shifts the
    // pattern. Looking at each 997th byte is enough to notice: the one at 997 must be 244.
    for (size_t i = 0; i < bytes.size(); i += 997) ASSERT_EQ(static_cast<uint8_t>(bytes[i]), i % 251) << i;
  }
  EXPECT_EQ(lastProgress.load(), 200000);
  EXPECT_FALSE(progressOnMain.load());
}

TEST_F(HTTPSessionManagerTest, UploadsStreamTheirFileWithBodySentProgressAndCancelWithMinus999) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  char dirTemplate[] = "/tmp/mira-upload-XXXXXX";
  // mkdtemp writes the name it chose over the X characters, so it needs a writable array and not a
  // string literal.
  ASSERT_TRUE(::mkdtemp(dirTemplate));
  const std::string dir = dirTemplate, file = dir + "/body.bin";
  // Three megabytes, 3145728 bytes, whose pattern repeats after 253. No power-of-two block is a
  // multiple of that, so blocks of such sizes that were swapped or sent twice would not match.
  std::string content(3 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 31) % 253);
  // The temporary stream is closed at the end of this statement, so the file is complete before an
  // upload opens it.
  std::ofstream(file, std::ios::binary) << content;
  std::vector<URLRequest> seen;
  HTTPSessionManager::setRequestObserver([&](const URLRequest& r) { seen.push_back(r); });

  HTTPSessionManager manager;
  std::atomic<int64_t> mine{0}, others{0}, expected{0}, summed{0};
  std::atomic<bool> progressOnMain{false};
  std::atomic<uint64_t> wanted{0};
  manager.setTaskDidSendBodyDataBlock([&](uint64_t id, int64_t bytes, int64_t sent, int64_t total) {
    if (platform::RunLoop::isMainThread()) progressOnMain = true;
    // Progress blocks belong to the manager and not to a task, so reports are sorted by
    // identifier. Bytes reported under another one collect in others, which must stay 0.
    if (id != wanted) {
      others += bytes;
      return;
    }
    // sent is the running total and bytes the amount of this step. The last total and the sum of
    // the steps must both arrive at the file's size.
    mine = sent;
    summed += bytes;
    expected = total;
  });
  Answer a;
  URLRequest request(server.url("/echo"));
  request.method = "PUT";
  manager.uploadTask(
      request, file,
      [&](const HTTPResponse& r, const std::optional<platform::Error>& e) {
        a.onMain = platform::RunLoop::isMainThread();
        a.response = r;
        a.error = e;
        a.done = true;
      },
      [&](SessionTask& task) {
        // Storing the identifier only after uploadTask returned could be too late, and the first
        // reports would then be counted as someone else's.
        wanted = task.taskIdentifier();  // before the first byte goes out
        task.setTaskDescription("echo upload");
      });
  ASSERT_EQ(manager.tasks().size(), 1u);
  EXPECT_EQ(manager.tasks()[0]->taskDescription(), "echo upload");
  ASSERT_TRUE(RunMainLoopUntil([&] { return a.done; }));
  ASSERT_FALSE(a.error) << a.error->localizedDescription();
  EXPECT_TRUE(a.onMain);
  EXPECT_EQ(a.response.valueForHTTPHeaderField("X-Request-Method"), "PUT");
  // Compared inside EXPECT_TRUE, a mismatch prints the short message and not three megabytes of
  // content.
  EXPECT_TRUE(a.response.body == content) << "the file went out whole";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bodyFile, file);
  EXPECT_TRUE(seen[0].body.empty()) << "the body is read from the file, not held";
  EXPECT_EQ(mine.load(), static_cast<int64_t>(content.size()));
  EXPECT_EQ(summed.load(), static_cast<int64_t>(content.size()));
  EXPECT_EQ(expected.load(), static_cast<int64_t>(content.size()));
  EXPECT_EQ(others.load(), 0);
  EXPECT_FALSE(progressOnMain.load());
  EXPECT_TRUE(manager.tasks().empty());

  // A cancelled upload completes once with -999; an unreadable file fails without an answer.
  struct Case {
    const char* name;
    std::string path, file;
    bool cancel;
    long code;
  } cases[] = {{"cancelled", "/slow?s=5", file, true, kURLErrorCancelled},
               {"missing file", "/echo", dir + "/missing.bin", false, kURLErrorCannotWriteToFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::optional<platform::Error> error;
    // No HTTP status is negative, so finding 0 later proves that the completion ran and had no
    // answer to report.
    long status = -1;
    URLRequest r(server.url(c.path));
    r.method = "POST";
    auto t = manager.uploadTask(r, c.file, [&](const HTTPResponse& resp, const std::optional<platform::Error>& e) {
      ++calls;
      status = resp.statusCode;
      error = e;
    });
    // The cancel comes before the main loop turns again, so the completion cannot have run yet.
    if (c.cancel) t->cancel();
    ASSERT_TRUE(RunMainLoopUntil([&] { return calls > 0; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kURLErrorDomain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(status, 0);
    // As with the cancelled data task, one more fetch gives a second completion the chance to run
    // before the calls are counted.
    fetch(manager, URLRequest(server.url("/hello")));
    EXPECT_EQ(calls, 1);
  }
  // The directory goes last, since the cancelled row still uploads body.bin from it.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mira::net
