/*
 * Turns a path from the text into the DOS form that is stored, and a stored one back into a host
 * path. convert_path refuses unusable characters and then picks the host or the DOS route; both
 * check the length of the stored form and that the directory exists. The host route also resolves
 * its result again and compares it with what was written, because lower case and drive mappings
 * can lead elsewhere. path_text applies the same conversion backwards and gives a host path only
 * if that would be stored as the same bytes.
 */
#include "setup_paths.h"

#include <vector>

#include "platform/dos_fs.h"
#include "util/home.h"
#include "util/text.h"

namespace kestov::setup {

namespace {

// Normalises by text alone, without looking at the disk: empty parts and single dots vanish, and a
// double dot removes the part before it or does nothing at the root. So /srv/./a/../fido//in/
// gives srv, fido, in.
std::vector<std::string> split_parts(const std::string& path, char sep) {
  std::vector<std::string> parts;
  std::string part;
  // The added separator closes the last part, which would otherwise never be pushed.
  for (char c : path + sep) {
    if (c == sep) {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

std::string join_parts(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const std::string& p : parts) out += sep + p;
  return out.empty() ? std::string(1, sep) : out;
}

bool plain_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

bool has_upper(const std::string& text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

bool is_dos_form(const std::string& text) {
  return text.find('\\') != std::string::npos ||
         (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')));
}

// The directory part of a DOS path, up to and including its last backslash.
std::string dos_dir_part(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

std::string too_long(size_t have, size_t max_chars) {
  return "too long for its field (" + std::to_string(have) + " characters, at most " + std::to_string(max_chars) + ")";
}

// Errors can be returned with r.dos already filled, so a caller must look at the error and not at
// an empty path.
path_result convert_host_path(const std::string& text, path_kind kind, size_t max_chars) {
  path_result r;
  std::vector<std::string> parts = split_parts(text, '/');
  std::string host = join_parts(parts, '/');
  std::vector<std::string> lower = parts;
  for (std::string& p : lower) str_lower(p);
  r.dos = join_parts(lower, '\\');
  // A stored directory ends in a backslash, which counts towards max_chars; the root already has
  // one.
  if (kind == path_kind::directory && r.dos != "\\") r.dos += '\\';
  // Must come before parts.end() - 1 is used below, which needs at least one part.
  if (kind == path_kind::file && parts.empty()) {
    r.error = "names no file";
    return r;
  }
  if (r.dos.size() > max_chars) {
    r.error = "stored as " + r.dos + ", " + too_long(r.dos.size(), max_chars);
    return r;
  }
  std::string dir_host = kind == path_kind::directory ? host : join_parts({parts.begin(), parts.end() - 1}, '/');
  std::string dir_dos = kind == path_kind::directory ? r.dos : dos_dir_part(r.dos);
  std::string found = resolve_path(r.dos);
  std::string found_dir = resolve_path(dir_dos);
  if (!dir_exists(dir_dos)) {
    r.error = "directory " + dir_host + " does not exist";
    // A drive mapping puts a drive-less path elsewhere: say where it looked.
    if (lower_copy(found_dir) != lower_copy(dir_host)) r.error += " (the program looks for it as " + found_dir + ")";
    return r;
  }
  // An existing directory is not enough: the stored path may resolve to a different one than the
  // text names, for example when two names differ only in case.
  if (found_dir != dir_host) {
    r.error = "the program would find this directory as " + found_dir +
              " (it uses paths in lower case and resolves them ignoring case"
              ", on drive C: when KESTOV_DRIVE_C is set); write a DOS path instead";
    return r;
  }
  // The directory is right at this point, so a difference can only lie in the file name. That is a
  // warning, and the file itself need not exist.
  if (found != host)
    r.warning = "the program uses this file as " + found;
  else if (has_upper(host))
    r.warning = "has upper-case letters; the program keeps paths in lower case and finds " + host + " ignoring case";
  return r;
}

// Keeps the text as written, letter case included, apart from a backslash added to a directory:
// d:\fido\in is stored as 11 characters, not 10.
path_result convert_dos_path(const std::string& text, path_kind kind, size_t max_chars) {
  path_result r;
  r.dos = text;
  if (text.find('/') != std::string::npos) {
    r.error = "a DOS path is written with backslashes only";
    return r;
  }
  bool drive = text.size() >= 2 && text[1] == ':';
  size_t root = drive ? 2 : 0;
  // Also refuses a bare drive and a path relative to a drive, such as d: or d:in; the size test
  // keeps text[root] within the text.
  if (text.size() <= root || text[root] != '\\') {
    r.error = "relative path; write an absolute host path (/srv/fido/in) or a DOS path (d:\\fido\\in\\)";
    return r;
  }
  if (kind == path_kind::directory && r.dos.back() != '\\') r.dos += '\\';
  if (kind == path_kind::file && r.dos.back() == '\\') {
    r.error = "names a directory, not a file";
    return r;
  }
  if (r.dos.size() > max_chars) {
    r.error = too_long(r.dos.size(), max_chars);
    return r;
  }
  std::string dir = kind == path_kind::directory ? r.dos : dos_dir_part(r.dos);
  if (!dir_exists(dir)) r.error = "directory " + dir + " does not exist (found as " + resolve_path(dir) + ")";
  return r;
}

}  // namespace

path_result convert_path(const std::string& text, path_kind kind, size_t max_chars) {
  path_result r;
  if (text.empty()) return r;
  if (!plain_ascii(text)) {
    r.error = "holds characters other than plain ASCII";
    return r;
  }
  if (text.find(' ') != std::string::npos) {
    r.error = "holds a blank; the program splits command lines at blanks";
    return r;
  }
  // The leading slash is tested first, so a host path that contains a backslash still takes the
  // host route.
  if (text[0] == '/') return convert_host_path(text, kind, max_chars);
  if (is_dos_form(text)) return convert_dos_path(text, kind, max_chars);
  r.error = "relative path; write an absolute host path (/srv/fido/in) or a DOS path (d:\\fido\\in\\)";
  return r;
}

std::string path_text(const std::string& dos, path_kind kind) {
  // Paths with a drive, and those convert_path would refuse for a blank or a character, stay in
  // their stored form.
  if (dos.empty() || dos[0] != '\\' || !plain_ascii(dos) || dos.find_first_of(" /") != std::string::npos) return dos;
  std::string host = resolve_path(dos);
  std::vector<std::string> parts = split_parts(host, '/');
  for (std::string& p : parts) str_lower(p);
  std::string back = join_parts(parts, '\\');
  if (kind == path_kind::directory && back != "\\") back += '\\';
  if (kind == path_kind::file && parts.empty()) return dos;
  return back == dos ? host : dos;
}

// A relative path, or an empty one, is taken from the current directory; both routes drop dots and
// a trailing slash.
std::string absolute_host_path(const std::string& host) {
  if (!host.empty() && host[0] == '/') return join_parts(split_parts(host, '/'), '/');
  std::string cwd = resolve_path(".");
  return join_parts(split_parts(cwd + "/" + host, '/'), '/');
}

}  // namespace kestov::setup
