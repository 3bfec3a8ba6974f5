/*
 * Shows a date as turning columns, one per field, and changes it by drag, tap or wheel. `columns_`
 * holds one field letter per column, and widths, row titles and turning all go by that letter. All
 * three inputs end in turnColumn, which works out the new date, lets setDate clamp it and sends
 * value-changed if it moved. Rows are not stored: each title is the current date turned by the
 * row's offset, so a new date changes them all at once.
 */
#include "platform/uikit/DatePicker.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Touch.h"

namespace mira::ui {

using platform::Date;
using platform::DateComponents;

namespace {

// A touch that moves less than this is a tap.
constexpr double kTapSlop = 6;

platform::GraphicsContext* Ctx() { return platform::GraphicsContext::current(); }

// How much of the width a column takes, by its field.
double Weight(char field) {
  switch (field) {
    case 'M': return 1.5;
    case 'y': return 1.2;
    default: return 0.9;
  }
}

// The pattern one column's rows are written with.
const char* RowPattern(char field) {
  switch (field) {
    case 'y': return "y";
    case 'M': return "MMM";
    case 'd': return "d";
    case 'h': return "h";
    case 'H': return "HH";
    case 'm': return "mm";
    default: return "a";
  }
}

// The remainder of a negative number is negative in C++, hence the second step: Wrap(0, 1, 12)
// goes from -1 to 11 and answers 12, while Wrap(13, 1, 12) answers 1. `count` must be positive.
int Wrap(int value, int lo, int count) { return lo + (((value - lo) % count) + count) % count; }

}  // namespace

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(Date::now()) {
  contentMode = ContentMode::Redraw;
  setBackgroundColor(Color::whiteColor());
  isAccessibilityElement = true;
  layoutColumns();
}

DatePicker::~DatePicker() = default;

void DatePicker::setDatePickerMode(DatePickerMode mode) {
  mode_ = mode;
  layoutColumns();
}

void DatePicker::setLocale(const std::string& locale) {
  locale_ = locale;
  // The cached formatters were built with the old locale. The columns are laid out again too,
  // since their order depends on it.
  formatters_.clear();
  layoutColumns();
}

void DatePicker::setTimeZone(const std::string& timeZone) {
  timeZone_ = timeZone;
  formatters_.clear();
  // The instant stays the same and only its fields read differently, so the column order needs no
  // new layout.
  setNeedsDisplay();
  updateAccessibility();
}

void DatePicker::layoutColumns() {
  std::string order;
  if (mode_ != DatePickerMode::Time) order += platform::dateFieldOrder("yMd", locale_);
  if (mode_ != DatePickerMode::Date) order += platform::dateFieldOrder("jm", locale_);
  columns_ = order;
  setNeedsDisplay();
  updateAccessibility();
}

void DatePicker::setDate(const Date& date, bool) {
  date_ = clamped(date);
  setNeedsDisplay();
  updateAccessibility();
}

void DatePicker::setMinimumDate(std::optional<Date> date) {
  minimumDate_ = date;
  // Setting the date again pulls it within the new limit, without sending an event.
  setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<Date> date) {
  maximumDate_ = date;
  setDate(date_);
}

Date DatePicker::clamped(const Date& date) const {
  Date d = date;
  // The minimum is applied last and so wins when the two limits cross.
  if (maximumDate_ && d > *maximumDate_) d = *maximumDate_;
  if (minimumDate_ && d < *minimumDate_) d = *minimumDate_;
  return d;
}

// Fields other than the year wrap without carrying over: December turned by one is January of the
// same year, and the 31st of January becomes the 1st. The 12-hour column keeps its half of the
// day, so 23 turned by one is 12 + 0, which is noon.
Date DatePicker::turned(char field, int rows) const {
  DateComponents c = platform::componentsFromDate(date_, timeZone_);
  switch (field) {
    case 'y': c.year += rows; break;
    case 'M': c.month = Wrap(c.month + rows, 1, 12); break;
    case 'd': c.day = Wrap(c.day + rows, 1, platform::daysInMonth(c.year, c.month)); break;
    case 'h': c.hour = (c.hour / 12) * 12 + Wrap(c.hour % 12 + rows, 0, 12); break;
    case 'H': c.hour = Wrap(c.hour + rows, 0, 24); break;
    case 'm': c.minute = Wrap(c.minute + rows, 0, 60); break;
    case 'a':
      // Two rows: down to the morning, up to the afternoon.
      if (rows < 0 && c.hour >= 12) c.hour -= 12;
      if (rows > 0 && c.hour < 12) c.hour += 12;
      break;
    default: break;
  }
  // A month or year change keeps the day inside the month (January 31 + 1 month is February 28/29).
  c.day = std::min(c.day, platform::daysInMonth(c.year, c.month));
  return platform::dateFromComponents(c, timeZone_);
}

void DatePicker::turnColumn(size_t column, int rows) {
  if (column >= columns_.size() || rows == 0) return;
  const Date before = date_;
  setDate(turned(columns_[column], rows));
  // A turn that the limits undo completely leaves the date equal and sends nothing.
  if (date_ != before) sendActionsForControlEvents(ControlEventValueChanged);
}

Rect DatePicker::rectForColumn(size_t column) const {
  const Rect b = bounds();
  if (column >= columns_.size()) return Rect::make(0, 0, 0, 0);
  double total = 0, before = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i < column) before += Weight(columns_[i]);
    total += Weight(columns_[i]);
  }
  // Weights share out the width: day, month and year weigh 0.9 + 1.5 + 1.2 = 3.6, so in 360 points
  // a unit is 100 and the columns are 90, 150 and 120 wide.
  const double unit = total > 0 ? b.size.width / total : 0;
  return Rect::make(before * unit, 0, Weight(columns_[column]) * unit, b.size.height);
}

const platform::DateFormatter& DatePicker::formatterFor(char field) const {
  std::unique_ptr<platform::DateFormatter>& f = formatters_[field];
  // Built on first use and kept per field. The reference lasts until setLocale or setTimeZone
  // clears the cache.
  if (!f) f = std::make_unique<platform::DateFormatter>(RowPattern(field), timeZone_, locale_);
  return *f;
}

std::string DatePicker::titleForColumn(size_t column, int offset) const {
  if (column >= columns_.size()) return {};
  const char field = columns_[column];
  // The day period has two rows only.
  if (field == 'a') {
    const bool afternoon = platform::componentsFromDate(date_, timeZone_).hour >= 12;
    if ((afternoon && offset != 0 && offset != -1) || (!afternoon && offset != 0 && offset != 1)) return {};
  }
  // The turned date is not clamped here, so rows beyond the limits still have a title; the limits
  // take hold when the column is turned to them.
  return formatterFor(field).stringFromDate(turned(field, offset));
}

void DatePicker::updateAccessibility() {
  std::string label;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i) label += ' ';
    label += titleForColumn(i, 0);
  }
  accessibilityLabel = label;
}

void DatePicker::beginTracking(Point p) {
  // Stays -1 when the touch meets no column, which makes the other two hooks return at once.
  trackedColumn_ = -1;
  for (size_t i = 0; i < columns_.size(); ++i)
    if (p.x >= rectForColumn(i).origin.x && p.x < rectForColumn(i).maxX()) trackedColumn_ = int(i);
  trackStartY_ = p.y;
  trackedRows_ = 0;
  dragged_ = false;
}

void DatePicker::continueTracking(Point p) {
  if (trackedColumn_ < 0) return;
  const double dy = p.y - trackStartY_;
  // Once set, this stays set for the touch, so a drag that returns to its start does not count as
  // a tap.
  if (std::fabs(dy) > kTapSlop) dragged_ = true;
  if (!dragged_) return;
  // Moving the wheel up brings the later rows to the centre.
  const int rows = int(std::lround(-dy / kRowHeight));
  if (rows != trackedRows_) {
    turnColumn(size_t(trackedColumn_), rows - trackedRows_);
    trackedRows_ = rows;
  }
}

void DatePicker::endTracking(Point p, bool inside) {
  if (trackedColumn_ < 0) return;
  // Takes in the last movement first, since it may still make the touch a drag.
  continueTracking(p);
  if (!dragged_ && inside) {
    // A tap on a row turns the column to it.
    const double centre = bounds().size.height / 2;
    // A tap in the centre row rounds to 0, which turnColumn ignores.
    turnColumn(size_t(trackedColumn_), int(std::lround((p.y - centre) / kRowHeight)));
  }
  trackedColumn_ = -1;
}

bool DatePicker::wheel(const WheelInput& in) {
  // With Control the wheel zooms whatever lies below; sideways turns are not the columns' either.
  if (in.modifiers & (KeyModifierControl | KeyModifierShift) || in.notches.y == 0 || !isEnabled()) return false;
  const Point p = convertPointFromView(in.location, nullptr);
  size_t column = columns_.size();
  for (size_t i = 0; i < columns_.size(); ++i)
    if (p.x >= rectForColumn(i).origin.x && p.x < rectForColumn(i).maxX()) column = i;
  if (column == columns_.size()) return false;
  // Fine wheels send parts of a notch, which gather here: three turns of 0.4 make 1.2, so one row
  // turns and 0.2 remains. Truncation towards zero treats both directions alike.
  wheelRest_ += std::clamp(in.notches.y, -50.0, 50.0);
  const int rows = int(std::trunc(wheelRest_));
  wheelRest_ -= rows;
  turnColumn(column, rows);
  // Also true when no whole row has turned yet, because the part has been taken up.
  return true;
}

void DatePicker::drawRect(const Rect&) {
  auto* ctx = Ctx();
  if (!ctx) return;
  const Rect b = bounds();
  const double centre = b.size.height / 2;
  // The selection band.
  ctx->setFillColor(Color::rgba(0.93, 0.93, 0.95, 1));
  ctx->fillRect(Rect::make(0, centre - kRowHeight / 2, b.size.width, kRowHeight));
  ctx->setFillColor(Color::rgba(0.78, 0.78, 0.8, 1));
  ctx->fillRect(Rect::make(0, centre - kRowHeight / 2, b.size.width, 0.5));
  ctx->fillRect(Rect::make(0, centre + kRowHeight / 2 - 0.5, b.size.width, 0.5));
  // Rounded up so that rows cut by the top or bottom edge are drawn too.
  const int reach = int(std::ceil(centre / kRowHeight));
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Rect column = rectForColumn(i);
    for (int offset = -reach; offset <= reach; ++offset) {
      const std::string title = titleForColumn(i, offset);
      if (title.empty()) continue;
      // The rows beside the centre get 0.7 × 0.6 = 0.42 opacity and the next 0.24; from the third
      // on the floor of 0.25 holds them at 0.15.
      const double fade = std::max(0.25, 1.0 - 0.3 * std::abs(offset));
      platform::TextStyle style{platform::Font::systemFontOfSize(offset == 0 ? 21 : 18),
                                Color::rgba(0, 0, 0, offset == 0 ? 1 : fade * 0.6), platform::TextAlignment::Center,
                                platform::LineBreakMode::ByTruncatingTail, 1, false};
      const Size ts = measureText(title, style, {column.size.width - 4, 0});
      const double rowCentre = centre + offset * kRowHeight;
      drawText(*ctx, title, Rect::make(column.origin.x + 2, rowCentre - ts.height / 2, column.size.width - 4, ts.height),
               style);
    }
  }
}

}  // namespace mira::ui
