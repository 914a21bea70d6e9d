#include "config/account_log.h"

#include <cstdarg>

#include "config/config_file.h"
#include "config/ftn_addr.h"
#include "config/tables.h"
#include "log/messages.h"
#include "main/home.h"
#include "platform/dos_file.h"
#include "platform/dos_process.h"

namespace kestov {

int account_log(const user_rec& link, int addr_index, const char* word, const char* fmt, ...) {
  if (link.account_name.empty()) return 0;
  std::string name = cfg.accounts_dir + link.account_name + ".acc";
  bool is_new = path_missing(name) != 0;
  dos_file file;
  if (file.open(name, "at", share_mode::deny_write) != 0) {
    report_write_error(name);
    return 1;
  }
  if (addr_index < 0 || addr_index >= MAX_USER_ADDR) addr_index = 0;
  std::string addr = format_addr(link.addr[addr_index]);
  long now = static_cast<long>(time_now());

  if (is_new) {
    // The subscriptions as the table holds them, not as the caller's copy
    // may already have changed them: none for a link the table lacks.
    user_rec current = link;
    current.subs.reset();
    load_userareas(&current);
    if (current.subs)
      for (const userarea_rec& e : current.subs->entries)
        file.printf("AlreadyLinked %li, %s@%s, %s\n", now, link.name.c_str(), addr.c_str(), e.tag.c_str());
  }

  file.printf("%s %li, %s@%s, ", word, now, link.name.c_str(), addr.c_str());
  va_list ap;
  va_start(ap, fmt);
  int written = file.vprintf(fmt, ap);
  va_end(ap);
  file.write("\n");
  int closed = file.close();
  return written < 0 || closed != 0 ? 1 : 0;
}

}  // namespace kestov
