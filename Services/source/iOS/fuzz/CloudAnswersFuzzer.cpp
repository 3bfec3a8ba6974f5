// Answers of the cloud store: any bytes, under any status and media type, decoded by the services'
// acceptance rule and handed to the answer handler of every query, change and upload and of the
// discovery. Each
// operation calls exactly one of its callbacks, whatever the answer's shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenRestClient.h"

namespace {

// Puts a prepared answer in place of the network. Both overrides call back before they return, so
// an operation's callback has already run when the Check after it reads the count.
class AnsweringClient : public SVCobaltfenRestClient {
 public:
  AnsweringClient() : SVCobaltfenRestClient(*mira::platform::URL::URLWithString("https://localhost:1/"), "fuzz") {}
  Decoded answer;

 protected:
  std::shared_ptr<mira::net::SessionTask> issue(const Request&, std::function<void(const Decoded&)> done) override {
    done(answer);
    return nullptr;
  }
  void upload(Upload, std::function<void(const Decoded&)> done, Failure failure) override {
    // Errors leave through the failure callback here, so done sees only answers without one; issue
    // instead hands the whole answer, error included, to done.
    if (answer.error) return failWithBody(failure, answer);
    done(answer);
  }
};

int calls = 0;
// Demands exactly one callback since the last Check, then resets the count for the next operation.
// Zero means a lost answer and two a double one; a success handler that gets a value of the wrong
// shape adds 100, which fails the same comparison.
void Check() {
  if (calls != 1) std::abort();
  calls = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* kTypes[] = {"application/vnd.talvo.Nimbolt+json;version=1; charset=utf-8", "application/json",
                                 "text/html", ""};
  static const long kStatuses[] = {200, 201, 304, 400, 401, 404, 500, 0};
  // Kept across inputs and not freed; the three fields of its answer are reassigned below before
  // the first operation runs.
  static AnsweringClient* client = new AnsweringClient;
  // The first byte picks the answer's form, so it must exist; with size 0 the size - 1 below would
  // also wrap round.
  if (size < 1) return 0;
  mira::net::HTTPResponse response;
  // The low three bits choose the status, the next two the media type, and the top bit adds an
  // Etag. For example, 0x8A gives index 2 (304), then 17 % 4 = 1 (application/json), with the
  // Etag.
  response.statusCode = kStatuses[data[0] % (sizeof kStatuses / sizeof *kStatuses)];
  const char* type = kTypes[(data[0] >> 3) % (sizeof kTypes / sizeof *kTypes)];
  // The empty entry stands for an answer with no Content-Type header at all, not for one with an
  // empty value.
  if (*type) response.headers.emplace_back("Content-Type", type);
  if (data[0] & 0x80) response.headers.emplace_back("Etag", "\"tag\"");
  response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const QorJSONResponseSerializer::Result result = QorJSONResponseSerializer::serializer().responseObjectForResponse(response);
  client->answer.response = response;
  client->answer.object = result.responseObject;
  client->answer.error = result.error;
  // Status 0 plays a connection that failed. This must follow the assignment of result.error,
  // which would otherwise overwrite it.
  if (response.statusCode == 0)
    client->answer.error = mira::platform::Error{mira::net::kURLErrorDomain, mira::net::kURLErrorCannotConnectToHost, {}};

  using mira::platform::Value;
  // Shared by the operations below except the discovery, whose failure callback takes just an
  // error. It counts 1 like a good success, so either outcome passes Check but both together do
  // not.
  const SVCobaltfenRestClient::Failure failure = [](long, const SVCobaltfenRestClient::AnswerObject&,
                                                    const std::optional<mira::platform::Error>&) { ++calls; };
  client->getBaseURLsWithSuccess([](const mira::platform::URL&) { ++calls; },
                                 [](const mira::platform::Error&) { ++calls; });
  Check();
  client->getRootIDForAccessToken("t", [](const std::optional<std::string>&) { ++calls; }, failure);
  Check();
  client->getSystemFoldersForAccessToken(std::string("t"), [](const Value& v) { calls += v.asDictionary() ? 1 : 100; }, failure);
  Check();
  client->listFolder("f", "t", std::string("\"old\""),
                     [](const std::optional<Value>& v, const std::optional<std::string>&) {
                       // An absent value is a valid outcome here, so only a value that is present
                       // and not a dictionary counts as wrong.
                       calls += !v || v->asDictionary() ? 1 : 100;
                     },
                     failure);
  Check();
  client->getMetadata(Value(Value::Array{Value("name")}), {"a", "b"}, "t", [](const Value& v) { calls += v.asArray() ? 1 : 100; },
                      failure);
  Check();
  client->getRootedForAsset("a", "t", [](bool) { ++calls; }, failure);
  Check();
  client->putRootedForAsset("a", true, "t", [](const std::optional<std::string>&) { ++calls; }, failure);
  Check();
  client->getUsersAnonCohortsWithSuccess([](const std::optional<Value>& v) { calls += !v || v->asDictionary() ? 1 : 100; },
                                         failure);
  Check();
  client->postSearchWithJSONQuery(Value(Value::Dictionary{}), "t", [](const Value& v) { calls += v.asArray() ? 1 : 100; },
                                  failure);
  Check();
  client->getDownloadTokenForAccessToken("t", [](const std::optional<std::string>&) { ++calls; }, failure);
  Check();
  // The flag reuses the lowest status bit, so it is true only with the statuses at odd indices:
  // 201, 400, 404 and 0.
  client->deleteAsset("a", data[0] & 1, "t", [] { ++calls; }, failure);
  Check();
  client->postFolderWithName("n", "p", "t", [](const std::optional<std::string>&) { ++calls; }, failure);
  Check();
  client->putMetadataWithKey("name", "a", false, Value("n"), data[0] & 1, "t", [](const std::optional<std::string>&) { ++calls; },
                             failure);
  Check();
  // Success must deliver an https URL, whatever text the answer's body holds; another scheme adds
  // 100 and stops the run.
  client->postPublicParcelWithAssetID("a", std::nullopt, std::string("application/pdf"), 1, "t",
                                      [](const mira::platform::URL& u) { calls += u.scheme() == "https" ? 1 : 100; }, failure);
  Check();
  client->postAssetFromPath("/x/a.pdf", "p", Value(1), "", std::nullopt, nullptr, "t",
                            [](const std::optional<std::string>&, const std::optional<std::string>&) { ++calls; }, failure);
  Check();
  // The content, then the page change, answered alike: one callback in the end.
  client->putAsset("a", "/x/a.pdf", 2, "", "t", [] { ++calls; }, failure);
  Check();
  client->postUnmanagedFile("/x/a.pdf", "t", [](const std::string&) { ++calls; }, failure);
  Check();
  return 0;
}
