/*
 * Turns a line that a link wrote into a command code and an argument, then carries the command out
 * on that link's record. parse_meta has to run first: it takes the line apart and leaves in the
 * same string what meta_command expects as its argument. meta_command chooses the handler by the
 * code. The handlers change the link in place, write their answer to request.reply and set
 * reply_needed where that answer has to go out. Reports take another way, through send_report, and
 * leave the request alone.
 */
#include "robot/meta_commands.h"

#include <iterator>
#include <string_view>

#include "config/config_file.h"
#include "log/messages.h"
#include "robot/reports.h"
#include "util/text.h"

namespace kestov {

namespace {

// Several words may share one code, as %LIST and %AVAIL do; whoever gets the code can't tell which
// of them was written.
struct meta_word {
  const char* word;
  int code;
};

// The command words a link may write, in the order they are tried.
constexpr meta_word META_WORDS[] = {
    {"%QUERY", META_QUERY},
    {"%LIST", META_LIST},
    {"%AVAIL", META_LIST},
    {"%UNLINKED", META_UNLINKED},
    {"%HELP", META_HELP},
    {"%INFO", META_INFO},
    {"%STATEMENT", META_STATEMENT},
    {"%STATISTICS", META_STATISTICS},
    {"%RESCAN", META_RESCAN},
    {"%PAUSE", META_PAUSE},
    {"%RESUME", META_RESUME},
    {"%PWD", META_PWD},
    {"%TIC", META_TIC},
    {"%COMPRESS", META_COMPRESS},
    {"%NOTIFY", META_NOTIFY},
};

constexpr size_t MAX_PASSWORD = 8;
constexpr size_t MAX_PACKER_NAME = 3;
// Seven characters, compared without regard to case and then cut off: "packer=zip" leaves the name
// "zip".
constexpr std::string_view PACKER_FORM = "PACKER=";

const char* on_off(bool on) { return on ? "an" : "aus"; }

// The string is a temporary: its c_str() lasts to the end of the call it is written in, so the
// pointer must not be kept.
std::string addr_of(const user_rec& link) { return format_addr(link.addr[0]); }

void pause_link(user_rec& link, robot_request& request) {
  if (!(link.state & USER_MAY_PAUSE)) return refuse_command(request, "PAUSE");
  // A link that is already inactive gets neither a text nor a reply.
  if (!(link.state & USER_ACTIVE)) return;
  msg_out(0, "Schalte %s (%s) inaktiv.", link.name.c_str(), addr_of(link).c_str());
  // The text goes through "%s" because it contains "%RESUME", which would be read as a conversion
  // if it were the format itself.
  netmail_printf(&request.reply, "%s",
                 " >   Dein System wurde inaktiv geschaltet. Verwende \"%RESUME\" zum Reaktivieren.\r\n");
  // ~ yields an int; the cast brings the mask back to eight bits, all set but this flag.
  link.state &= static_cast<uint8_t>(~USER_ACTIVE);
  request.reply_needed = true;
}

void resume_link(user_rec& link, robot_request& request) {
  // Nothing to switch: no log line, no answer, and reply_needed stays as earlier commands left it.
  if (link.state & USER_ACTIVE) return;
  msg_out(0, "Schalte %s (%s) aktiv.", link.name.c_str(), addr_of(link).c_str());
  netmail_printf(&request.reply, " >   Dein System wurde aktiv geschaltet.\r\n");
  link.state |= USER_ACTIVE;
  request.reply_needed = true;
}

void change_password(user_rec& link, const std::string& argument, robot_request& request) {
  if (!(link.state & USER_MAY_PWD)) return refuse_command(request, "PWD");
  // The field holds eight characters; a zero byte would end the text there.
  std::string password = argument.substr(0, argument.find('\0')).substr(0, MAX_PASSWORD);
  // Cutting comes before the change of case: "geheim1234" is first shortened to "geheim12".
  link.password = str_upper(password);
  // The new password goes to the link alone, never to the console or the log.
  msg_out(0, "Ändere Passwort von \"%s\" in %s (%s)."_cp, "********", link.name.c_str(), addr_of(link).c_str());
  // Quotes the stored field, not the argument, so the link sees what was left of a password that
  // was too long.
  netmail_printf(&request.reply, " >   Passwort in \"%s\" geaendert.\r\n", link.password.c_str());
  request.reply_needed = true;
}

// %TIC and %NOTIFY: switch one state flag by ON or OFF and tell its state.
struct switch_command {
  const char* name;       // in the refusal line
  uint8_t right;          // in the link's rights
  uint8_t flag;           // in the link's state
  // Both formats are filled by switch_flag with strings only, so a new entry must keep the number
  // and order of its %s.
  const char* log_fmt;    // with on/off, name, address
  const char* reply_fmt;  // with on/off
};

constexpr switch_command TIC_SWITCH = {"TIC", USER_MAY_TIC, USER_TICS, "Schalte TICs %s für %s (%s)."_cp,
                                       " >   TICs sind %s.\r\n"};
constexpr switch_command NOTIFY_SWITCH = {"NOTIFY", USER_MAY_NOTIFY, USER_NOTIFY, "Schalte Notifys %s für %s (%s)."_cp,
                                          " >   Notifys sind %s.\r\n"};

void switch_flag(const switch_command& c, user_rec& link, const std::string& argument, robot_request& request) {
  if (!(link.rights & c.right)) return refuse_command(request, c.name);
  bool on = link.state & c.flag;
  bool want_on = equal_nocase(argument, "ON");
  bool want_off = equal_nocase(argument, "OFF");
  // True only for a real change. ON while the flag is set, or an argument that is neither word,
  // skips the block and leaves the flag alone.
  if ((want_on && !on) || (want_off && on)) {
    // Off is covered too: when want_off led here, want_on is false. The reply below then tells the
    // new state.
    on = want_on;
    msg_out(0, c.log_fmt, on_off(on), link.name.c_str(), addr_of(link).c_str());
    if (on)
      link.state |= c.flag;
    else
      link.state &= static_cast<uint8_t>(~c.flag);
    request.reply_needed = true;
  }
  // The state is told in every case; that alone does not need an answer.
  netmail_printf(&request.reply, c.reply_fmt, on_off(on));
}

// TIC=ON/OFF and FILES=ON/OFF of %COMPRESS: one packing flag of the link.
struct pack_switch {
  // Either word switches on, so the bare name counts as ON; off has to be written out.
  const char* on_words[2];
  const char* off_word;
  uint8_t flag;  // in the link's netmail flags
  // with on/off, the link's name and its address
  const char* log_fmt;
  const char* reply_fmt;  // with on/off and the link's packer
};

constexpr pack_switch PACK_SWITCHES[] = {
    {{"TIC=ON", "TIC"},
     "TIC=OFF",
     USER_PACK_TICS,
     "Schalte TICs packen aus %s für %s (%s)."_cp,
     " >   TIC Kompression jetzt %s, verwendeter Packer: \"%s\".\r\n"},
    {{"FILES=ON", "FILES"},
     "FILES=OFF",
     USER_PACK_FILES,
     "Schalte komprimierte Dateien %s für %s (%s)."_cp,
     " >   Datei Kompression jetzt %s, verwendeter Packer: \"%s\".\r\n"},
};

// Switches the flag when the argument is one of the forms: true when it is,
// whether or not the flag changed.
bool switch_packing(const pack_switch& s, robot_request& request, user_rec& link, const std::string& argument) {
  bool want_on = equal_nocase(argument, s.on_words[0]) || equal_nocase(argument, s.on_words[1]);
  if (!want_on && !equal_nocase(argument, s.off_word)) return false;
  bool on = link.netmail_flags & s.flag;
  // Already as wanted: no text is written, but the argument was understood, and false would make
  // compress_command go on and report it as invalid.
  if (on == want_on) return true;
  msg_out(0, s.log_fmt, on_off(want_on), link.name.c_str(), addr_of(link).c_str());
  if (want_on)
    link.netmail_flags |= s.flag;
  else
    link.netmail_flags &= static_cast<uint8_t>(~s.flag);
  netmail_printf(&request.reply, s.reply_fmt, on_off(want_on), link.packer.c_str());
  request.reply_needed = true;
  return true;
}

// A configured packer of that name (case ignored); the name is only compared,
// never run or used as a path.
bool packer_configured(const std::string& name) {
  for (const packer_rec& p : cfg().packers) {
    // An empty name ends the list, so entries behind it don't count. It also means that an empty
    // name, as from a bare "PACKER=", matches nothing.
    if (p.name.empty()) break;
    if (equal_nocase(p.name, name)) return true;
  }
  return false;
}

void choose_packer(robot_request& request, user_rec& link, const std::string& name) {
  msg_out(0, "Verwende Userpacker \"%s\" für %s (%s)."_cp, name.c_str(), link.name.c_str(), addr_of(link).c_str());
  if (packer_configured(name)) {
    // The full name was compared; only now is it cut to three characters. The link's own spelling
    // is kept, not the configured one.
    link.packer = name.substr(0, MAX_PACKER_NAME);
    netmail_printf(&request.reply, " >   Verwendeter Packer jetzt \"%s\".\r\n", link.packer.c_str());
  } else {
    netmail_printf(&request.reply, " >   Unbekannter Packer \"%s\", verwende weiterhin \"%s\".\r\n", name.c_str(),
                   link.packer.c_str());
  }
  request.reply_needed = true;
}

// Has no request to write to, so a report alone never sets reply_needed. A new report needs its
// case here and in meta_command; missing here, it would silently do nothing.
void send_report(int code, const user_rec& link) {
  switch (code) {
    case META_QUERY:
      send_query(link);
      break;
    case META_LIST:
      send_list(link);
      break;
    case META_UNLINKED:
      send_unlinked(link);
      break;
    case META_HELP:
      send_help(link);
      break;
    case META_INFO:
      send_info(link, false);
      break;
    case META_STATEMENT:
      send_statement(link);
      break;
    case META_STATISTICS:
      send_statistics(link);
      break;
    default:
      break;
  }
}

}  // namespace

// Returns the code and rewrites line: the argument for commands that take one, empty for the
// others, the word itself when it is unknown.
int parse_meta(std::string& line) {
  size_t blank = line.find(' ');
  // A view into line, valid only until line changes. Without a blank the count is npos and the
  // word is the whole line.
  std::string_view word = std::string_view(line).substr(0, blank);
  int code = META_INVALID;
  for (const meta_word& w : META_WORDS) {
    if (equal_nocase(word, w.word)) {
      code = w.code;
      break;
    }
  }
  // Tested before the comparison with META_PWD, so that an unknown word is kept whatever the value
  // of META_INVALID.
  if (code == META_INVALID) {
    // "%FOO bar" becomes "%FOO", which meta_command quotes back in its default case.
    line.resize(word.size());
  } else if (code < META_PWD) {
    line.clear();
  } else if (blank == std::string::npos) {
    line.clear();
  } else {
    size_t end = line.find(' ', blank + 1);
    // Just one word is taken: in "%PWD abc def" blank is 4 and end is 8, so three characters from
    // position 5 give "abc".
    line = line.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
  }
  return code;
}

// Tries the on/off words first, then PACKER=; whatever fits neither, an empty argument included,
// is quoted back as invalid. The size check before the PACKER= comparison also keeps the later
// substr within the string. The right to use %COMPRESS is checked by the caller, meta_command, not
// here.
void compress_command(robot_request& request, user_rec& link, const std::string& argument) {
  for (const pack_switch& s : PACK_SWITCHES)
    if (switch_packing(s, request, link, argument)) return;
  if (argument.size() >= PACKER_FORM.size() &&
      equal_nocase(std::string_view(argument).substr(0, PACKER_FORM.size()), PACKER_FORM))
    return choose_packer(request, link, argument.substr(PACKER_FORM.size()));
  netmail_printf(&request.reply, "Ungültiger %%COMPRESS Parameter \"%s\" ignoriert.\r\n"_cp, argument.c_str());
  request.reply_needed = true;
}

int meta_command(user_rec& link, std::string& argument, int code, robot_request& request) {
  switch (code) {
    case META_QUERY:
    case META_LIST:
    case META_UNLINKED:
    case META_HELP:
    case META_INFO:
    case META_STATEMENT:
    case META_STATISTICS:
      send_report(code, link);
      break;
    case META_RESCAN:
      if (link.rights & USER_MAY_RESCAN) {
        // Only noted here; the rescan itself is left to whoever reads the request.
        request.rescan_wanted = true;
      } else {
        refuse_command(request, "RESCAN");
        // A refusal also takes back a wish noted in the request before.
        request.rescan_wanted = false;
      }
      break;
    case META_PAUSE:
      pause_link(link, request);
      break;
    case META_RESUME:
      resume_link(link, request);
      break;
    case META_PWD:
      change_password(link, argument, request);
      break;
    case META_TIC:
      switch_flag(TIC_SWITCH, link, argument, request);
      break;
    case META_COMPRESS:
      if (link.rights & USER_MAY_COMPRESS)
        compress_command(request, link, argument);
      else
        refuse_command(request, "COMPRESS");
      break;
    case META_NOTIFY:
      switch_flag(NOTIFY_SWITCH, link, argument, request);
      break;
    default:
      // Also a code no command has: what the link wrote is quoted back.
      netmail_printf(&request.reply, " >   Ungültiges Metakommando: \"%s\"\r\n"_cp, argument.c_str());
      request.reply_needed = true;
      break;
  }
  // The same for every command, refused and unknown ones included; what happened shows in link and
  // request.
  return 0;
}

}  // namespace kestov
