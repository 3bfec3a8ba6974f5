// The conversion services' client and facade against the reference services server, with a
// signed-in account: every request of the protocol as it is sent (method, address, query, headers,
// body, time-out), the answers read (directory, lists, formats in the application's language,
// preferences, identity, conversions renamed to their final names), the gate (signed out, expired
// token), the error mapping, cancelling, and the services manager's streaming requests that reach
// the service through the facade.
#include "Services/SVMKFLServicesManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "Services/QorJSONResponseSerializer.h"
#include "Services/SVMKFLRestClient.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include "ServicesManagerServerFixture.h"
#include "testkit/Corpus.h"

namespace mkfl_services_manager_test {

using namespace services_manager_test;
using mira::net::URLRequest;
using mira::platform::URL;

// The bare type is what each request in the first test sends as Accept; the variant with the
// charset is the Content-Type of requests with a qlx body and of the faked answers. The strings
// are compared whole, so spacing and parameter order matter.
constexpr const char* kQlx = "application/vnd.talvo.qlx+json;version=1";
constexpr const char* kQlxBody = "application/vnd.talvo.qlx+json;version=1; charset=utf-8";

// A client whose interface language the test sets.
class LanguageClient : public SVMKFLRestClient {
 public:
  using SVMKFLRestClient::SVMKFLRestClient;
  // A test may change this between two calls on the same client; the next format list is then
  // named in the new language.
  std::string language = "en";

 protected:
  std::string applicationLanguage() const override { return language; }
};

// What one callback reported. The status starts at -1 so that a reported 0, which the client gives
// for failures it finds itself, can be told from no status at all.
struct Outcome {
  bool done = false;
  std::optional<Error> error;
  long status = -1;
  std::optional<Value> body;
};

class SVMKFLServicesManagerTest : public SVServicesManagerServerTest {
 protected:
  // The order matters: the base fixture provides the server, manager and account, the folder
  // request needs the signed-in account, and Upload needs the root id read from its answer.
  void SetUp() override {
    SVServicesManagerServerTest::SetUp();
    mira::platform::Application::shared().becomeActive();
    SignIn();
    std::optional<Value> folders;
    manager->getSystemFoldersWithSuccess([&](const Value& a) { folders = a; }, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return folders.has_value(); }));
    root = *(*folders)["root"]["id"].asString();
    facade = std::make_unique<SVMKFLServicesManager>();
  }
  // The facade goes first, while the base fixture's server and account still exist. Faults are
  // cleared because one whose count was not used up would still be waiting to answer a later
  // request.
  void TearDown() override {
    facade.reset();
    server.clearFaults();
    SVServicesManagerServerTest::TearDown();
  }

  // A small real PDF of the corpus (the test is skipped without the corpus).
  std::string CorpusPDF() {
    // An absent corpus gives an empty string, which the callers turn into a skipped test before
    // they upload anything.
    const mira::testkit::CorpusFile* file = mira::testkit::CorpusFileNamed("pysample/minimal-document.pdf");
    return file ? ReadFile(file->path) : std::string();
  }

  // Writes the bytes to a file in the test's folder and uploads it to the root folder. Both
  // callbacks end the wait; a failed upload returns an empty string. The callbacks hold references
  // to locals, so the helper has to wait for them before it returns.
  std::string Upload(const std::string& name, const std::string& bytes) {
    const fs::path file = dir.path / name;
    std::ofstream(file, std::ios::binary) << bytes;
    std::optional<std::string> id;
    bool done = false;
    manager->uploadFile(
        file.string(), root, 0, "[]", std::nullopt, nullptr,
        [&](const std::string& assetID, const std::optional<std::string>&) {
          id = assetID;
          done = true;
        },
        [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return id.value_or("");
  }

  // A conversion through the facade: the converted files' metadata, or the error.
  struct Converted {
    // Set by the first converted file as well as by an error, so a wait on it ends at the first of
    // either. An answer with several files needs a wait on the number of files instead.
    bool done = false;
    std::vector<Ref<SVCobaltfenFileMetadata>> files;
    std::optional<Error> error;
  };
  Converted Export(const std::string& asset, const std::string& name, const std::string& format) {
    Converted c;
    facade->postSendfolioWithAssetID(
        asset, name, format, "en-us",
        [&](const Ref<SVCobaltfenFileMetadata>& m) {
          c.files.push_back(m);
          c.done = true;
        },
        [&](const Error& e) {
          c.error = e;
          c.done = true;
        });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(RunMainLoopUntil([&] { return c.done; }));
    return c;
  }

  // The requests sent since the last call to the conversion service's addresses.
  std::vector<URLRequest> Conversion() { return Sent("/makefolio/"); }

  // A body that is not JSON becomes a default Value, so the comparison in the test fails with a
  // readable difference instead of an empty optional being read.
  static Value BodyOf(const URLRequest& r) { return mira::platform::ValueFromJSONString(r.body).value_or(Value()); }

  // A fault answering `match` once with status 200 and `body` as a qlx answer.
  void AnswerOnce(const std::string& match, const std::string& body) {
    // With a count of 1 the fault is used up by the first matching request, and later requests get
    // the server's own answer. A failing ASSERT here leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(server.addFault(match, "status", {"--status", "200", "--body", body, "--content-type", kQlxBody, "--count", "1"}));
  }

  std::string root;
  std::unique_ptr<SVMKFLServicesManager> facade;
};

TEST_F(SVMKFLServicesManagerTest, EveryRequestIsSentAsTheProtocolSaysAndItsAnswerRead) {
  const std::string token = *auth.get_accessToken();
  const std::string base = server.base();
  const std::string corpusPDF = CorpusPDF();
  if (corpusPDF.empty()) GTEST_SKIP() << "the corpus is absent";
  const std::string pdf = Upload("Report.pdf", corpusPDF);
  const std::string ps = Upload("Page.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n");
  ASSERT_FALSE(pdf.empty());
  ASSERT_FALSE(ps.empty());
  // The result is dropped on purpose: the call marks the starting point, so the list read further
  // down begins with the first request made after the uploads.
  Conversion();

  // Export formats, then an export and a create; each converted file under its final name.
  std::optional<std::vector<std::string>> names;
  facade->getSendFolioFormatsWithSuccess([&](const std::vector<std::string>& n) { names = n; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return names.has_value(); }));
  EXPECT_EQ(*names, (std::vector<std::string>{"Rich Text Format (*.rtf)", "JPEG Images (*.jpeg)", "PNG Images (*.png)", "Plain Text (*.txt)"}));

  // Report.A1B2.txt is a working name. The conversion is asked for under it, as the body check
  // below shows, and the file is then renamed by dropping the middle part, which gives Report.txt.
  Converted exported = Export(pdf, "Report.A1B2.txt", "txt");
  ASSERT_FALSE(exported.error) << exported.error->localizedDescription();
  ASSERT_EQ(exported.files.size(), 1u);
  EXPECT_EQ(exported.files[0]->name(), "Report.txt");
  EXPECT_EQ(exported.files[0]->parentID(), root);
  EXPECT_GT(exported.files[0]->size(), 0u);

  Converted created;
  facade->postMakefolioWithAssetID(
      ps, "Page.C3D41405000000000.pdf",
      [&](const Ref<SVCobaltfenFileMetadata>& m) {
        created.files.push_back(m);
        created.done = true;
      },
      [&](const Error& e) {
        created.error = e;
        created.done = true;
      });
  ASSERT_TRUE(RunMainLoopUntil([&] { return created.done; }));
  ASSERT_FALSE(created.error) << created.error->localizedDescription();
  EXPECT_EQ(created.files.at(0)->name(), "Page.pdf");

  // The outer optional says that the completion ran; the inner ones say whether an address and a
  // country were given.
  std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> identity;
  facade->getUsersIdentityWithCompletion([&](const auto& e, const auto& c) { identity = std::make_pair(e, c); });
  ASSERT_TRUE(RunMainLoopUntil([&] { return identity.has_value(); }));
  EXPECT_EQ(identity->first, signedInUser + "@example.com");  // lower-cased
  EXPECT_EQ(identity->second, "DE");

  bool wrote = false;
  // The write comes before the read, so the true read back for the first flag is the one stored
  // here, while the two flags that were not sent read as false.
  facade->putUsersQSFPrefs(Value(Value::Dictionary{{"ui_visible", Value(true)}}), [&] { wrote = true; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return wrote; }));
  std::optional<std::array<bool, 3>> prefs;
  facade->getUsersQSFPrefsWithSuccess([&](bool v, bool e, bool a) { prefs = std::array<bool, 3>{v, e, a}; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return prefs.has_value(); }));
  EXPECT_EQ(*prefs, (std::array<bool, 3>{true, false, false}));

  // One expected request. An empty contentType, or authorized being false, means the header must
  // read as an empty string.
  struct Expected {
    std::string method, url, contentType;
    bool authorized;
    double timeout;  // 0: the HTTP client's default, the session's resource time-out
  };
  const std::string api = base + "makefolio/api/";
  // Six facade calls make seven requests: the first call triggers the discovery at base_uris,
  // which goes out without a token and is not repeated. Only the export and the create carry
  // time-outs of their own. Uploads and renames go to other addresses and so do not appear.
  const std::vector<Expected> table = {
      {"GET", api + "base_uris", "", false, 0},
      {"GET", api + "sendfolio/target_formats?validated=1", kQlxBody, true, 0},
      {"POST", api + "sendfolio", kQlxBody, true, 1020},
      {"POST", api + "makefolio", kQlxBody, true, 900},
      {"GET", base + "makefolio/users/me/identity", "", true, 0},
      {"PUT", base + "makefolio/users/me/prefs/qsf", "application/json", true, 0},
      {"GET", base + "makefolio/users/me/prefs/qsf", "", true, 0},
  };
  const std::vector<URLRequest> sent = Conversion();
  // The sizes must match before the loop, which indexes both lists with one counter; the body
  // checks after it also rely on the table's order.
  ASSERT_EQ(sent.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].url);
    EXPECT_EQ(sent[i].method, table[i].method);
    EXPECT_EQ(sent[i].url, table[i].url);
    EXPECT_EQ(sent[i].valueForHTTPHeaderField("Accept"), kQlx);
    EXPECT_EQ(sent[i].valueForHTTPHeaderField("x-api-client-id"), SVServicesConstants::productAPIClientID());
    EXPECT_EQ(sent[i].valueForHTTPHeaderField("Authorization"), table[i].authorized ? "Bearer " + token : "");
    EXPECT_EQ(sent[i].valueForHTTPHeaderField("Content-Type"), table[i].contentType);
    EXPECT_EQ(sent[i].timeoutSeconds, table[i].timeout ? table[i].timeout
                                                       : mira::net::SessionConfiguration::defaultConfiguration().timeoutIntervalForResource);
  }
  // Index 2 is the export's row in the table. The switches of a conversion travel as the strings
  // "true" and "false", not as JSON booleans, and the name sent is the working name.
  const Value exportBody = BodyOf(sent[2]);
  EXPECT_EQ(exportBody, Value(Value::Dictionary{{"name", Value("Report.A1B2.txt")},
                                                {"sendEmailOnError", Value("false")},
                                                {"format", Value("txt")},
                                                {"doOCR", Value("true")},
                                                {"ocrLang", Value("en-us")},
                                                {"asset", Value(Value::Dictionary{{"source", Value(pdf)}})},
                                                {"output_mode", Value("asset")}}));
  EXPECT_EQ(BodyOf(sent[3]), Value(Value::Dictionary{{"name", Value("Page.C3D41405000000000.pdf")},
                                                     {"sendEmailOnError", Value("false")},
                                                     {"doOCR", Value("true")},
                                                     {"synchronous", Value("true")},
                                                     {"asset", Value(Value::Dictionary{{"source", Value(ps)}})},
                                                     {"output_mode", Value("asset")}}));
  // Here the flag is a real JSON boolean, unlike the switches of the conversions, and only the
  // flag that was passed in is sent.
  EXPECT_EQ(BodyOf(sent[5]), Value(Value::Dictionary{{"ui_visible", Value(true)}}));
  // Nothing of one request stays on the session's encoder.
  EXPECT_EQ(facade->mkflRestClient().sessionManager().requestSerializer().HTTPRequestHeaders(), mira::net::HeaderList{});
  // The requests above mixed a qlx body, a plain JSON body and no body, so a serializer changed
  // for one of them and not restored would show here.
  EXPECT_EQ(facade->mkflRestClient().sessionManager().requestSerializer().kind(), mira::net::HTTPRequestSerializer::Kind::Plain);
}

TEST_F(SVMKFLServicesManagerTest, AnswersOfTheWrongShapeReachTheFailureOrTheNegativeCompletion) {
  // The client is used directly, without the facade. It is given only the address where discovery
  // starts; the address for later requests comes from the discovery's answer.
  LanguageClient client(*URL::URLWithString(server.base() + "makefolio/api/"), "client-9");
  auto discover = [&] {
    Outcome o;
    client.getBaseURLsWithSuccess([&](const URL&) { o.done = true; },
                                  [&](const Error& e) {
                                    o.error = e;
                                    o.done = true;
                                  });
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.done; }));
    return o;
  };
  // One good discovery comes first, so that there is a known address which the refused answers
  // below must leave alone.
  ASSERT_FALSE(discover().error);
  const std::string api = client.apiURL().absoluteString();
  // An "http" address, a missing member, a non-object: nothing changes, the JSON-parsing error.
  for (const std::string body : {R"({"api":"http://localhost/a/","kys":"https://localhost/k/","users":"https://localhost/u/"})",
                                 R"({"api":"https://localhost/a/","kys":"https://localhost/k/"})", R"([1])"}) {
    // The first body has one http address beside two https ones, the second lacks users, the third
    // is an array. Each arrives with status 200, so the refusal comes from the client's reading of
    // the body, and one bad member is enough to refuse the whole answer.
    AnswerOnce("GET /makefolio/api/base_uris", body);
    Outcome o = discover();
    ASSERT_TRUE(o.error) << body;
    EXPECT_EQ(o.error->code, SVServicesConstants::servicesErrorCode_JSONParsingFailure());
    EXPECT_EQ(client.apiURL().absoluteString(), api);
  }

  // Target formats: the fixed four first, then the rest; the application's language, else "en-us".
  const std::string formats =
      R"({"pdf":{"en-us":"PDF"},"xlsx":{"en-us":"Excel","de-de":"Excel DE"},"docx":{"de-de":"Word DE"},)"
      R"("rtf":{"en-us":"RTF"},"odd":"not an object","none":{"fr-fr":"Seulement"}})";
  // For "de", docx and xlsx have a de-de name, while rtf and pdf fall back to en-us. For "zh-Hant"
  // all fall back, and docx disappears because it has no en-us name. "odd" is not an object and
  // "none" has only a French name, so neither is ever listed.
  struct Case {
    std::string language;
    std::vector<std::string> names;
  } cases[] = {{"de", {"Word DE", "RTF", "Excel DE", "PDF"}}, {"zh-Hant", {"RTF", "Excel", "PDF"}}};
  for (const Case& c : cases) {
    client.language = c.language;
    AnswerOnce("GET /makefolio/api/sendfolio/target_formats", formats);
    std::optional<std::vector<std::string>> names;
    client.getSendFolioFormatsWithSuccess([&](const std::vector<std::string>& n) { names = n; }, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return names.has_value(); }));
    EXPECT_EQ(*names, c.names) << c.language;
  }
  // An array where an object is expected fails with code 4. It also shows that the formats are
  // asked for on each call: a list kept from the calls above would have succeeded.
  AnswerOnce("GET /makefolio/api/sendfolio/target_formats", "[]");
  Outcome wrong;
  client.getSendFolioFormatsWithSuccess([&](const std::vector<std::string>&) { wrong.done = true; },
                                        [&](long, const SVMKFLRestClient::AnswerObject&, const std::optional<Error>& e) {
                                          wrong.error = e;
                                          wrong.done = true;
                                        });
  ASSERT_TRUE(RunMainLoopUntil([&] { return wrong.done; }));
  ASSERT_TRUE(wrong.error);
  EXPECT_EQ(wrong.error->code, 4);

  // The lists: a refused answer keeps the built-in list; the first good one is fetched once.
  auto locales = [&] {
    // The flag passed to the completion tells whether this call fetched a new list; the list
    // itself is read from the client afterwards.
    std::optional<bool> fetched;
    client.getSendFolioLocalesWithCompletion([&](bool f) { fetched = f; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return fetched.has_value(); }));
    return *fetched;
  };
  AnswerOnce("GET /makefolio/api/sendfolio/locales", R"({"locales":"no list"})");
  EXPECT_FALSE(locales());
  EXPECT_EQ(client.supportedExportLocales(), SVMKFLRestClient::builtInExportLocales());
  // Entries without a string code are skipped one by one and do not spoil the answer: of the four,
  // the one with only a name and the one with the number 3 are dropped, and the other two keep
  // their order.
  AnswerOnce("GET /makefolio/api/sendfolio/locales", R"({"locales":[{"code":"de-de"},{"name":"x"},{"code":3},{"code":"sv-se"}]})");
  EXPECT_TRUE(locales());
  EXPECT_EQ(client.supportedExportLocales(), (std::vector<std::string>{"de-de", "sv-se"}));
  // Forgets the requests recorded so far, so the empty list two lines down proves that the third
  // call sent nothing. Its completion still runs, with false.
  Sent("");
  EXPECT_FALSE(locales());
  EXPECT_TRUE(Sent("/makefolio/").empty());

  // This completion carries no result, so success has to be read from the client's cached flag and
  // its set of formats.
  auto fileFormats = [&] {
    bool done = false;
    client.getMakeFolioFileFormatsWithCompletion([&] { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
  };
  // The expected member file_formats is missing, so nothing is cached and docx is still known from
  // the list held before. The next call therefore asks the server again.
  AnswerOnce("GET /makefolio/api/makefolio/file_formats", R"({"formats":[]})");
  fileFormats();
  EXPECT_FALSE(client.makeFolioFileFormatsCached());
  EXPECT_TRUE(client.supportsFileExtension("docx"));
  // The extensions are the keys of each object, in lower case; their values do not count, since
  // even null adds pdf. The string "x" is skipped. Lookups ignore case too, but need the whole
  // extension, so "doc" does not match docx.
  AnswerOnce("GET /makefolio/api/makefolio/file_formats", R"({"file_formats":[{"DOCX":1,"Txt":true},"x",{"pdf":null}]})");
  fileFormats();
  EXPECT_EQ(client.supportedMakeFolioFileFormats(), (std::set<std::string>{"docx", "pdf", "txt"}));
  EXPECT_TRUE(client.supportsFileExtension("DocX"));
  EXPECT_FALSE(client.supportsFileExtension("doc"));
  EXPECT_FALSE(client.supportsFileExtension(std::nullopt));

  // Preferences lacking a flag, or not an object: the JSON-parsing error.
  for (const std::string body : {R"({"ui_visible":1,"enabled":0})", R"([1,2,3])", R"({"ui_visible":1,"enabled":0,"autoupload_allowed":"1"})"}) {
    // The first body lacks a flag and the second is an array. The third names all three flags, so
    // being present is not enough: the type of a value counts as well.
    AnswerOnce("GET /makefolio/users/me/prefs/qsf", body);
    Outcome o;
    client.getUsersQSFPrefsWithSuccess([&](bool, bool, bool) { o.done = true; },
                                       [&](long status, const SVMKFLRestClient::AnswerObject&, const std::optional<Error>& e) {
                                         o.status = status;
                                         o.error = e;
                                         o.done = true;
                                       });
    ASSERT_TRUE(RunMainLoopUntil([&] { return o.done; }));
    ASSERT_TRUE(o.error) << body;
    // The server answered 200, yet the failure reports 0, because the error arose in reading the
    // body and not from the HTTP status.
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.error->code, 4);
  }
}

TEST_F(SVMKFLServicesManagerTest, RequestsThatCannotBeMadeSendNothing) {
  LanguageClient client(*URL::URLWithString(server.base() + "makefolio/api/"), "client-9");
  // Hands the call a failure callback that records status and error, then waits. The calls get no
  // success callback, so one that succeeded would end in the time-out of the wait.
  auto fails = [&](const std::function<void(SVMKFLRestClient::Failure)>& call) {
    Outcome o;
    call([&](long status, const SVMKFLRestClient::AnswerObject&, const std::optional<Error>& e) {
      o.status = status;
      o.error = e;
      o.done = true;
    });
    EXPECT_TRUE(RunMainLoopUntil([&] { return o.done; }));
    return o;
  };
  Sent("");
  // First an empty format with a good locale, then the reverse. This runs while still signed in,
  // so the code 4 comes from the argument and not from the missing account.
  for (const auto& asked : {std::pair<std::string, std::string>{"", "en-us"}, {"txt", ""}}) {
    Outcome o = fails([&](auto f) { client.postSendfolioWithAssetID("a1", "x.W.txt", asked.first, asked.second, nullptr, f); });
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 4);
  }
  // Signing out only now separates the two reasons: valid arguments are used from here on, and the
  // failure is the authentication error.
  auth.signOut();
  Outcome o = fails([&](auto f) { client.postMakefolioWithAssetID("a1", "x.W.pdf", nullptr, f); });
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(o.error->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  // This client has never run a discovery, so the empty list shows that not even the request for
  // the base addresses went out.
  EXPECT_TRUE(Sent("/makefolio/").empty());
}

TEST_F(SVMKFLServicesManagerTest, TheGateStandsBeforeEveryConversion) {
  Sent("");
  // An expired token is refreshed first; the request then carries the new one.
  const std::string old = *auth.get_accessToken();
  // Only the expiry date is moved, ten seconds into the past. The token itself stays in place, so
  // the date alone must cause the refresh.
  BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now().dateByAddingTimeInterval(-10));
  std::optional<std::vector<std::string>> names;
  facade->getSendFolioFormatsWithSuccess([&](const std::vector<std::string>& n) { names = n; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return names.has_value(); }));
  EXPECT_NE(*auth.get_accessToken(), old);
  std::vector<std::string> order;
  std::string authorization;
  // All requests are read, not just those under /makefolio/, because the token request goes to
  // another address. Other requests, such as the discovery, are left out of the order list.
  for (const URLRequest& r : Sent("")) {
    if (r.url.find("/ids/kys/token/v1") != std::string::npos) order.push_back("refresh");
    if (r.url.find("sendfolio/target_formats") != std::string::npos) {
      order.push_back("formats");
      authorization = r.valueForHTTPHeaderField("Authorization");
    }
  }
  // The exact comparison also fails on a second refresh or a repeated format request, not just on
  // a wrong order.
  EXPECT_EQ(order, (std::vector<std::string>{"refresh", "formats"}));
  EXPECT_EQ(authorization, "Bearer " + *auth.get_accessToken());

  // Signed out: the gate's failure, nothing sent.
  auth.signOut();
  Sent("");
  Converted c = Export("a1", "x.W.txt", "txt");
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_TRUE(Sent("/makefolio/").empty());
  // The outer optional marks that the completion ran, the inner one holds the address. The
  // identity call has no failure callback, so being signed out shows as a completion without an
  // address.
  std::optional<std::optional<std::string>> email;
  facade->getUsersIdentityWithCompletion([&](const auto& e, const auto&) { email = e; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return email.has_value(); }));
  EXPECT_EQ(*email, std::nullopt);
}

TEST_F(SVMKFLServicesManagerTest, FailuresAreMappedByTheStatusTable) {
  using S = QorJSONResponseSerializer;
  const Value body(Value::Dictionary{{"error", Value(Value::Dictionary{{"code", Value("ObjectNotFound")}})}});
  // The two kinds of input error: an answer arrived but its status was refused, or the transport
  // itself failed. The mapping treats them differently.
  const Error refused{S::responseSerializationErrorDomain(), S::kUnacceptableStatusCode, {}};
  const Error transport{mira::net::kURLErrorDomain, -1004, {}};
  // A listed status with a body gives the services domain, the status as code and the server's own
  // code. Without a body, or with a status outside the table such as 402, 410 or 502, the original
  // error passes through. 504 becomes TimeOut with or without a body. A transport error stays as
  // it is, even beside status 404 and a body.
  struct Case {
    long status;
    bool withBody;
    Error error;
    std::string domain;
    long code;
    std::optional<std::string> serverCode;
  } cases[] = {
      {404, true, refused, SVServicesConstants::servicesErrorDomain(), 404, "ObjectNotFound"},
      {404, false, refused, S::responseSerializationErrorDomain(), S::kUnacceptableStatusCode, std::nullopt},
      {400, true, refused, SVServicesConstants::servicesErrorDomain(), 400, "ObjectNotFound"},
      {415, true, refused, SVServicesConstants::servicesErrorDomain(), 415, "ObjectNotFound"},
      {503, true, refused, SVServicesConstants::servicesErrorDomain(), 503, "ObjectNotFound"},
      {402, true, refused, S::responseSerializationErrorDomain(), S::kUnacceptableStatusCode, std::nullopt},
      {410, true, refused, S::responseSerializationErrorDomain(), S::kUnacceptableStatusCode, std::nullopt},
      {502, true, refused, S::responseSerializationErrorDomain(), S::kUnacceptableStatusCode, std::nullopt},
      {504, true, refused, SVServicesConstants::servicesErrorDomain(), 504, "TimeOut"},
      {504, false, refused, SVServicesConstants::servicesErrorDomain(), 504, "TimeOut"},
      {0, false, transport, mira::net::kURLErrorDomain, -1004, std::nullopt},
      {404, true, transport, mira::net::kURLErrorDomain, -1004, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Error> got;
    // The mapping calls back before it returns, so the result is read without running the main
    // loop.
    facade->apiFailedWithStatusCode(c.status, c.withBody ? SVMKFLRestClient::AnswerObject(body) : SVMKFLRestClient::AnswerObject(),
                                    c.error, [&](const Error& e) { got = e; });
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->domain, c.domain);
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(sv::StoreErrorCode(*got), c.serverCode);
  }
  // Checked first, so that the signed-out state below is known to be the work of the 401.
  ASSERT_TRUE(auth.isSignedIn());
  int calls = 0;
  std::optional<Error> got;
  // A 401 signs the account out and reports the authentication failure exactly once. The
  // ObjectNotFound in the body is ignored.
  facade->apiFailedWithStatusCode(401, SVMKFLRestClient::AnswerObject(body), refused, [&](const Error& e) {
    ++calls;
    got = e;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(got->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(got->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
}

TEST_F(SVMKFLServicesManagerTest, ServerRefusalsReachTheCallerWithTheirReason) {
  const std::string corpusPDF = CorpusPDF();
  if (corpusPDF.empty()) GTEST_SKIP() << "the corpus is absent";
  const std::string pdf = Upload("Doc.pdf", corpusPDF);
  // The server's own refusal: an unknown format.
  Converted c = Export(pdf, "Doc.W.docx", "docx");
  ASSERT_TRUE(c.error);
  // Unlike the mapping test, this status comes from a real request to the server, so it covers the
  // way through client and facade as well.
  EXPECT_EQ(c.error->code, 415);
  EXPECT_EQ(sv::StoreErrorCode(*c.error), "Error");
  // A time-out of the service, whatever its body says.
  ASSERT_TRUE(server.addFault("POST /makefolio/api/sendfolio", "status", {"--status", "504", "--code", "Other", "--count", "1"}));
  c = Export(pdf, "Doc.W.txt", "txt");
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->code, 504);
  // The fault's body carried the code Other, but the reason is the time-out, because the mapping
  // replaces the server's code for status 504.
  EXPECT_EQ(SVMKFLServicesManager::sendFolioErrorReasonKeyFromCode(sv::StoreErrorCode(*c.error)), "IDS_EXPORT_FAILED_TIME_OUT");
}

TEST_F(SVMKFLServicesManagerTest, ConvertAnswersAndFinalNames) {
  // The part between the last two dots is dropped: a.b.c.d becomes a.b.d. A name with fewer than
  // two dots stays as it is. Directories in front are removed first, so only the last path
  // component can become the file's name.
  struct Name {
    std::string working, final;
  } names[] = {{"Report.A1B2.docx", "Report.docx"}, {"Scan 1.A1B21405000000000.pdf", "Scan 1.pdf"},
               {"a.b.c.d", "a.b.d"},  {"single.pdf", "single.pdf"},
               {"../../x/Evil.A1.pdf", "Evil.pdf"}, {"none", "none"}};
  for (const Name& n : names) EXPECT_EQ(SVMKFLServicesManager::finalNameForWorkingName(n.working), n.final) << n.working;

  // Answers with nothing to report fail with the JSON-parsing error.
  for (const std::optional<Value>& answer :
       {std::optional<Value>(), std::optional<Value>(Value(Value::Array{})), std::optional<Value>(Value("text")),
        std::optional<Value>(Value(Value::Dictionary{})),
        std::optional<Value>(Value(Value::Dictionary{{"assets", Value(Value::Array{Value(Value::Dictionary{{"name", Value("n")}})})}}))}) {
    // Covers no answer, an array, a string, an object without assets, and an asset entry without
    // an id. The error arrives before the call returns, so no wait is needed.
    std::optional<Error> got;
    facade->parseConvertResponse(answer, [](const auto&) { ADD_FAILURE(); }, [&](const Error& e) { got = e; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->code, 4);
  }

  // A taken final name: the store's choice; a refused rename (no such asset): the working name.
  const std::string first = Upload("Invoice.pdf", "%PDF-1.4\n%%EOF\n");
  const std::string second = Upload("Invoice.X9.pdf", "%PDF-1.4\n%%EOF\n");
  std::vector<std::string> got;
  // Three entries give two files: the string is skipped. The first entry's size of 15 matches the
  // uploaded bytes, 9 for the header line and 6 for the end line. The last entry's id belongs to
  // no asset, so its rename is refused and the file is still reported, under its working name.
  const Value answer(Value::Dictionary{
      {"assets", Value(Value::Array{
                     Value(Value::Dictionary{{"name", Value("Invoice.X9.pdf")}, {"asset", Value(Value::Dictionary{{"source", Value(second)}})},
                                             {"size", Value(15)}, {"parent_id", Value(root)}}),
                     Value("skipped"),
                     Value(Value::Dictionary{{"name", Value("Gone.X9.pdf")},
                                             {"asset", Value(Value::Dictionary{{"source", Value(std::string(32, '0'))}})}}),
                 })}});
  facade->parseConvertResponse(answer, [&](const Ref<SVCobaltfenFileMetadata>& m) { got.push_back(m->name()); }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return got.size() == 2; }));
  // Each file is reported when its own rename has ended, in no fixed order, so the names are
  // sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Gone.X9.pdf", "Invoice (1).pdf"}));
  (void)first;
}

TEST_F(SVMKFLServicesManagerTest, ReasonTables) {
  // Codes are matched with case: "timeout" is unknown and gets the general reason, as do a missing
  // and an empty code. Each direction knows only its own quota code, so SendFolioQuotaExceeded is
  // a general error for a create. UnsupportedType has its own reason only for a create,
  // DocumentCorrupted only for an export.
  struct Case {
    std::optional<std::string> code;
    std::string exportKey, createKey;
  } cases[] = {
      {std::nullopt, "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_ERROR"},
      {"", "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_ERROR"},
      {"timeout", "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_ERROR"},
      {"TimeOut", "IDS_EXPORT_FAILED_TIME_OUT", "IDS_CREATE_FAILED_TIME_OUT"},
      {"QuotaExceeded", "IDS_EXPORT_FAILED_FORBIDDEN", "IDS_CREATE_FAILED_FORBIDDEN"},
      {"SendFolioQuotaExceeded", "IDS_EXPORT_FAILED_QUOTA_EXCEEDED", "IDS_CREATE_FAILED_ERROR"},
      {"MakeFolioQuotaExceeded", "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_QUOTA_EXCEEDED"},
      {"ObjectNotFound", "IDS_EXPORT_FAILED_FILE_NOT_FOUND", "IDS_CREATE_FAILED_FILE_NOT_FOUND"},
      {"SourceIsEncrypted", "IDS_EXPORT_FAILED_PASSWORD_PROTECTED", "IDS_CREATE_FAILED_PASSWORD_PROTECTED"},
      {"UnsupportedType", "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_UNSUPPORTED_TYPE"},
      {"DocumentCorrupted", "IDS_EXPORT_FAILED_DOCUMENT_CORRUPTED", "IDS_CREATE_FAILED_ERROR"},
      {"CloudError", "IDS_EXPORT_FAILED_ERROR", "IDS_CREATE_FAILED_ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SVMKFLServicesManager::sendFolioErrorReasonKeyFromCode(c.code), c.exportKey) << c.code.value_or("(none)");
    EXPECT_EQ(SVMKFLServicesManager::makeFolioErrorReasonKeyFromCode(c.code), c.createKey) << c.code.value_or("(none)");
    // The reason text is the main bundle's string for the key just checked, so a changed key
    // changes the text shown.
    EXPECT_EQ(SVMKFLServicesManager::sendFolioErrorReasonFromCode(c.code),
              mira::platform::Bundle::main().localizedStringForKey(c.exportKey));
  }
}

TEST_F(SVMKFLServicesManagerTest, SignOutCancelsTheConversionsOnly) {
  const std::string corpusPDF = CorpusPDF();
  if (corpusPDF.empty()) GTEST_SKIP() << "the corpus is absent";
  const std::string pdf = Upload("Slow.pdf", corpusPDF);
  // Discovery first, so both requests below are in flight together.
  std::optional<std::vector<std::string>> names;
  facade->getSendFolioFormatsWithSuccess([&](const std::vector<std::string>& n) { names = n; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return names.has_value(); }));
  // The export is held for three seconds and the list for one, so both are still unanswered when
  // the sign-out comes about 0.2 seconds after the list request was seen.
  ASSERT_TRUE(server.addFault("POST /makefolio/api/sendfolio", "delay", {"--seconds", "3", "--count", "1"}));
  ASSERT_TRUE(server.addFault("GET /makefolio/api/makefolio/file_formats", "delay", {"--seconds", "1", "--count", "1"}));
  Converted c;
  facade->postSendfolioWithAssetID(pdf, "Slow.W.txt", "txt", "en-us", [&](const auto&) { c.done = true; },
                                   [&](const Error& e) {
                                     c.error = e;
                                     c.done = true;
                                   });
  bool listed = false;
  facade->mkflRestClient().getMakeFolioFileFormatsWithCompletion([&] { listed = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return !Sent("makefolio/file_formats").empty(); }));
  // Gives both requests time to get under way, so that the cancel meets running requests and not
  // ones still waiting to be sent.
  RunFor(0.2);
  facade->signOut();
  ASSERT_TRUE(RunMainLoopUntil([&] { return c.done && listed; }));
  ASSERT_TRUE(c.error);
  EXPECT_EQ(c.error->domain, mira::net::kURLErrorDomain);
  // A cancelled request reports -999 in the URL error domain. It reaches the caller unmapped, as
  // transport errors do in the status table test.
  EXPECT_EQ(c.error->code, -999);
  EXPECT_TRUE(facade->mkflRestClient().makeFolioFileFormatsCached());  // the list request went on

  // Entering the background cancels a running create the same way.
  ASSERT_TRUE(server.addFault("POST /makefolio/api/makefolio", "delay", {"--seconds", "3", "--count", "1"}));
  Converted created;
  // The facade's signOut cancelled requests but left the account signed in, so this create still
  // passes the gate and is sent.
  facade->postMakefolioWithAssetID(pdf, "Slow.W.pdf", [&](const auto&) { created.done = true; },
                                   [&](const Error& e) {
                                     created.error = e;
                                     created.done = true;
                                   });
  ASSERT_TRUE(RunMainLoopUntil([&] { return !Sent("/makefolio/api/makefolio").empty(); }));
  RunFor(0.2);
  // Nothing is called on the facade here: the notification alone must lead to the cancel.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kDidEnterBackgroundNotification);
  ASSERT_TRUE(RunMainLoopUntil([&] { return created.done; }));
  ASSERT_TRUE(created.error);
  EXPECT_EQ(created.error->code, -999);
}

TEST_F(SVMKFLServicesManagerTest, TheProbeReadsNothingAndDiscoveryCanBeCancelled) {
  // A new client has an empty API address until a discovery succeeds, which is what the checks of
  // that address below rely on.
  SVMKFLRestClient client(*URL::URLWithString(server.base() + "makefolio/api/"), "client-9");
  Outcome probe;
  // The success callback takes no address: the probe only tells whether the server answers, and
  // the client's address stays empty afterwards.
  client.dummyGetBaseURLsWithSuccess([&] { probe.done = true; },
                                     [&](const Error& e) {
                                       probe.error = e;
                                       probe.done = true;
                                     });
  ASSERT_TRUE(RunMainLoopUntil([&] { return probe.done; }));
  EXPECT_FALSE(probe.error);
  EXPECT_TRUE(client.apiURL().absoluteString().empty());

  // The three-second delay keeps the discovery open, so the cancel after 0.2 seconds comes before
  // any answer.
  ASSERT_TRUE(server.addFault("GET /makefolio/api/base_uris", "delay", {"--seconds", "3", "--count", "1"}));
  Outcome discovery;
  client.getBaseURLsWithSuccess([&](const URL&) { discovery.done = true; },
                                [&](const Error& e) {
                                  discovery.error = e;
                                  discovery.done = true;
                                });
  RunFor(0.2);
  client.cancelBaseURIRequests();
  ASSERT_TRUE(RunMainLoopUntil([&] { return discovery.done; }));
  ASSERT_TRUE(discovery.error);
  EXPECT_EQ(discovery.error->code, -999);
  // A cancelled discovery still calls its failure callback, and it leaves the client without an
  // address, as before the call.
  EXPECT_TRUE(client.apiURL().absoluteString().empty());
}

TEST_F(SVMKFLServicesManagerTest, TheServicesManagerReachesTheStreamingPreferencesThroughTheFacade) {
  Sent("");  // the sign-in's own reading of the preferences
  bool done = false;
  // Both callbacks end the wait, so the state checked after it is what tells success from failure.
  manager->updateDocumentsStreamingStatus(true, [&] { done = true; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Enabled);
  std::vector<URLRequest> put = Sent("/makefolio/users/me/prefs/qsf");
  // Must hold before the first element is read. It also shows that one change of the setting makes
  // one request to this address.
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_EQ(BodyOf(put[0]), Value(Value::Dictionary{{"enabled", Value(true)}}));

  // The local state is set to the opposite of what the server holds, so finding Enabled afterwards
  // proves that the fetch replaced it.
  manager->setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  done = false;
  manager->fetchUsersQSFPrefsWithSuccess([&] { done = true; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  EXPECT_EQ(manager->qsfDocumentsStreamingEnabledState(), SVServicesManager::Enabled);  // as the server holds it

  // The outer optional ends the wait even if no country is given; the comparison below then fails
  // instead of the wait running out.
  std::optional<std::optional<std::string>> country;
  manager->getUsersIdentityWithCompletion([&](const auto&, const auto& c) { country = c; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return country.has_value(); }));
  EXPECT_EQ(*country, "DE");

  std::optional<URL> kys;
  manager->getMKFLBaseURLsWithSuccess([&](const URL& u) { kys = u; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return kys.has_value(); }));
  // Of the discovered addresses, the manager hands on the one ending in ids/, not the address used
  // for conversions.
  EXPECT_EQ(kys->absoluteString(), server.base() + "ids/");
}

}  // namespace mkfl_services_manager_test
