// The names of the Binkley-style outbound (FTS-5005) and the lines of its flow
// files. Pure text work: no file is touched here.
//
// A destination's files lie in the default zone's outbound directory, or in
// its sibling "<outbound>.zzz" (the zone in three hexadecimal digits) for
// another zone; a point's in "NNNNnnnn.pnt" below that. Their base name is the
// net and node in four hexadecimal digits each ("00f00006"), a point's
// "0000pppp". A flow file (".flo", ".clo", ".hlo", ".dlo" by flavour) names one
// file to send per line; a first character "^" has the mailer delete the
// file after sending it, "#" truncate it, and a line the mailer has sent
// begins with "~".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ftn_addr.h"

namespace kestov {

enum class flavour { normal, crash, hold, direct };

// The flavours a destination may have flow files of, in the order they are
// looked at.
inline constexpr flavour ALL_FLAVOURS[] = {flavour::crash, flavour::direct, flavour::normal, flavour::hold};

// The first letter of the flavour's flow file extension: f, c, h or d.
char flavour_letter(flavour f);

// Where the outbound lies, as DOS paths.
struct bso_layout {
  // The default zone's outbound directory, ending in a backslash.
  std::string outbound;
  // Its last component as the disk spells it ("Outbound"): the zones'
  // directories are named after it.
  std::string outbound_name;
  uint16_t default_zone = 0;
};

// The directory (ending in a backslash) of the zone's outbound: the outbound
// itself for the default zone, "<parent>\<name>.zzz\" for another.
std::string zone_dir(const bso_layout& layout, uint16_t zone);
// The directory that holds the destination's flow and busy files: the zone's
// directory, and for a point its "NNNNnnnn.pnt\" below it.
std::string destination_dir(const bso_layout& layout, const ftn_addr& dest);
// "NNNNnnnn" of a node, "0000pppp" of a point.
std::string destination_base(const ftn_addr& dest);
// destination_dir, base and ".?lo" of the flavour.
std::string flow_file_path(const bso_layout& layout, const ftn_addr& dest, flavour f);
// destination_dir, base and ".bsy".
std::string busy_file_path(const bso_layout& layout, const ftn_addr& dest);

// What the mailer does with a file once it has sent it.
enum class after_send { keep, kill, truncate };

// One flow line: "^", "#" or nothing before the host path, and a line feed.
std::string flow_line(after_send action, std::string_view host_path);

// The lines of a flow file, without their line ends (a carriage return before
// a line feed goes too); empty lines left out.
std::vector<std::string> flow_lines(std::string_view text);
// A line the mailer has still to send: not empty and not marked sent ("~").
bool flow_line_pending(std::string_view line);
// The path of a line: what follows the action character ("^", "#", "-", "~",
// "@"), if it has one.
std::string_view flow_line_path(std::string_view line);

}  // namespace kestov
