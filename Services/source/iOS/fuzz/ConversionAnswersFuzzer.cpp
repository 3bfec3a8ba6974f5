// Answers of the conversion service: any bytes, under any status and media type, decoded by the
// services' acceptance rule and handed to the handlers of the discovery, the two lists, the target
// formats, the preferences, the identity and the conversions, and the conversion answer to the
// facade's reader. Each operation calls exactly one of its callbacks, whatever the answer's shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVMKFLServicesManager.h"

namespace {

class AnsweringClient : public SVMKFLRestClient {
 public:
  AnsweringClient() : SVMKFLRestClient(*mira::platform::URL::URLWithString("https://localhost:1/makefolio/api/"), "fuzz") {}
  SVServiceAnswer answer;
  std::string language = "de";

 protected:
  std::shared_ptr<mira::net::SessionTask> issue(const SVServiceRequest&, std::function<void(const SVServiceAnswer&)> done) override {
    done(answer);
    return nullptr;
  }
  std::optional<std::string> accessToken() const override { return std::string("t"); }
  std::string applicationLanguage() const override { return language; }
};

class ReadingFacade : public SVMKFLServicesManager {
 public:
  void renameFileWithOldFilename(const std::string& oldFilename, const std::optional<std::string>& assetID,
                                 const std::optional<std::string>& parentID, uint64_t size, ConvertSuccess success) override {
    (void)finalNameForWorkingName(oldFilename);
    if (success) success(SVCobaltfenFileMetadata::initWithAssetID(assetID, parentID, oldFilename, std::nullopt, size, false, -1,
                                                                  std::nullopt, false));
  }
};

int calls = 0;
void Check() {
  if (calls != 1) std::abort();
  calls = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* kTypes[] = {"application/vnd.talvo.qlx+json;version=1; charset=utf-8", "application/json", "text/html", ""};
  static const long kStatuses[] = {200, 201, 304, 400, 401, 404, 500, 504};
  static AnsweringClient* client = new AnsweringClient;
  static ReadingFacade* facade = new ReadingFacade;
  if (size < 1) return 0;
  mira::net::HTTPResponse response;
  response.statusCode = kStatuses[data[0] % (sizeof kStatuses / sizeof *kStatuses)];
  const char* type = kTypes[(data[0] >> 3) % (sizeof kTypes / sizeof *kTypes)];
  if (*type) response.headers.emplace_back("Content-Type", type);
  response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const QorJSONResponseSerializer::Result result = QorJSONResponseSerializer::serializer().responseObjectForResponse(response);
  client->answer.response = response;
  client->answer.object = result.responseObject;
  client->answer.error = result.error;
  client->language = data[0] & 0x20 ? "de" : "zh-Hant";

  using mira::platform::Value;
  const SVMKFLRestClient::Failure failure = [](long, const SVMKFLRestClient::AnswerObject&,
                                               const std::optional<mira::platform::Error>&) { ++calls; };
  client->getBaseURLsWithSuccess([](const mira::platform::URL& u) { calls += u.scheme() == "https" ? 1 : 100; },
                                 [](const mira::platform::Error&) { ++calls; });
  Check();
  client->getSendFolioFormatsWithSuccess([](const std::vector<std::string>&) { ++calls; }, failure);
  Check();
  client->postSendfolioWithAssetID("a", "n.W.txt", "txt", "en-us", [](const std::optional<Value>&) { ++calls; }, failure);
  Check();
  client->postMakefolioWithAssetID("a", "n.W.pdf", [](const std::optional<Value>&) { ++calls; }, failure);
  Check();
  client->getUsersIdentityWithSuccess([](const Value& v) { calls += v.asDictionary() ? 1 : 100; }, failure);
  Check();
  client->getUsersQSFPrefsWithSuccess([](bool, bool, bool) { ++calls; }, failure);
  Check();
  client->putUsersQSFPrefs(Value(Value::Dictionary{{"enabled", Value(true)}}), [] { ++calls; }, failure);
  Check();
  // The lists answer at most once per client: a fresh client for each answer.
  AnsweringClient lists;
  lists.answer = client->answer;
  lists.getSendFolioLocalesWithCompletion([](bool) { ++calls; });
  Check();
  lists.getMakeFolioFileFormatsWithCompletion([] { ++calls; });
  Check();
  // The conversion answer: renames (one success each) or the parsing error, never nothing.
  int renamed = 0;
  bool failed = false;
  facade->parseConvertResponse(client->answer.object, [&](const mira::platform::Ref<SVCobaltfenFileMetadata>&) { ++renamed; },
                               [&](const mira::platform::Error& e) { failed = e.code == 4; });
  if (failed == (renamed > 0)) std::abort();
  return 0;
}
