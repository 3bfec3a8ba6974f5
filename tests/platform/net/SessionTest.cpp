/*
 * Runs the shared session against a local server process and checks the answers, errors,
 * redirects, multipart bodies and exit behaviour. Most tests go through the fixture's fetch, which
 * starts an asynchronous request and turns the main loop until its completion has run. Since the
 * session is shared by the whole process, a setting changed by one test has to be put back. The
 * exit test runs in a process of its own, because it examines what is left when the program ends.
 */
#include "platform/net/Session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/foundation/RunLoop.h"
#include "platform/net/MultipartBody.h"
#include "ReferenceServer.h"
#include "testkit/NoProxy.h"

namespace mira::net {
namespace {

using testing::ReferenceServer;
using testing::RunMainLoopUntil;

class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done once before the suite sends anything, as its requests are meant for servers on
    // 127.0.0.1.
    mira::testkit::ForgetProxies();
    platform::RunLoop::main();
  }
  // The limit belongs to the shared session, so a test that lowers it would otherwise change how
  // later tests receive their bodies.
  void TearDown() override { Session::shared().setMemoryLimit(Session::kDefaultMemoryLimit); }

  // Sends asynchronously and turns the main loop until the completion ran.
  HTTPResponse fetch(URLRequest request) {
    bool done = false;
    bool onMain = false;
    HTTPResponse answer;
    // The completion sets done last, so the wait can't end before the answer has been copied.
    Session::shared().dataTask(std::move(request), [&](const HTTPResponse& r) {
      onMain = platform::RunLoop::isMainThread();
      answer = r;
      done = true;
    });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    EXPECT_TRUE(onMain) << "completions run on the main loop";
    return answer;
  }
};

TEST_F(SessionTest, GetAnswersStatusHeadersAndBodyOnTheMainLoop) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  HTTPResponse r = fetch(URLRequest(server.url("/hello")));
  EXPECT_FALSE(r.error) << r.error.message;
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, "hello from 127.0.0.1");
  EXPECT_EQ(r.valueForHTTPHeaderField("content-type"), "text/plain");

  HTTPResponse missing = fetch(URLRequest(server.url("/nothing-here")));
  // A 404 leaves error unset, so callers have to look at statusCode as well as error.
  EXPECT_FALSE(missing.error) << "an HTTP error status is an answer, not a transport failure";
  EXPECT_EQ(missing.statusCode, 404);
}

TEST_F(SessionTest, MultipartPostArrivesByteForByte) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  MultipartBody body;
  body.addField("product", "Mira 1.0");
  // The length is passed because the data begins with a NUL, which would otherwise give an empty
  // string. The 15 bytes include the literal's closing NUL. The line break and dashes inside check
  // that content is not taken for a boundary.
  std::string binary("\0\r\n--\xff payload", 15);
  body.addFile("crashreport", "report \"1\".log", "text/plain", binary);

  const std::string b = body.boundary();
  EXPECT_GE(b.size(), 27u);
  // Written out by hand to pin the framing: each part opens with two dashes and the boundary, and
  // the last line has two more dashes after it. Quotes in the file name become %22, so they can't
  // end the quoted value.
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"product\"\r\n\r\nMira 1.0\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"crashreport\"; filename=\"report %221%22.log\"\r\n" +
      "Content-Type: text/plain\r\n\r\n" + binary + "\r\n--" + b + "--\r\n";
  ASSERT_EQ(body.data(), expected);
  EXPECT_NE(MultipartBody().boundary(), b) << "each body draws its own boundary";

  URLRequest request(server.url("/echo"));
  request.method = "POST";
  request.setValueForHTTPHeaderField(body.contentType(), "Content-Type");
  request.body = body.data();
  HTTPResponse r = fetch(request);
  ASSERT_FALSE(r.error) << r.error.message;
  EXPECT_EQ(r.statusCode, 200);
  // The server sends the method and content type it received back as headers, so these lines check
  // the request rather than the answer.
  EXPECT_EQ(r.valueForHTTPHeaderField("X-Request-Method"), "POST");
  EXPECT_EQ(r.valueForHTTPHeaderField("X-Request-Content-Type"), "multipart/form-data; boundary=" + b);
  EXPECT_EQ(r.body, expected);

  // The same body read from a file, sent synchronously from a worker thread.
  std::string path = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                     "multipart-" + std::to_string(::getpid());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the request reads it.
  std::ofstream(path, std::ios::binary) << expected;
  URLRequest fromFile(server.url("/echo"));
  fromFile.method = "POST";
  fromFile.bodyFile = path;
  HTTPResponse sync;
  // The immediate join blocks the main thread, so the synchronous call has to finish without any
  // turn of the main loop.
  std::thread([&] { sync = Session::shared().sendSynchronousRequest(fromFile); }).join();
  ::unlink(path.c_str());
  EXPECT_FALSE(sync.error) << sync.error.message;
  EXPECT_EQ(sync.body, expected);
}

TEST_F(SessionTest, MultipartBodiesWithFilePartsAreWrittenFromTheFile) {
  char dirTemplate[] = "/tmp/mira-multipart-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dirTemplate));
  const std::string dir = dirTemplate;
  // Larger than one piece of the writer, with bytes that look like boundaries and line breaks.
  std::string content(700 * 1024 + 13, '\0');
  // Five bytes repeat, one of them a NUL. The size is 716813, which leaves 3 after division by 5,
  // so the content ends in CR, LF and a dash, right before the real closing boundary.
  for (size_t i = 0; i < content.size(); ++i) content[i] = "\r\n-x\0"[i % 5];
  std::ofstream(dir + "/in.bin", std::ios::binary) << content;
  const int in = ::open((dir + "/in.bin").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ::lseek(in, 100, SEEK_SET);  // read from its start whatever the descriptor's position

  MultipartBody body("b0und");
  body.addPart("metadata", "application/json", "{\"name\":\"a\"}");
  // The empty type falls back to application/octet-stream. The quotes and line break in the name
  // must come out as %22 and %0D%0A, or they would add a parameter or a header line.
  body.addFileFromDescriptor("file", "a\"; name=\"x.pdf\r\n", "", in);
  // Only the in-memory part carries a Content-Length, here 12 for the bytes of {"name":"a"}. The
  // part read from a descriptor has none.
  const std::string expected =
      "--b0und\r\nContent-Disposition: form-data; name=\"metadata\"\r\nContent-Type: application/json\r\n"
      "Content-Length: 12\r\n\r\n{\"name\":\"a\"}\r\n"
      "--b0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22; name=%22x.pdf%0D%0A\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--b0und--\r\n";
  // Compared inside EXPECT_TRUE so that a failure doesn't print two bodies of 700 KB.
  EXPECT_TRUE(body.data() == expected);
  const int out = ::open((dir + "/out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  // The same descriptor was already read by data(), so this also checks that a body can be
  // produced more than once.
  EXPECT_TRUE(body.writeTo(out));
  ::close(out);
  std::ifstream written(dir + "/out.bin", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(written), {}) == expected);

  // A descriptor that cannot be read fails the write.
  MultipartBody broken("b0und");
  // A directory can be opened for reading but read() on it fails, which gives a descriptor that is
  // valid yet unreadable.
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  broken.addFileFromDescriptor("file", "d", "", folder);
  // Writing to /dev/null succeeds, so the failure can only come from the reading side.
  const int sink = ::open("/dev/null", O_WRONLY);
  EXPECT_FALSE(broken.writeTo(sink));
  ::close(sink);
  ::close(folder);
  ::close(in);
  std::filesystem::remove_all(dir);
}

TEST_F(SessionTest, FixedBoundaryIsKeptAndBadOnesRefused) {
  const std::string fixed = "---------------------------14737a09831d66499r82746t41449";
  MultipartBody body(fixed);
  EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=" + fixed);
  // The boundary is copied into the Content-Type header, so a line break in it would start a new
  // header. An empty one is refused too.
  EXPECT_THROW(MultipartBody(""), std::invalid_argument);
  EXPECT_THROW(MultipartBody("a\r\nInjected: 1"), std::invalid_argument);
}

TEST_F(SessionTest, TransportFailuresAreReportedAsErrors) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  // Each case has one cause of failure, and its time limit is 10 seconds unless the limit itself
  // is being tested.
  struct Case {
    const char* name;
    std::string url;
    double timeout;
    NetErrorCode expected;
  } cases[] = {
      {"time-out", server.url("/slow?s=5"), 0.3, NetErrorCode::TimedOut},
      {"six redirects", server.url("/redirect/6"), 10, NetErrorCode::TooManyRedirects},
      {"not http", "file:///etc/passwd", 10, NetErrorCode::BadURL},
      {"header injection", server.url("/hello"), 10, NetErrorCode::BadURL},
  };
  for (const Case& c : cases) {
    URLRequest request(c.url);
    request.timeoutSeconds = c.timeout;
    // The address of this case is good, so only the line break in the header value can cause the
    // error, which is reported as BadURL.
    if (std::string(c.name) == "header injection") request.setValueForHTTPHeaderField("a\r\nX-Evil: 1", "X-Test");
    HTTPResponse r = fetch(request);
    EXPECT_EQ(r.error.code, c.expected) << c.name << ": " << r.error.message;
    // A failed request hands over no part of a body.
    EXPECT_TRUE(r.body.empty()) << c.name;
  }

  // Five redirects are followed and six are not: /redirect/5 passes through 4, 3, 2 and 1 and
  // arrives at 0.
  HTTPResponse five = fetch(URLRequest(server.url("/redirect/5")));
  EXPECT_FALSE(five.error) << five.error.message;
  EXPECT_EQ(five.body, "arrived");
  // The url of an answer is the address that was reached, not the one requested.
  EXPECT_EQ(five.url, server.url("/redirect/0"));
}

TEST_F(SessionTest, CancellationIsReportedThroughTheCompletion) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  int calls = 0;
  HTTPResponse answer;
  // The count shows that the completion runs exactly once, even for a cancelled task.
  auto task = Session::shared().dataTask(URLRequest(server.url("/slow?s=5")), [&](const HTTPResponse& r) {
    ++calls;
    answer = r;
  });
  task->cancel();
  ASSERT_TRUE(RunMainLoopUntil([&] { return calls > 0; }));
  EXPECT_EQ(answer.error.code, NetErrorCode::Cancelled);
  task->cancel();  // a second cancel after completion reports nothing more
  // A whole further request turns the loop again, which gives a second completion the chance to
  // arrive before the count is checked.
  fetch(URLRequest(server.url("/hello")));
  EXPECT_EQ(calls, 1);
}

// Linux lists one directory per thread under /proc/self/task. Names starting with a dot are left
// out, and the result is 0 if the listing can't be opened.
int ThreadsOfTheProcess() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}
// A global because an atexit handler takes no arguments.
int gThreadsBeforeTheSession = 0;
// Registered before the session is made, so it runs after the session's exit handlers, when the
// transfer library's own clean-up is next.
void ExitWithTheThreadsLeft() {
  // Ends the process at once with its own status, which replaces the 0 given to std::exit; 3 means
  // that threads were left over.
  std::_Exit(ThreadsOfTheProcess() == gThreadsBeforeTheSession ? 0 : 3);
}

// A program that ends while a transfer is under way: the session's worker has stopped and been
// joined before the transfer library and its TLS library clean up (a worker still running in them,
// or still initialising them, read freed state at exit).
TEST(SessionExitTest, TheWorkerIsJoinedBeforeTheLibraryCleansUp) {
  // This style runs the test program afresh for the child, so threads and the session of earlier
  // tests are not in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The port is left at 0, so the system picks one and getsockname reads it back. The kernel
  // completes connections to a listening socket without an accept, so the transfer connects and
  // then waits. Status 4 means the listener could not be set up, 5 that the completion ran, and 3
  // that threads remained; only 0 passes.
  EXPECT_EXIT(
      {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
        // A peer that takes the connection and never answers.
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
          std::_Exit(4);
        gThreadsBeforeTheSession = ThreadsOfTheProcess();
        std::atexit(ExitWithTheThreadsLeft);
        Session::prepare();
        Session::shared().dataTask(URLRequest("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"),
                                   [](const HTTPResponse&) { std::_Exit(5); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionTest, LargeAnswersGoToATemporaryFile) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  // A body of exactly 1000 bytes still stays in memory; the 300000 bytes below go to a file.
  Session::shared().setMemoryLimit(1000);
  HTTPResponse small = fetch(URLRequest(server.url("/big?n=1000")));
  EXPECT_EQ(small.body.size(), 1000u);
  EXPECT_TRUE(small.bodyFile.empty());

  HTTPResponse big = fetch(URLRequest(server.url("/big?n=300000")));
  ASSERT_FALSE(big.error) << big.error.message;
  // An answer is in body or in bodyFile, not both, so a caller has to check which one is filled.
  EXPECT_TRUE(big.body.empty());
  ASSERT_FALSE(big.bodyFile.empty());
  std::ifstream in(big.bodyFile, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string bytes = content.str();
  ::unlink(big.bodyFile.c_str());
  // The test removes the file itself once it has read it. The size is settled first, so the loop
  // below checks the full length.
  ASSERT_EQ(bytes.size(), 300000u);
  // The expected byte at offset i is i % 251. The step of 997 is no multiple of 251, so the
  // samples differ: offset 997 must hold 244. The cast matters because char may be signed and
  // values go up to 250.
  for (size_t i = 0; i < bytes.size(); i += 997) ASSERT_EQ(static_cast<uint8_t>(bytes[i]), i % 251) << i;
}

TEST_F(SessionTest, RequestsMayKeepRedirectsToTheirOriginAndCapTheAnswer) {
  ReferenceServer server;
  // A second server gives a second port, and so a second origin on the same host.
  ReferenceServer other;
  ASSERT_GT(server.port(), 0);
  ASSERT_GT(other.port(), 0);
  auto request = [](std::string url) {
    URLRequest r(std::move(url));
    r.sameOriginRedirectsOnly = true;
    r.maxBodyBytes = 1000;
    return r;
  };
  HTTPResponse same = fetch(request(server.url("/redirect/2")));
  EXPECT_FALSE(same.error) << same.error.message;
  EXPECT_EQ(same.statusCode, 200);
  // Another port of the same host is another origin; so is another host name.
  HTTPResponse port = fetch(request(server.url("/to?url=" + other.url("/hello"))));
  EXPECT_EQ(port.error.code, NetErrorCode::ForeignRedirect) << port.error.message;
  // Only the host name changes here while the port stays the same, so the refusal must come from
  // comparing names, even though both may lead to the same machine.
  std::string localhost = server.url("/hello");
  localhost.replace(localhost.find("127.0.0.1"), 9, "localhost");
  HTTPResponse host = fetch(request(server.url("/to?url=" + localhost)));
  EXPECT_EQ(host.error.code, NetErrorCode::ForeignRedirect) << host.error.message;

  EXPECT_EQ(fetch(request(server.url("/big?n=1000"))).body.size(), 1000u) << "the cap itself is allowed";
  HTTPResponse big = fetch(request(server.url("/big?n=300000")));
  EXPECT_EQ(big.error.code, NetErrorCode::AnswerTooLarge) << big.error.message;
  // Going over the cap is an error with nothing delivered, neither a shortened body nor a file.
  EXPECT_TRUE(big.body.empty() && big.bodyFile.empty());
}

TEST_F(SessionTest, UntrustedCertificatesAndDowngradesAreRefused) {
  ReferenceServer tls(/*tls=*/true);
  ReferenceServer plain;
  ASSERT_GT(tls.port(), 0);
  ASSERT_GT(plain.port(), 0);
  HTTPResponse r = fetch(URLRequest(tls.url("/hello")));
  // The handshake fails before any HTTP is exchanged, which is why the status below is 0.
  EXPECT_EQ(r.error.code, NetErrorCode::SecureConnectionFailed) << r.error.message;
  EXPECT_EQ(r.statusCode, 0);

  // These pairs go straight to RedirectAllowed without a request. From https only https may
  // follow, whatever the case of the scheme; from http both are allowed.
  struct Hop {
    const char* from;
    const char* to;
    bool allowed;
  } hops[] = {
      {"http://a/", "http://b/", true},   {"http://a/", "https://b/", true}, {"https://a/", "https://b/", true},
      {"https://a/", "http://b/", false}, {"HTTPS://a/", "http://b/", false}, {"https://a/", "ftp://b/", false},
  };
  for (const Hop& h : hops) EXPECT_EQ(RedirectAllowed(h.from, h.to), h.allowed) << h.from << " -> " << h.to;

  // A plain page may move to https, which is then checked like any other secure address.
  HTTPResponse upgrade = fetch(URLRequest(plain.url("/to?url=" + tls.url("/hello"))));
  // SecureConnectionFailed shows that the redirect was followed and the certificate was then
  // checked; a refused redirect would not get that far.
  EXPECT_EQ(upgrade.error.code, NetErrorCode::SecureConnectionFailed) << upgrade.error.message;
}

}  // namespace
}  // namespace mira::net
