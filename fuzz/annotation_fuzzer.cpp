// Arbitrary bytes as an annotation file. The first byte chooses the
// settings (which labels are named, whether other labels are drawn, the
// margin); the rest is the document. The reader must return boxes that
// keep their invariants or throw one of the annotation errors; anything
// else (a crash, a leak, undefined behaviour, another exception) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "annotation/annotation_reader.h"
#include "annotation/box_choice.h"
#include "annotation/xml_tree.h"
#include "base/error.h"
#include "fuzz/fuzz_support.h"

namespace {

using quillbox::AnnotationBoxes;
using quillbox::BoxChoice;
using quillbox::LabeledBox;
using quillbox::fuzz::check;

BoxChoice settings_for(uint8_t variant) {
  BoxChoice settings;
  switch (variant & 3) {
    case 0:
      break;  // no labels named: every object is chosen
    case 1:
      settings.labels_to_draw = std::vector<std::string>{"dog"};
      break;
    case 2:
      settings.labels_to_draw =
          std::vector<std::string>{"dog", "cat", "", " dog"};
      break;
    case 3:
      settings.labels_to_draw = std::vector<std::string>{""};
      break;
  }
  settings.draw_other_labels = (variant & 4) != 0;
  constexpr int kMargins[] = {0, 2, -3, std::numeric_limits<int>::max()};
  settings.margin = kMargins[(variant >> 3) & 3];
  return settings;
}

void check_boxes(const AnnotationBoxes& boxes, const BoxChoice& settings) {
  for (const auto* list : {&boxes.label_bboxes, &boxes.other_bboxes}) {
    for (const LabeledBox& box : *list) {
      check(box.xmin <= box.xmax && box.ymin <= box.ymax);
    }
  }
  if (!settings.labels_to_draw || !settings.draw_other_labels) {
    check(boxes.other_bboxes.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const BoxChoice settings = settings_for(data[0]);
  const std::string_view document(reinterpret_cast<const char*>(data) + 1,
                                  size - 1);
  const std::string file = "fuzz.xml";
  try {
    const quillbox::XmlTree tree = quillbox::parse_xml(document, file);
    check_boxes(quillbox::annotation_boxes_from_tree(tree, file, settings),
                settings);
  } catch (const quillbox::AnnotationParseError&) {
  } catch (const quillbox::AnnotationError&) {
  }
  return 0;
}
