// The program's entry point: everything it does is in program_main.
#include "main/program.h"

int main(int argc, char** argv) { return kestov::program_main(argc, argv); }
