/*
 * Starts connections against a local server and checks which delegate calls arrive, in what order
 * and on which thread. A Recorder logs each call as a short word, and a test turns the main loop
 * until the recorder has seen the finish or the failure. The tests also count references to the
 * recorder, because a connection must let its delegate go once it has ended or been cancelled.
 */
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "ReferenceServer.h"
#include "testkit/NoProxy.h"

namespace mira::net {
namespace {

using testing::ReferenceServer;
using testing::RunMainLoopUntil;

// Writes down every call, in order, and whether it came on the main loop.
struct Recorder : URLConnectionDelegate {
  std::vector<std::string> calls;
  std::string data;
  URLResponse response;
  NetError error;
  bool offMain = false;
  bool ended = false;

  void note(std::string call) {
    // Once set, the flag stays set, so one call off the main loop is enough to fail the test.
    offMain |= !platform::RunLoop::isMainThread();
    calls.push_back(std::move(call));
  }
  void connectionDidReceiveResponse(const URLResponse& r) override {
    response = r;
    note("response");
  }
  void connectionDidReceiveData(std::string_view d) override {
    // The view does not own its bytes, so they are copied before the call returns.
    data.append(d);
    note("data");
  }
  void connectionDidFailWithError(const NetError& e) override {
    error = e;
    ended = true;
    note("fail");
  }
  void connectionDidFinishLoading() override {
    ended = true;
    note("finish");
  }
};

class URLConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mira::testkit::ForgetProxies();
    platform::RunLoop::main();
  }
};

TEST_F(URLConnectionTest, DelegateHearsResponseDataAndEndInOrderOnTheMainLoop) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  // An empty data or mime means that the value is not checked. The 404 case still expects a data
  // call, so its answer does have a body.
  struct Case {
    std::string path;
    std::vector<std::string> calls;
    long status;
    std::string data, mime;
  } cases[] = {
      {"/hello", {"response", "data", "finish"}, 200, "hello from 127.0.0.1", "text/plain"},
      {"/redirect/2", {"response", "data", "finish"}, 200, "arrived", "text/plain"},  // the final answer only
      {"/nothing-here", {"response", "data", "finish"}, 404, "", ""},  // a status is an answer
  };
  for (const Case& c : cases) {
    auto recorder = std::make_shared<Recorder>();
    Recorder* seen = recorder.get();
    // The returned connection is dropped at once, so the transfer has to keep going without the
    // caller holding it.
    ASSERT_TRUE(URLConnection::start(URLRequest(server.url(c.path)), recorder));
    // Kept alive here only to read it afterwards; the connection's own hold is checked below.
    ASSERT_TRUE(RunMainLoopUntil([&] { return seen->ended; }));
    // The raw pointer adds no count, so 1 means that only the test's own reference is left.
    EXPECT_EQ(recorder.use_count(), 1) << c.path << ": the delegate is let go once told the end";
    EXPECT_EQ(seen->calls, c.calls) << c.path;
    EXPECT_FALSE(seen->offMain) << c.path;
    EXPECT_EQ(seen->response.statusCode, c.status) << c.path;
    if (!c.data.empty()) { EXPECT_EQ(seen->data, c.data) << c.path; }
    if (!c.mime.empty()) { EXPECT_EQ(seen->response.MIMEType, c.mime) << c.path; }
  }
}

TEST_F(URLConnectionTest, FailuresEndWithTheErrorAndCancelTellsNothing) {
  ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  auto refused = std::make_shared<Recorder>();
  // Relies on nothing listening on port 1. The connection still starts, and the failure comes
  // later through the delegate, with no response call before it.
  ASSERT_TRUE(URLConnection::start(URLRequest("http://127.0.0.1:1/"), refused));
  ASSERT_TRUE(RunMainLoopUntil([&] { return refused->ended; }));
  EXPECT_EQ(refused->calls, std::vector<std::string>{"fail"});
  EXPECT_EQ(refused->error.code, NetErrorCode::CannotConnect);
  EXPECT_FALSE(refused->error.message.empty());

  auto cancelled = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> slow = URLConnection::start(URLRequest(server.url("/slow?s=2")), cancelled);
  ASSERT_TRUE(slow);
  slow->cancel();
  // Checked before the loop turns again, so the release has to happen inside cancel itself.
  EXPECT_EQ(cancelled.use_count(), 1) << "cancel lets the delegate go";
  // A second connection runs to its end to turn the loop, so a late call for the cancelled one
  // would have a chance to show.
  auto after = std::make_shared<Recorder>();
  ASSERT_TRUE(URLConnection::start(URLRequest(server.url("/hello")), after));
  ASSERT_TRUE(RunMainLoopUntil([&] { return after->ended; }));
  // Dropping the last reference must not produce a call either, so it comes before the check.
  slow.reset();
  EXPECT_TRUE(cancelled->calls.empty()) << "nothing is told after cancel";

  // An address that can't be used gives a null connection instead of a later failure call.
  EXPECT_FALSE(URLConnection::start(URLRequest(""), std::make_shared<Recorder>()));
}

TEST(URLConnectionMIMEType, ParametersAndCaseAreDropped) {
  struct {
    const char* header;
    const char* type;
  } cases[] = {{"application/vnd.fdf", "application/vnd.fdf"},
               {"Application/VND.FDF; charset=utf-8", "application/vnd.fdf"},
               {"  text/plain ;x=1", "text/plain"},
               {"", ""}};
  // The type is cut at the semicolon, trimmed and lowercased: "  text/plain ;x=1" gives
  // "text/plain". An empty header gives an empty type.
  for (const auto& c : cases) EXPECT_EQ(MIMETypeOf(c.header), c.type) << c.header;
}

}  // namespace
}  // namespace mira::net
