// The quillbox program.
#include "cli/command.h"
#include "cli/process_settings.h"

int main(int argc, char** argv) {
  // Lives until run_command() has returned; its destructor then restores the settings.
  const quillbox::CommandProcessSettings settings;
  return quillbox::run_command(argc, argv);
}
