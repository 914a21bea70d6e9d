#include "config/account_log.h"

#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "config/config_file.h"
#include "config/config_state.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/format.h"
#include "platform/dos_process.h"
#include "util/text.h"

namespace kestov {

namespace {

account_file& file_for(const std::string& name) {
  std::string key = lower_copy(name);
  auto it = the_config().account_index.find(key);
  if (it != the_config().account_index.end()) return the_config().account_files[it->second];
  the_config().account_index.emplace(std::move(key), the_config().account_files.size());
  the_config().account_files.push_back(account_file{name, std::string(), false});
  return the_config().account_files.back();
}

// Appends "<word> <time>, <name>@<address>, " as "%s %li, %s@%s, " makes it.
void put_line_head(std::string& lines, const char* word, long now, const std::string& name,
                   const std::string& addr) {
  char time_text[24];
  int n = std::snprintf(time_text, sizeof time_text, "%li", now);
  lines += word;
  lines += ' ';
  lines.append(time_text, static_cast<size_t>(n));
  lines += ", ";
  lines += name;
  lines += '@';
  lines += addr;
  lines += ", ";
}

// The subscriptions as the table holds them, not as the caller's copy may
// already have changed them: none for a link the table lacks.
void collect_already_linked(const user_rec& link, long now, const std::string& addr, std::string& lines) {
  user_rec current = link;
  current.subs.reset();
  load_userareas(&current);
  if (!current.subs) return;
  for (const userarea_rec& e : current.subs->entries) {
    put_line_head(lines, "AlreadyLinked", now, link.name, addr);
    lines += e.tag;
    lines += '\n';
  }
}

// Appends the lines to the file and closes it; 0, or -1 with sys_errno set.
int append_lines(const std::string& name, const std::string& lines) {
  dos_file file;
  if (file.open(name, "at", share_mode::deny_write) != 0) return -1;
  bool written = file.write(lines) == lines.size();
  int err = sys_errno;
  if (file.close() != 0 && written) {
    written = false;
    err = sys_errno;
  }
  sys_errno = err;
  return written ? 0 : -1;
}

}  // namespace

int account_log(const user_rec& link, int addr_index, const char* word, const char* fmt, ...) {
  if (link.account_name.empty()) return 0;
  va_list ap;
  va_start(ap, fmt);
  std::string text;
  bool ok = append_vformat(text, fmt, ap);
  va_end(ap);
  if (!ok) {
    sys_errno = DOS_EINVAL;
    return 1;
  }

  if (addr_index < 0 || addr_index >= MAX_USER_ADDR) addr_index = 0;
  std::string addr = format_addr(link.addr[addr_index]);
  long now = static_cast<long>(time_now());
  std::string name = cfg().accounts_dir + link.account_name + ".acc";

  account_file& file = file_for(name);
  if (!file.decided) {
    // Decided now, not when the lines are written: by then the file may hold
    // nothing yet although this run has lines for it, and a line collected
    // later (a link made by the robot) must not come after AlreadyLinked
    // lines that already list its area.
    file.decided = true;
    if (path_missing(name) != 0) collect_already_linked(link, now, addr, file.lines);
  }
  put_line_head(file.lines, word, now, link.name, addr);
  file.lines += text;
  file.lines += '\n';
  set_log_flush_hook(flush_account_logs);
  return 0;
}

void flush_account_logs() {
  // By index and taking each file's lines before writing them: a report below
  // may end the program (the log failing), and fatal_exit flushes again; that
  // flush then finds only the files not yet written.
  for (size_t i = 0; i < the_config().account_files.size(); ++i) {
    if (the_config().account_files[i].lines.empty()) continue;
    std::string lines;
    lines.swap(the_config().account_files[i].lines);
    const std::string name = the_config().account_files[i].name;
    if (append_lines(name, lines) == 0) continue;
    the_config().account_files[i].decided = false;
    report_write_error(name);
  }
}

}  // namespace kestov
