// The dupe database dupefile.dat on any bytes: the file may be cut short by a
// full disk or a kill, or be damaged. The input is the file. It is opened as a
// send run opens it (a damaged header may end the program on purpose, exit
// code 2), its records are looked up, one is added, and it is trimmed to a
// limit taken from the input.
#include <algorithm>
#include <filesystem>

#include "config/config_file.h"
#include "fuzz_support.h"
#include "send/dupe_db.h"
#include "util/coding.h"
#include "util/text.h"

using namespace kestov;

namespace {

// The records the file holds in full among those its header counts.
size_t records_held(std::string_view file) {
  if (file.size() < DUPE_HEADER_SIZE) return 0;
  int32_t count = get_i32(reinterpret_cast<const uint8_t*>(file.data()), 22);
  size_t in_file = file.size() > DUPE_BLOCK_SIZE ? (file.size() - DUPE_BLOCK_SIZE) / DUPE_BLOCK_SIZE : 0;
  return count <= 0 ? 0 : std::min(static_cast<size_t>(count), in_file);
}

void look_up_and_add(std::string_view file) {
  fuzz::expect(open_duperecs() == 0, "a database with a whole header opens");
  // A record whose name is in the stored form (lower case, at most 12
  // characters) is found.
  size_t held = records_held(file);
  for (size_t i = 0; i < std::min<size_t>(held, 8); ++i) {
    duperec r;
    decode_duperec(reinterpret_cast<const uint8_t*>(file.data()) + DUPE_BLOCK_SIZE * (i + 1), r);
    if (r.file_name.size() > DUPE_NAME_WIDTH - 1 || lower_copy(r.file_name) != r.file_name) continue;
    fuzz::expect(is_dupe_in_group(r.group, r.file_name), "a recorded file is a dupe in its group");
  }
  fuzz::expect(add_dupe_record(7, "NEW.ZIP", true) == 0, "a record can be added");
  fuzz::expect(is_dupe_in_group(7, "new.zip"), "an added file is a dupe at once");
  close_duperecs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node& node = fuzz::fuzz_node::get();
  node.start_input();
  std::string_view file = fuzz::input_bytes(data, size);
  node.put("home/dupefile.dat", file);

  if (size < DUPE_HEADER_SIZE) {
    fuzz::expect(open_duperecs() == 1, "a database without a whole header is refused");
    return 0;
  }
  int code = fuzz::exit_code_of([&] { look_up_and_add(file); });
  if (code != -1) {
    fuzz::expect(code == 2, "a damaged database ends the program with exit code 2");
    return 0;
  }

  // Trimmed, the file holds the header and at most the limit of records.
  node.new_run();
  cfg().dupe_limit = static_cast<uint16_t>(1 + data[size - 1] % 8);
  code = fuzz::exit_code_of([] { fuzz::expect(trim_duperecs() == 0, "the database can be trimmed"); });
  fuzz::expect(code == -1, "a database that opened once opens again for trimming");
  std::error_code ec;
  uintmax_t trimmed = std::filesystem::file_size(node.root() + "/home/dupefile.dat", ec);
  fuzz::expect(!ec && trimmed >= DUPE_BLOCK_SIZE, "the trimmed database keeps its header");
  if (records_held(file) + 1 > cfg().dupe_limit)
    fuzz::expect(trimmed <= DUPE_BLOCK_SIZE * (1 + size_t{cfg().dupe_limit}), "a trimmed database holds the limit");
  return 0;
}
