// A recompile loses nothing the node has learnt: the program's counters and
// statistics, what the robot changed, and the areas the program created stay;
// what the sysop changed in the text since the last compile is taken.
#include <cstdio>

#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

struct sub {
  std::string tag;
  uint16_t mode;
};

// One block of userarea.kv: header, then the entries.
std::string ua_block(const std::string& name, uint16_t net, uint16_t node, const std::vector<sub>& subs) {
  std::string b(46 + 52 * subs.size(), '\0');
  put_bytes(b, 0, name);
  put_addr_bytes(b, 36, 2, net, node, 0);
  put_le16(b, 44, static_cast<uint16_t>(subs.size()));
  for (size_t i = 0; i < subs.size(); ++i) {
    put_bytes(b, 46 + 52 * i, subs[i].tag);
    put_le16(b, 46 + 52 * i + 50, subs[i].mode);
  }
  return b;
}

std::string area_bytes(const std::string& tag, const std::string& dir, uint16_t group) {
  std::string b(782, '\0');
  put_bytes(b, 0, tag);
  put_bytes(b, 112, dir);
  put_le16(b, 194, group);
  return b;
}

std::string text_at(const std::string& b, size_t off) { return std::string(b.c_str() + off); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

class setup_merge : public setup_test {
 protected:
  void SetUp() override {
    setup_test::SetUp();
    text = base_text() + tables_text();
    run_result r = compile(text);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // Changes bytes of a home file as the program would have.
  void patch(const std::string& name, size_t off, const std::string& bytes) {
    std::string b = file("home/" + name);
    put_bytes(b, off, bytes);
    put("home/" + name, b);
  }
  void patch32(const std::string& name, size_t off, uint32_t v) {
    std::string b(4, '\0');
    put_le32(b, 0, v);
    patch(name, off, b);
  }
  run_result recompile(const std::string& new_text) {
    text = new_text;
    return compile(text);
  }
  std::string text;
};

TEST_F(setup_merge, counters_and_statistics_survive_a_recompile) {
  const struct {
    const char* file;
    size_t off;
    uint32_t value;
  } learnt[] = {
      {"kestov.cfg", 22, 4711},        // TIC counter
      {"kestov.cfg", 26, 1700000000},  // save time
      {"kestov.cfg", 6545, 1600000000},  // first send
      {"kestov.cfg", 6549, 1700000001},  // last send
      {"kestov.cfg", 6553, 0x00080007},  // imported 7, exported 8
      {"kestov.cfg", 6557, 0x00000009},  // passthrough 9 (and the low half of the inbound bytes)
      {"kestov.cfg", 6563, 123456},      // outbound bytes
      {"areas.kv", 254, 1650000000},     // A: last new-file hatch
      {"areas.kv", 258, 1600000000},     // A: statistics since
      {"areas.kv", 262, 1700000000},     // A: last activity
      {"areas.kv", 266, 99999},          // A: bytes received
      {"areas.kv", 270, 12},             // A: files received
      {"areas.kv", 782 + 274, 5555},     // B: bytes sent
      {"areas.kv", 782 + 278, 5},        // B: files sent
      {"areas.kv", 284, 0x00040000},     // A: creation flags (and 2 reserved bytes)
      {"users.kv", 426, 1500000000},     // link: statistics since
      {"users.kv", 430, 1700000000},     // link: last transfer
      {"users.kv", 434, 1000},           // bytes to
      {"users.kv", 438, 10},             // files to
      {"users.kv", 442, 2000},           // bytes from
      {"users.kv", 446, 20},             // files from
      {"users.kv", 450, 1690000000},     // last notify
  };
  for (const auto& l : learnt) patch32(l.file, l.off, l.value);
  std::string cfg = file("home/kestov.cfg"), areas = file("home/areas.kv"), users = file("home/users.kv");

  // The same text, and a text whose [state] and statistics say otherwise.
  run_result same = recompile(text);
  ASSERT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(file("home/kestov.cfg"), cfg);
  EXPECT_EQ(file("home/areas.kv"), areas);
  EXPECT_EQ(file("home/users.kv"), users);

  std::string other = text + "";
  other = replaced(other, "tag = \"A\"\n", "tag = \"A\"\nstatistics = { files_received = 1 }\nlast_newfile_hatch = 5\n");
  other = replaced(other, "password = \"GEHEIM\"\n", "password = \"GEHEIM\"\nlast_notify = 7\n");
  other += "\n[state]\ntic_counter = 1\ntotal_imported = 1\n";
  run_result r = recompile(other);
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& l : learnt) {
    SCOPED_TRACE(std::string(l.file) + " offset " + std::to_string(l.off));
    EXPECT_EQ(le32_at(file(std::string("home/") + l.file), l.off), l.value);
  }
}

TEST_F(setup_merge, a_changed_text_field_is_written_and_the_statistics_stay) {
  patch32("areas.kv", 270, 12);
  run_result r = recompile(replaced(text, "tag = \"A\"\n", "tag = \"A\"\ndescription = \"Alles\"\nlevel = 3\n"));
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  EXPECT_EQ(text_at(areas, 50), "Alles");
  EXPECT_EQ(le16_at(areas, 110), 3);
  EXPECT_EQ(le32_at(areas, 270), 12u);
}

TEST_F(setup_merge, what_the_robot_changed_stays_until_the_sysop_changes_it_in_the_text) {
  ASSERT_EQ(recompile(replaced(text, "password = \"GEHEIM\"\n", "password = \"GEHEIM\"\npacker = \"zip\"\n")).code, 0);
  // %PWD, %PAUSE and %COMPRESS PACKER=arj by the link.
  patch("users.kv", 84, std::string("NEUPW\0\0\0\0", 9));
  patch("users.kv", 168, std::string(1, '\0'));
  patch("users.kv", 456, std::string("arj\0", 4));
  run_result r = recompile(text);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string users = file("home/users.kv");
  EXPECT_EQ(text_at(users, 84), "NEUPW");
  EXPECT_EQ(users[168], 0);
  EXPECT_EQ(text_at(users, 456), "arj");
  EXPECT_NE(r.err.find("note: link 2:240/1: kept what the program changed since the last compile: password, "
                       "flags, packer\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("NEUPW"), std::string::npos) << "a password is never shown";

  // The sysop sets a new password and one more flag: those win, the pause stays.
  r = recompile(replaced(replaced(text, "\"GEHEIM\"", "\"SYSOP\""), "[\"USER_ACTIVE\"]", "[\"USER_ACTIVE\", \"USER_NOTIFY\"]"));
  ASSERT_EQ(r.code, 0) << r.err;
  users = file("home/users.kv");
  EXPECT_EQ(text_at(users, 84), "SYSOP");
  EXPECT_EQ(users[168], 0x04) << "USER_NOTIFY added by the text, USER_ACTIVE still cleared by %PAUSE";
  EXPECT_EQ(text_at(users, 456), "arj");

  // Taking USER_ACTIVE out of the text and back in is a change of the sysop.
  recompile(replaced(text, "[\"USER_ACTIVE\", \"USER_NOTIFY\"]", "[\"USER_NOTIFY\"]"));
  r = recompile(replaced(text, "[\"USER_NOTIFY\"]", "[\"USER_ACTIVE\", \"USER_NOTIFY\"]"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("home/users.kv")[168], 0x05);
}

TEST_F(setup_merge, an_area_the_program_created_is_kept_with_its_subscriptions) {
  put("home/areas.kv", file("home/areas.kv") + area_bytes("NEW", "d:\\hold\\new\\", 1));
  put("home/userarea.kv", ua_block("Max Mustermann", 240, 1, {{"A", 3}, {"NEW", 1}}));
  run_result r = recompile(text);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  ASSERT_EQ(areas.size(), 3u * 782);
  EXPECT_EQ(areas.substr(2 * 782), area_bytes("NEW", "d:\\hold\\new\\", 1));
  EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Mustermann", 240, 1, {{"A", 3}, {"NEW", 1}}));
  EXPECT_NE(r.err.find("warning: kept area NEW that the files hold and the text does not (made by the program); "
                       "add it to the text (kestov-setup dump shows it)\n"),
            std::string::npos)
      << r.err;
  // Still there after the next compile of the same text.
  ASSERT_EQ(recompile(text).code, 0);
  EXPECT_EQ(file("home/areas.kv").size(), 3u * 782);
}

TEST_F(setup_merge, an_area_deleted_from_the_text_goes_with_its_subscriptions) {
  put("home/userarea.kv", ua_block("Max Mustermann", 240, 1, {{"A", 3}, {"B", 2}}));  // the robot linked B
  std::string without_b = replaced(text, "\n[[area]]\ntag = \"B\"\ngroup = \"FILES\"\ndirectory = 'd:\\files\\b\\'\n", "");
  run_result r = recompile(without_b);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  ASSERT_EQ(areas.size(), 782u);
  EXPECT_EQ(text_at(areas, 0), "A");
  EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Mustermann", 240, 1, {{"A", 3}}));
  EXPECT_NE(r.err.find("note: removed area B: it was deleted from the text\n"), std::string::npos) << r.err;
}

TEST_F(setup_merge, subscriptions_follow_the_sysop_and_the_robot) {
  const struct {
    const char* what;
    std::vector<sub> robot;  // userarea.kv of the link after the program ran
    std::string from, to;    // the sysop's edit of the text ("" = none)
    std::vector<sub> want;
  } cases[] = {
      {"nothing changed", {{"A", 3}}, "", "", {{"A", 3}}},
      {"the robot unlinked A", {}, "", "", {}},
      {"the robot linked B", {{"A", 3}, {"B", 2}}, "", "", {{"A", 3}, {"B", 2}}},
      {"the sysop unlinked A", {{"A", 3}}, "A = [\"SEND\", \"RECEIVE\"]\n", "", {}},
      {"the sysop linked B", {{"A", 3}}, "A = [\"SEND\", \"RECEIVE\"]\n", "A = [\"SEND\", \"RECEIVE\"]\nB = []\n",
       {{"A", 3}, {"B", 0}}},
      {"the robot changed the mode", {{"A", 2}}, "", "", {{"A", 2}}},
      {"the sysop changed the mode", {{"A", 3}}, "A = [\"SEND\", \"RECEIVE\"]", "A = [\"RECEIVE\"]", {{"A", 2}}},
      {"the robot took SEND, the sysop RECEIVE", {{"A", 2}}, "A = [\"SEND\", \"RECEIVE\"]", "A = [\"SEND\"]",
       {{"A", 0}}},
      {"the robot linked B, the sysop unlinked A", {{"A", 3}, {"B", 1}}, "A = [\"SEND\", \"RECEIVE\"]\n", "",
       {{"B", 1}}},
  };
  const std::string original = text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(recompile(original).code, 0);  // the snapshot knows the original text
    put("home/userarea.kv", ua_block("Max Mustermann", 240, 1, c.robot));
    std::string edited = c.from.empty() ? original : replaced(original, c.from, c.to);
    run_result r = recompile(edited);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Mustermann", 240, 1, c.want));
    // Back to the original for the next case, as the program left it.
    put("home/userarea.kv", ua_block("Max Mustermann", 240, 1, {{"A", 3}}));
  }
}

TEST_F(setup_merge, without_a_snapshot_nothing_in_the_files_is_dropped) {
  put("home/areas.kv", file("home/areas.kv") + area_bytes("NEW", "d:\\hold\\new\\", 1));
  put("home/userarea.kv", ua_block("Max Mustermann", 240, 1, {{"A", 2}, {"NEW", 1}}));
  patch32("areas.kv", 270, 12);
  std::remove(host("home/kestov-setup.last").c_str());
  // The text drops area B and the subscription to A, and renames the link.
  std::string edited = replaced(text, "\n[[area]]\ntag = \"B\"\ngroup = \"FILES\"\ndirectory = 'd:\\files\\b\\'\n", "");
  edited = replaced(edited, "A = [\"SEND\", \"RECEIVE\"]\n", "");
  edited = replaced(edited, "Max Mustermann", "Max Muster");
  run_result r = recompile(edited);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  ASSERT_EQ(areas.size(), 3u * 782) << "B and NEW are kept: without a snapshot nothing counts as deleted";
  EXPECT_EQ(le32_at(areas, 270), 12u);
  EXPECT_EQ(text_at(file("home/users.kv"), 0), "Max Muster") << "the text's values win";
  EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Muster", 240, 1, {{"A", 2}, {"NEW", 1}}));
  EXPECT_TRUE(exists("home/kestov-setup.last"));
}

TEST_F(setup_merge, a_damaged_snapshot_counts_as_none) {
  put("home/kestov-setup.last", "garbage");
  run_result r = recompile(replaced(text, "A = [\"SEND\", \"RECEIVE\"]\n", ""));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("kestov-setup.last is damaged; merging as after a first compile\n"), std::string::npos) << r.err;
  EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Mustermann", 240, 1, {{"A", 3}}));
}

TEST_F(setup_merge, a_missing_userarea_file_does_not_unlink_anything) {
  std::remove(host("home/userarea.kv").c_str());
  run_result r = recompile(text);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("home/userarea.kv"), ua_block("Max Mustermann", 240, 1, {{"A", 3}}));
}

TEST_F(setup_merge, reserved_bytes_and_bytes_behind_a_text_survive) {
  patch("kestov.cfg", 30, "RESERVED");                  // reserved field of the configuration
  patch("areas.kv", 282, "RS");                          // reserved bytes of area A
  patch("users.kv", 93, "old reserved");                 // reserved bytes of the link
  patch("groups.kv", 2 + 6, std::string("\0junk", 5));  // behind the name FILES
  std::string cfg = file("home/kestov.cfg"), areas = file("home/areas.kv"), users = file("home/users.kv"),
              groups = file("home/groups.kv");
  ASSERT_EQ(recompile(text).code, 0);
  EXPECT_EQ(file("home/kestov.cfg"), cfg);
  EXPECT_EQ(file("home/areas.kv"), areas);
  EXPECT_EQ(file("home/users.kv"), users);
  EXPECT_EQ(file("home/groups.kv"), groups);
}

TEST_F(setup_merge, deleting_and_renaming_records_in_the_text) {
  std::string edited = replaced(text, "tag = \"B\"", "tag = \"C\"");
  edited = replaced(edited, "addresses = [\"2:240/1\"]", "addresses = [\"2:240/2\"]");
  patch32("areas.kv", 782 + 270, 5);  // B had files
  run_result r = recompile(edited);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  ASSERT_EQ(areas.size(), 2u * 782);
  EXPECT_EQ(text_at(areas, 782), "C");
  EXPECT_EQ(le32_at(areas, 782 + 270), 0u) << "a renamed area starts new statistics";
  std::string users = file("home/users.kv");
  ASSERT_EQ(users.size(), 950u);
  EXPECT_EQ(le16_at(users, 38), 240);
  EXPECT_EQ(le16_at(users, 40), 2);
  EXPECT_NE(r.err.find("note: removed link 2:240/1: it was deleted from the text\n"), std::string::npos) << r.err;
}

TEST_F(setup_merge, a_second_record_of_one_key_in_the_files_is_kept) {
  // The program allows two areas whose tags differ only in case.
  put("home/areas.kv", file("home/areas.kv") + area_bytes("a", "d:\\files\\b\\", 1));
  run_result r = recompile(text);
  ASSERT_EQ(r.code, 0) << r.err;
  std::string areas = file("home/areas.kv");
  ASSERT_EQ(areas.size(), 3u * 782);
  EXPECT_EQ(text_at(areas, 0), "A");
  EXPECT_EQ(text_at(areas, 782), "a");
  EXPECT_EQ(text_at(areas, 2 * 782), "B");
  EXPECT_NE(r.err.find("warning: kept a second area A of the files; the text can hold only one\n"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kestov::setup::testing
