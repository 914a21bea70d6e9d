// The help texts as a sysop must see them, spelled out byte for byte in code
// page 437 (0xFE is the bullet, 0x81 "ü", 0x84 "ä", 0x94 "ö", 0xE1 "ß", ...).
// Written independently of the program's own literals so that a changed
// character there shows.
#pragma once

namespace kestov::testing {

struct expected_help {
  const char* word;
  const char* text;
};

inline constexpr expected_help EXPECTED_COMMAND_HELP[] = {
  {"TOSS",
      "\xFE" " TOSS\t\tKennt keine weiteren Parameter. Tosst eingehende Dateien und\n"
      "\t\troutet sie weiter.\n"},
  {"SCAN",
      "\xFE" " SCAN\t\t[/f]\n"
      "\n"
      "Scannt Netmails nach Arealink, Unlink, Status und Parameter\x84" "nderungs-\n"
      "Requests. Normalerweise beachtet KESTOV  nur neue Mails. /f (\"force\")\n"
      "zwingt KESTOV, alle Messages zu scannen, was wesentlich l\x84" "nger dauert.\n"
      "Verwende dies, wenn der Verdacht besteht, da\xE1" " alte Messages noch nicht\n"
      "bearbeitet wurden.\n"},
  {"HATCH",
      "\xFE" " HATCH\t\t<Area> <Datei> [/d:\"Beschr.\"] [/m:xxx] [/r[:Datei]] [/n]\n"
      "\n"
      "Hatcht <Datei> in <Area>. <Datei> kann vollg\x81" "ltige UNIX Wildcards enthalten.\n"
      "Wird kein absoluter Pfad angegeben, durchsucht KESTOV den lokalen, dann den\n"
      "Areapfad. Wird mehr als eine passende Datei gefunden, wird die neueste ver-\n"
      "wendet. <Area> darf keine Wildcards enthalten. Ist <Datei> nicht schon im\n"
      "Areapfad, wird sie dorthin verschoben, sofern nicht /n (nicht l\x94" "schen)\n"
      "angegeben wird. Die Beschreibung mu\xE1" " in Anf\x81" "hrungsstriche gesetzt werden.\n"
      "\"$D$\" and \"$T$\" werden durch aktuelle Zeit und Datum ersetzt. $su$,\n"
      "$mo$, $tu$, $we$, $tu$, $fr$ und $sa$ durch den Julianischen Tag in der\n"
      "aktuellen Woche. F\x81" "r die letzte Woche z.B. gebe $fr-1$ an.\n"
      "\n"
      "Optionale Parameter:\n"
      "\n"
      "/d:\"xxx\" Schicke Beschreibung in TIC\n"
      "/m:xxx\t Datei sollte mit Magic xxx requestbar sein\n"
      "/r\t ersetzt eine Datei desselben Namens\n"
      "/r:Datei\t ersetzt \"Datei\"\n"
      "/n\t Original nach dem Hatch nicht aus lokalem Pfad l\x94" "schen\n"
      "\t (wird die Datei im lokalen Pfad gefunden, wird sie nur kopiert)\n"},
  {"NOTIFY",
      "\xFE" " NOTIFY\t</t:Adresse|/n:\"Name\"> [/d] [/a] [/l] [/q] [/u] [/h] [/s] [/x]\n"
      "\n"
      "Schickt Notifys an die angegebenen Nodes. Adressen und Namen k\x94" "nnen Wildcards\n"
      "enthalten. Usernamen m\x81" "ssen in Anf\x81" "hrungsstriche gesetzt werden. Options und\n"
      "Namen k\x94" "nnen in jeder beliebigen Reihenfolge angegeben werden.\n"
      "\n"
      "Optionale Parameter:\n"
      "\n"
      "/d\tDetailliertes Info\n"
      "/a\tAutomatische Erzeugung nur einmal pro Monat\n"
      "/l\tSchicke Liste aller verf\x81" "gbaren Areas\n"
      "/q\tSchicke Liste aller gelinkten Areas\n"
      "/u\tSchicke Liste aller ungelinkten Areas\n"
      "/h\tSchicke Hilfen\n"
      "/s\tSchicke Kontoauszug\n"
      "/x\tSchicke Areastatistiken\n"},
  {"NEWFILEHATCH",
      "\xFE" " NEWFILEHATCH  <Area> [Datum] [/s] [/i]\n"
      "\n"
      "Sendet neue Dateien seit dem letzten Newfilehatch in <Area>. UNIX Wildcards\n"
      "sind zul\x84" "ssig.\n"
      "\n"
      "Optional Parameter:\n"
      "\n"
      "[Datum]\tber\x81" "cksichtigt nur Dateien seit TT.MM.JJ\n"
      "/s\tSimuliert den Hatch blo\xE1" ". Gut zum Testen, was passiert\n"
      "/i\tZeigt alle passenden Areas und Datum des letzten Hatches\n"},
  {"CLEAN",
      "\xFE" " CLEAN\t\t</p> </t> </m> </d> </a>\n"
      "\n"
      "Parameter sind:\n"
      "\n"
      "/p\tl\x94" "scht verschickte Dateien\n"
      "/t\tl\x94" "scht verschickte TICs\n"
      "/m\tl\x94" "scht Fileattach-Messages, deren Dateien fehlen\n"
      "/d\t\x81" "berarbeite Dupe-Records\n"
      "/a\tmache alles obige\n"
      "\n"
      "Das /p Parameter ist notwendig, wenn Du Passthrough-Areas hast, um die ver-\n"
      "sendeten Dateien zu l\x94" "schen. /t ist notwendig, wenn Du KESTOV konfiguriert hast\n"
      "nur eine Mail pro Datei und TIC zu erzeugen. In diesem Fall werden TICs nicht\n"
      "vom Mailer gel\x94" "scht. /m l\x94" "scht Messages ohne ihre Dateiattaches. /d packt die\n"
      "Dupe-Records und setzt sie auf die definierte Gr\x94" "\xE1" "e zur\x81" "ck.\n"
      "Dies sollte einmal pro Tag aufgerufen werden. Ohne Parameter wird alles blo\xE1" "\n"
      "simuliert.\n"},
};

inline constexpr const char* EXPECTED_GENERAL_HELP =
      "Kestovar kennt folgende Parameter:\n"
      "\n"
      "\xFE" " TOSS\n"
      "\xFE" " SCAN\t\t[/f]\n"
      "\xFE" " HATCH\t\t<Area> <Datei> [/d:\"Beschr.\"] [/m:xxx] [/r[:Datei]] [/n]\n"
      "\xFE" " NOTIFY\t</t:Adresse|/n:\"Name\"> [/d] [/a] [/l] [/q] [/u] [/h] [/s] [/x]\n"
      "\xFE" " NEWFILEHATCH  <Area> [Datum] [/s] [/i]\n"
      "\xFE" " CLEAN\t\t</p> </t> </m> </d> </a>\n"
      "\n"
      "Es kann mehr als ein Kommando gefolgt von seinen Parametern angegeben werden.\n"
      "Sie werden dann von links nach rechts ausgef\x81" "hrt.\n"
      "\n"
      "Beispiele:\n"
      "\n"
      "KESTOV SCAN TOSS\n"
      "KESTOV HATCH NODELIST nodelist.* /d:\"Nodelist Update\" /r /m:NODELIST\n"
      "\n"
      "KESTOV HATCH @option.lst\n"
      "\n"
      "\"KESTOV COMMAND -?\" liefert detaillierte Informationen zu jedem Kommando.\n"
      "\n";

}  // namespace kestov::testing
