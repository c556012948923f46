// The annotations of a dataset that no picture of its listing looks for.
#ifndef QUILLBOX_CHECK_ORPHAN_ANNOTATIONS_H_
#define QUILLBOX_CHECK_ORPHAN_ANNOTATIONS_H_

#include <functional>
#include <string>
#include <vector>

#include "check/entry_check.h"
#include "check/finding.h"

namespace quillbox {

// Calls `found` with the annotation-without-picture finding of every
// Annotations/NAME.xml for which no ".jpg" entry of `names` (the listing
// of the picture folder) looks, in the order Annotations/ is listed; not
// at all when there is no annotation folder.
// Throws FileSystemError when it exists and cannot be listed.
void find_annotations_without_picture(
    const CheckSettings& settings, const std::vector<std::string>& names,
    const std::function<void(const Finding&)>& found);

}  // namespace quillbox

#endif  // QUILLBOX_CHECK_ORPHAN_ANNOTATIONS_H_
