// The netmail reader on any bytes: a stored message N.msg is written by other
// programs and holds what a sender put into it. The input is the whole file;
// its header and control lines are read, its text read back line by line with
// two buffer sizes, and its attribute word changed.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_support.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_reader.h"
#include "platform/dos_file.h"

using namespace kestov;

namespace {

// The text behind the header, read with buffer_size as the robot reads it;
// every piece must be what the file holds there.
std::string text_read_back(dos_file& file, size_t buffer_size) {
  std::string back;
  std::vector<char> line(buffer_size);
  int64_t at = file.tell();
  while (read_msg_line(line.data(), line.size(), file)) {
    int64_t next = file.tell();
    size_t n = static_cast<size_t>(next - at);
    fuzz::expect(n >= 1 && n <= buffer_size - 1, "a line holds at least one byte and fits its buffer");
    fuzz::expect(line[n] == '\0', "a line is terminated");
    back.append(line.data(), n);
    at = next;
  }
  return back;
}

std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fuzz_node& node = fuzz::fuzz_node::get();
  node.start_input();
  std::string_view input = fuzz::input_bytes(data, size);
  node.put("net/1.msg", input);
  const std::string dir = "d:\\net\\";

  netmail_header_info info;
  dos_file file;
  bool read = read_netmail(dir, 1, info, file);
  fuzz::expect(read == (size >= MSG_HEADER_SIZE), "a message is read when it holds a header");
  if (!read) {
    fuzz::expect(!file.is_open(), "a message that cannot be read is closed");
    return 0;
  }
  fuzz::expect(info.sender.size() <= MAX_MSG_NAME && info.recipient.size() <= MAX_MSG_NAME,
               "names are at most 35 characters");
  fuzz::expect(info.subject.size() <= MAX_MSG_SUBJECT, "the subject is at most 71 characters");
  fuzz::expect(info.origin.domain.size() <= 63, "the origin's domain is at most 63 characters");
  fuzz::expect(file.tell() == static_cast<int64_t>(MSG_HEADER_SIZE), "the file stands at the text");

  std::string_view text = input.substr(MSG_HEADER_SIZE);
  fuzz::expect(text_read_back(file, MSG_LINE_BUFFER) == text, "the text comes back whole");
  size_t small = 2 + (size > 0 ? data[size - 1] % 14 : 0);
  fuzz::expect(file.seek(static_cast<int64_t>(MSG_HEADER_SIZE), 0) == 0, "the text can be read again");
  fuzz::expect(text_read_back(file, small) == text, "the text comes back whole in small pieces");
  file.close();

  // Only the attribute word may change.
  uint16_t bits = static_cast<uint16_t>(data[0] | data[1] << 8);
  bool set = (data[2] & 1) != 0;
  fuzz::expect(set_msg_attribute(dir, 1, bits, set) == 0, "the attribute of a readable message can be set");
  std::string after = file_bytes(node.root() + "/net/1.msg");
  fuzz::expect(after.size() == size, "setting the attribute keeps the file's length");
  fuzz::expect(std::memcmp(after.data(), data, MSG_ATTRIBUTE_OFF) == 0 &&
                   std::memcmp(after.data() + MSG_ATTRIBUTE_OFF + 2, data + MSG_ATTRIBUTE_OFF + 2,
                               size - MSG_ATTRIBUTE_OFF - 2) == 0,
               "setting the attribute keeps every other byte");
  uint16_t old_word = static_cast<uint16_t>(data[MSG_ATTRIBUTE_OFF] | data[MSG_ATTRIBUTE_OFF + 1] << 8);
  uint16_t new_word = static_cast<uint16_t>(static_cast<uint8_t>(after[MSG_ATTRIBUTE_OFF]) |
                                            static_cast<uint8_t>(after[MSG_ATTRIBUTE_OFF + 1]) << 8);
  fuzz::expect(new_word == static_cast<uint16_t>(set ? old_word | bits : old_word & ~bits),
               "the attribute word gets exactly the bits asked");
  return 0;
}
