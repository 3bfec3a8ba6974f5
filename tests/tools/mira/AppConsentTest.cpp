// Usage figures in mira app as a person meets them, against the local collector: the consent screen
// at the first start on both devices (approved images), Allow with its opt-in hit and then the
// device information, Don't allow and a person who never answers with nothing sent during a tour
// of the library and a document nor at later starts, and a person who agreed, whose hits wait while
// the collector is down, then refuses: none of them ever arrives, also after a restart. No hit of
// the application, across starts, a document and a return from the background, carries the
// lifecycle or media modules' variables, a file name or a path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/AnalyticsCollector.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kOptInKey = "org.mira.reader.analytics.optin";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of `key` among a hit's pairs ("" when absent).
std::string Pair(const json& hit, const std::string& key) {
  for (const auto& p : hit["pairs"])
    if (p[0] == key) return p[1].get<std::string>();
  return "";
}
bool Has(const json& hit, const std::string& key) {
  for (const auto& p : hit["pairs"])
    if (p[0] == key) return true;
  return false;
}

class AppConsentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(collector.running()); }

  std::string home() const { return (dir.path / library).string(); }
  // Preferences that send to the test's collector and trust its authority, with `extra` entries.
  void preferences(const json& extra = json::object()) {
    fs::create_directories(home());
    json d = {{"PVUsageMeterWrapperConstantsXQZL_TRACKING_SERVER", collector.host()},
              {"servicesTrustedCertificatesFile", collector.caFile()}};
    for (const auto& [k, v] : extra.items()) d[k] = v;
    std::ofstream(home() + "/defaults.json") << d.dump(2);
  }
  json stored() const { return json::parse(Read(home() + "/defaults.json"), nullptr, false); }
  ProcessResult app(const std::string& device, const std::string& script, std::vector<std::string> files = {}) {
    const std::string s = (dir.path / (library + "-script.txt")).string();
    std::ofstream(s) << script;
    std::vector<std::string> argv;
    for (const std::string& a :
         {std::string("env"), "HOME=" + home(), "MIRA_DEFAULTS_FILE=" + home() + "/defaults.json",
          "MIRA_DOCUMENTS_DIR=" + home() + "/Documents", "XDG_RUNTIME_DIR=" + home(), "XDG_DATA_HOME=" + home() + "/data",
          "XDG_CACHE_HOME=" + home() + "/cache", "TMPDIR=" + home(), "MIRA_ANALYTICS_LOG=" + home() + "/events.log",
          MiraPath(), std::string("app"), std::string("--headless"), std::string("--device"), device,
          std::string("--script"), s, std::string("--screenshot"), home() + "/shots"})
      argv.push_back(a);
    argv.insert(argv.end(), files.begin(), files.end());
    return RunProcess(argv, 300);
  }
  std::string archive() const { return home() + "/cache/mira/UsageMeterOfflineCacheFile"; }
  void expectApproved(const std::string& shot, const std::string& name) {
    const auto image = platform::Image::imageWithContentsOfFile(home() + "/shots/" + shot + ".png");
    ASSERT_TRUE(image) << shot;
    const auto r = platform::CompareWithApproved(
        *image, (SourceDir() / "tests/tools/mira/approved" / (name + ".png")).string());
    EXPECT_TRUE(r.matches) << name << ": " << r.message;
  }
  // Every hit the collector took: none carries the lifecycle or media modules' variables, the
  // visitor id has its form, and no value holds a path, a file name of the corpus or an address.
  void expectCleanHits(const std::vector<std::string>& names) {
    for (const json& hit : collector.hits()) {
      const std::string page = Pair(hit, "pageName");
      for (const char* key : {"events", "pe", "pev3", "linkTrackVars"}) EXPECT_FALSE(Has(hit, key)) << key << " in " << page;
      EXPECT_TRUE(hit["context_data"].is_null() || hit["context_data"].empty()) << page;
      EXPECT_TRUE(std::regex_match(Pair(hit, "vid"), std::regex("[0-9a-f]{16}-[0-9a-f]{16}"))) << page;
      for (const auto& p : hit["pairs"]) {
        const std::string v = p[1].get<std::string>();
        EXPECT_EQ(v.find('/'), std::string::npos) << p[0] << "=" << v;
        EXPECT_EQ(v.find('@'), std::string::npos) << p[0] << "=" << v;
        for (const std::string& n : names) EXPECT_EQ(v.find(n), std::string::npos) << p[0] << "=" << v;
      }
    }
  }
  // Page names of the collector's hits, in order.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (const json& hit : collector.hits()) out.push_back(Pair(hit, "pageName"));
    return out;
  }

  AnalyticsCollector collector;
  ScratchDir dir{"mira-consent-"};
  std::string library = "first";
};

// Waits that let the sender deliver what is queued (its pause between hits is one second).
const std::string kDeliver = "settle\nwait 1500\nsettle\nwait 1500\nsettle\nwait 1500\nsettle\n";

// The first start shows the consent screen (a modal child on a tablet, presented on a phone); Allow
// stores the answer, sends the opt-in hit with the common properties, then the device information
// with the visitor id; a document opened later is counted, and no hit names it.
TEST_F(AppConsentTest, FirstStartAsksAndAllowSendsTheOptInThenTheDeviceInformation) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  for (const std::string device : {"tablet", "phone"}) {
    SCOPED_TRACE(device);
    library = device;
    preferences();
    const size_t before = collector.hits().size();
    auto r = app(device, "settle\nscreenshot consent\ntap-label Allow\n" + kDeliver + "screenshot answered\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expectApproved("consent", "app-consent-" + device);
    const json d = stored();
    EXPECT_EQ(d[kOptInKey], 1);
    EXPECT_EQ(d["allowTracking"], true);
    auto hits = collector.hits();
    ASSERT_EQ(hits.size(), before + 2) << r.err;
    const json& optIn = hits[before];
    EXPECT_EQ(Pair(optIn, "pageName"), "opt-in");
    EXPECT_EQ(optIn["report_suites"], json::array({"ampagewisp"}));
    EXPECT_EQ(Pair(optIn, "ch"), "Mira");
    EXPECT_EQ(Pair(optIn, "c21"), "Mira");
    EXPECT_EQ(Pair(optIn, "c22"), "iOS");
    EXPECT_EQ(Pair(optIn, "c27"), "ios-special-lib-1.1.3");
    EXPECT_EQ(Pair(optIn, "c7"), device == "tablet" ? "2048x1536" : "640x1136");
    EXPECT_TRUE(Has(optIn, "c5") && Has(optIn, "c6"));
    const json& info = hits[before + 1];
    EXPECT_EQ(Pair(info, "pageName"), "Pagewisp : Tracking Device Info");
    EXPECT_EQ(Pair(info, "vid"), Pair(optIn, "vid"));

    // The next start asks nothing and counts what the person does; a return from the background
    // starts no lifecycle figures (that module is off in the application).
    if (!file) continue;
    r = app(device, "settle\nscreenshot again\nbackground\nforeground\n" + kDeliver, {file->path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    hits = collector.hits();
    ASSERT_GT(hits.size(), before + 2);
    std::set<std::string> seen;
    for (size_t i = before + 2; i < hits.size(); ++i) seen.insert(Pair(hits[i], "pageName"));
    EXPECT_TRUE(seen.count("Pagewisp : Document Opened")) << r.err;
  }
  expectCleanHits({"minimal-document"});
}

// Don't allow stores the refusal and sends nothing, then or during a tour of the library and a
// document, nor at the next start, which asks nothing.
TEST_F(AppConsentTest, DontAllowSendsNothingNowOrLater) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "the corpus is absent";
  for (const std::string device : {"tablet", "phone"}) {
    SCOPED_TRACE(device);
    library = device;
    preferences();
    auto r = app(device, "settle\ntap-label Don't allow\n" + kDeliver + "screenshot refused\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json d = stored();
    EXPECT_EQ(d[kOptInKey], 0);
    EXPECT_EQ(d["allowTracking"], false);
    const std::vector<std::string> files{file->path.string()};
    // On a tablet the sources pane's Recent, Cloud Files and On this device in turn.
    const std::string tour = device == "tablet" ? "settle\ntap 77 153\nsettle\ntap 93 110\nsettle\ntap 102 66\nsettle\n"
                                                : "settle\n";
    r = app(device, tour + "background\nforeground\n" + kDeliver + "screenshot later\n", files);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The events left the front end and went no further.
    EXPECT_NE(Read(home() + "/events.log"), "");
  }
  EXPECT_EQ(pages(), std::vector<std::string>{});
}

// A person who never answers is asked at every start, and nothing is sent meanwhile.
TEST_F(AppConsentTest, AnUndecidedPersonIsAskedAtEveryStartAndNothingIsSent) {
  preferences();
  for (int start = 0; start < 2; ++start) {
    const auto r = app("tablet", "settle\nbackground\nforeground\n" + kDeliver + "screenshot undecided\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expectApproved("undecided", start == 0 ? "app-consent-tablet" : "app-consent-again-tablet");
    EXPECT_FALSE(stored().contains(kOptInKey));
  }
  EXPECT_NE(Read(home() + "/events.log"), "") << "the launch's events left the front end";
  EXPECT_EQ(pages(), std::vector<std::string>{});
}

// Agreed, with the collector refusing every connection: the hits wait in the archive. The person
// then refuses (the preference turned off outside the screen, or the refusal stored): at the next
// start the queue and its archive are emptied before anything is sent, and no start after that
// sends any of them.
TEST_F(AppConsentTest, HitsQueuedBeforeARefusalNeverLeave) {
  const struct {
    const char* name;
    json refusal;
  } rows[] = {
      {"preference", {{"allowTracking", false}}},
      {"stored", {{kOptInKey, 0}, {"allowTracking", false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    library = row.name;
    preferences();
    ASSERT_TRUE(collector.addFault("GET /hit/*", "reset"));
    auto r = app("tablet", "settle\ntap-label Allow\n" + kDeliver);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(collector.clearFaults());
    EXPECT_TRUE(fs::exists(archive())) << "the undelivered hits are kept";
    json d = stored();
    for (const auto& [k, v] : row.refusal.items()) d[k] = v;
    std::ofstream(home() + "/defaults.json") << d.dump(2);
    for (int start = 0; start < 2; ++start) {
      r = app("tablet", kDeliver + "wait 40000\n" + kDeliver);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(stored()[kOptInKey], 0);
    }
    EXPECT_FALSE(fs::exists(archive()) && Read(archive()).find("pageName") != std::string::npos);
  }
  EXPECT_EQ(pages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mira::testkit
