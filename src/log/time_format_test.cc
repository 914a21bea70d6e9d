/*
 * Checks the formatter on fixed calendar values, on the names of months and weekdays, on buffer
 * limits and on real timestamps. Most checks go through format, which wraps the buffer version;
 * the size tests call format_time directly, and the last test goes through the local time
 * conversion, for which it sets a time zone.
 */
#include "log/time_format.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/entry_support.h"

namespace kestov {
namespace {

// Takes the year and month as written in a calendar and shifts them to the std::tm bases. Nothing
// is normalized or cross-checked: wday (0 is Sunday) and yday (0 is 1 January) must be given to
// match the date.
std::tm make_tm(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday, int isdst = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_wday = wday;
  tm.tm_yday = yday;
  tm.tm_isdst = isdst;
  return tm;
}

// Friday, 15 July 1994, 14:03:27 (day 196 of the year).
const std::tm JULY_15 = make_tm(1994, 7, 15, 14, 3, 27, 5, 195);

std::string format(const char* fmt, const std::tm& tm) {
  char buf[100];
  size_t n = format_time(buf, sizeof buf, fmt, tm);
  // Built from the returned length, so a result that does not fit in the 100 bytes shows up as an
  // empty string.
  return std::string(buf, n);
}

struct time_case {
  const char* fmt;
  std::tm tm;
  const char* expected;
};

TEST(TimeFormatTest, Conversions) {
  const std::tm sunday_17 = make_tm(1994, 7, 17, 0, 0, 0, 0, 197);
  // Day 60 counted from 0: 31 days of January, 28 of February and one of March lie before it.
  const std::tm march_2 = make_tm(1994, 3, 2, 0, 5, 9, 3, 60);
  // A Saturday before the year's first Sunday and Monday, so both week numbers are 0; the hour is
  // noon.
  const std::tm jan_1 = make_tm(1994, 1, 1, 12, 0, 0, 6, 0);
  // The last day of a leap year, with a leap second: %j must reach 366 and %S must reach 60.
  const std::tm dec_31_leap = make_tm(1996, 12, 31, 23, 59, 60, 2, 365);
  // Single-digit fields show the zero padding, and the year shows that %y gives 00.
  const std::tm year_2000 = make_tm(2000, 1, 5, 9, 7, 3, 3, 4);
  // In the week rows, Sunday 17 July opens week 29 when weeks start on Sunday but still ends week
  // 28 when they start on Monday.
  const time_case cases[] = {
      {"%A, %d. %B %Y", JULY_15, "Freitag, 15. Juli 1994"},
      {"%a %b", JULY_15, "Fre Jul"},
      {"%h", JULY_15, "Jul"},
      {"%d.%m.%y", JULY_15, "15.07.94"},
      {"%H:%M:%S", JULY_15, "14:03:27"},
      {"%d.%m.%y  %H:%M:%S", JULY_15, "15.07.94  14:03:27"},
      {"%A, %d.%m.%y %H:%M:%S", JULY_15, "Freitag, 15.07.94 14:03:27"},
      {"%c", JULY_15, "Fre Jul 15 14:03:27 1994"},
      {"%D|%x", JULY_15, "07/15/94|07/15/94"},
      {"%e", JULY_15, "15"},
      {"%e", year_2000, " 5"},
      {"%I %p", JULY_15, "02 PM"},
      {"%I %p", make_tm(1994, 7, 15, 0, 0, 0, 5, 195), "12 AM"},
      {"%I %p", make_tm(1994, 7, 15, 12, 0, 0, 5, 195), "12 PM"},
      {"%I %p", make_tm(1994, 7, 15, 11, 0, 0, 5, 195), "11 AM"},
      {"%r", JULY_15, "02:03:27 PM"},
      {"%T|%X", JULY_15, "14:03:27|14:03:27"},
      {"%j", JULY_15, "196"},
      {"%j", jan_1, "001"},
      {"%j", dec_31_leap, "366"},
      {"%S", dec_31_leap, "60"},
      {"%H:%M:%S", year_2000, "09:07:03"},
      {"%m", jan_1, "01"},
      {"a%nb%tc", JULY_15, "a\nb\tc"},
      {"%U %W %w", JULY_15, "28 28 5"},
      {"%U %W %w", sunday_17, "29 28 0"},
      {"%U %W %w", jan_1, "00 00 6"},
      {"%y %Y", year_2000, "00 2000"},
      {"%y %Y", dec_31_leap, "96 1996"},
      {"%b %B", march_2, "M\x84r M\x84rz"},
      {"%a %A", march_2, "Mit Mittwoch"},
      {"100%%", JULY_15, "100%"},
      {"%q", JULY_15, ""},
      {"a%qb", JULY_15, "ab"},
      {"50%", JULY_15, "50%"},
      {"%", JULY_15, "%"},
      {"", JULY_15, ""},
      {"%Z", make_tm(1994, 7, 15, 0, 0, 0, 5, 195, -1), ""},
  };
  for (const time_case& c : cases) {
    // Names the failing format, since all rows share one EXPECT_EQ and the loop goes on after a
    // failure.
    SCOPED_TRACE(std::string("format \"") + c.fmt + "\"");
    EXPECT_EQ(format(c.fmt, c.tm), c.expected);
  }
}

TEST(TimeFormatTest, EveryMonthAndDayName) {
  // \x84 is the a umlaut in code page 437. The escape ends before the r, which is no hex digit.
  const char* const short_months[] = {"Jan", "Feb", "M\x84r", "Apr", "Mai", "Jun",
                                      "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
  const char* const long_months[] = {"Januar", "Februar", "M\x84rz",   "April",   "Mai",      "Juni",
                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  for (int m = 0; m < 12; ++m) {
    SCOPED_TRACE("month " + std::to_string(m));
    std::tm tm = JULY_15;
    // Only the month changes, so the date no longer agrees with its weekday; that is harmless
    // because each name depends on a single field.
    tm.tm_mon = m;
    EXPECT_EQ(format("%b|%B", tm), std::string(short_months[m]) + "|" + long_months[m]);
  }
  const char* const short_days[] = {"Son", "Mon", "Die", "Mit", "Don", "Fre", "Sam"};
  const char* const long_days[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                   "Donnerstag", "Freitag", "Samstag"};
  for (int d = 0; d < 7; ++d) {
    SCOPED_TRACE("weekday " + std::to_string(d));
    std::tm tm = JULY_15;
    tm.tm_wday = d;
    EXPECT_EQ(format("%a|%A", tm), std::string(short_days[d]) + "|" + long_days[d]);
  }
}

TEST(TimeFormatTest, ResultMustFitWithItsZeroByte) {
  char buf[100];
  // 91 plus the 8 characters of the time make 99; with the zero byte they fill the 100 bytes
  // exactly.
  std::string fmt99 = std::string(91, 'x') + "%H:%M:%S";  // 99 characters out
  EXPECT_EQ(format_time(buf, sizeof buf, fmt99.c_str(), JULY_15), 99u);
  EXPECT_EQ(std::string(buf), std::string(91, 'x') + "14:03:27");

  // One character more needs 101 bytes, so the call must return 0.
  std::string fmt100 = std::string(92, 'x') + "%H:%M:%S";  // 100 characters out
  EXPECT_EQ(format_time(buf, sizeof buf, fmt100.c_str(), JULY_15), 0u);

  // A long day name in a small buffer.
  char small[8];
  // "Donnerstag" needs 11 bytes with its zero byte, more than the 8 available.
  EXPECT_EQ(format_time(small, sizeof small, "%A", make_tm(1994, 7, 14, 0, 0, 0, 4, 194)), 0u);
  EXPECT_EQ(format_time(small, sizeof small, "%a", JULY_15), 3u);
  EXPECT_EQ(std::string(small), "Fre");
}

TEST(TimeFormatTest, LocalTimeOfSeconds) {
  // Without a fixed zone the expected hours would depend on the host. CET-1 means one hour ahead
  // of UTC; summer time runs from the last Sunday in March to the last Sunday in October.
  testing::tz_guard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 774273807 is 15 July 1994 12:03:27 UTC, 14:03:27 summer time in Germany.
  EXPECT_EQ(format_local_time("%A, %d. %B %Y %H:%M:%S", 774273807), "Freitag, 15. Juli 1994 14:03:27");
  // Summer time makes tm_isdst positive, which picks the second entry of tzname.
  EXPECT_EQ(format_local_time("%Z", 774273807), "CEST");
  // 15 January 1994 12:00:00 UTC is 13:00 standard time.
  EXPECT_EQ(format_local_time("%H:%M %Z", 758635200), "13:00 CET");
}

}  // namespace
}  // namespace kestov
