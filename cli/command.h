// The quillbox command as a function: what the program's main runs, and
// what a host runs in its own process to be the command (python3 -m
// quillbox).
#ifndef QUILLBOX_CLI_COMMAND_H_
#define QUILLBOX_CLI_COMMAND_H_

namespace quillbox {

// Reads the options and arguments of argv[1..argc-1] (argv[0] is not
// read), runs the pass, prints its lines to stdout and its errors to
// stderr, and returns the command's exit status. It sets no process-wide
// state and leaves none behind, so it may be called again in the same
// process; the caller sets the process up as the command expects with a
// CommandProcessSettings (cli/process_settings.h) around the call. Not
// from two threads at once: the option reader's state is global.
int run_command(int argc, char** argv);

}  // namespace quillbox

#endif  // QUILLBOX_CLI_COMMAND_H_
