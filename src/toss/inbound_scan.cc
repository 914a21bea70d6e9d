#include "toss/inbound_scan.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "log/messages.h"
#include "platform/dos_error.h"
#include "platform/dos_fs.h"
#include "platform/dos_process.h"
#include "send/archivers.h"
#include "util/wildcard.h"

namespace kestov {

namespace {

// The TIC table of the running toss: one slot per TIC counted, never grown.

void print_line_end() { console_write(1, "\n"); }

// Every third TIC (the 1st, 4th, 7th ...) shows a dot while counting and
// again while collecting.
void print_progress_dot(unsigned counter) {
  if (counter % 3 == 0) console_write(1, ".");
}

bool has_tic_part(const std::string& name) { return name.find(".tic") != std::string::npos; }

bool is_plain_candidate(const dir_entry& entry) {
  return !entry.name.empty() && entry.name[0] != '.' && (entry.mode & DIR_MODE_DIRECTORY) == 0;
}

// "x.fi" followed by one hexadecimal digit.
bool ends_in_fi_hex(const std::string& name) {
  if (name.size() < 4) return false;
  if (name.compare(name.size() - 4, 3, ".fi") != 0) return false;
  char c = name.back();
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Moves a ready entry into its slot; the text buffer reserved for it goes along.
int store_ticdata(tic_table& table, unsigned index, tic_entry&& entry) {
  if (index >= table.size()) {
    sys_errno = DOS_EINVAL;
    return 1;
  }
  table[index] = std::move(entry);
  return 0;
}

// One inbound directory while it is scanned.
struct scanned_dir {
  std::string path;
  dir_list* listing = nullptr;
};

void close_listings(std::vector<scanned_dir>& dirs) {
  for (scanned_dir& d : dirs) {
    close_dir_list(d.listing);
    d.listing = nullptr;
  }
}

// True when the directory was listed; false when not (reported).
bool open_listing(scanned_dir& d) {
  d.listing = open_dir_list(d.path);
  if (d.listing) return true;
  print_line_end();
  report_open_error(d.path);
  return false;
}

}  // namespace

bool get_tic_memory(tic_table& table, unsigned count) {
  free_tic_memory(table);
  try {
    table.resize(count);
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return false;
  } catch (const std::length_error&) {
    sys_errno = DOS_ENOMEM;
    return false;
  }
  return true;
}

int put_ticdata(tic_table& table, unsigned index, const tic_entry& entry) {
  if (index >= table.size()) {
    sys_errno = DOS_EINVAL;
    return 1;
  }
  try {
    table[index] = entry;
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return 1;
  }
  return 0;
}

int get_ticdata(const tic_table& table, unsigned index, tic_entry& entry) {
  if (index >= table.size()) {
    sys_errno = DOS_EINVAL;
    return 1;
  }
  try {
    entry = table[index];
  } catch (const std::bad_alloc&) {
    sys_errno = DOS_ENOMEM;
    return 1;
  }
  return 0;
}

void free_tic_memory(tic_table& table) { tic_table().swap(table); }

bool is_tic_entry(const dir_entry& entry) { return is_plain_candidate(entry) && has_tic_part(entry.name); }

bool is_tic_bundle(const dir_entry& entry) {
  // A directory cannot be unpacked, whatever its name.
  if (!is_plain_candidate(entry) || has_tic_part(entry.name)) return false;
  return match_pattern("*.[a-z][0-9i]c", entry.name) || ends_in_fi_hex(entry.name);
}

bool unpack_tic_bundles(dir_list* listing, const std::string& directory) {
  bool found = false;
  rewind_dir_list(listing);
  while (const dir_entry* entry = read_dir_entry(listing)) {
    if (!is_tic_bundle(*entry)) continue;
    if (!found) print_line_end();
    found = true;
    std::string path = directory + entry->name;
    int result = run_archiver(path, directory, {}, std::string(), false);
    if (result == 0) {
      if (dos_remove(path) != 0) report_delete_error(path);
    } else if (result == 2) {
      failure_msg("Kann \"%s\" nicht bearbeiten! Unbekannter Packer.", path.c_str());
    } else {
      // A bundle that could not be unpacked stays for the next run.
      report_failure(failure_text("Kann \"%s\" nicht auspacken! Fehler Nr.%i: %s.", path));
    }
  }
  return found;
}

void count_tics(dir_list* listing, unsigned& counter) {
  rewind_dir_list(listing);
  while (const dir_entry* entry = read_dir_entry(listing)) {
    if (!is_tic_entry(*entry)) continue;
    print_progress_dot(counter);
    ++counter;
  }
}

bool get_ticnames(tic_table& table, dir_list* listing, const std::string& directory, unsigned& counter,
                  unsigned capacity) {
  rewind_dir_list(listing);
  while (counter < capacity) {
    const dir_entry* listed = read_dir_entry(listing);
    if (!listed) break;
    if (!is_tic_entry(*listed)) continue;

    tic_entry entry;
    entry.tic_name = listed->name;
    entry.inbound_dir = directory;
    entry.size = listed->size;
    try {
      entry.text.reserve(static_cast<size_t>(listed->size < 0 ? 0 : listed->size) + 1);
    } catch (const std::exception&) {
      print_line_end();
      report_no_memory("get_ticnames(): malloc()");
      return false;
    }
    if (store_ticdata(table, counter, std::move(entry)) != 0) {
      print_line_end();
      report_labelled_error("get_ticnames()", "put_ticdata()");
      return false;
    }
    print_progress_dot(counter);
    ++counter;
  }
  // TICs beyond the capacity appeared after counting; the next run takes them.
  return true;
}

unsigned scan_inbound(tic_table& table, unsigned& found, unsigned& counted) {
  found = 0;
  counted = 0;

  std::vector<scanned_dir> dirs;
  if (!cfg().secure_inbound_dir.empty()) dirs.push_back({cfg().secure_inbound_dir});
  dirs.push_back({cfg().inbound_dir});

  for (scanned_dir& d : dirs) {
    if (!open_listing(d)) {
      close_listings(dirs);
      return 0;
    }
  }

  // The TICs that a bundle held are counted in the same run: list anew.
  for (scanned_dir& d : dirs) {
    if (unpack_tic_bundles(d.listing, d.path)) {
      close_dir_list(d.listing);
      if (!open_listing(d)) {
        close_listings(dirs);
        return 0;
      }
    } else {
      rewind_dir_list(d.listing);
    }
  }

  for (scanned_dir& d : dirs) count_tics(d.listing, counted);
  if (counted == 0) {
    print_line_end();
    close_listings(dirs);
    return 0;
  }

  if (!get_tic_memory(table, counted)) {
    print_line_end();
    report_no_memory("scan_inbound(): get_tic_memory()");
    close_listings(dirs);
    counted = 0;
    return 0;
  }

  unsigned collected = 0;
  for (scanned_dir& d : dirs) {
    if (!get_ticnames(table, d.listing, d.path, collected, counted)) {
      close_listings(dirs);
      // Nothing will be tossed, so nobody else releases the table.
      free_tic_memory(table);
      return 0;
    }
  }

  close_listings(dirs);
  print_line_end();
  if (collected < counted) msg_out(0, "scan_inbound(): Jemand hat ein %u paar TICs geklaut!", counted - collected);
  found = collected;
  return collected;
}

}  // namespace kestov
