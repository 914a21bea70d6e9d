/*
 * Compares generated outbound paths and flow lines with literal text. The path table runs each
 * address through both the flow and the busy function, so that a change to the shared directory or
 * base name shows in both. The zone test covers an outbound directly below the root, and the flow
 * line test covers writing, splitting and reading the marker.
 */
#include "bso/bso_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestov {
namespace {

// The capital O shows that the sibling directories take their name from outbound_name as it is
// spelled.
const bso_layout LAYOUT = {"d:\\ftn\\Outbound\\", "Outbound", 2};

TEST(BsoNames, FlowAndBusyFilesByZonePointAndFlavour) {
  // Numbers are chosen so that decimal and hexadecimal differ: net 240 is 00f0, node 100 is 0064,
  // zone 21 is 015 and point 300 is 012c. 65535 and 4096 fill all four digits, and 4095 is the
  // highest zone that fits three.
  struct {
    ftn_addr dest;
    flavour f;
    const char* flow;
    const char* busy;
  } cases[] = {
      {{2, 240, 6, 0}, flavour::normal, "d:\\ftn\\Outbound\\00f00006.flo", "d:\\ftn\\Outbound\\00f00006.bsy"},
      {{2, 240, 6, 0}, flavour::crash, "d:\\ftn\\Outbound\\00f00006.clo", "d:\\ftn\\Outbound\\00f00006.bsy"},
      {{2, 240, 6, 0}, flavour::hold, "d:\\ftn\\Outbound\\00f00006.hlo", "d:\\ftn\\Outbound\\00f00006.bsy"},
      {{2, 240, 6, 0}, flavour::direct, "d:\\ftn\\Outbound\\00f00006.dlo", "d:\\ftn\\Outbound\\00f00006.bsy"},
      {{2, 65535, 4096, 0}, flavour::normal, "d:\\ftn\\Outbound\\ffff1000.flo", "d:\\ftn\\Outbound\\ffff1000.bsy"},
      {{1, 240, 6, 0}, flavour::normal, "d:\\ftn\\Outbound.001\\00f00006.flo", "d:\\ftn\\Outbound.001\\00f00006.bsy"},
      {{21, 1, 100, 0}, flavour::crash, "d:\\ftn\\Outbound.015\\00010064.clo", "d:\\ftn\\Outbound.015\\00010064.bsy"},
      {{4095, 1, 1, 0}, flavour::normal, "d:\\ftn\\Outbound.fff\\00010001.flo", "d:\\ftn\\Outbound.fff\\00010001.bsy"},
      {{2, 240, 5, 3}, flavour::normal, "d:\\ftn\\Outbound\\00f00005.pnt\\00000003.flo",
       "d:\\ftn\\Outbound\\00f00005.pnt\\00000003.bsy"},
      {{3, 240, 5, 300}, flavour::hold, "d:\\ftn\\Outbound.003\\00f00005.pnt\\0000012c.hlo",
       "d:\\ftn\\Outbound.003\\00f00005.pnt\\0000012c.bsy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_addr(c.dest) + " " + flavour_letter(c.f));
    EXPECT_EQ(flow_file_path(LAYOUT, c.dest, c.f), c.flow);
    EXPECT_EQ(busy_file_path(LAYOUT, c.dest), c.busy);
  }
}

TEST(BsoNames, ZoneDirectoriesAreSiblingsOfTheOutbound) {
  EXPECT_EQ(zone_dir(LAYOUT, 2), "d:\\ftn\\Outbound\\");
  EXPECT_EQ(zone_dir(LAYOUT, 3), "d:\\ftn\\Outbound.003\\");
  // Here the parent is the root alone: the last backslash left is at position 0, and keeping one
  // character gives "\".
  bso_layout at_root = {"\\out\\", "out", 1};
  EXPECT_EQ(zone_dir(at_root, 2), "\\out.002\\");
  EXPECT_EQ(destination_dir(at_root, {1, 2, 3, 0}), "\\out\\");
  // The point's directory is named after net 2 and node 3; the 4 appears in the file name only.
  EXPECT_EQ(destination_dir(at_root, {1, 2, 3, 4}), "\\out\\00020003.pnt\\");
}

TEST(BsoFlowLines, WrittenWithTheirActionAndReadBack) {
  EXPECT_EQ(flow_line(after_send::keep, "/srv/files/foo.zip"), "/srv/files/foo.zip\n");
  EXPECT_EQ(flow_line(after_send::kill, "/srv/out/kv000001.tic"), "^/srv/out/kv000001.tic\n");
  EXPECT_EQ(flow_line(after_send::truncate, "/srv/hold/a.zip"), "#/srv/hold/a.zip\n");

  // One text mixes a CR LF, plain line feeds, an empty line and a last line without an end, as
  // different programs may write to the same flow file.
  std::vector<std::string> lines = flow_lines("^/a/b.pkt\r\n~/sent/x.zip\n\n#/c/d\n/last/without/end");
  EXPECT_EQ(lines, (std::vector<std::string>{"^/a/b.pkt", "~/sent/x.zip", "#/c/d", "/last/without/end"}));
  // Pending and path are independent: a line marked "~" is no longer pending but still gives its
  // path, and an empty line gives neither.
  struct {
    const char* line;
    bool pending;
    const char* path;
  } cases[] = {
      {"^/a/b.pkt", true, "/a/b.pkt"},     {"~/sent/x.zip", false, "/sent/x.zip"}, {"#/c/d", true, "/c/d"},
      {"-/e/f", true, "/e/f"},             {"@/g", true, "/g"},                    {"/plain", true, "/plain"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(flow_line_pending(c.line), c.pending);
    EXPECT_EQ(flow_line_path(c.line), c.path);
  }
}

}  // namespace
}  // namespace kestov
