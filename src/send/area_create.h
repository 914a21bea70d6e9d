// Areas that come into being without the sysop: for a TIC of an unknown area
// from a link that may create areas, or for a robot request for an area that
// an uplink offers. The caller decides that the area may be created and in
// which group; create_area makes it from the group's defaults, with its
// directory below the group's base, its description, and the feeding link as
// its first (sending) subscriber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ftn_addr.h"
#include "config/records.h"
#include "send/tic_entry.h"

namespace kestov {

inline constexpr size_t MAX_AREA_DESC = 59;  // characters, without the terminator

// Creation marks, or-ed into the new area's creation flags.
inline constexpr uint16_t AREA_CREATED_BY_TIC = 4;
inline constexpr uint16_t AREA_CREATED_BY_REQUEST = 10;

// Description templates for areas without a description of their own.
inline constexpr const char* TIC_AREA_TEMPLATE = "Area von $USER$ am $DATE$ empfangen";
inline constexpr const char* REQUEST_AREA_TEMPLATE = "Area requestet bei $USER$ am $DATE$";

// Fills area as a new area of the group (tag, description, statistics start,
// the group's defaults for new areas, creation flags = the group's new-area
// flags | mark), makes its directory, adds it to the area table and subscribes
// feeding_link with mode send (an existing subscription of the link to the tag
// is kept as it is). The description is desc, or templ when desc is empty,
// with its macros expanded. feeding_link is brought up to date: callers that
// store it back later must use this copy. Logs the creation and writes
// "CREATED" to the area action log. 0, or 1 on failure (reported); a failure
// after the directory was made leaves the directory, after the area was added
// leaves the area in the table.
int create_area(const ftn_addr& creator, const std::string& tag, const group_rec& group, area_rec& area,
                user_rec& feeding_link, uint16_t mark, const std::string& desc, const std::string& templ);

// The template with "$DATE$" (now, "%d.%m.%y  %H:%M:%S") and "$USER$" (the
// creator's address) replaced, either case; at most 59 characters, ending
// before a macro that does not fit.
void expand_area_macros(const ftn_addr& creator, std::string& out, const std::string& templ);

// dir in: the group's base for new areas (empty: the Passthru Hold directory;
// text after its last backslash is not part of it). dir out: the new area's
// directory, "<base><name>\" or "<base><name>.NNN\" with the first free
// number, where the name is the first eight characters of the tag, lower case,
// with every dot and every character that cannot stand in a DOS file name
// made an underscore ("_" for an empty tag): no tag can lead out of the base.
// 0 when the directory exists afterwards; nonzero with sys_errno when it could
// not be made, no number 000-999 was free, or the path would not fit the
// area record (79 characters).
int make_area_dir(std::string& dir, const area_rec& area);

// An arriving TIC's area: in the group the link creates areas in, described
// by the first uplink area list that has the tag, else by the group's
// new-area description, else by TIC_AREA_TEMPLATE. Subscribes the link (the
// caller's copy is updated). True when the area was created; false on failure
// (reported, except when the group table could not be loaded: its loader has
// said why).
bool create_area_on_arrival(const tic_entry& entry, area_rec& area, user_rec& link);

// One line of an uplink's area list, cut to max_length characters: the tag
// (upper case) and the description (leading white space removed), or false
// for an empty line or a comment ("%", "-").
bool split_list_line(std::string line, size_t max_length, std::string& tag, std::string& desc);

// Searches the area lists of the groups with GROUP_FORWARD, in table order,
// for the tag (case ignored) with a description; true when found, the
// description then in out (at most size - 1 characters).
bool find_area_desc(const std::string& tag, std::string& out, size_t size);

}  // namespace kestov
