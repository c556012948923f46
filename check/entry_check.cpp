/*
 * Turns one name of the picture listing into an EntryCheck, with each fault recorded as a finding
 * rather than thrown. The three check_entry overloads all end in check_entry_from, which differs
 * for them only in what has been read already. It settles the paths, then the picture's facts,
 * then whether an annotation exists, and last the annotation's content. The helpers append to
 * check.findings as they are called, so the order of the calls is the order of the findings, and
 * several of them need fields that earlier steps filled.
 */
#include "check/entry_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "annotation/xml_tree.h"
#include "base/error.h"
#include "base/folder.h"
#include "base/names.h"
#include "check/skipped_pictures.h"
#include "picture/decode_picture.h"

namespace quillbox {
namespace {

// The size test comes first because the subtraction below would wrap for a shorter text. The
// comparison is bytewise, so "a.jpg" ends in ".jpg" and "a.JPG" does not.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// The existence test of a marking run, so that the check and the run
// agree on which pictures have an annotation.
bool path_exists(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to nothing counts as absent, and so does a path that
  // fails for another reason, such as a folder that may not be searched. A directory of that name
  // counts as present.
  return ::stat(path.c_str(), &info) == 0;
}

// What decoding the picture says of it: nullopt when it decodes without
// a word; else the decoder's warnings on one line, or why it fails.
std::optional<std::string> decoding_damage(OpenedPicture file,
                                           const std::string& path) {
  std::string warnings;
  Picture picture;
  try {
    // This uses up `file`. Only quillbox::Error becomes a finding's text; other exceptions leave
    // the function.
    picture = read_picture(std::move(file), path, &warnings);
  } catch (const Error& e) {
    return std::string(e.what());
  }
  // Decoding can also fail without an exception, leaving an empty image. The refusal is then the
  // answer, and warnings gathered on the way are dropped.
  if (picture.im.empty()) return picture.refusal;
  if (warnings.empty()) return std::nullopt;
  while (!warnings.empty() && warnings.back() == '\n') warnings.pop_back();
  // Trailing line breaks are gone by now, so "a\nb\n" gives "a; b" without a separator at the end.
  std::string line;
  for (const char c : warnings) {
    if (c == '\n') {
      line += "; ";
    } else {
      line += c;
    }
  }
  return "the decoder warns: " + line;
}

void add_picture_findings(EntryCheck& check,
                          const std::optional<std::string>& damage) {
  const PictureFacts& facts = check.picture;
  auto add = [&](FindingKind kind, std::string message) {
    check.findings.push_back({kind, check.jpg_in_file, std::nullopt, check.name,
                              std::nullopt, std::move(message)});
  };
  // A fault rules out the not-jpeg finding, so one bad header is not reported twice. The damage
  // and orientation tests below stand apart from this choice and can add their own findings.
  if (facts.fault) {
    add(FindingKind::kUndecodablePicture, *facts.fault);
  } else if (facts.format != "JPEG") {
    add(FindingKind::kNotJpeg, "a " + facts.format + " file under a .jpg name");
  }
  if (damage) add(FindingKind::kDamagedPicture, *damage);
  if (facts.orientation != 1) {
    // Indexed by the EXIF orientation itself: the two empty texts fill places 0 and 1, so that 6
    // gives "turned by 90 degrees clockwise". The lookup needs a value of at most 8.
    static const char* const kTurns[] = {
        "",
        "",
        "mirrored left to right",
        "turned by 180 degrees",
        "mirrored top to bottom",
        "mirrored along its diagonal",
        "turned by 90 degrees clockwise",
        "mirrored along its other diagonal",
        "turned by 90 degrees counter-clockwise"};
    add(FindingKind::kExifRotated,
        "EXIF orientation " + std::to_string(facts.orientation) +
            ": the picture is " + kTurns[facts.orientation] +
            " before it is drawn on, so boxes annotated on its stored pixels "
            "land elsewhere");
  }
}

// The name-too-long finding of a picture whose notice copy (missing_xml-,
// or no_labels- when it has an annotation) would have a name longer than
// the file system takes.
void add_name_finding(const CheckSettings& settings, EntryCheck& check) {
  // Needs check.has_annotation to be settled already, as the prefixes differ in length.
  const std::string prefix =
      check.has_annotation ? "no_labels-" : "missing_xml-";
  // Counted in bytes, with 4 for ".jpg". At a limit of 255 a base name may take 239 bytes behind
  // "missing_xml-" (12) and 241 behind "no_labels-" (10).
  const size_t length = prefix.size() + check.name.size() + 4;
  const size_t limit = settings.longest_name;
  if (length <= limit) return;
  check.findings.push_back(
      {FindingKind::kNameTooLong, check.jpg_in_file, std::nullopt, check.name,
       std::nullopt,
       "the name of its notice copy (" + prefix + " before it) takes " +
           std::to_string(length) + " bytes, more than the " +
           std::to_string(limit) + " the file system takes" +
           (check.has_annotation ? " (when no box is of a chosen label)"
                                 : "")});
}

// The finding of `entry`, a picture under a name the pass skips; it names
// the annotation that would be its own.
void add_skipped_finding(const CheckSettings& settings,
                         const std::string& entry, EntryCheck& check) {
  const std::string base = split_extension(entry).base;
  const std::string xml_in_file = join_path(settings.xml_in_dir, base + ".xml");
  std::string message = "only names ending in .jpg are read";
  if (path_exists(xml_in_file)) {
    message += ", so " + xml_in_file + " is not read either";
  }
  // The file is named by the full entry, since its extension is not ".jpg"; the picture field
  // still gets the base name, as in the other findings.
  check.findings.push_back({FindingKind::kSkippedPicture,
                            join_path(settings.jpg_in_dir, entry), std::nullopt,
                            base, std::nullopt, std::move(message)});
}

}  // namespace

CheckSettings make_check_settings(
    std::string_view in_dir,
    std::optional<std::vector<std::string>> known_labels) {
  CheckSettings settings;
  settings.in_dir = in_dir;
  settings.jpg_in_dir = join_path(in_dir, "JPEGImages");
  settings.xml_in_dir = join_path(in_dir, "Annotations");
  settings.known_labels = std::move(known_labels);
  // Asks about the picture folder, so jpg_in_dir has to be set before this.
  settings.longest_name = longest_file_name(settings.jpg_in_dir);
  return settings;
}

namespace {

// The check of entry `i`, from the picture's header when `header` is given
// and from `tree` when given (the entry's annotation, already parsed);
// the rest is read here.
EntryCheck check_entry_from(const CheckSettings& settings,
                            const std::vector<std::string>& names, size_t i,
                            const PictureCheck* header,
                            std::optional<bool> has_annotation,
                            const XmlTree* tree,
                            const BeforeDecode* before_decode) {
  EntryCheck check;
  check.index = i;
  // Such an entry returns with is_picture false and its name and paths empty, whether or not it
  // gets a finding.
  if (!ends_with(names[i], ".jpg")) {
    if (is_skipped_picture(names[i]))
      add_skipped_finding(settings, names[i], check);
    return check;
  }
  check.is_picture = true;
  check.name = split_extension(names[i]).base;
  check.jpg_in_file = join_path(settings.jpg_in_dir, check.name + ".jpg");
  check.xml_in_file = join_path(settings.xml_in_dir, check.name + ".xml");

  // With a header from the caller the picture is not opened here, so nothing is decoded either,
  // even when settings.decode is set.
  if (header) {
    check.picture = picture_facts_from(check.jpg_in_file, *header);
    add_picture_findings(check, std::nullopt);
  } else {
    OpenedPicture opened = open_picture(check.jpg_in_file);
    check.picture = picture_facts_from(check.jpg_in_file, opened.check);
    std::optional<std::string> damage;
    // A picture whose header already shows a fault is not decoded; it would otherwise be reported
    // as undecodable and as damaged.
    if (settings.decode && opened.check.info && !check.picture.fault) {
      // Both the pointer and the function may be empty, and calling an empty std::function throws.
      // The call has to precede the next line, which moves `opened` away.
      if (before_decode && *before_decode) (*before_decode)(*opened.check.info);
      damage = decoding_damage(std::move(opened), check.jpg_in_file);
    }
    add_picture_findings(check, damage);
  }

  // An answer passed in is taken even when it is false; only nullopt leads to a look at the file
  // system.
  check.has_annotation = has_annotation.has_value()
                             ? *has_annotation
                             : path_exists(check.xml_in_file);
  add_name_finding(settings, check);
  if (!check.has_annotation) {
    if (settings.annotation_folder_missing) return check;
    check.findings.push_back(
        {FindingKind::kMissingAnnotation, check.jpg_in_file, std::nullopt,
         check.name, std::nullopt, "no annotation " + check.xml_in_file});
    return check;
  }
  AnnotationCheck annotation;
  try {
    std::optional<XmlTree> parsed;
    // `tree` now points into `parsed`, which ends with the try block, so it must not be used after
    // that.
    if (!tree) tree = &parsed.emplace(parse_xml_file(check.xml_in_file));
    annotation =
        check_annotation(*tree, check.xml_in_file, check.name, check.picture,
                         settings.known_labels, settings.fractions);
  } catch (const Error&) {
    // If parsing or checking throws, the assignment above never happened, so `annotation` still
    // has no objects and this finding is its only one.
    annotation.malformed = true;
    annotation.findings.push_back(malformed_finding(
        std::current_exception(), check.xml_in_file, check.name));
  }
  check.malformed = annotation.malformed;
  check.objects = std::move(annotation.objects);
  check.findings.insert(check.findings.end(),
                        std::make_move_iterator(annotation.findings.begin()),
                        std::make_move_iterator(annotation.findings.end()));
  return check;
}

}  // namespace

EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names, size_t i) {
  // settings.decode still counts here: the picture is then decoded with no call beforehand.
  return check_entry_from(settings, names, i, nullptr, std::nullopt, nullptr,
                          nullptr);
}

EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names, size_t i,
                       const BeforeDecode& before_decode) {
  return check_entry_from(settings, names, i, nullptr, std::nullopt, nullptr,
                          &before_decode);
}

EntryCheck check_entry(const CheckSettings& settings,
                       const std::vector<std::string>& names,
                       const EntryReading& reading) {
  // A null header or tree in `reading` is not an error: that part is read from the file instead.
  return check_entry_from(settings, names, reading.index, reading.header,
                          reading.has_annotation, reading.tree, nullptr);
}

}  // namespace quillbox
