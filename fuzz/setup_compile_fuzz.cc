// The compiler of kestov-setup on any text: kestov.toml is edited by hand. The
// input is the text. It is read and checked; a text without errors is merged
// as a compile merges it (into an empty home, and over a node compiled
// before) and encoded into the five files. What the program then reads from
// those files must encode to the same bytes, and what dump writes of them
// must compile to the same bytes again.
#include "fuzz_support.h"
#include "setup_merge.h"
#include "setup_reader.h"
#include "setup_tables.h"
#include "setup_writer.h"

using namespace kestov;
using namespace kestov::setup;

namespace {

// A node compiled before: a group, two areas, a link subscribed to one.
const char* const EARLIER_TEXT = R"([system]
addresses = ["2:240/5", "2:240/5.1"]
log_file = 'd:\home\kestov.log'

[directories]
netmail = 'd:\netmail\'
inbound = 'd:\in\'
outbound = 'd:\out\'
bad = 'd:\bad\'
passthru_hold = 'd:\hold\'
accounts = 'd:\acc\'

[[group]]
number = 1
name = "FILES"

[[area]]
tag = "A"
group = "FILES"
directory = 'd:\files\a\'

[[area]]
tag = "B"
group = "FILES"
directory = 'd:\files\b\'

[[link]]
name = "Max Mustermann"
addresses = ["2:240/1"]
password = "GEHEIM"
flags = ["USER_ACTIVE"]
[link.areas]
A = ["SEND", "RECEIVE"]
)";

// What a compile of the text into an empty home writes; false when the text
// has errors.
bool compile_fresh(const std::string& text, node_tables& wanted, table_images& images) {
  diagnostics diag("kestov.toml");
  text_node parsed;
  if (!read_text(text, diag, parsed)) return false;
  wanted = parsed.tables;
  wanted.has_userareas = true;
  sort_tables(wanted);
  node_tables merged = merge_tables(wanted, nullptr, node_tables{}, diag);
  images = encode_tables(merged);
  return true;
}

bool same_images(const table_images& a, const table_images& b) {
  return a.cfg == b.cfg && a.groups == b.groups && a.areas == b.areas && a.users == b.users &&
         a.userareas == b.userareas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node::get().start_input();
  std::string text(fuzz::input_bytes(data, size));
  node_tables wanted;
  table_images images;
  if (!compile_fresh(text, wanted, images)) return 0;

  // The files as the program reads them encode to the same bytes.
  std::vector<std::string> problems;
  node_tables files = decode_tables(images, problems);
  fuzz::expect(problems.empty(), "the files a compile writes read without problems");
  fuzz::expect(same_images(encode_tables(files), images), "the files a compile writes read back as written");
  table_images unpacked;
  fuzz::expect(decode_snapshot(encode_snapshot(images), unpacked) && same_images(unpacked, images),
               "the snapshot keeps the files as they are");

  // Dumped and compiled again: the same files.
  node_tables again_wanted;
  table_images again;
  fuzz::expect(compile_fresh(write_text(files, "d:\\home\\"), again_wanted, again),
               "what dump writes compiles without errors");
  fuzz::expect(same_images(again, images), "what dump writes compiles to the same files");

  // Merged over a node compiled before, with its snapshot.
  node_tables earlier_wanted;
  table_images earlier;
  fuzz::expect(compile_fresh(EARLIER_TEXT, earlier_wanted, earlier), "the earlier node compiles");
  node_tables earlier_files = decode_tables(earlier, problems);
  diagnostics diag("kestov.toml");
  node_tables merged = merge_tables(wanted, &earlier_wanted, earlier_files, diag);
  table_images over = encode_tables(merged);
  fuzz::expect(same_images(encode_tables(decode_tables(over, problems)), over),
               "the files of a merge read back as written");
  return 0;
}
