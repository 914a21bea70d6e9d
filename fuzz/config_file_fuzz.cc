// The loader of KESTOV.CFG on any bytes: the file may be cut short, damaged or
// written by another tool. The input is the file. The record's codec must give
// back the bytes it read; a file that holds the record loads, passes the
// directory check without harm, and what a save writes loads again to the
// same bytes.
#include <array>
#include <cstring>
#include <filesystem>

#include "config/config_file.h"
#include "fuzz_support.h"

using namespace kestov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node& node = fuzz::fuzz_node::get();
  node.start_input();
  if (size >= CFG_SIZE) {
    cfg_rec decoded;
    decode_cfg(data, decoded);
    std::array<uint8_t, CFG_SIZE> back{};
    encode_cfg(decoded, back.data());
    fuzz::expect(std::memcmp(back.data(), data, CFG_SIZE) == 0, "the record encodes to the bytes it came from");
  }
  node.put("home/kestov.cfg", fuzz::input_bytes(data, size));

  int loaded = load_config();
  fuzz::expect(loaded == (size >= CFG_SIZE ? 0 : 1), "a file that holds the record loads, a shorter one does not");
  if (loaded != 0) return 0;
  check_config();

  // Saved whole and loaded by the next run: the same record.
  mark_config_changed();
  fuzz::expect(save_config() == 0, "the loaded record can be saved");
  std::array<uint8_t, CFG_SIZE> saved{};
  encode_cfg(cfg(), saved.data());
  std::error_code ec;
  fuzz::expect(std::filesystem::file_size(node.root() + "/home/kestov.cfg", ec) == CFG_SIZE + CFG_FILL,
               "the saved file holds the record and its fill");
  node.new_run();
  fuzz::expect(load_config() == 0, "the saved record loads");
  std::array<uint8_t, CFG_SIZE> again{};
  encode_cfg(cfg(), again.data());
  fuzz::expect(saved == again, "the saved record loads as it was saved");
  return 0;
}
