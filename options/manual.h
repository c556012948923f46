// The command's manual page and bash completion, made from the option
// table at build time (options/make_manual.cpp), so that neither can name
// an option, a value or a default that --help does not.
#ifndef QUILLBOX_OPTIONS_MANUAL_H_
#define QUILLBOX_OPTIONS_MANUAL_H_

#include <string>
#include <string_view>

namespace quillbox {

// quillbox(1) in man(7) roff: NAME, SYNOPSIS, DESCRIPTION (with the
// arguments), OPTIONS (every option of the table, its default and the
// runs it applies to), EXIT STATUS, FILES, EXAMPLES and SEE ALSO.
std::string manual_page(std::string_view version);

// A bash script that defines _quillbox and completes quillbox with it:
// options, the values of --colors ("auto" or a file) and --report (a
// file), folders for DATASET, and for --image-set the sets of
// DATASET/ImageSets/Main/*.txt (their names without .txt) once DATASET is
// on the line, or a file.
std::string bash_completion();

}  // namespace quillbox

#endif  // QUILLBOX_OPTIONS_MANUAL_H_
