// The date picker: a row of wheels (columns) for the day, month and year, or the hour, minute and
// day period, or both, laid out in the order the locale writes them. Dragging a column up or down
// turns it a row per row height; a tap on a row above or below the centre turns the column to that
// row; a wheel notch over a column turns it a row (towards the person: the later rows). Every
// change of the date sends value-changed. The date is kept between the minimum and the
// maximum date when they are set.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Locale.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Control.h"

namespace mira::ui {

enum class DatePickerMode { Time, Date, DateAndTime };

class DatePicker : public Control {
 public:
  static constexpr double kRowHeight = 32;

  explicit DatePicker(const Rect& frame = {});
  ~DatePicker() override;

  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode mode);
  // The locale (the current one when empty) and time zone (the system's when empty) of the columns.
  void setLocale(const std::string& locale);
  void setTimeZone(const std::string& timeZone);

  platform::Date date() const { return date_; }
  // Kept between the minimum and the maximum; sends nothing.
  void setDate(const platform::Date& date, bool animated = false);
  std::optional<platform::Date> minimumDate() const { return minimumDate_; }
  std::optional<platform::Date> maximumDate() const { return maximumDate_; }
  void setMinimumDate(std::optional<platform::Date> date);
  void setMaximumDate(std::optional<platform::Date> date);

  // The columns left to right, one field letter each (y, M, d, h, H, m, a as dateFieldOrder says).
  const std::string& columns() const { return columns_; }
  Rect rectForColumn(size_t column) const;
  // What a column shows `offset` rows away from its centre row ("" where it shows nothing).
  std::string titleForColumn(size_t column, int offset) const;
  // Turns a column by a number of rows, as a touch does (sends value-changed when the date changes).
  void turnColumn(size_t column, int rows);

  void drawRect(const Rect& rect) override;
  bool wheel(const WheelInput& input) override;

 protected:
  void beginTracking(Point p) override;
  void continueTracking(Point p) override;
  void endTracking(Point p, bool inside) override;

 private:
  void layoutColumns();
  platform::Date clamped(const platform::Date& date) const;
  // The date with a column turned by `rows` (no clamping).
  platform::Date turned(char field, int rows) const;
  const platform::DateFormatter& formatterFor(char field) const;
  void updateAccessibility();

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  std::string locale_, timeZone_;
  platform::Date date_;
  std::optional<platform::Date> minimumDate_, maximumDate_;
  std::string columns_;
  mutable std::map<char, std::unique_ptr<platform::DateFormatter>> formatters_;
  // The touch being tracked: its column, where it went down and the rows turned so far.
  int trackedColumn_ = -1;
  double trackStartY_ = 0;
  int trackedRows_ = 0;
  bool dragged_ = false;
  // The part of a notch a precise wheel has turned that has not made a row yet.
  double wheelRest_ = 0;
};

}  // namespace mira::ui
