// Every xmp:CreateDate and xmp:ModifyDate of the corpus /Metadata streams (decoded with
// `qpdf --show-object=N --filtered-stream-data`), read by vqt::Date::parseW3C and by Python's
// datetime.fromisoformat: the same instant to the millisecond, zone offsets applied.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "CorpusTexts.h"
#include "zq/Date.h"

namespace vqt {
namespace {

// Milliseconds since 1970-01-01T00:00:00 UTC, or "skip" when Python cannot read the text. A text
// without a zone is taken as UTC, as parseW3C does.
constexpr const char* kParseScript = R"(
import sys, json, datetime
epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
for line in open(sys.argv[1], encoding='utf-8'):
    t = json.loads(line)
    try:
        d = datetime.datetime.fromisoformat(t)
    except ValueError:
        print('skip'); continue
    if d.tzinfo is None:
        d = d.replace(tzinfo=datetime.timezone.utc)
    print((d - epoch) // datetime.timedelta(milliseconds=1))
)";

TEST(DateCorpus, ParseW3CAgreesWithFromisoformatOnXmpDates) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("python3")) GTEST_SKIP() << "qpdf or python3 absent";

  // Matches both XMP spellings: an attribute such as xmp:CreateDate="..." fills group 1, an
  // element such as <xmp:CreateDate>...</xmp:CreateDate> fills group 2, with surrounding spaces
  // left out by the lazy match.
  const std::regex date(R"(xmp:(?:CreateDate|ModifyDate)\s*(?:=\s*["']([^"'<]*)["']|>\s*([^<]*?)\s*<))");
  // A set, so a date text that occurs in many files is compared and counted once.
  std::set<std::string> dates;
  std::mutex lock;
  size_t streams = 0;
  // This lambda runs on several threads at once. Everything it touches is local until the lock is
  // taken near its end.
  corpus::ForEachQpdfJson([&](const mira::testkit::CorpusFile& f, const nlohmann::json& json) {
    // The second element of the "qpdf" array maps object keys to objects. The shape is checked
    // first because operator[] on a const json needs the key or index to exist.
    if (!json.contains("qpdf") || !json["qpdf"].is_array() || json["qpdf"].size() < 2) return;
    std::vector<std::string> objects;
    for (const auto& [key, value] : json["qpdf"][1].items()) {
      if (key.rfind("obj:", 0) != 0 || !value.contains("stream")) continue;
      const auto& dict = value["stream"]["dict"];
      // Cuts the object number out of the key: in "obj:12 0 R" the first space is at 6, so two
      // characters from position 4 give "12".
      if (dict.value("/Type", "") == "/Metadata") objects.push_back(key.substr(4, key.find(' ') - 4));
    }
    std::set<std::string> found;
    for (const std::string& n : objects) {
      std::vector<std::string> argv = {"qpdf", "--show-object=" + n, "--filtered-stream-data"};
      if (!f.password().empty()) argv.push_back("--password=" + f.password());
      argv.push_back(f.path.string());
      const auto r = mira::testkit::RunProcess(argv, 60);
      // qpdf exits with 3 when it succeeded with warnings, and its output is still usable then.
      if (r.exit_code != 0 && r.exit_code != 3) continue;
      for (std::sregex_iterator it(r.out.begin(), r.out.end(), date), end; it != end; ++it) {
        found.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
      }
    }
    // Taken only for merging, so the slow qpdf runs of different threads do not wait for each
    // other.
    const std::lock_guard<std::mutex> hold(lock);
    // Counts the metadata streams found, including those qpdf then failed to decode.
    streams += objects.size();
    dates.insert(found.begin(), found.end());
  });
  ASSERT_FALSE(dates.empty());

  std::map<std::string, size_t> skipped;
  std::vector<std::string> compared;
  for (const std::string& d : dates) {
    if (d.find('T') == std::string::npos) {
      ++skipped["a date without a time reads as noon here and midnight in Python"];
    } else {
      compared.push_back(d);
    }
  }
  // The script prints one line for each input line, "skip" included, so its nth line belongs to
  // compared[n]. The loop below relies on that pairing.
  const auto py = corpus::PythonOverQuotedLines(kParseScript, compared, 120);
  ASSERT_EQ(py.exit_code, 0) << py.err;

  // Date counts from the start of year 0 and the script from 1970. Subtracting this offset puts
  // both on the Unix scale.
  const int64_t epoch = Date::kUnixEpochDays * Date::kDayMs;
  std::istringstream lines(py.out);
  size_t agreed = 0;
  for (const std::string& d : compared) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    if (line == "skip") {
      ++skipped["fromisoformat refuses the text"];
      continue;
    }
    const int64_t ours = Date::parseW3C(String::fromView(d)) - epoch;
    EXPECT_EQ(ours, std::stoll(line)) << d;
    agreed += ours == std::stoll(line);
  }
  for (const auto& [reason, n] : skipped) std::printf("skipped %zu: %s\n", n, reason.c_str());
  std::printf("%zu of %zu distinct dates from %zu metadata streams equal\n", agreed, dates.size(), streams);
  // Skipped dates raise no failure above, so without this lower bound a run that skipped nearly
  // all of them would pass.
  EXPECT_GT(agreed, mira::testkit::SweepShare(50));
}

}  // namespace
}  // namespace vqt
