// Writes a synthetic dataset: photo-like JPEG pictures (smooth gradients,
// soft shapes and grain) and an annotation per picture whose objects box
// the shapes drawn on it. The same arguments always give the same bytes.
//
//   make_dataset [--count N] [--width W] [--height H] [--seed S]
//                [--missing-every K] [--mix] [--sample] DIR
//
// --mix makes the pictures of the sizes that real datasets hold instead of
// W x H: in every 20, six of 500x375, five of 640x480, four of 1024x768,
// four of 1920x1080 and one of 4000x3000, in a fixed order.
//
// --sample writes the small curated set bundled with quillbox instead,
// which shows every outcome of a run.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// A labelled shape, its box in picture pixels from the top left. One list of these is both painted
// by make_picture and written out by annotation_xml, which is what keeps picture and annotation in
// agreement.
struct Object {
  std::string name;
  cv::Rect box;
};

// random_objects picks from here with a literal upper bound of 6, so the two must change together.
const char* const kLabels[] = {"person", "dog",     "cat",
                               "car",    "bicycle", "bird"};

// A picture that compresses like a photograph: a two-colour gradient, a
// few blurred blobs, the objects as shaded shapes, and sensor grain.
cv::Mat make_picture(cv::RNG& rng, int width, int height,
                     const std::vector<Object>& objects) {
  cv::Mat im(height, width, CV_8UC3);
  const cv::Vec3f top(rng.uniform(40, 200), rng.uniform(40, 200),
                      rng.uniform(40, 200));
  const cv::Vec3f bottom(rng.uniform(20, 160), rng.uniform(20, 160),
                         rng.uniform(20, 160));
  for (int y = 0; y < height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(height);
    const cv::Vec3f c = top * (1 - t) + bottom * t;
    im.row(y).setTo(cv::Scalar(c[0], c[1], c[2]));
  }
  // For widths under 33 both radius bounds are 10 and every blob gets radius 10. At width 500 the
  // radius runs from 10 to 165.
  for (int k = 0; k < 6; ++k) {
    cv::circle(im, {rng.uniform(0, width), rng.uniform(0, height)},
               rng.uniform(10, std::max(10, width / 3)),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255),
                          rng.uniform(0, 255)),
               cv::FILLED, cv::LINE_AA);
  }
  // The blur comes before the objects are drawn, so only the background goes soft and the shapes
  // keep edges that meet their boxes. The empty kernel size makes OpenCV derive one from the sigma
  // of 9.
  cv::GaussianBlur(im, im, {0, 0}, 9);
  for (const Object& object : objects) {
    const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255),
                            rng.uniform(0, 255));
    // ellipse takes half-axes, hence the halved size. Box 40,80 of 120x100 has its centre at
    // 100,130 and half-axes 60 and 50, so the shape spans 40 to 160 and 80 to 180. Later objects
    // paint over earlier ones where they overlap.
    const cv::Point centre = (object.box.tl() + object.box.br()) / 2;
    cv::ellipse(im, centre, object.box.size() / 2, 0, 0, 360, colour,
                cv::FILLED, cv::LINE_AA);
    cv::ellipse(im, centre - cv::Point(object.box.width / 8, 0),
                object.box.size() / 5, 0, 0, 360, colour * 0.6, cv::FILLED,
                cv::LINE_AA);
  }
  // Grain can be negative or push a channel past 255, so it is added in signed 16 bits. The
  // conversion back saturates: 250 + 12 ends as 255, and 3 - 8 as 0.
  cv::Mat im16;
  im.convertTo(im16, CV_16SC3);
  cv::Mat grain(im.size(), CV_16SC3);
  // randn draws from OpenCV's default generator, not from rng, so the grain follows from the
  // pictures made earlier in the process and not from the seed.
  cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(6));
  im16 += grain;
  im16.convertTo(im, CV_8UC3);
  return im;
}

// Gives one to four objects, since the upper bound of uniform is exclusive. Each side is under
// half the picture's, so width - w stays positive and every box lies inside the picture. Boxes may
// overlap and labels may repeat.
std::vector<Object> random_objects(cv::RNG& rng, int width, int height) {
  std::vector<Object> objects(rng.uniform(1, 5));
  for (Object& object : objects) {
    object.name = kLabels[rng.uniform(0, 6)];
    const int w = rng.uniform(width / 8, width / 2);
    const int h = rng.uniform(height / 8, height / 2);
    object.box = {rng.uniform(0, width - w), rng.uniform(0, height - h), w, h};
  }
  return objects;
}

// Builds the text by plain concatenation with no escaping, so names must not hold XML markup
// characters. The callers pass only fixed words and digits.
std::string annotation_xml(const std::string& name, int width, int height,
                           const std::vector<Object>& objects) {
  std::string xml = "<annotation>\n  <folder>JPEGImages</folder>\n";
  xml += "  <filename>" + name + ".jpg</filename>\n";
  xml += "  <size><width>" + std::to_string(width) + "</width><height>" +
         std::to_string(height) + "</height><depth>3</depth></size>\n";
  for (const Object& o : objects) {
    xml += "  <object>\n    <name>" + o.name + "</name>\n";
    xml += "    <pose>Unspecified</pose>\n    <truncated>0</truncated>\n";
    xml += "    <difficult>0</difficult>\n    <bndbox>\n";
    xml += "      <xmin>" + std::to_string(o.box.x) + "</xmin>\n";
    xml += "      <ymin>" + std::to_string(o.box.y) + "</ymin>\n";
    // br() is x + width, one past the last column: x 40 and width 120 give xmin 40 and xmax 160.
    xml += "      <xmax>" + std::to_string(o.box.br().x) + "</xmax>\n";
    xml += "      <ymax>" + std::to_string(o.box.br().y) + "</ymax>\n";
    xml += "    </bndbox>\n  </object>\n";
  }
  xml += "</annotation>\n";
  return xml;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open or write leaves the stream in a failed state, so this one check after flushing
  // covers all three steps.
  if (!out.flush()) {
    std::fprintf(stderr, "make_dataset: error: %s: cannot write\n",
                 path.c_str());
    std::exit(1);
  }
}

// imwrite picks the format from the extension, so the path has to end in .jpg.
void write_jpeg(const std::string& path, const cv::Mat& im) {
  if (!cv::imwrite(path, im)) {
    std::fprintf(stderr, "make_dataset: error: %s: cannot write\n",
                 path.c_str());
    std::exit(1);
  }
}

// Folders that already exist are no error, and nothing in them is removed: files of an earlier,
// longer run stay beside the new ones.
void make_folders(const std::string& root) {
  std::error_code error;
  std::filesystem::create_directories(root + "/JPEGImages", error);
  // Runs only after the first call succeeded, because a second call would overwrite its error.
  if (!error) std::filesystem::create_directories(root + "/Annotations", error);
  if (error) {
    std::fprintf(stderr, "make_dataset: error: %s: %s\n", root.c_str(),
                 error.message().c_str());
    std::exit(1);
  }
}

// A null objects pointer means the picture gets no annotation file at all, which differs from an
// empty list.
void write_entry(const std::string& root, const std::string& name,
                 const cv::Mat& im, const std::vector<Object>* objects) {
  write_jpeg(root + "/JPEGImages/" + name + ".jpg", im);
  if (objects != nullptr) {
    write_text(root + "/Annotations/" + name + ".xml",
               annotation_xml(name, im.cols, im.rows, *objects));
  }
}

// The bundled sample: every outcome of a run with the labels "dog|cat".
void make_sample(const std::string& root) {
  // One fixed seed serves all entries in turn, so adding or reordering entries changes the pixels
  // of those after it.
  cv::RNG rng(20261222);
  const int w = 320;
  const int h = 240;
  struct Entry {
    const char* name;
    std::vector<Object> objects;
    bool annotated;
  };
  // Against those labels, park matches with one of two objects, sofa with its only one, street
  // with none and yard with both. The bird in unlabelled is drawn but never written down. Boxes
  // are set by hand and must fit 320x240.
  const std::vector<Entry> entries = {
      {"park",
       {{"dog", {40, 80, 120, 100}}, {"person", {180, 40, 100, 180}}},
       true},
      {"sofa", {{"cat", {60, 100, 150, 90}}}, true},
      {"street",
       {{"car", {30, 110, 200, 90}}, {"bicycle", {220, 120, 80, 80}}},
       true},
      {"yard",
       {{"dog", {30, 60, 110, 120}}, {"cat", {170, 90, 110, 90}}},
       true},
      {"unlabelled", {{"bird", {120, 60, 80, 60}}}, false},
  };
  for (const Entry& e : entries) {
    const cv::Mat im = make_picture(rng, w, h, e.objects);
    write_entry(root, e.name, im, e.annotated ? &e.objects : nullptr);
  }
}

[[noreturn]] void usage_error(const char* what) {
  std::fprintf(stderr,
               "make_dataset: error: %s\n"
               "usage: make_dataset [--count N] [--width W] [--height H] "
               "[--seed S] [--missing-every K] [--mix] [--sample] DIR\n",
               what);
  std::exit(2);
}

// A whole number from 0 to 1,000,000, digits only.
int number_argument(const char* text) {
  const std::string_view digits(text);
  int value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // from_chars stops at the first character it can't use, so "12x" fails on stop != end. Empty or
  // overflowing text sets error, and a minus sign does parse, hence the test for negatives.
  if (error != std::errc() || stop != end || value < 0 || value > 1000000) {
    usage_error("invalid number");
  }
  return value;
}

// The size of picture `n` of a --mix dataset.
cv::Size mix_size(int n) {
  static const cv::Size kSizes[] = {
      {500, 375}, {640, 480}, {1024, 768}, {1920, 1080}, {4000, 3000}};
  // Indices into kSizes, spread so that no size comes in a long run.
  static const int kCycle[20] = {0, 1, 2, 3, 0, 1, 0, 2, 3, 1,
                                 4, 0, 1, 2, 3, 0, 1, 2, 3, 0};
  return kSizes[kCycle[n % 20]];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  int width = 500;
  int height = 375;
  int seed = 1;
  int missing_every = 0;
  bool sample = false;
  bool mix = false;
  // The number options, by the value getopt_long returns for each.
  enum : int {
    kCount = 0x100,
    kWidth,
    kHeight,
    kSeed,
    kMissingEvery,
    kMix,
    kSample
  };
  const option kOptions[] = {
      {"count", required_argument, nullptr, kCount},
      {"width", required_argument, nullptr, kWidth},
      {"height", required_argument, nullptr, kHeight},
      {"seed", required_argument, nullptr, kSeed},
      {"missing-every", required_argument, nullptr, kMissingEvery},
      {"mix", no_argument, nullptr, kMix},
      {"sample", no_argument, nullptr, kSample},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  // ':' first: a missing value is told apart from an unknown option.
  for (int got;
       (got = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1;) {
    switch (got) {
      case kCount:
        count = number_argument(optarg);
        break;
      case kWidth:
        width = number_argument(optarg);
        break;
      case kHeight:
        height = number_argument(optarg);
        break;
      case kSeed:
        seed = number_argument(optarg);
        break;
      case kMissingEvery:
        missing_every = number_argument(optarg);
        break;
      case kMix:
        mix = true;
        break;
      case kSample:
        sample = true;
        break;
      case ':':
        usage_error("missing value");
      default:
        usage_error("unknown option");
    }
  }
  // getopt_long has moved the positional arguments last; the last one
  // names the folder.
  const std::string root = optind < argc ? argv[argc - 1] : "";
  if (root.empty()) usage_error("missing DIR");
  if (width < 16 || height < 16) usage_error("pictures need 16x16 at least");
  make_folders(root);
  if (sample) {
    make_sample(root);
    return 0;
  }
  cv::RNG rng(static_cast<uint64_t>(seed));
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d", n);
    const cv::Size size = mix ? mix_size(n) : cv::Size(width, height);
    const std::vector<Object> objects =
        random_objects(rng, size.width, size.height);
    const cv::Mat im = make_picture(rng, size.width, size.height, objects);
    const bool annotated = missing_every == 0 || n % missing_every != 0;
    write_entry(root, name, im, annotated ? &objects : nullptr);
  }
  return 0;
}
