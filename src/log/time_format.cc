/*
 * Expands strftime-style formats into text with German day and month names. Both public functions
 * run expand, which copies plain characters and hands the letter after a percent sign to convert;
 * convert calls expand again for composite letters such as c or T. The text gathers in one
 * std::string, so the buffer version checks the size just once, at the end.
 */
#include "log/time_format.h"

#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_process.h"
#include "util/calendar_names.h"

namespace kestov {

namespace {

// German names out of the tables, or nothing when the field lies outside them.
const char* day_short(const std::tm& tm) { return day_of(tm.tm_wday) ? day_of(tm.tm_wday)->german_short : ""; }
const char* day_full(const std::tm& tm) { return day_of(tm.tm_wday) ? day_of(tm.tm_wday)->german_full : ""; }
const char* month_short(const std::tm& tm) { return month_of(tm.tm_mon) ? month_of(tm.tm_mon)->german_short : ""; }
const char* month_full(const std::tm& tm) { return month_of(tm.tm_mon) ? month_of(tm.tm_mon)->german_full : ""; }

void put_number(std::string& out, int value, int digits) {
  char num[16];
  std::snprintf(num, sizeof num, "%0*d", digits, value);
  out += num;
}

// Week of the year with weeks starting on the given weekday (0 Sunday, 1 Monday);
// days before the first such weekday fall into week 0.
int week_of_year(const std::tm& tm, int first_weekday) {
  // Days since the last first_weekday, 0 to 6. Adding 7 keeps the dividend from going negative:
  // Sunday (0) with weeks from Monday gives 6.
  int weekday = (tm.tm_wday - first_weekday + 7) % 7;
  // Friday, 15 July 1994 has tm_yday 195; with weeks from Monday weekday is 4, so 198 / 7 gives
  // week 28.
  return (tm.tm_yday + 7 - weekday) / 7;
}

void expand(std::string& out, const char* fmt, const std::tm& tm);

// One conversion letter; unknown letters produce nothing.
void convert(std::string& out, char letter, const std::tm& tm) {
  switch (letter) {
    case 'a': out += day_short(tm); break;
    case 'A': out += day_full(tm); break;
    case 'b':
    case 'h': out += month_short(tm); break;
    case 'B': out += month_full(tm); break;
    // A composite format must not contain its own letter, or the recursion would not end.
    case 'c': expand(out, "%a %b %d %H:%M:%S %Y", tm); break;
    case 'd': put_number(out, tm.tm_mday, 2); break;
    case 'D':
    case 'x': expand(out, "%m/%d/%y", tm); break;
    case 'e': {
      char num[16];
      std::snprintf(num, sizeof num, "%2d", tm.tm_mday);
      out += num;
      break;
    }
    case 'H': put_number(out, tm.tm_hour, 2); break;
    case 'I': put_number(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, 2); break;
    case 'j': put_number(out, tm.tm_yday + 1, 3); break;
    case 'm': put_number(out, tm.tm_mon + 1, 2); break;
    case 'M': put_number(out, tm.tm_min, 2); break;
    case 'n': out += '\n'; break;
    case 'p': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
    case 'r': expand(out, "%I:%M:%S %p", tm); break;
    case 'S': put_number(out, tm.tm_sec, 2); break;
    case 't': out += '\t'; break;
    case 'T':
    case 'X': expand(out, "%H:%M:%S", tm); break;
    case 'U': put_number(out, week_of_year(tm, 0), 2); break;
    case 'W': put_number(out, week_of_year(tm, 1), 2); break;
    case 'w': put_number(out, tm.tm_wday, 1); break;
    // The second + 100 keeps the result in 0 to 99 when the year is negative: -1 gives 99.
    case 'y': put_number(out, ((tm.tm_year + 1900) % 100 + 100) % 100, 2); break;
    case 'Y': put_number(out, tm.tm_year + 1900, 1); break;
    case 'Z':
      // A negative tm_isdst means unknown and adds nothing. tzname belongs to the process, not to
      // tm.
      if (tm.tm_isdst >= 0) out += tzname[tm.tm_isdst > 0 ? 1 : 0];
      break;
    case '%': out += '%'; break;
    default: break;
  }
}

void expand(std::string& out, const char* fmt, const std::tm& tm) {
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += *p;
    } else if (p[1] == '\0') {
      out += '%';  // a lone "%" at the end stands for itself
    } else {
      // Consumes the letter too, so the second sign of "%%" does not open another conversion.
      convert(out, *++p, tm);
    }
  }
}

}  // namespace

size_t format_time(char* buf, size_t size, const char* fmt, const std::tm& tm) {
  std::string out;
  expand(out, fmt, tm);
  // With size 0 the buffer is not touched. A return of 0 also results from an empty text that
  // fits.
  if (out.size() + 1 > size) {
    if (size > 0) buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, out.data(), out.size());
  buf[out.size()] = '\0';
  return out.size();
}

std::string format_local_time(const char* fmt, int64_t t) {
  std::string out;
  expand(out, fmt, local_time(t));
  return out;
}

}  // namespace kestov
