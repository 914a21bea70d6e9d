// The scan's journal ("scan.jnl" in the home directory). The robot carries
// out a scan's requests in memory and saves the tables once, at the end; the
// journal makes that as safe as saving after every request:
//
//   MSG <tab> directory <tab> number   a message made (named as soon as its
//                                       file exists, before anything is in it)
//   REQ <tab> number                   a request carried out
//   REF <tab> number                   a message refused (stranger, password)
//   SAVING                             every changed table is written beside
//                                       its file, and they now take their places
//
// A run stopped before SAVING has changed no table: the next scan deletes the
// messages named and answers the requests again. A run stopped after it has:
// the next scan puts the tables left prepared in their places and marks the
// requests named as taken.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_file.h"

namespace kestov {

inline constexpr const char* SCAN_JOURNAL_NAME = "scan.jnl";

struct scan_journal_record {
  std::vector<std::pair<std::string, int32_t>> made;
  std::vector<int32_t> requests;
  std::vector<int32_t> refused;
  bool saving = false;
};

// Reads a journal's text; lines that are not whole (a stop while one was
// written) count for nothing.
scan_journal_record parse_scan_journal(const std::string& text);

class scan_journal {
 public:
  // Starts the journal empty. 0, or 1 (reported).
  int begin();
  // Names a message made. A failure is reported (the work is then taken back).
  void made(const std::string& directory, int32_t number);
  // Names the requests carried out and the messages refused, and says that
  // the commit begins, flushed to the disk. 0, or 1 (reported).
  int saving(const std::vector<int32_t>& requests, const std::vector<int32_t>& refused);
  // Removes the journal: the work is finished or taken back. 0, or 1
  // (reported).
  int end();

 private:
  int append(const std::string& text, bool to_disk);
  dos_file file_;
};

std::string scan_journal_path();

}  // namespace kestov
