// The forms service's submission: the pairs of the body and the message of the FDF answer.
#include "forms/QorFormhavenForm.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "forms/QorFdfAnswer.h"

namespace {

// The pattern the answer scan stands for, with the unescaping of the message.
std::optional<std::string> byPattern(const std::string& answer) {
  static const std::regex pattern(R"((\/[ \t\n\r\f\v]*V[ \t\n\r\f\v]*\()([\w|\W]*)(\)[ \t\n\r\f\v]*>>))",
                                  std::regex::ECMAScript | std::regex::icase);
  std::smatch match;
  if (!std::regex_search(answer, match, pattern)) return std::nullopt;
  std::string m = match[2].str(), out;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '\\' && i + 1 < m.size() && (m[i + 1] == '(' || m[i + 1] == ')')) ++i;
    out += m[i];
  }
  return out;
}

TEST(QorFormhavenFormAnswer, ScanFindsWhatThePatternFinds) {
  struct {
    std::string answer;
    std::optional<std::string> message;
  } cases[] = {
      {"<< /T (message) /V (Received 5 values) >> ] >> >>", "Received 5 values"},
      {"/V (Thank you \\(really\\)) >>", "Thank you (really)"},
      {"/V (a (nested) b) >>", "a (nested) b"},
      {"/v\n(lower) \t>>", "lower"},
      {"/ V (spaced)>>", "spaced"},
      // Greedy: up to the last ")" that a ">>" follows, across later entries.
      {"/V (one) >> /V (two) >>", "one) >> /V (two"},
      {"/V () >>", ""},
      {"/T (no value) >>", std::nullopt},
      {"/V (no end)", std::nullopt},
      {"/V (no end) >", std::nullopt},
      {"/Vx (not V) >>", std::nullopt},
      {"/X /V (after a miss) >>", "after a miss"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QorFormhavenForm::answerMessage(c.answer), c.message) << c.answer;
    EXPECT_EQ(byPattern(c.answer), c.message) << "the table itself: " << c.answer;
  }
}

TEST(QorFormhavenFormAnswer, LargeHostileAnswersAreScannedInLinearTime) {
  // Many openings and closings without ">>": a backtracking search takes quadratic time here.
  std::string answer;
  for (int i = 0; i < 100000; ++i) answer += "/V ( ) ";
  EXPECT_EQ(QorFormhavenForm::answerMessage(answer), std::nullopt);
  answer += ")>>";
  ASSERT_TRUE(QorFormhavenForm::answerMessage(answer));
  EXPECT_EQ(QorFormhavenForm::answerMessage(answer)->size(), answer.size() - 7);
}

TEST(QorFormhavenFormPairs, NamesAndValuesArePercentEncoded) {
  struct {
    const char* name;
    const char* value;
    std::string pair;
  } cases[] = {
      {"first", "Ann", "first=Ann"},
      {"note", "a&b=c", "note=a%26b%3Dc"},
      {"city", "Köln x+1", "city=K%C3%B6ln%20x%2B1"},
      {"a&b", "1", "a%26b=1"},
      {"", "x", ""},
      {"x", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QorFormhavenForm::makeSubmitPair(c.name, c.value), c.pair) << c.value;
}

}  // namespace
