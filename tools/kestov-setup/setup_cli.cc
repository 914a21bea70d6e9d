// The command line of kestov-setup.
#include "setup_commands.h"

namespace kestov::setup {

namespace {

constexpr const char* USAGE =
    "kestov-setup: the text configuration of a Kestovar node\n"
    "\n"
    "  kestov-setup init DIR [--address ZONE:NET/NODE]\n"
    "        make a starter node under DIR (directories, kestov.toml, help.txt, compiled files)\n"
    "  kestov-setup compile [FILE] [--home DIR]\n"
    "        check FILE and write kestov.cfg, groups.kv, areas.kv, users.kv, userarea.kv\n"
    "  kestov-setup check [FILE] [--home DIR]\n"
    "        only check FILE and show what a compile would keep or drop\n"
    "  kestov-setup dump [--home DIR] [-o FILE]\n"
    "        write the text form of the files as they are now (to standard output)\n"
    "  kestov-setup dump --write [--home DIR]\n"
    "        replace the home directory's kestov.toml by that text (the old one is kept as\n"
    "        kestov.toml.bak) and take it as the base of the next compile's merge\n"
    "\n"
    "FILE is kestov.toml in the home directory unless given. The home directory is\n"
    "--home DIR, else the directory of a given FILE, else $KESTOV, else the current\n"
    "directory. Exit codes: 0 done, 1 errors in the text (nothing written), 2 wrong\n"
    "command line, 3 a file could not be read or written.\n";

// Walks the arguments behind the command word, which is args[0]; hence pos starts at 1. It only
// refers to the vector, so the caller's arguments must outlive it, as they do in run_setup.
struct arg_reader {
  const std::vector<std::string>& args;
  size_t pos = 1;
  std::string problem;

  bool done() const { return pos >= args.size(); }
  // The value of an option that takes one.
  bool value(std::string& out) {
    // Expects pos on the option itself and moves past both words. The next word is taken whatever
    // it looks like: in "-o --write" the output file is called --write. On failure pos stays and
    // problem holds the message.
    if (pos + 1 >= args.size()) {
      problem = args[pos] + " needs a value";
      return false;
    }
    out = args[pos + 1];
    pos += 2;
    return true;
  }
};

int usage_error(const setup_io& io, const std::string& problem) {
  io.err("kestov-setup: " + problem + "\n\n" + USAGE);
  return EXIT_USAGE;
}

// Serves both compile and check. Options and FILE may come in any order, and the last of several
// --home wins.
int run_compile(arg_reader& r, const setup_io& io, bool check_only) {
  compile_options o;
  o.check_only = check_only;
  bool have_file = false;
  while (!r.done()) {
    const std::string& a = r.args[r.pos];
    if (a == "--home") {
      std::string v;
      if (!r.value(v)) return usage_error(io, r.problem);
      o.home = v;
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" counts as an option as well, since only the first character is looked at. An
      // empty argument does not; it is taken as FILE.
      return usage_error(io, "unknown option " + a);
    } else if (!have_file) {
      o.text_file = a;
      have_file = true;
      ++r.pos;
    } else {
      return usage_error(io, "only one FILE may be given");
    }
  }
  return compile_command(o, io);
}

int run_dump(arg_reader& r, const setup_io& io) {
  dump_options o;
  while (!r.done()) {
    const std::string& a = r.args[r.pos];
    if (a == "--home") {
      std::string v;
      if (!r.value(v)) return usage_error(io, r.problem);
      o.home = v;
    } else if (a == "-o") {
      if (!r.value(o.output)) return usage_error(io, r.problem);
    } else if (a == "--write") {
      o.write = true;
      ++r.pos;
    } else {
      return usage_error(io, "unknown argument " + a);
    }
  }
  // Tested after the loop, so the order of the two options does not matter. An empty value for -o
  // counts as no -o here.
  if (o.write && !o.output.empty()) return usage_error(io, "dump takes either -o FILE or --write");
  return dump_command(o, io);
}

int run_init(arg_reader& r, const setup_io& io) {
  init_options o;
  bool have_dir = false;
  while (!r.done()) {
    const std::string& a = r.args[r.pos];
    if (a == "--address") {
      if (!r.value(o.address)) return usage_error(io, r.problem);
    } else if (!a.empty() && a[0] == '-') {
      return usage_error(io, "unknown option " + a);
    } else if (!have_dir) {
      o.dir = a;
      have_dir = true;
      ++r.pos;
    } else {
      return usage_error(io, "init takes one DIR");
    }
  }
  // Also catches an empty DIR, as in init "", which the loop accepts as the one directory.
  if (!have_dir || o.dir.empty()) return usage_error(io, "init needs the directory DIR of the new node");
  return init_command(o, io);
}

}  // namespace

// Takes the arguments without the program name. Commands are compared exactly, so "Compile" is
// unknown.
int run_setup(const std::vector<std::string>& args, const setup_io& io) {
  if (args.empty()) return usage_error(io, "no command given");
  const std::string& command = args[0];
  // Asked-for help goes to the normal output and is a success, while usage_error sends the same
  // text to the error output with EXIT_USAGE. Words after the help word are ignored.
  if (command == "-h" || command == "--help" || command == "help") {
    io.out(USAGE);
    return EXIT_OK;
  }
  arg_reader r{args, 1, ""};
  if (command == "compile") return run_compile(r, io, false);
  if (command == "check") return run_compile(r, io, true);
  if (command == "dump") return run_dump(r, io);
  if (command == "init") return run_init(r, io);
  return usage_error(io, "unknown command " + command);
}

}  // namespace kestov::setup
