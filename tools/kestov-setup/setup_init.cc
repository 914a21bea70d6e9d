// `kestov-setup init DIR`: a starter node that runs at once: the directories, a
// commented kestov.toml with one group, one area and one link, the robot's
// help.txt, and the compiled files.
#include <random>

#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "setup_commands.h"
#include "setup_files.h"
#include "setup_names.h"
#include "setup_paths.h"

namespace kestov::setup {

namespace {

// A parent stands before its child (files before files/nodelist), since the directories are made
// in this order.
const char* const STARTER_DIRS[] = {"home", "in", "secure", "out", "bad", "hold", "acc", "netmail", "files",
                                    "files/nodelist"};

// {DIR}, {HOME}, {ADDRESS}, {LINK} and {PASSWORD} are filled in.
constexpr const char* STARTER_TEXT = R"(# kestov.toml: the configuration of the Kestovar node in {DIR}
#
# After every change, write it into the program's files with
#     kestov-setup compile {HOME}/kestov.toml
# What the program learns by itself (counters, statistics, areas it creates,
# subscriptions the robot changes) is kept by every compile.
# Every key is described in doc/setup.md. Paths are host paths (/srv/fido/in)
# or DOS paths ('d:\fido\in\', with KESTOV_DRIVE_D=/srv/fido); the
# directories must exist. This file holds the links' passwords: keep it
# readable for the node's user only.

[system]
# The node's own addresses (AKAs); the first one is the main address.
addresses = ["{ADDRESS}"]
# The domain of each zone range.
domains = [
  { zones = [1, 6], domain = "fidonet" },
]
# ROBOT_KILL_SENT, ROBOT_DELETE, ATTACH_TOGETHER, NO_REPLACE, DESC_IF_EMPTY,
# DESC_ALWAYS
options = ["ROBOT_KILL_SENT"]
log_file = "{HOME}/kestov.log"
# Messages up to this level go into the log: 0 results and errors, 1 details,
# 2 housekeeping.
log_level = 2
area_action_log = "{HOME}/areas.log"
# Netmails are split at this size (0: 12000 bytes).
netmail_split_size = 0
# Dupe records kept when they are packed (0: all).
dupe_limit = 0
# Largest TIC bundle for a link, in KB (0: no limit).
tic_bundle_limit = 0

[directories]
netmail = "{DIR}/netmail"
inbound = "{DIR}/in"
secure_inbound = "{DIR}/secure"
outbound = "{DIR}/out"
bad = "{DIR}/bad"
passthru_hold = "{DIR}/hold"
accounts = "{DIR}/acc"

[lists]
# File request lists of the mailbox (only their directories are checked).
magic = ""
freq = ""
secure_freq = ""

[descriptions]
# The description of a file whose TIC brings none.
missing = "Keine Beschreibung vorhanden"
# The character in front of the second and later lines of a description.
continuation = "+"
# A download counter in front of descriptions, like [00]; width 0: none.
counter_open = "["
counter_close = "]"
counter_width = 0
counter_fill = "0"

[repack]
# REPACK_NEVER, REPACK_NOT_SAME
flags = ["REPACK_NEVER"]
# The command that repacks received files ($ARCHIVE$, $DESTEXT$).
command = ""
packer = ""
# What an exit code of the repack command means: keep (the file as received),
# leave (the TIC for the next run) or repacked.
errorlevels = [
  # { code = 1, text = "Warnung", action = "repacked" },
]

# The archivers: name (the archive extension), letter (first letter of the
# extension of TIC bundles), unpack and pack commands. $ARCHIVE$ is the
# archive, $FILENAMES$ the files (*.* for all), and $TEMPPATH$ (replaced by
# nothing) runs the command in the work directory.
[[packer]]
name = "zip"
letter = "Z"
unpack = "unzip -o -qq $ARCHIVE$ $TEMPPATH$"
pack = "zip -j -q -r $ARCHIVE$ . $TEMPPATH$"

[[packer]]
name = "arj"
letter = "A"
unpack = "arj e -y $ARCHIVE$ $TEMPPATH$"
pack = "arj a -e -y $ARCHIVE$ $FILENAMES$ $TEMPPATH$"

# Groups of areas; links get access by group.
[[group]]
number = 0
name = "FILES"
# Areas made for TICs or requests get a directory below this one.
new_area_directory = "{DIR}/files"
new_area_flags = ["AREA_DUPES", "AREA_CHECK_CRC", "AREA_CHECK_SIZE"]

# File areas.
[[area]]
tag = "NODELIST"
description = "Nodelisten"
group = "FILES"
directory = "{DIR}/files/nodelist"
flags = ["AREA_DUPES", "AREA_CHECK_CRC", "AREA_CHECK_SIZE"]

# Links: the systems that exchange files with this one. Change the example
# to your uplink: its sysop's name, its address and the password you agree.
[[link]]
name = "Uplink Sysop"
addresses = ["{LINK}"]
password = "{PASSWORD}"
flags = ["USER_ACTIVE", "USER_TICS", "USER_MAY_LINK", "USER_MAY_UNLINK", "USER_MAY_PAUSE", "USER_MAY_PWD"]
netmail = []
rights = ["USER_MAY_TIC", "USER_MAY_NOTIFY", "USER_MAY_RESCAN", "USER_MAY_COMPRESS"]
groups = ["FILES"]
default_mode = ["SEND", "RECEIVE"]
packer = "zip"
[link.areas]
NODELIST = ["SEND", "RECEIVE"]
)";

// The robot's help netmail, sent byte for byte: DOS line ends, code page 437.
constexpr const char* HELP_TEXT =
    "Hilfe zum Area-Manager\r\n"
    "======================\r\n"
    "\r\n"
    "Schicke eine Netmail an \"KESTOV\" auf meinem System. Der Betreff ist Dein\r\n"
    "Passwort. Jede Zeile des Textes ist ein Auftrag:\r\n"
    "\r\n"
    "  +AREA           Area bestellen (auch ohne \"+\"; Jokerzeichen: +NODE*)\r\n"
    "  -AREA           Area abbestellen\r\n"
    "  =AREA           Area neu bestellen\r\n"
    "  +AREA,R=n       bestellen und die n neuesten Dateien senden\r\n"
    "  +AREA,D=n       bestellen und die Dateien der letzten n Tage senden\r\n"
    "\r\n"
    "  %LIST           alle Areas\r\n"
    "  %QUERY          Deine bestellten Areas\r\n"
    "  %UNLINKED       die Areas, die Du nicht bestellt hast\r\n"
    "  %HELP           diese Hilfe\r\n"
    "  %INFO           Deine Einstellungen\r\n"
    "  %STATEMENT      Deine Abrechnung\r\n"
    "  %STATISTICS     die Statistik\r\n"
    "  %RESCAN         die folgenden Bestellungen neu senden\r\n"
    "  %PAUSE          nichts mehr senden bis %RESUME\r\n"
    "  %RESUME         wieder senden\r\n"
    "  %PWD neu        Passwort aendern\r\n"
    "  %TIC ON|OFF     TIC-Dateien an oder aus\r\n"
    "  %NOTIFY ON|OFF  Benachrichtigungen an oder aus\r\n"
    "  %COMPRESS TIC|FILES|PACKER=name  Kompression einstellen\r\n";

// Replaces every occurrence of key, which must not be empty. The search goes on behind the
// inserted value, so a value that contains the key is not filled again: "{DIR}/in" with "/srv"
// becomes "/srv/in", and the next search starts at position 4.
std::string fill(std::string text, const std::string& key, const std::string& value) {
  for (size_t pos = 0; (pos = text.find(key, pos)) != std::string::npos; pos += value.size())
    text.replace(pos, key.size(), value);
  return text;
}

// Eight characters without the ones that look alike (0/O, 1/I).
std::string new_password() {
  // 24 letters and 8 digits, 32 characters in all, so eight picks give 32^8 (2^40) possible
  // passwords.
  static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  // Both bounds are inclusive. The array has 33 bytes with its closing zero, so 33 - 2 = 31 is the
  // index of the last character, and the zero is never picked.
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  std::string out;
  for (int i = 0; i < 8; ++i) out += letters[pick(device)];
  return out;
}

// A directory that is already there counts as made, so init can go into a prepared directory or be
// repeated after a failure halfway. Something else of that name gives false.
bool make_dir(const std::string& host) {
  std::string dos = dos_word(host);
  dos_stat_info st;
  if (dos_stat(dos, st) == 0) return st.is_dir;
  return dos_mkdir(dos) == 0;
}

}  // namespace

// The arguments and the existing files are checked before the first directory is made, so a
// refusal leaves the disk untouched. After that come the directories, then the two text files,
// then the compile, each step needing the one before. A failure later on leaves in place what was
// made so far.
int init_command(const init_options& options, const setup_io& io) {
  ftn_addr own;
  // Zone 0 is refused even when the text parses, since the example link below takes over the zone.
  if (!parse_full_addr(options.address, own) || own.zone == 0) {
    io.err("kestov-setup: init: \"" + options.address + "\" is no address (zone:net/node, for example 2:240/5)\n");
    return EXIT_USAGE;
  }
  std::string dir = absolute_host_path(options.dir);
  // The path is pasted into quoted TOML strings, where a quote would end the string and a
  // backslash would start an escape. The absolute form is checked because that is the text filled
  // in later.
  if (dir.find_first_of(" \t'\"\\") != std::string::npos) {
    io.err("kestov-setup: init: " + dir + ": the node's path must not hold blanks, quotes or backslashes\n");
    return EXIT_USAGE;
  }
  // For the root directory, dir + "/home" would give "//home".
  std::string home = dir == "/" ? "/home" : dir + "/home";
  // Either file marks an existing node: the text configuration, or a compiled one that may have
  // been made without it.
  for (const char* name : {"kestov.toml", "kestov.cfg"}) {
    dos_stat_info st;
    if (dos_stat(dos_word(home + "/" + name), st) == 0) {
      io.err("kestov-setup: init: " + home + "/" + name + " exists; init never overwrites a node\n");
      return EXIT_FILES;
    }
  }
  // The prefix for everything below the node's directory: empty for the root, so that "/in" comes
  // out and not "//in".
  std::string base = dir == "/" ? "" : dir;
  if (!make_dir(dir)) {
    io.err("kestov-setup: init: cannot make " + dir + " (" + system_error_text() + ")\n");
    return EXIT_FILES;
  }
  // Stops at the first directory that fails; those made before it stay and are accepted by the
  // next try.
  for (const char* sub : STARTER_DIRS) {
    std::string path = base + "/" + sub;
    if (!make_dir(path)) {
      io.err("kestov-setup: init: cannot make " + path + " (" + system_error_text() + ")\n");
      return EXIT_FILES;
    }
  }

  // The example link is node 1 of the same net, or node 2 when this node is node 1 itself, so the
  // two never share an address: 2:240/5 gets 2:240/1, and 2:240/1 gets 2:240/2. The last 0 leaves
  // out any point number of the own address.
  ftn_addr link{own.zone, own.net, static_cast<uint16_t>(own.node == 1 ? 2 : 1), 0};
  std::string password = new_password();
  std::string text = STARTER_TEXT;
  text = fill(text, "{HOME}", home);
  // Takes base, not dir: the template writes a slash after each {DIR} in its paths, so at the root
  // "{DIR}/netmail" has to become "/netmail".
  text = fill(text, "{DIR}", base);
  text = fill(text, "{ADDRESS}", full_addr_text(own));
  text = fill(text, "{LINK}", full_addr_text(link));
  text = fill(text, "{PASSWORD}", password);
  // The text holds the new password in the clear, so only the owner may read it.
  std::vector<file_image> files = {{dos_word(home + "/kestov.toml"), text, file_access::owner_only}};
  // A help.txt that is already there is kept, as the sysop may have written it. kestov.toml needs
  // no such test, because the loop above has already returned if it exists.
  if (!dos_exists(dos_word(home + "/help.txt"))) files.push_back({dos_word(home + "/help.txt"), HELP_TEXT});
  std::string failure = replace_files(files);
  if (!failure.empty()) {
    io.err("kestov-setup: init: " + failure + "\n");
    return EXIT_FILES;
  }

  compile_options compile;
  // The compile reads the file just written, by its host path, the way a later compile from the
  // command line would.
  compile.text_file = home + "/kestov.toml";
  compile.home = home;
  int result = compile_command(compile, io);
  // The written files stay, so the sysop can correct the text and compile it. Running init again
  // would not help: it would stop at the existing kestov.toml.
  if (result != EXIT_OK) {
    io.err("kestov-setup: init: the starter configuration did not compile; correct " + home +
           "/kestov.toml and run kestov-setup compile\n");
    return result;
  }
  // Reached only after a successful compile. When the compile fails, the password is not shown and
  // has to be read from kestov.toml.
  io.out("kestov-setup: made a starter node in " + dir + "\n" +
         "  the text configuration: " + home + "/kestov.toml (after changes: kestov-setup compile " + home +
         "/kestov.toml)\n" + "  the example link " + full_addr_text(link) + " has the password " + password +
         " (shown only now; it stands in kestov.toml)\n" + "  a first run: KESTOV=" + home + " kestov TOSS\n");
  return EXIT_OK;
}

}  // namespace kestov::setup
