/*
 * Keeps a line-based log of a scan's progress, from which a later scan can finish or undo a
 * stopped one. begin() empties the file, made() and saving() append to it, and end() removes it.
 * The parser turns the same lines back into lists of message numbers.
 */
#include "robot/scan_journal.h"

#include <cstdlib>

#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "util/home.h"

namespace kestov {

std::string scan_journal_path() { return home_dir() + SCAN_JOURNAL_NAME; }

scan_journal_record parse_scan_journal(const std::string& text) {
  scan_journal_record record;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A number cut from 123 to 12 would name another message, so an unended line is dropped.
    if (end == std::string::npos) break;  // cut short by a stop
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line == "SAVING") {
      record.saving = true;
      continue;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string key = line.substr(0, tab);
    std::string rest = line.substr(tab + 1);
    if (key == "REQ" || key == "REF") {
      long n = std::strtol(rest.c_str(), nullptr, 10);
      if (n > 0 && n <= INT32_MAX) (key == "REQ" ? record.requests : record.refused).push_back(static_cast<int32_t>(n));
    } else if (key == "MSG") {
      // The last tab separates the number, so a tab within the directory stays part of it.
      size_t tab2 = rest.rfind('\t');
      if (tab2 == std::string::npos) continue;
      long n = std::strtol(rest.c_str() + tab2 + 1, nullptr, 10);
      if (n > 0 && n <= INT32_MAX) record.made.emplace_back(rest.substr(0, tab2), static_cast<int32_t>(n));
    }
  }
  return record;
}

int scan_journal::begin() {
  file_.close();
  std::string path = scan_journal_path();
  if (file_.open(path, "wb") != 0) {
    report_create_error(path);
    return 1;
  }
  return 0;
}

int scan_journal::append(const std::string& text, bool to_disk) {
  if (!file_.is_open()) return 1;
  // Closing on failure makes later appends return 1 until begin() reopens the file, so saving()
  // also fails after a lost made() line.
  if (file_.write(text) != text.size() || (to_disk ? file_.sync() : file_.flush()) != 0) {
    report_write_error(scan_journal_path());
    file_.close();
    return 1;
  }
  return 0;
}

void scan_journal::made(const std::string& directory, int32_t number) {
  append("MSG\t" + directory + "\t" + std::to_string(number) + "\n", false);
}

int scan_journal::saving(const std::vector<int32_t>& requests, const std::vector<int32_t>& refused) {
  std::string text;
  for (int32_t n : requests) text += "REQ\t" + std::to_string(n) + "\n";
  for (int32_t n : refused) text += "REF\t" + std::to_string(n) + "\n";
  // Written last and synced: a journal cut before this line reads as uncommitted, whatever REQ
  // lines it holds.
  text += "SAVING\n";
  return append(text, true);
}

int scan_journal::end() {
  file_.close();
  std::string path = scan_journal_path();
  // A journal already gone counts as success.
  if (dos_remove(path) != 0 && sys_errno != DOS_ENOENT) {
    report_delete_error(path);
    return 1;
  }
  return 0;
}

}  // namespace kestov
