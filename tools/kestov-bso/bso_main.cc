// kestov-bso's entry point.
#include "bso_program.h"

int main(int argc, char** argv) { return kestov::bso_program_main(argc, argv); }
