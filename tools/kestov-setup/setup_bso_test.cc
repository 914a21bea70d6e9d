// What kestov-bso needs beyond the five files: [bso] and the links'
// packet_password reach bso.cfg through compile (readable by the node's user
// alone), come back through dump, and go when the text no longer has them.
#include <sys/stat.h>

#include "setup_test_support.h"

namespace kestov::setup::testing {
namespace {

// The valid text with the mailer's outbound and Max's packet password.
std::string bso_text(const std::string& bso_table = "[bso]\noutbound = 'd:\\bso\\'\nzone = 2\n",
                     const std::string& packet_password = "packet_password = \"Geheim\"\n") {
  // The packet password goes in right behind the newline of the line password = "GEHEIM", so it
  // becomes a key of that same [[link]] table. Put at the end of the text, it would belong to
  // whichever table comes last.
  std::string tables = tables_text();
  size_t at = tables.find("password = \"GEHEIM\"\n") + std::string("password = \"GEHEIM\"\n").size();
  tables.insert(at, packet_password);
  return base_text() + "\n" + bso_table + tables;
}

const std::string BSO_CFG_HEAD =
    "# kestov-bso: the outbound of the mailer and the links' packet passwords.\n"
    "# Written by kestov-setup compile from kestov.toml; edit kestov.toml instead.\n";

class setup_bso : public setup_test {
 protected:
  void SetUp() override {
    setup_test::SetUp();
    kestov::testing::make_dirs(host("bso"));
  }
  // The mask 07777 drops the file type bits of st_mode and keeps the permission bits, so the
  // result compares directly with values like S_IRUSR | S_IWUSR, which is 0600.
  mode_t mode_of(const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::stat(host(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
};

TEST_F(setup_bso, compile_writes_bso_cfg_for_its_owner_alone) {
  run_result r = compile(bso_text());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(file("home/bso.cfg"), BSO_CFG_HEAD + "outbound d:\\bso\\\nzone 2\npacket_password 2:240/1 Geheim\n");
  EXPECT_EQ(mode_of("home/bso.cfg"), static_cast<mode_t>(S_IRUSR | S_IWUSR));
  // The five files know nothing of it: the link's own password is untouched.
  EXPECT_EQ(file("home/users.kv").substr(84, 7), std::string("GEHEIM\0", 7));
  // The two passwords differ only in case, and find is case-sensitive: GEHEIM at offset 84 is the
  // link's own password, while Geheim here would mean that the packet password had leaked into
  // users.kv.
  EXPECT_EQ(file("home/users.kv").find("Geheim"), std::string::npos);

  // Without a zone, kestov-bso takes the main address's.
  ASSERT_EQ(compile(bso_text("[bso]\noutbound = 'd:\\bso\\'\n")).code, 0);
  // The zone line is left out altogether; no default is written in its place.
  EXPECT_EQ(file("home/bso.cfg"), BSO_CFG_HEAD + "outbound d:\\bso\\\npacket_password 2:240/1 Geheim\n");
}

TEST_F(setup_bso, dump_keeps_them_and_a_compile_of_the_dump_gives_the_same_file) {
  ASSERT_EQ(compile(bso_text()).code, 0);
  const std::string cfg = file("home/bso.cfg");
  run_result dump = run({"dump", "--home", "d:\\home"});
  ASSERT_EQ(dump.code, 0) << dump.err;
  EXPECT_NE(dump.out.find("\n[bso]\noutbound = 'd:\\bso\\'\nzone = 2\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\npassword = \"GEHEIM\"\npacket_password = \"Geheim\"\n"), std::string::npos) << dump.out;

  // Emptied first, so that the expected bytes can only come from the dumped text and not from the
  // file of the first compile.
  put("home/bso.cfg", "");
  ASSERT_EQ(compile(dump.out).code, 0);
  EXPECT_EQ(file("home/bso.cfg"), cfg);

  // dump --write: the home's text holds them too.
  ASSERT_EQ(run({"dump", "--write", "--home", "d:\\home"}).code, 0);
  EXPECT_NE(file("home/kestov.toml").find("packet_password = \"Geheim\""), std::string::npos);
  ASSERT_EQ(run({"compile", "--home", "d:\\home"}).code, 0);
  // This compile reads kestov.toml from the home directory, so the same bytes show that dump
  // --write put both settings into that text.
  EXPECT_EQ(file("home/bso.cfg"), cfg);
}

TEST_F(setup_bso, a_text_without_them_removes_the_file) {
  ASSERT_EQ(compile(bso_text()).code, 0);
  ASSERT_TRUE(exists("home/bso.cfg"));
  // The same text as bso_text() builds, but with neither the [bso] table nor the packet_password
  // line.
  run_result r = compile(base_text() + tables_text());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(exists("home/bso.cfg"));
  run_result dump = run({"dump", "--home", "d:\\home"});
  EXPECT_EQ(dump.out.find("[bso]"), std::string::npos);
  EXPECT_EQ(dump.out.find("packet_password"), std::string::npos);

  // A packet password alone is kept: kestov-bso says what it still lacks.
  ASSERT_EQ(compile(bso_text("")).code, 0);
  // An empty first argument drops only the [bso] table; the link's packet password remains, and
  // the file then has neither an outbound nor a zone line.
  EXPECT_EQ(file("home/bso.cfg"), BSO_CFG_HEAD + "packet_password 2:240/1 Geheim\n");
}

TEST_F(setup_bso, a_damaged_bso_cfg_is_left_out_of_the_dump) {
  ASSERT_EQ(compile(bso_text()).code, 0);
  put("home/bso.cfg", "outbound d:\\bso\\\nzone zwei\n");
  run_result dump = run({"dump", "--home", "d:\\home"});
  ASSERT_EQ(dump.code, 0);
  EXPECT_EQ(dump.out.find("[bso]"), std::string::npos);
  EXPECT_EQ(dump.out.find("packet_password"), std::string::npos);
  EXPECT_NE(dump.err.find("bso.cfg:2: zone must be a number from 0 to 65535; [bso] and the packet passwords are "
                          "left out"),
            std::string::npos)
      << dump.err;
}

TEST_F(setup_bso, mistakes_are_reported_and_nothing_is_written) {
  // Each text differs from the valid one in a single point, so the expected message can be traced
  // to that point. The first case has nine characters, one more than the field holds.
  struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"packet password too long", bso_text("", "packet_password = \"123456789\"\n"),
       "error: link 2:240/1: packet_password: too long for its field (9 characters, at most 8)"},
      {"packet password with a blank", bso_text("", "packet_password = \"zwei wo\"\n"),
       "error: link 2:240/1: packet_password: must be 1 to 8 printable ASCII characters without blanks"},
      {"[bso] without outbound", bso_text("[bso]\nzone = 2\n"), "error: [bso]: outbound is missing"},
      {"zone 0", bso_text("[bso]\noutbound = 'd:\\bso\\'\nzone = 0\n"),
       "error: [bso]: zone: must be a zone from 1 to 65535 (leave it out for the zone of the main address)"},
      {"unknown key", bso_text("[bso]\noutbound = 'd:\\bso\\'\ndomain = \"fidonet\"\n"),
       "error: [bso]: unknown key \"domain\""},
      {"outbound that does not exist", bso_text("[bso]\noutbound = 'd:\\nobso\\'\n"),
       "error: [bso]: outbound: d:\\nobso\\: directory d:\\nobso\\ does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker that no compile would write: finding it unchanged afterwards shows that the failed
    // compile neither rewrote nor removed the file.
    put("home/bso.cfg", "old");
    run_result r = compile(c.text);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(file("home/bso.cfg"), "old");
  }
}

}  // namespace
}  // namespace kestov::setup::testing
