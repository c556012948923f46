#include "check/picture_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "picture/picture_format.h"
#include "picture/picture_info.h"

namespace quillbox {
namespace {

// The first bytes of a regular file, for telling why its header was not
// read; nullopt for anything else.
std::optional<std::string> head_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> head;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    head.emplace(kSniffBytes, '\0');
    ssize_t got;
    do {
      got = ::pread(fd, head->data(), head->size(), 0);
    } while (got < 0 && errno == EINTR);
    head->resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return head;
}

}  // namespace

PictureFacts read_picture_facts(const std::string& path) {
  return picture_facts_from(path, read_picture_info(path));
}

PictureFacts picture_facts_from(const std::string& path,
                                const PictureCheck& check) {
  PictureFacts facts;
  if (check.info) {
    const PictureInfo& info = *check.info;
    facts.format = format_name(info.format);
    facts.stored_width = info.width;
    facts.stored_height = info.height;
    // The library leaves the picture as it is for other values.
    if (info.orientation >= 1 && info.orientation <= 8) {
      facts.orientation = info.orientation;
    }
    return facts;
  }
  facts.fault = check.refusal;
  const std::optional<std::string> head = head_of(path);
  const PictureFormat format =
      head ? sniff_format(*head) : PictureFormat::kUnknown;
  if (admitted(format)) facts.format = format_name(format);
  // The run's own message, with what the check can tell of why.
  if (check.refusal != "cannot decode the picture") return facts;
  if (!head) {
    *facts.fault += ": not a regular file";
  } else if (admitted(format)) {
    *facts.fault += ": its " + facts.format + " header is truncated or damaged";
  } else {
    *facts.fault += head->empty() ? ": an empty file" : ": not a picture";
  }
  return facts;
}

}  // namespace quillbox
