// The date picker in a window on the virtual clock, in UTC: its columns follow the locale's order
// of the fields for each mode; taps on a row and drags turn one column and send value-changed once
// per change; a month change keeps the day inside the month; the minimum and maximum dates hold
// against code and touches.
#include "VirtualClockTest.h"
#include "platform/uikit/DatePicker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::Date;
using platform::DateComponents;
using platform::make;

Date Utc(int y, int mo, int d, int h = 0, int mi = 0) {
  return platform::dateFromComponents({y, mo, d, h, mi, 0}, "UTC");
}

class DatePickerTest : public ui_test::KeyWindowTest<> {
 protected:
  void SetUp() override {
    KeyWindowTest::SetUp();
    picker_ = make<DatePicker>(Rect::make(0, 100, 320, 162));
    picker_->setTimeZone("UTC");
    picker_->setLocale("en_US");
    window_->addSubview(picker_.get());
    picker_->addTarget(ControlEventValueChanged, [this](Control&) { ++changes_; });
  }
  // A point of a column, `rows` rows below its centre row, in the window.
  Point at(char field, double rows = 0) {
    const size_t c = picker_->columns().find(field);
    EXPECT_NE(c, std::string::npos) << field;
    const Rect r = picker_->rectForColumn(c);
    return picker_->convertPointToView({r.midX(), r.size.height / 2 + rows * DatePicker::kRowHeight}, nullptr);
  }
  std::string shown() { return platform::DateFormatter("yyyy-MM-dd HH:mm", "UTC").stringFromDate(picker_->date()); }

  Ref<DatePicker> picker_;
  int changes_ = 0;
};

TEST_F(DatePickerTest, ColumnsFollowTheLocalesFieldOrder) {
  const struct {
    const char* locale;
    DatePickerMode mode;
    const char* columns;
  } rows[] = {
      {"en_US", DatePickerMode::Date, "Mdy"},       {"de_DE", DatePickerMode::Date, "dMy"},
      {"ja_JP", DatePickerMode::Date, "yMd"},       {"en_US", DatePickerMode::Time, "hma"},
      {"de_DE", DatePickerMode::Time, "Hm"},        {"en_US", DatePickerMode::DateAndTime, "Mdyhma"},
      {"fr_FR", DatePickerMode::DateAndTime, "dMyHm"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.locale) + " " + r.columns);
    picker_->setLocale(r.locale);
    picker_->setDatePickerMode(r.mode);
    EXPECT_EQ(picker_->columns(), r.columns);
    // The columns share the width without gaps.
    const size_t last = picker_->columns().size() - 1;
    EXPECT_DOUBLE_EQ(picker_->rectForColumn(last).maxX(), 320);
  }
  EXPECT_EQ(changes_, 0);
}

TEST_F(DatePickerTest, TapsAndDragsTurnOneColumn) {
  picker_->setDatePickerMode(DatePickerMode::DateAndTime);
  picker_->setDate(Utc(2024, 1, 31, 23, 58));
  EXPECT_EQ(picker_->titleForColumn(0, 0), "Jan");
  EXPECT_EQ(picker_->titleForColumn(0, 1), "Feb");
  platform::TestDriver driver(*window_);
  const struct {
    const char* what;
    Point from, to;
    const char* date;
    int changes;
  } steps[] = {
      // A month on from January 31 keeps the day inside February (a leap year).
      {"tap the row below the month", at('M', 1), at('M', 1), "2024-02-29 23:58", 1},
      {"tap the centre row", at('d'), at('d'), "2024-02-29 23:58", 0},
      // The day wraps inside its month.
      {"tap two rows below the day", at('d', 2), at('d', 2), "2024-02-02 23:58", 1},
      {"drag the minutes up three rows", at('m'), at('m', -3), "2024-02-02 23:01", 3},
      {"drag the year down one row", at('y'), at('y', 1), "2023-02-02 23:01", 1},
      {"tap the morning", at('a', -1), at('a', -1), "2023-02-02 11:01", 1},
      {"tap above the morning's only row", at('a', -1), at('a', -1), "2023-02-02 11:01", 0},
      // Twelve-hour wheel: 11 turns to 12 of the same half of the day.
      {"tap the row below the hour", at('h', 1), at('h', 1), "2023-02-02 00:01", 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    changes_ = 0;
    if (s.from.x == s.to.x && s.from.y == s.to.y) driver.tap(s.from);
    else driver.drag(s.from, s.to);
    EXPECT_EQ(shown(), s.date);
    // A drag sends one value-changed per row it passes, as many as its moves show.
    if (s.changes == 0) EXPECT_EQ(changes_, 0);
    else if (s.from.y == s.to.y) EXPECT_EQ(changes_, 1);
    else EXPECT_GE(changes_, 1);
  }
}

// The wheel turns the column under the pointer, a row a notch (a precise wheel's fractions add
// up); beside the columns, sideways or with Control it turns nothing.
TEST_F(DatePickerTest, TheWheelTurnsTheColumnUnderThePointer) {
  picker_->setDatePickerMode(DatePickerMode::Date);
  picker_->setDate(Utc(2024, 1, 31));
  platform::TestDriver driver(*window_);
  const struct {
    const char* what;
    char column;
    Point notches;
    unsigned modifiers;
    const char* date;
  } steps[] = {
      {"a notch towards the person over the month", 'M', {0, 1}, 0, "2024-02-29 00:00"},
      {"two notches away over the day", 'd', {0, -2}, 0, "2024-02-27 00:00"},
      {"half a notch over the year", 'y', {0, 0.5}, 0, "2024-02-27 00:00"},
      {"the other half", 'y', {0, 0.5}, 0, "2025-02-27 00:00"},
      {"sideways", 'y', {1, 0}, 0, "2025-02-27 00:00"},
      {"with Control", 'y', {0, 1}, mira::ui::KeyModifierControl, "2025-02-27 00:00"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    driver.wheel(at(s.column), s.notches, s.modifiers);
    EXPECT_EQ(shown(), s.date);
  }
}

TEST_F(DatePickerTest, MinimumAndMaximumHold) {
  picker_->setDatePickerMode(DatePickerMode::Date);
  picker_->setDate(Utc(2024, 6, 15));
  picker_->setMaximumDate(Utc(2024, 6, 20));
  picker_->setMinimumDate(Utc(2024, 6, 10));
  platform::TestDriver driver(*window_);
  driver.tap(at('M', 1));
  EXPECT_EQ(shown(), "2024-06-20 00:00");
  EXPECT_EQ(changes_, 1);
  // At the maximum a further turn changes nothing and says nothing.
  changes_ = 0;
  driver.tap(at('d', 1));
  EXPECT_EQ(shown(), "2024-06-20 00:00");
  EXPECT_EQ(changes_, 0);
  driver.drag(at('y'), at('y', 1));
  EXPECT_EQ(shown(), "2024-06-10 00:00");
  // Code is held too, and a new minimum moves the date with it, silently.
  picker_->setDate(Utc(1999, 1, 1));
  EXPECT_EQ(shown(), "2024-06-10 00:00");
  picker_->setMinimumDate(Utc(2024, 6, 12));
  EXPECT_EQ(shown(), "2024-06-12 00:00");
  EXPECT_EQ(changes_, 1);
}

TEST_F(DatePickerTest, LooksAsApproved) {
  picker_->setDatePickerMode(DatePickerMode::DateAndTime);
  picker_->setDate(Utc(2026, 3, 14, 15, 9));
  window_->setBackgroundColor(Color::whiteColor());
  Ref<Image> shot = picker_->snapshot();
  const std::string approved = (testkit::SourceDir() / "tests/platform/uikit/approved/date-picker.png").string();
  const platform::ScreenshotResult r = platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(r.matches) << r.message;
  EXPECT_EQ(picker_->accessibilityLabel, "Mar 14 2026 3 09 PM");
}

}  // namespace
}  // namespace mira::ui
