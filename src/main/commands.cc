/*
 * Runs a command line that may hold several commands in a row, and prints help for them.
 * run_commands cuts the words into stretches, each reaching from one command word to the next, and
 * looks up the table row for each. command_help then either prints that row's help or lets the
 * handler run with the words of the stretch. The results are merged bitwise into one value,
 * together with failures reported along the way. Longer help texts go through a pager that stops
 * for a key.
 */
#include "main/commands.h"

#include <string_view>

#include "clean/clean.h"
#include "hatch/hatch.h"
#include "hatch/newfilehatch.h"
#include "log/log_file.h"
#include "log/messages.h"
#include "util/home.h"
#include "platform/cp437.h"
#include "platform/dos_process.h"
#include "robot/notify.h"
#include "robot/scan.h"
#include "toss/toss_run.h"
#include "util/text.h"

namespace kestov {

namespace {

// The pieces join into one literal, and a suffix on one piece counts for the whole, so _cp on the
// last line covers all of the text.
constexpr const char* GENERAL_HELP =
    "Kestovar kennt folgende Parameter:\n"
    "\n"
    "■ TOSS\n"
    "■ SCAN\t\t[/f]\n"
    "■ HATCH\t\t<Area> <Datei> [/d:\"Beschr.\"] [/m:xxx] [/r[:Datei]] [/n]\n"
    "■ NOTIFY\t</t:Adresse|/n:\"Name\"> [/d] [/a] [/l] [/q] [/u] [/h] [/s] [/x]\n"
    "■ NEWFILEHATCH  <Area> [Datum] [/s] [/i]\n"
    "■ CLEAN\t\t</p> </t> </m> </d> </a>\n"
    "\n"
    "Es kann mehr als ein Kommando gefolgt von seinen Parametern angegeben werden.\n"
    "Sie werden dann von links nach rechts ausgeführt.\n"
    "\n"
    "Beispiele:\n"
    "\n"
    "KESTOV SCAN TOSS\n"
    "KESTOV HATCH NODELIST nodelist.* /d:\"Nodelist Update\" /r /m:NODELIST\n"
    "\n"
    "KESTOV HATCH @option.lst\n"
    "\n"
    "\"KESTOV COMMAND -?\" liefert detaillierte Informationen zu jedem Kommando.\n"
    "\n"_cp;

constexpr const char* TOSS_HELP =
    "■ TOSS\t\tKennt keine weiteren Parameter. Tosst eingehende Dateien und\n"
    "\t\troutet sie weiter.\n"_cp;

constexpr const char* SCAN_HELP =
    "■ SCAN\t\t[/f]\n"
    "\n"
    "Scannt Netmails nach Arealink, Unlink, Status und Parameteränderungs-\n"
    "Requests. Normalerweise beachtet KESTOV  nur neue Mails. /f (\"force\")\n"
    "zwingt KESTOV, alle Messages zu scannen, was wesentlich länger dauert.\n"
    "Verwende dies, wenn der Verdacht besteht, daß alte Messages noch nicht\n"
    "bearbeitet wurden.\n"_cp;

constexpr const char* HATCH_HELP =
    "■ HATCH\t\t<Area> <Datei> [/d:\"Beschr.\"] [/m:xxx] [/r[:Datei]] [/n]\n"
    "\n"
    "Hatcht <Datei> in <Area>. <Datei> kann vollgültige UNIX Wildcards enthalten.\n"
    "Wird kein absoluter Pfad angegeben, durchsucht KESTOV den lokalen, dann den\n"
    "Areapfad. Wird mehr als eine passende Datei gefunden, wird die neueste ver-\n"
    "wendet. <Area> darf keine Wildcards enthalten. Ist <Datei> nicht schon im\n"
    "Areapfad, wird sie dorthin verschoben, sofern nicht /n (nicht löschen)\n"
    "angegeben wird. Die Beschreibung muß in Anführungsstriche gesetzt werden.\n"
    "\"$D$\" and \"$T$\" werden durch aktuelle Zeit und Datum ersetzt. $su$,\n"
    "$mo$, $tu$, $we$, $tu$, $fr$ und $sa$ durch den Julianischen Tag in der\n"
    "aktuellen Woche. Für die letzte Woche z.B. gebe $fr-1$ an.\n"
    "\n"
    "Optionale Parameter:\n"
    "\n"
    "/d:\"xxx\" Schicke Beschreibung in TIC\n"
    "/m:xxx\t Datei sollte mit Magic xxx requestbar sein\n"
    "/r\t ersetzt eine Datei desselben Namens\n"
    "/r:Datei\t ersetzt \"Datei\"\n"
    "/n\t Original nach dem Hatch nicht aus lokalem Pfad löschen\n"
    "\t (wird die Datei im lokalen Pfad gefunden, wird sie nur kopiert)\n"_cp;

constexpr const char* NOTIFY_HELP =
    "■ NOTIFY\t</t:Adresse|/n:\"Name\"> [/d] [/a] [/l] [/q] [/u] [/h] [/s] [/x]\n"
    "\n"
    "Schickt Notifys an die angegebenen Nodes. Adressen und Namen können Wildcards\n"
    "enthalten. Usernamen müssen in Anführungsstriche gesetzt werden. Options und\n"
    "Namen können in jeder beliebigen Reihenfolge angegeben werden.\n"
    "\n"
    "Optionale Parameter:\n"
    "\n"
    "/d\tDetailliertes Info\n"
    "/a\tAutomatische Erzeugung nur einmal pro Monat\n"
    "/l\tSchicke Liste aller verfügbaren Areas\n"
    "/q\tSchicke Liste aller gelinkten Areas\n"
    "/u\tSchicke Liste aller ungelinkten Areas\n"
    "/h\tSchicke Hilfen\n"
    "/s\tSchicke Kontoauszug\n"
    "/x\tSchicke Areastatistiken\n"_cp;

constexpr const char* NEWFILEHATCH_HELP =
    "■ NEWFILEHATCH  <Area> [Datum] [/s] [/i]\n"
    "\n"
    "Sendet neue Dateien seit dem letzten Newfilehatch in <Area>. UNIX Wildcards\n"
    "sind zulässig.\n"
    "\n"
    "Optional Parameter:\n"
    "\n"
    "[Datum]\tberücksichtigt nur Dateien seit TT.MM.JJ\n"
    "/s\tSimuliert den Hatch bloß. Gut zum Testen, was passiert\n"
    "/i\tZeigt alle passenden Areas und Datum des letzten Hatches\n"_cp;

constexpr const char* CLEAN_HELP =
    "■ CLEAN\t\t</p> </t> </m> </d> </a>\n"
    "\n"
    "Parameter sind:\n"
    "\n"
    "/p\tlöscht verschickte Dateien\n"
    "/t\tlöscht verschickte TICs\n"
    "/m\tlöscht Fileattach-Messages, deren Dateien fehlen\n"
    "/d\tüberarbeite Dupe-Records\n"
    "/a\tmache alles obige\n"
    "\n"
    "Das /p Parameter ist notwendig, wenn Du Passthrough-Areas hast, um die ver-\n"
    "sendeten Dateien zu löschen. /t ist notwendig, wenn Du KESTOV konfiguriert hast\n"
    "nur eine Mail pro Datei und TIC zu erzeugen. In diesem Fall werden TICs nicht\n"
    "vom Mailer gelöscht. /m löscht Messages ohne ihre Dateiattaches. /d packt die\n"
    "Dupe-Records und setzt sie auf die definierte Größe zurück.\n"
    "Dies sollte einmal pro Tag aufgerufen werden. Ohne Parameter wird alles bloß\n"
    "simuliert.\n"_cp;

// Each row holds the word, handler, help text, least number of arguments and the result to give
// when help was printed instead of running. A command's number is its position plus 1, so moving
// rows renumbers the commands. "TOSS -?" makes the run return 1, while "SCAN -?" adds 0.
const command_row COMMANDS[COMMAND_COUNT] = {
    {"TOSS", toss_command, TOSS_HELP, 0, 1},
    {"SCAN", scan_command, SCAN_HELP, 0, 0},
    {"HATCH", hatch_command, HATCH_HELP, 2, 0},
    {"NOTIFY", notify_command, NOTIFY_HELP, 1, 0},
    {"NEWFILEHATCH", newfilehatch_command, NEWFILEHATCH_HELP, 1, 0},
    {"CLEAN", clean_command, CLEAN_HELP, 0, 0},
};

// Seconds the pager waits for a key before it goes on by itself.
constexpr int PAGE_WAIT = 30;

// Prints text to standard output; when the count of line ends, starting at
// lines, passes page_lines the pager waits and the count starts again at 0.
void print_paged(const char* text, int lines, int page_lines) {
  std::string_view rest(text);
  size_t from = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    // The short circuit makes lines grow at line ends only. Starting at 0 with page_lines 22, the
    // pause comes after the 23rd line end.
    if (rest[i] != '\n' || ++lines <= page_lines) continue;
    // Writes the page including its line end before waiting, so the reader sees the full page
    // during the pause.
    console_write(1, rest.substr(from, i + 1 - from));
    from = i + 1;
    wait_key(PAGE_WAIT);
    lines = 0;
  }
  // Whatever follows the last pause, or the whole text if there was none.
  console_write(1, rest.substr(from));
}

// -?, /?, -h, /H (and anything else starting so, such as /HATCH).
bool asks_for_help(const std::string& word) {
  // The length is tested first, so a bare "-" or "/" is no request for help.
  return word.size() >= 2 && (word[0] == '-' || word[0] == '/') &&
         (word[1] == '?' || word[1] == 'h' || word[1] == 'H');
}

// Stricter than asks_for_help, because this looks at a command's own arguments, where /h can be a
// real option: NOTIFY uses it to send help texts.
bool is_help_option(const std::string& word) { return word == "-?" || word == "/?"; }

}  // namespace

const command_row* command_table() { return COMMANDS; }

// number must be 1 to COMMAND_COUNT. The 0 that command_number gives for an unknown word would
// index before the array, so callers have to test for it first.
const command_row& command_row_of(int number) { return COMMANDS[number - 1]; }

int command_number(const std::string& word) {
  // Case does not matter. Numbers start at 1 so that 0 is free to mean no command.
  for (int i = 0; i < COMMAND_COUNT; ++i)
    if (equal_nocase(word, COMMANDS[i].word)) return i + 1;
  return 0;
}

int run_commands(command_args& args) {
  // A help word in front wins over everything after it: "-? TOSS" prints the general help and runs
  // nothing.
  if (!args.empty() && asks_for_help(args[0])) {
    print_help(6);
    return 0;
  }
  int result = 0;
  size_t i = 0;
  while (i < args.size()) {
    std::string& word = str_upper(args[i]);
    int number = command_number(word);
    if (number == 0) {
      // Every command takes the words up to the next command word, so only the
      // first word can get here.
      msg_out(0, "Ungültiges Kommando: \"%s\"!\n"_cp, word.c_str());
      print_help(4);
      return 1;
    }
    // For "HATCH A B SCAN" end stops at 3 and own becomes A and B. A word equal to a command name
    // thus always opens a new command and cannot serve as an argument.
    size_t end = i + 1;
    while (end < args.size() && command_number(args[end]) == 0) ++end;
    command_args own(args.begin() + static_cast<long>(i) + 1, args.begin() + static_cast<long>(end));

    console_write(1, "\n");
    msg_out(0, "Führe Kommando \"%s\" aus"_cp, word.c_str());
    console_write(1, "\n");
    const command_row& row = command_row_of(number);
    // Remembered before the command runs, so that the comparison below charges it only with its
    // own failures and not with those of earlier commands.
    unsigned failures = failures_reported();
    // Printing help takes the place of the handler for this command only; later commands on the
    // line still run.
    if (command_help(row.help, own, row.min_args))
      result |= row.help_result;
    else
      result |= row.handler(own);
    // Comes before the comparison, so a failure reported during the flush would still count for
    // this command.
    flush_run_logs(true);
    // A command that reported a failure (a file it could not write, a link it
    // could not send to) did not do all it was asked, whatever it gives.
    if (failures_reported() != failures) result |= 1;
    // Goes on to the next command even after a failure; the failure survives in result, since bits
    // are only ever added.
    i = end;
  }
  return result;
}

void print_help(int lines_shown) {
  console_write(1, "\n");
  // lines_shown stands for lines already on the screen and shortens the first page. With 4 the
  // pause comes after the 19th line end, with 6 after the 17th; the text has 21 lines, so both
  // calls above stop once.
  print_paged(GENERAL_HELP, lines_shown, 22);
}

// Returns 1 when the help was printed, which tells the caller to skip the handler, and 0 when the
// arguments may go to it.
int command_help(const char* text, const command_args& args, int minimum) {
  // This test comes first, so "HATCH -?" with its single argument is caught here and not by the
  // loop below. Its 20 lines then pause after the 19th, as the page limit here is 18.
  if (static_cast<long>(args.size()) < minimum) {
    print_paged(text, 0, 18);
    console_write(1, "\n");
    return 1;
  }
  // A help option counts at any position, even behind otherwise complete arguments; the direction
  // of the search does not change the outcome.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (is_help_option(*it)) {
      print_paged(text, 0, 22);
      console_write(1, "\n");
      return 1;
    }
  }
  return 0;
}

const char* general_help_text() { return GENERAL_HELP; }

}  // namespace kestov
