// Outgoing TIC files: the keyword table whose order every written TIC follows,
// the search for keyword lines in a TIC text, the choice of a free TIC name in
// the outbound, the writer of one link's TIC, and its SeenBy lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/records.h"
#include "send/tic_entry.h"

namespace kestov {

// Why a file is sent; the words appear in account logs.
enum send_kind : int {
  FORWARD = 0,       // tossed file
  LOCALHATCH = 1,    // HATCH
  NEWFILEHATCH = 2,  // NEWFILEHATCH
  RESCAN = 3,        // the robot's rescan
};
// "FORWARD", "LOCALHATCH", "NEWFILEHATCH", "RESCAN", or "???" for any other value.
const char* send_kind_word(int kind);

// The TIC keywords in the order of the lines of every TIC written.
inline constexpr int TIC_KEYWORD_COUNT = 25;
inline constexpr const char* tic_keywords[TIC_KEYWORD_COUNT] = {
    "Created", "Area",     "Areadesc", "Origin", "From",  "To",    "By",   "Dest",   "RtRcpt",
    "Route",   "Log",      "File",     "Magic",  "Author", "Replaces", "Release", "Size", "Date",
    "CRC",     "Desc",     "LDesc",    "Path",   "SeenBy", "App",  "Pw"};
enum tic_keyword : int {
  TIC_CREATED, TIC_AREA, TIC_AREADESC, TIC_ORIGIN, TIC_FROM, TIC_TO, TIC_BY, TIC_DEST, TIC_RTRCPT,
  TIC_ROUTE, TIC_LOG, TIC_FILE, TIC_MAGIC, TIC_AUTHOR, TIC_REPLACES, TIC_RELEASE, TIC_SIZE, TIC_DATE,
  TIC_CRC, TIC_DESC, TIC_LDESC, TIC_PATH, TIC_SEENBY, TIC_APP, TIC_PW,
};

// The TIC counter runs from 0 to this and wraps to 0 (six hexadecimal digits).
inline constexpr uint32_t MAX_TIC_COUNTER = 0xFFFFFF;

// The SeenBy list of one TIC holds fewer addresses than this.
inline constexpr int MAX_SEENBY = 2500;

// The working memory of the sorted SeenBy writer, allocated once per send run
// (open_toss) and freed at its end (close_toss); a run without one (no memory,
// or a rescan) writes plain SeenBy lines. It keeps what one file's TICs share: the received SeenBy addresses, the area's own
// addresses and the links receiving the area are worked out once for the first
// link and reused for the others. Between the TICs of one file the links'
// addresses must not change (the send frame only books statistics); a change of
// the subscriptions, of the own addresses or of the file is noticed.
class seenby_buffer;
// nullptr when memory runs out (the caller reports it).
seenby_buffer* allocate_seenby_buffer();
void free_seenby_buffer(seenby_buffer* buffer);

// Clears the entry and fills it for a locally generated file: at most 12
// characters of the TIC name ("LOCALHATCH", "NEWFILEHATCH", "RESCAN"), 50 of
// the area tag and 12 of the file name, and the text (the lines the command
// wrote). Addresses, size, date, CRC and area_counted stay 0.
void init_tic_entry(tic_entry& entry, std::string_view area_tag, std::string_view file_name,
                    std::string_view text, std::string_view tic_name);

// A free TIC file path in the directory (ending in a backslash):
// "kvNNNNNN.tic" with the TIC counter in six lower-case hexadecimal digits,
// the whole path lower-cased. The counter is advanced past every name tried
// and wraps from 16,777,215 to 0; names that exist are skipped.
std::string next_tic_name(const std::string& directory);

// Keyword lines of a TIC text. The text ends at its end or at its first zero
// byte; lines end in a line feed, and a last line without one counts too.
//
// From the line start `from` on, the next line that begins with the keyword
// (case ignored, over the keyword's letters only), and there the position of
// its value: past the keyword and the one separator character that follows it
// (a line that ends right after the keyword has an empty value). npos when no
// line is left.
size_t find_tic_line(int keyword, std::string_view text, size_t from = 0);
// The value at a position that find_tic_line gave, up to the line end.
std::string_view tic_line_value(std::string_view text, size_t value_pos);
// The start of the line after the one holding pos (the text's end when none).
size_t next_tic_line(std::string_view text, size_t pos);
// Whether the line starting at line_start begins with any of the keywords.
bool is_keyword_line(std::string_view text, size_t line_start);

// Writes the link's TIC for the file at path (created for exclusive use,
// carriage return and line feed line ends): the fixed lines from the entry,
// the link and the area, the copied lines of the entry's text in keyword
// order, this system's Path line, the SeenBy list (none for RESCAN; the sorted
// writer with the buffer, the plain one without it or when the list cannot be
// built), the Pw line, then every text line without keyword. 0, or 1 when the
// file cannot be created or written completely: reported, a partly written
// file is deleted, and the caller abandons this link. A path that
// next_tic_name has just given as free is created exclusively: when another
// program has taken the name meanwhile, the TIC is not written (reported)
// rather than overwriting the other one.
int write_tic(const std::string& path, const tic_entry& entry, const user_rec& link, const area_rec& area,
              send_kind kind, seenby_buffer* seenby);

// Every SeenBy line written holds exactly one address, in full: zone:net/node,
// and ".point" when the point is not 0 (a program that reads only the first
// address of each line then sees every system the file has passed). Received
// lines are read in both forms: one address, or several, each relative to the
// one before.
//
// Appends the sorted SeenBy lines without duplicates ("\n" line ends) for the
// TIC to the link: the received SeenBy addresses, the own addresses of the area's
// zone domain, and the other links receiving the area (not the one the file
// came from, not the receiving link). 0 (nothing appended when the list is
// empty), or 1 when the list cannot be built: no buffer, the user table cannot
// be loaded, or 2,500 addresses or more ("Zu viele SeenBy's!" reported).
// Nothing is appended then.
int write_seenby(const tic_entry& entry, const area_rec& area, const user_rec& link, std::string& out,
                 seenby_buffer* seenby);
// Appends the same addresses without sorting, duplicate removal or limit: the
// received addresses in text order, then the own addresses, then the links.
void write_seenby_plain(const tic_entry& entry, const area_rec& area, const user_rec& link, std::string& out);

// The own address the area uses (its index into the configured list; an index
// outside the list gives the main address).
ftn_addr area_own_address(const area_rec& area);

}  // namespace kestov
