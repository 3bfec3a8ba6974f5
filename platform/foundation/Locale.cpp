/*
 * Carries UTF-8 strings and Date values into ICU, runs ICU's formatters, calendars and collators
 * on them, and turns the results back into UTF-8. Date counts seconds since 1970 while ICU's UDate
 * counts milliseconds, hence the factor of 1000 wherever the two meet. ISO 8601 text is parsed and
 * written without ICU. When ICU fails, comparisons fall back to byte order, and numbers and styled
 * dates to plain formats. The free functions build their ICU objects on each call; DateFormatter
 * and IndexedCollation keep theirs and guard them with a mutex.
 */
#include "platform/foundation/Locale.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/decimfmt.h>
#include <unicode/normalizer2.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace mira::platform {
namespace {

// An empty id is resolved to the current locale here, so callers can pass their locale argument
// straight through. A tag such as "de-DE" reaches ICU as "de_DE".
icu::Locale IcuLocale(const std::string& id) {
  std::string s = id.empty() ? Locale::currentLocaleIdentifier() : id;
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return icu::Locale(s.c_str());
}

std::string Utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The length is passed explicitly because a string_view need not end in a zero byte. Malformed
// UTF-8 becomes U+FFFD instead of failing.
icu::UnicodeString Unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Parses `n` decimal digits at `p`; false when they are not all digits.
bool Digits(std::string_view s, size_t& p, int n, int* out) {
  // Checking the length first lets the loop index freely. `p` and `*out` change only on success.
  if (p + static_cast<size_t>(n) > s.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = s[p + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  p += static_cast<size_t>(n);
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years: -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February month 11; the fraction yields the days before each month, for
  // example (153 * 1 + 2) / 5 = 31 for April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from March 1 of year 0 to 1970-01-01. That date itself gives era 4 and
  // doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Creates a collator on every call, so no state is shared and no lock is needed.
int CollatorCompare(std::string_view a, std::string_view b, const std::string& locale, bool numeric) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(IcuLocale(locale), status));
  if (U_FAILURE(status) || !c) return a < b ? -1 : a == b ? 0 : 1;
  // Secondary strength weighs base letters and then accents but not case: "resume" equals "Resume"
  // and differs from "résumé".
  c->setStrength(icu::Collator::SECONDARY);
  // A failure here stays in `status`, so the check after the comparison catches it too.
  if (numeric) c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  const UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b ? -1 : a == b ? 0 : 1;
  return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
  auto langs = PreferredLanguagesFromEnvironment();
  // Callers can count on at least one entry.
  if (langs.empty()) langs.push_back("en");
  return langs;
}

std::string Locale::currentLocaleIdentifier() {
  auto langs = PreferredLanguagesFromEnvironment();
  if (langs.empty()) return "en_US";
  // Only the most preferred language counts. A tag without a region stays that way: "de" is
  // returned as "de".
  std::string id = langs.front();
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  return id;
}

// Held through a pointer, so the const methods of DateFormatter can still lock the mutex and use
// the formatter.
struct DateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::mutex mutex;  // ICU formatters are not safe for concurrent use
};

DateFormatter::DateFormatter(const std::string& pattern, const std::string& timeZone, const std::string& locale)
    : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->format = std::make_unique<icu::SimpleDateFormat>(Unicode(pattern), IcuLocale(locale), status);
  if (U_FAILURE(status)) {
    // The code has to be reset, because ICU functions do nothing when handed a status that already
    // failed. The fallback uses the root locale, so it does not depend on the locale that was
    // asked for.
    status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss"),
                                                            icu::Locale::getRoot(), status);
  }
  // The formatter takes ownership of the zone. ICU answers an unknown zone name with a zone that
  // behaves as GMT, not with null.
  if (!timeZone.empty()) impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(Unicode(timeZone)));
  // Strict parsing refuses impossible dates such as February 30 instead of rolling them over into
  // March.
  impl_->format->setLenient(false);
}

DateFormatter::~DateFormatter() = default;

// Tries the pattern on a throwaway formatter in the root locale, so the answer does not depend on
// the user's locale.
bool DateFormatter::isValidPattern(const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(Unicode(pattern), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return false;
  // Some letters are only refused when a date is written with them.
  icu::GregorianCalendar calendar(icu::Locale::getRoot(), status);
  icu::UnicodeString out;
  icu::FieldPositionIterator fields;
  // This overload reports errors through `status`. The date written does not matter, only whether
  // writing it succeeds.
  format.format(calendar, out, &fields, status);
  return U_SUCCESS(status);
}

std::string DateFormatter::stringFromDate(const Date& date) const {
  // ICU formatting works on the formatter's own calendar, so even this const method must hold the
  // lock.
  std::lock_guard<std::mutex> g(impl_->mutex);
  icu::UnicodeString out;
  impl_->format->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), out);
  return Utf8(out);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  const icu::UnicodeString u = Unicode(text);
  icu::ParsePosition pos(0);
  const UDate d = impl_->format->parse(u, pos);
  // Parsing may stop early and still succeed, so the end position is checked as well: with
  // "yyyy-MM-dd", the text "2026-01-02x" stops at 10 of 11 and is refused.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  return Date(d / 1000.0);
}

namespace {
// Builds a fresh calendar per call, or returns nullptr on failure. It is Gregorian whatever the
// user's locale, which might otherwise bring another calendar and other year numbers.
std::unique_ptr<icu::Calendar> GregorianIn(const std::string& timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone =
      timeZone.empty() ? icu::TimeZone::createDefault() : icu::TimeZone::createTimeZone(Unicode(timeZone));
  // The calendar adopts `zone` and deletes it, so it must not be freed here.
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}
}  // namespace

DateComponents componentsFromDate(const Date& date, const std::string& timeZone) {
  DateComponents c;
  std::unique_ptr<icu::Calendar> cal = GregorianIn(timeZone);
  if (!cal) return c;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), status);
  // The extended year runs through zero into negative numbers, so no separate era field is needed:
  // 1 BC is 0.
  c.year = cal->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, so January arrives as 0 and leaves as 1.
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  // One check covers all the reads above, since a failed status persists through later ICU calls.
  // Failure gives the default fields, 1970-01-01 00:00:00.
  return U_SUCCESS(status) ? c : DateComponents{};
}

Date dateFromComponents(const DateComponents& c, const std::string& timeZone) {
  std::unique_ptr<icu::Calendar> cal = GregorianIn(timeZone);
  if (!cal) return Date();
  // Lenient mode is what lets fields carry over: month 13 of 2025 is set as 12 and resolves to
  // January 2026.
  cal->setLenient(true);
  // A new calendar holds the current time. Without clearing it, fields not set below, such as the
  // milliseconds, would leak into the result.
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, c.year);
  cal->set(UCAL_MONTH, c.month - 1);
  cal->set(UCAL_DATE, c.day);
  cal->set(UCAL_HOUR_OF_DAY, c.hour);
  cal->set(UCAL_MINUTE, c.minute);
  cal->set(UCAL_SECOND, c.second);
  UErrorCode status = U_ZERO_ERROR;
  // The setters only record fields; the instant is worked out here, so this is where errors show
  // up.
  const UDate t = cal->getTime(status);
  return U_SUCCESS(status) ? Date(t / 1000.0) : Date();
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index below; a month out of range counts as 31 days.
  if (month < 1 || month > 12) return 31;
  // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Asks ICU for the locale's full pattern and reduces it to its field letters. For "yMd", US
// English gives "M/d/y" and so "Mdy", while German gives "d.M.y" and so "dMy".
std::string dateFieldOrder(const std::string& skeleton, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(IcuLocale(locale), status));
  icu::UnicodeString pattern;
  if (U_SUCCESS(status) && generator) pattern = generator->getBestPattern(Unicode(skeleton), status);
  // Without a pattern from ICU, the skeleton's own letter order is used.
  if (U_FAILURE(status)) pattern = Unicode(skeleton);
  std::string order;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t ch = pattern.charAt(i);
    // Quoted text is literal, so the letters of "de" in "d 'de' MMMM" must not count as fields. A
    // doubled quote toggles twice and leaves the state as it was.
    if (ch == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    char field = 0;
    switch (ch) {
      case u'y': case u'Y': case u'u': field = 'y'; break;
      case u'M': case u'L': field = 'M'; break;
      case u'd': field = 'd'; break;
      case u'h': case u'K': field = 'h'; break;
      case u'H': case u'k': field = 'H'; break;
      case u'm': field = 'm'; break;
      case u'a': case u'b': case u'B': field = 'a'; break;
      default: break;
    }
    // Only the first letter of a run or a repeated field is kept, so "dd.MM.y" gives "dMy".
    // Separators leave `field` at 0 and are skipped.
    if (field && order.find(field) == std::string::npos) order += field;
  }
  return order;
}

// Reads the text once from left to right, with `p` at the next unread character, and gives up at
// the first mismatch.
std::optional<Date> dateFromISO8601String(std::string_view s) {
  size_t p = 0;
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The order of the tests matters: each bounds check has to come before the `s[p++]` it protects.
  if (!Digits(s, p, 4, &y) || p >= s.size() || s[p++] != '-' || !Digits(s, p, 2, &mo) || p >= s.size() ||
      s[p++] != '-' || !Digits(s, p, 2, &d)) {
    return std::nullopt;
  }
  // February is listed with 29 days; the last test below then refuses February 29 outside leap
  // years.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return std::nullopt;
  double fraction = 0;
  int offset = 0;
  if (p < s.size()) {
    if (s[p] != 'T' && s[p] != 't' && s[p] != ' ') return std::nullopt;
    ++p;
    if (!Digits(s, p, 2, &h) || p >= s.size() || s[p++] != ':' || !Digits(s, p, 2, &mi)) return std::nullopt;
    // Seconds may be left out, so "03:04Z" is accepted as a time, but a fraction is read only
    // after seconds.
    if (p < s.size() && s[p] == ':') {
      ++p;
      if (!Digits(s, p, 2, &sec)) return std::nullopt;
      if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        double scale = 0.1;
        const size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
          fraction += (s[p++] - '0') * scale;
          scale /= 10;
        }
        // A separator with no digit after it is refused.
        if (p == start) return std::nullopt;
      }
    }
    // Hour 24 is allowed only as exactly 24:00:00, which becomes midnight of the next day. Second
    // 60 is accepted for leap seconds and runs into the next minute.
    if (h > 24 || mi > 59 || sec > 60 || (h == 24 && (mi || sec || fraction))) return std::nullopt;
    if (p >= s.size()) return std::nullopt;  // a time needs its zone
    if (s[p] == 'Z' || s[p] == 'z') {
      ++p;
    } else if (s[p] == '+' || s[p] == '-') {
      const int sign = s[p++] == '-' ? -1 : 1;
      int oh, om = 0;
      if (!Digits(s, p, 2, &oh)) return std::nullopt;
      // The colon is optional and the minutes may be missing, so "+02", "+0230" and "+02:30" are
      // all read.
      if (p < s.size() && s[p] == ':') ++p;
      if (p < s.size() && !Digits(s, p, 2, &om)) return std::nullopt;
      if (oh > 23 || om > 59) return std::nullopt;
      offset = sign * (oh * 3600 + om * 60);
    } else {
      return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (p != s.size()) return std::nullopt;
  }
  // The offset is subtracted because it says how far local time is ahead of UTC: 12:00+02:00 is
  // 10:00 UTC.
  const double t = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) * 86400.0 +
                   h * 3600 + mi * 60 + sec + fraction - offset;
  return Date(t);
}

std::string ISO8601StringFromDate(const Date& date) {
  // Rounds down, not toward zero, so times before 1970 stay in the right second: -0.5 becomes -1,
  // written as 1969-12-31T23:59:59Z.
  const std::time_t t = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
  std::tm tm{};
  // The reentrant form fills our own `tm`, so concurrent calls do not share a buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string localizedStringFromDate(const Date& date, DateStyle dateStyle, DateStyle timeStyle,
                                    const std::string& locale) {
  auto icuStyle = [](DateStyle s) {
    switch (s) {
      case DateStyle::None: return icu::DateFormat::kNone;
      case DateStyle::Short: return icu::DateFormat::kShort;
      case DateStyle::Medium: return icu::DateFormat::kMedium;
      case DateStyle::Long: return icu::DateFormat::kLong;
      case DateStyle::Full: return icu::DateFormat::kFull;
    }
    // Reached only for a value outside the named styles.
    return icu::DateFormat::kNone;
  };
  // With both parts left out there is nothing to format, so the result is empty and ICU is not
  // asked.
  if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) return {};
  std::unique_ptr<icu::DateFormat> f(
      icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), IcuLocale(locale)));
  // This factory has no status argument; null is its only sign of failure.
  if (!f) return ISO8601StringFromDate(date);
  icu::UnicodeString out;
  f->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), out);
  return Utf8(out);
}

std::string stringFromNumber(double value, int maxFractionDigits, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(IcuLocale(locale), status));
  if (U_FAILURE(status) || !f) {
    char buf[64];
    // The fallback differs in form: it does not group and always prints all the fraction digits,
    // so 2.5 with three digits becomes "2.500" instead of "2.5".
    std::snprintf(buf, sizeof buf, "%.*f", maxFractionDigits, value);
    return buf;
  }
  f->setMaximumFractionDigits(maxFractionDigits);
  // ICU rounds ties to the even digit by default. Half-up turns 0.125 at two digits into 0.13
  // instead of 0.12.
  f->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
  icu::UnicodeString out;
  f->format(value, out);
  return Utf8(out);
}

// Only the number follows the locale; the unit words are fixed. 1500 bytes is 1.5 in kilobytes,
// shown with no decimals as "2 KB".
std::string stringFromByteCount(uint64_t bytes, const std::string& locale) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  // Kilobytes show whole numbers, megabytes one decimal, larger units two; a value that rounds up
  // to 1000 moves to the next unit.
  auto digitsFor = [](int u) { return u == 0 ? 0 : u == 1 ? 1 : 2; };
  // Picks the unit by the rounded value, so "1000 KB" never appears. 999950 bytes is 999.95, which
  // rounds to 1000 at no decimals, so it becomes 0.99995 and prints as "1 MB".
  for (;;) {
    const double scale = std::pow(10.0, digitsFor(unit));
    // The limit of 5 keeps `unit` inside the table. The largest 64-bit count ends up near 18.45
    // EB.
    if (unit < 5 && std::round(v * scale) / scale >= 1000.0) {
      v /= 1000.0;
      ++unit;
      continue;
    }
    break;
  }
  return stringFromNumber(v, digitsFor(unit), locale) + " " + kUnits[unit];
}

int localizedCompare(std::string_view a, std::string_view b, const std::string& locale) {
  // Digits compare one by one here, so "File 10" sorts before "File 2".
  return CollatorCompare(a, b, locale, false);
}

int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale) {
  return CollatorCompare(a, b, locale, true);
}

namespace {

// Decomposed, without combining marks, case-folded.
icu::UnicodeString FoldedForSearch(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString in = Unicode(s);
  // Without decomposition only case is folded, and accents still count in the search.
  if (U_FAILURE(status) || !nfd) return in.foldCase();
  const icu::UnicodeString decomposed = nfd->normalize(in, status);
  if (U_FAILURE(status)) return in.foldCase();
  icu::UnicodeString out;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // "é" decomposes to "e" and a combining acute; dropping the mark leaves the bare letter.
    if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    // Advances by one or two UTF-16 units, so a surrogate pair is read as one character.
    i += U16_LENGTH(c);
  }
  return out.foldCase();
}

}  // namespace

bool containsStringIgnoringCaseAndDiacritics(std::string_view text, std::string_view search) {
  if (search.empty() || text.empty()) return false;
  const icu::UnicodeString needle = FoldedForSearch(search);
  // A search text made only of combining marks folds to nothing and is treated like an empty one.
  if (needle.isEmpty()) return false;
  return FoldedForSearch(text).indexOf(needle) >= 0;
}

// The alphabet's index and the collator are each made when first asked for: a list that sorts
// nothing, or sorts without sections, never builds the index.
struct IndexedCollation::Impl {
  icu::Locale locale;
  // Separate flags let a caller that only compares skip the index, and the other way round.
  std::once_flag indexOnce, collatorOnce;
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
  std::vector<int32_t> sectionOfBucket;  // bucket index -> section
  std::vector<std::string> titles;
  std::unique_ptr<icu::Collator> collator;
  // Guards use of the finished index and collator; building them is covered by the once flags.
  std::mutex mutex;

  // Gives each letter bucket a section and sends the others to "#". For English, the underflow
  // bucket maps to 26, A to Z map to 0 to 25, and the overflow bucket maps to 26 again.
  void buildIndex() {
    UErrorCode status = U_ZERO_ERROR;
    icu::AlphabeticIndex builder(locale, status);
    if (U_SUCCESS(status)) index.reset(builder.buildImmutableIndex(status));
    if (U_FAILURE(status)) index.reset();
    if (index) {
      for (int32_t i = 0; i < index->getBucketCount(); ++i) {
        const icu::AlphabeticIndex::Bucket* b = index->getBucket(i);
        if (b && b->getLabelType() == U_ALPHAINDEX_NORMAL) {
          sectionOfBucket.push_back(static_cast<int32_t>(titles.size()));
          titles.push_back(Utf8(b->getLabel()));
        } else {
          // The position of "#" is not known until all letters are in, so -1 holds the place until
          // the last loop.
          sectionOfBucket.push_back(-1);
        }
      }
    }
    // Added even when there is no index, so `titles` is never empty and `titles.size() - 1` is
    // always a valid section.
    titles.push_back("#");
    for (auto& s : sectionOfBucket) {
      if (s < 0) s = static_cast<int32_t>(titles.size() - 1);
    }
  }
  Impl& withIndex() {
    std::call_once(indexOnce, [this] { buildIndex(); });
    return *this;
  }
  // May return null. A failed creation is not retried, so the object then stays with byte order.
  icu::Collator* withCollator() {
    std::call_once(collatorOnce, [this] {
      UErrorCode status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(locale, status));
      if (U_FAILURE(status)) collator.reset();
    });
    return collator.get();
  }
};

// The locale is settled now, as the caller names it or as the process has it at this moment.
IndexedCollation::IndexedCollation(const std::string& locale) : impl_(std::make_unique<Impl>()) {
  // Has to be set before either lazy build runs, since both read it later without a lock.
  impl_->locale = IcuLocale(locale);
}

IndexedCollation::~IndexedCollation() = default;

// The titles change only during the single build, so the reference stays valid and unchanging for
// the life of this object.
const std::vector<std::string>& IndexedCollation::sectionTitles() const { return impl_->withIndex().titles; }

size_t IndexedCollation::sectionForString(std::string_view s) const {
  Impl& impl = impl_->withIndex();
  // The last title is "#", the section for empty text, for failures and for text outside the
  // alphabet.
  const size_t other = impl.titles.size() - 1;
  if (!impl.index || s.empty()) return other;
  std::lock_guard<std::mutex> g(impl.mutex);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t bucket = impl.index->getBucketIndex(Unicode(s), status);
  if (U_FAILURE(status) || bucket < 0 || static_cast<size_t>(bucket) >= impl.sectionOfBucket.size()) return other;
  // The build has replaced every -1, so the cast cannot wrap.
  return static_cast<size_t>(impl.sectionOfBucket[static_cast<size_t>(bucket)]);
}

// Leaves the collator at the locale's default strength, where case normally breaks ties, unlike
// localizedCompare.
int IndexedCollation::compare(std::string_view a, std::string_view b) const {
  icu::Collator* collator = impl_->withCollator();
  if (!collator) return a < b ? -1 : a == b ? 0 : 1;
  std::lock_guard<std::mutex> g(impl_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b ? -1 : a == b ? 0 : 1;
  return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}

// Moves `begin` and `end` inward over whole code points. In "(Hello)!" `begin` goes to 1 and `end`
// from 8 to 6, leaving "Hello"; punctuation inside the text is kept.
std::string stringByTrimmingPunctuation(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // `c` is negative for malformed UTF-8, which stops the trimming and so keeps those bytes.
    if (c < 0 || !u_ispunct(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // `begin` is the lower bound, so this pass never re-reads what the first one removed. Text
    // that was all punctuation skips the loop.
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_ispunct(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

}  // namespace mira::platform
