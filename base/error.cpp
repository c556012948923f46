/*
 * Builds the messages of the error classes. Each constructor here composes the complete what()
 * text while initialising the base class, and those with accessors then store the parts
 * separately, so a handler can read a path, line or errno without taking the message apart.
 */
#include "base/error.h"

#include <cstring>

namespace quillbox {

FolderClashError::FolderClashError(const std::string& output,
                                   const std::string& input)
    : Error(output + " is the same folder as " + input) {}

// The operation comes before the path here but after it in the message, and swapping the two still
// compiles. "open annotation" with ENOENT reads "<path>: cannot open annotation: No such file or
// directory".
FileSystemError::FileSystemError(const std::string& operation,
                                 const std::string& path, int error_number)
    : Error(path + ": cannot " + operation + ": " +
            std::strerror(error_number)),
      path_(path),
      error_number_(error_number) {}

// For example, t.xml, 2, 6 and "mismatched tag" give "t.xml:2:6: mismatched tag".
AnnotationParseError::AnnotationParseError(const std::string& file, int line,
                                           int column,
                                           const std::string& reason)
    : Error(file + ":" + std::to_string(line) + ":" + std::to_string(column) +
            ": " + reason),
      file_(file),
      line_(line),
      column_(column),
      reason_(reason) {}

AnnotationError::AnnotationError(const std::string& file, int line,
                                 const std::string& element,
                                 const std::string& reason)
    : Error(file + ":" + std::to_string(line) + ": " + element + ": " + reason),
      file_(file),
      line_(line),
      element_(element) {}

ImageError::ImageError(const std::string& path, const std::string& reason)
    : Error(path + ": " + reason), path_(path) {}

ImageLibraryError::ImageLibraryError(const std::string& path,
                                     const std::string& reason)
    : Error(path + ": image library error: " + reason), path_(path) {}

WriteError::WriteError(const std::string& path, int error_number)
    : Error(path + ": cannot write: " + std::strerror(error_number)),
      path_(path),
      error_number_(error_number) {}

// For failures that left no errno, as when StreamConsole finds it still 0; error_number() then
// returns 0.
WriteError::WriteError(const std::string& path, const std::string& reason)
    : Error(path + ": cannot write: " + reason),
      path_(path),
      error_number_(0) {}

// The errno is stored for callers but does not appear in the message, so the reason has to explain
// the failure by itself.
WriteError::WriteError(const std::string& path, int error_number,
                       const std::string& reason)
    : Error(path + ": cannot write: " + reason),
      path_(path),
      error_number_(error_number) {}

OptionFileError::OptionFileError(const std::string& file, int line,
                                 const std::string& reason)
    : Error(file + ":" + std::to_string(line) + ": " + reason),
      file_(file),
      line_(line) {}

}  // namespace quillbox
