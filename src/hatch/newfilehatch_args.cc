// The words of NEWFILEHATCH after its area pattern: a date and options.
#include "hatch/newfilehatch.h"

#include <climits>
#include <cstdint>
#include <ctime>

#include "log/messages.h"
#include "platform/dos_process.h"

namespace kestov {

namespace {

// More digits than this make no day, month or year the calendar can give.
constexpr int MAX_DATE_DIGITS = 6;

// A decimal number at text[pos] (at least one digit); pos moves past it.
bool read_number(const std::string& text, size_t& pos, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (pos - start >= MAX_DATE_DIGITS) return false;
    value = value * 10 + (text[pos++] - '0');
  }
  return pos > start;
}

// The years a date may name: two digits from 70 are the 1900s and below 70
// the 2000s; three digits count from 1900; four name the year itself.
int full_year(int year) {
  if (year < 70) return 2000 + year;
  if (year < 1970) return 1900 + year;
  return year;
}

// The day "day.month.year" at 00:00:01 local time, or -1 when the word is no
// such date or the day lies outside the times an area can keep (seconds since
// 1970 in 32 bits).
int64_t read_date(const std::string& word) {
  size_t pos = 0;
  int day = 0;
  int month = 0;
  int year = 0;
  if (!read_number(word, pos, day) || pos >= word.size() || word[pos++] != '.') return -1;
  if (!read_number(word, pos, month) || pos >= word.size() || word[pos++] != '.') return -1;
  if (!read_number(word, pos, year) || pos != word.size()) return -1;
  if (day < 1 || day > 31 || month < 1 || month > 12) return -1;
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = full_year(year) - 1900;
  tm.tm_sec = 1;
  tm.tm_isdst = -1;
  int64_t t = make_local_time(tm);
  if (t < 0 || t > INT32_MAX) return -1;
  return t;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int parse_newfilehatch_args(int64_t& date, const command_args& args) {
  date = 0;
  if (args.size() < 2) return 0;
  size_t first_option = 1;
  if (!args[1].empty() && is_digit(args[1][0])) {
    int64_t t = read_date(args[1]);
    if (t < 0) {
      msg_out(1, "Ungültiges Datum: %s"_cp, args[1].c_str());
      return NEWFILEHATCH_INVALID;
    }
    date = t;
    first_option = 2;
  }
  int bits = 0;
  for (size_t i = first_option; i < args.size(); ++i) {
    const std::string& word = args[i];
    char letter = word.size() >= 2 && (word[0] == '/' || word[0] == '-') ? word[1] : '\0';
    if (letter == 'i' || letter == 'I') {
      bits |= NEWFILEHATCH_INFO;
    } else if (letter == 's' || letter == 'S') {
      bits |= NEWFILEHATCH_SIMULATE;
    } else {
      msg_out(0, "Ungültige Option: %s"_cp, word.c_str());
      return NEWFILEHATCH_INVALID;
    }
  }
  return bits;
}

}  // namespace kestov
