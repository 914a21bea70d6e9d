// The names of months and weekdays, in the two languages the program writes:
// English abbreviations in FTN dates (TIC Path lines, netmail headers) and
// German ones in the log and every local time shown.
#pragma once

#include "platform/cp437.h"

namespace kestov {

struct month_names {
  const char* english;       // "Jan"
  const char* german_short;  // "Jan", "Mär"
  const char* german_full;   // "Januar"
};

inline constexpr month_names MONTHS[12] = {
    {"Jan", "Jan", "Januar"},    {"Feb", "Feb", "Februar"},  {"Mar", "Mär"_cp, "März"_cp},
    {"Apr", "Apr", "April"},     {"May", "Mai", "Mai"},      {"Jun", "Jun", "Juni"},
    {"Jul", "Jul", "Juli"},      {"Aug", "Aug", "August"},   {"Sep", "Sep", "September"},
    {"Oct", "Okt", "Oktober"},   {"Nov", "Nov", "November"}, {"Dec", "Dez", "Dezember"},
};

struct day_names {
  const char* english;       // "Sun"
  const char* german_short;  // "Son"
  const char* german_full;   // "Sonntag"
};

// Sunday first, as struct tm counts.
inline constexpr day_names DAYS[7] = {
    {"Sun", "Son", "Sonntag"},  {"Mon", "Mon", "Montag"},  {"Tue", "Die", "Dienstag"},
    {"Wed", "Mit", "Mittwoch"}, {"Thu", "Don", "Donnerstag"}, {"Fri", "Fre", "Freitag"},
    {"Sat", "Sam", "Samstag"},
};

// The month (0-11) or weekday (0-6) of a struct tm; nullptr outside the table.
inline const month_names* month_of(int tm_mon) { return tm_mon >= 0 && tm_mon < 12 ? &MONTHS[tm_mon] : nullptr; }
inline const day_names* day_of(int tm_wday) { return tm_wday >= 0 && tm_wday < 7 ? &DAYS[tm_wday] : nullptr; }

}  // namespace kestov
