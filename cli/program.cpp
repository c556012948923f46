// The quillbox program.
#include "cli/command.h"

int main(int argc, char** argv) { return quillbox::run_command(argc, argv); }
