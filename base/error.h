// The errors that end a run. Every one of them derives from quillbox::Error,
// whose what() is a complete one-line message that names the file (and,
// where it applies, the element and line) and what went wrong. The command
// line and the Python module each convert them once, at their boundary.
#ifndef QUILLBOX_BASE_ERROR_H_
#define QUILLBOX_BASE_ERROR_H_

#include <stdexcept>
#include <string>

namespace quillbox {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument vector lacks an entry the run needs (the dataset root).
class ArgumentError : public Error {
 public:
  using Error::Error;
};

// The output folder is one of the input folders (the same folder after
// symbolic links), so writing would replace the inputs.
// Message: "<output> is the same folder as <input>".
class FolderClashError : public Error {
 public:
  FolderClashError(const std::string& output, const std::string& input);
};

// A file-system operation on `path` failed with `error_number` (errno).
// Message: "<path>: cannot <operation>: <strerror>".
class FileSystemError : public Error {
 public:
  FileSystemError(const std::string& operation, const std::string& path,
                  int error_number);
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// An annotation file that is not well-formed XML.
// Message: "<file>:<line>:<column>: <what the parser found>".
class AnnotationParseError : public Error {
 public:
  AnnotationParseError(const std::string& file, int line, int column,
                       const std::string& reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  int column() const { return column_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  int line_;
  int column_;
  std::string reason_;
};

// A well-formed annotation whose content cannot be used: a missing element
// or a coordinate that is not a whole number in range.
// Message: "<file>:<line>: <element>: <reason>".
class AnnotationError : public Error {
 public:
  AnnotationError(const std::string& file, int line, const std::string& element,
                  const std::string& reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& element() const { return element_; }

 private:
  std::string file_;
  int line_;
  std::string element_;
};

// A picture that must be drawn on and written but cannot be decoded.
// Message: "<path>: <reason>".
class ImageError : public Error {
 public:
  ImageError(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The memory to decode, mark or encode the picture `path` ran out while no
// other picture was in work.
// Message: "<path>: out of memory for a picture of WxH pixels".
class OutOfMemoryError : public ImageError {
 public:
  using ImageError::ImageError;
};

// The image library raised an error while drawing on or encoding `path`.
// Message: "<path>: image library error: <library message>".
class ImageLibraryError : public Error {
 public:
  ImageLibraryError(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A console line or an output picture that cannot be written.
// Message: "<path>: cannot write: <strerror>" (or the given reason).
class WriteError : public Error {
 public:
  WriteError(const std::string& path, int error_number);
  WriteError(const std::string& path, const std::string& reason);
  // "<path>: cannot write: <reason>", for a failure with errno that
  // strerror alone would not explain.
  WriteError(const std::string& path, int error_number,
             const std::string& reason);
  const std::string& path() const { return path_; }
  // errno of the failure, or 0 when there was none.
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// A file named by an option (a colour table) whose content cannot be used.
// Message: "<file>:<line>: <reason>".
class OptionFileError : public Error {
 public:
  OptionFileError(const std::string& file, int line, const std::string& reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_ERROR_H_
