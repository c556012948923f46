// The quillbox-merge program.
#include "merge/merge_command.h"

int main(int argc, char** argv) { return quillbox::run_merge(argc, argv); }
