// The TIC parser on any bytes: a TIC comes from a link or from anyone who can
// put a file into the inbound. The input is the TIC file as it lies in the
// inbound; it is read and parsed as a toss does.
#include "fuzz_support.h"
#include "send/tic_entry.h"
#include "toss/tic_parser.h"

using namespace kestov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node& node = fuzz::fuzz_node::get();
  node.start_input();
  node.put("in/ab123456.tic", fuzz::input_bytes(data, size));

  tic_entry entry;
  entry.tic_name = "ab123456.tic";
  entry.inbound_dir = "d:\\in\\";
  entry.size = static_cast<int32_t>(size);
  fuzz::expect(read_tic_text(entry) == 0, "a TIC in the inbound can be read");
  fuzz::expect(entry.text.size() <= size, "the text is no longer than the file");
  fuzz::expect(entry.text.find_first_of(std::string_view("\r\0\x1a", 3)) == std::string::npos,
               "the text holds no carriage return, zero byte or Ctrl-Z");

  parse_tic(entry);
  fuzz::expect(entry.area_tag.size() <= MAX_TIC_AREA_TAG, "the area tag is at most 50 characters");
  fuzz::expect(entry.pw.size() <= MAX_TIC_PW, "the password is at most 9 characters");
  if (entry.file_name_unsafe)
    fuzz::expect(entry.file_name.empty(), "an unsafe File value leaves no file name");
  else
    fuzz::expect(!unsafe_file_value(entry.file_name), "a file name taken is a plain name of the inbound");
  return 0;
}
