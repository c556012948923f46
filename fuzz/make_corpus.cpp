// Writes the seed corpora of the fuzz targets:
//   make_corpus ANNOTATION_DIR PICTURE_DIR
// ANNOTATION_DIR gets annotations, each behind a settings byte: valid ones
// in several shapes and every malformed form the reader must refuse.
// PICTURE_DIR gets small pictures: JPEGs of every coding, PNG, BMP, WebP
// and TIFF pictures, broken JPEGs, and files of refused formats.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/jpeg_codings.h"
#include "tests/test_pictures.h"

namespace {

// Overwrites an existing file of that name but creates no folder, so the target directory must
// already exist. Binary mode and an explicit length keep NUL bytes and line ends exactly as given.
void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one test covers both opening
  // and writing. The first failure ends the whole run with status 1.
  if (!out) {
    std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// The arguments go into the markup unescaped. Callers rely on this to pass entities, CDATA
// sections, padded numbers or text that is no number at all, so a literal & or < must arrive
// already escaped if the result is to stay well-formed.
std::string object(const std::string& name, const std::string& xmin,
                   const std::string& ymin, const std::string& xmax,
                   const std::string& ymax) {
  return "<object><name>" + name + "</name><pose>Left</pose>" +
         "<truncated>0</truncated><difficult>0</difficult><bndbox><xmin>" +
         xmin + "</xmin><ymin>" + ymin + "</ymin><xmax>" + xmax +
         "</xmax><ymax>" + ymax + "</ymax></bndbox></object>\n";
}

// `objects` is raw markup as well: an empty string gives an annotation without objects, and
// hand-written fragments can leave out elements that object() would add.
std::string annotation(const std::string& objects) {
  return "<annotation><folder>VOC2007</folder><filename>000001.jpg"
         "</filename><size><width>353</width><height>500</height>"
         "<depth>3</depth></size><segmented>0</segmented>\n" +
         objects + "</annotation>\n";
}

// Only xmin varies. The name and the other three coordinates are valid, so a refusal of the
// document can be put down to this one value.
std::string with_coordinate(const std::string& xmin) {
  return annotation(object("dog", xmin, "2", "30", "40"));
}

// The documents come back without their settings byte, which main() puts in front of each.
std::vector<std::string> annotations() {
  // Literals with embedded NULs are built with an explicit length, because construction from a
  // plain C string would stop at the first NUL. For example, <a>, one NUL and </a> make 3 + 1 + 4
  // = 8 bytes. Recount the length when editing such a literal.
  std::vector<std::string> docs = {
      // Valid.
      annotation(object("dog", "48", "240", "195", "371") +
                 object("person", "8", "12", "352", "498") +
                 object("cat", "  +07\n", "-3", "0012", "\t9 ")),
      annotation(""),
      "<annotation/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
          annotation(object("d&amp;g", "1", "2", "3", "4")),
      "\xef\xbb\xbf" +
          annotation(object("<![CDATA[<dog>]]>", "1", "2", "3", "4")),
      "<a><object><name/><bndbox><xmin>9</xmin><ymin>8</ymin><xmax>1</xmax>"
      "<ymax>2</ymax></bndbox></object><object><name>x<!--c-->y<?p?></name>"
      "<name>z</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>1</xmax>"
      "<ymax>1</ymax><xmin>x</xmin></bndbox><bndbox/></object></a>",
      "<r xmlns:v='urn:v'><v:object/><object><name>a</name><part><object/>"
      "</part><bndbox><xmin>2147483647</xmin><ymin>-2147483648</ymin>"
      "<xmax>0</xmax><ymax>0</ymax></bndbox></object></r>",
      // Not well-formed.
      "",
      "not xml at all",
      "<annotation><object></annotation>",
      "<a/><b/>",
      "<a>&undefined;</a>",
      "<a>\x01</a>",
      std::string("<a>\0</a>", 8),
      std::string("<annotation><object><name>d\0g</name></object>", 46),
      "<?xml version='1.0' encoding='klingon'?><a/>",
      "<?xml version='1.0' encoding='UTF-16'?><a/>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><a><object><name>\xe9"
      "</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2"
      "</ymax></bndbox></object></a>",
      "<a>\xff\xfe</a>",
      std::string("\xff\xfe<\0a\0/\0>\0", 10),
      "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM 'file:///etc/passwd'> %p;]><a/>",
      // Well-formed, but unusable.
      annotation("<object><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>2</xmax>"
                 "<ymax>2</ymax></bndbox></object>"),
      annotation("<object><name>dog</name></object>"),
      annotation("<object><name>dog</name><bndbox><ymin>1</ymin>"
                 "<xmax>2</xmax><ymax>2</ymax></bndbox></object>"),
      annotation("<object><name>dog</name><bndbox><xmin>1</xmin>"
                 "<ymin>1</ymin><xmax>2</xmax></bndbox></object>"),
      annotation("<object><name>dog</name><bndbox><xmin/><ymin>1</ymin>"
                 "<xmax>2</xmax><ymax>2</ymax></bndbox></object>"),
      annotation("<object><name>dog</name><bndbox><xmin><b/>1</xmin>"
                 "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax></bndbox>"
                 "</object>"),
  };
  // 2147483648 and -2147483649 lie one step outside the range of a 32-bit int. The valid documents
  // above use the two limits themselves, so both sides of each boundary are seeded.
  for (const char* bad :
       {"12.5", "1e3", "1,000", "12px", "", " ", "+", "-", "--1", "0x10",
        "\xd9\xa1", "2147483648", "-2147483649", "99999999999999999999999"}) {
    docs.push_back(with_coordinate(bad));
  }

  // Nested entities that grow tenfold per level: a0 holds 15 characters, a1 holds 150, and a9
  // would expand to 15 * 10^9 characters from a document of under 1 KB. Each entity refers only to
  // the one declared just before it.
  std::string laughs = "<!DOCTYPE r [<!ENTITY a0 'lollollollollol'>";
  for (int k = 1; k < 10; ++k) {
    laughs += "<!ENTITY a" + std::to_string(k) + " '";
    for (int n = 0; n < 10; ++n) laughs += "&a" + std::to_string(k - 1) + ";";
    laughs += "'>";
  }
  // The reference in the root's content is what asks for the expansion; the declarations alone
  // stay small.
  docs.push_back(laughs + "]><r>&a9;</r>");

  // Well-formed, with every tag closed, but 100000 levels deep in about 700 KB. It exercises the
  // depth of nesting rather than the syntax.
  std::string deep;
  for (int k = 0; k < 100000; ++k) deep += "<a>";
  for (int k = 0; k < 100000; ++k) deep += "</a>";
  docs.push_back(deep);

  // About 1 MB of objects.
  std::string many;
  const std::string one = object("dog", "1", "2", "30", "40");
  while (many.size() + one.size() < 1000000) many += one;
  docs.push_back(annotation(many));
  return docs;
}

// `params` is the flat list of alternating flag and value that imencode takes; left empty, the
// library's defaults apply.
std::string jpeg(const cv::Mat& im, const std::vector<int>& params = {}) {
  std::vector<unsigned char> bytes;
  cv::imencode(".jpg", im, bytes, params);
  return std::string(bytes.begin(), bytes.end());
}

// `ext` includes the dot and selects the encoder, which runs with its default settings.
std::string encoded(const char* ext, const cv::Mat& im) {
  std::vector<unsigned char> bytes;
  cv::imencode(ext, im, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// `bytes` with the frame header's height and width replaced.
std::string with_frame_size(std::string bytes, int width, int height) {
  // Looks for the first FF C0 pair, the baseline frame marker, starting after the two-byte
  // start-of-image marker. The bound k + 8 < size keeps the writes below inside the string;
  // without a match the bytes come back unchanged.
  for (size_t k = 2; k + 8 < bytes.size(); ++k) {
    // The casts matter where char is signed: a 0xff byte would otherwise compare as -1 and never
    // match.
    if (static_cast<unsigned char>(bytes[k]) == 0xff &&
        static_cast<unsigned char>(bytes[k + 1]) == 0xc0) {
      // After the marker come a two-byte length and one byte of precision, so the height starts at
      // k + 5 and the width at k + 7, both big-endian. 20000 is stored as 4E 20. Values must fit
      // 16 bits, and the compressed data still describes the old size.
      bytes[k + 5] = static_cast<char>(height >> 8);
      bytes[k + 6] = static_cast<char>(height & 0xff);
      bytes[k + 7] = static_cast<char>(width >> 8);
      bytes[k + 8] = static_cast<char>(width & 0xff);
      break;
    }
  }
  return bytes;
}

std::vector<std::string> pictures() {
  // Mat takes rows first, so the picture is 64 wide and 48 high.
  cv::Mat colour(48, 64, CV_8UC3, cv::Scalar(30, 120, 200));
  cv::circle(colour, {32, 24}, 15, cv::Scalar(200, 40, 90), -1);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat tiny(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));

  cv::Mat alpha, deep;
  cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
  // The conversion made every pixel opaque; a translucent corner gives the alpha channel varying
  // content.
  alpha(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(1, 2, 3, 90));
  // The factor 257 maps the 8-bit range exactly onto 16 bits: 255 * 257 = 65535.
  colour.convertTo(deep, CV_16UC3, 257);
  // An explicit quality of at most 100 selects lossy WebP; encoded() passes none and so gets the
  // lossless form.
  const std::string lossy_webp = quillbox::testing::encoded_picture(
      colour, ".webp", {cv::IMWRITE_WEBP_QUALITY, 60});
  using quillbox::testing::libjpeg_picture;

  // Kept as a base, since the truncated, resized and rotated seeds below are derived from these
  // same bytes.
  const std::string plain = jpeg(colour);
  std::vector<std::string> seeds = {
      plain,
      jpeg(tiny),
      jpeg(grey),
      jpeg(colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
      jpeg(colour, {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_QUALITY, 5}),
      jpeg(colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 1}),
      plain.substr(0, plain.size() / 2),
      plain.substr(0, 4),
      with_frame_size(plain, 20000, 20000),
      with_frame_size(plain, 65535, 1),
      with_frame_size(plain, 0, 0),
      encoded(".png", colour),
      encoded(".bmp", colour),
      encoded(".ppm", colour),
      "",
      "not a picture",
      // Every admitted format and JPEG coding.
      encoded(".png", alpha),
      encoded(".png", grey),
      encoded(".png", deep),
      encoded(".bmp", grey),
      encoded(".bmp", alpha),
      encoded(".webp", colour),
      encoded(".webp", alpha),
      lossy_webp,
      encoded(".tiff", colour),
      encoded(".tiff", deep),
      encoded(".tiff", grey),
      libjpeg_picture(colour, {.arithmetic = true}),
      libjpeg_picture(colour, {.progressive = true, .arithmetic = true}),
      libjpeg_picture(colour, {.cmyk = true}),
      libjpeg_picture(colour, {.separate_scans = true}),
      libjpeg_picture(colour, {.restart_rows = 1, .v_sampling = 1}),
      libjpeg_picture(colour, {.h_sampling = 1, .v_sampling = 1}),
      quillbox::testing::with_exif_orientation(plain, 6),
      quillbox::testing::with_exif_orientation(plain, 3),
      // Refused formats: DICOM, OpenEXR, JPEG 2000.
      std::string(128, '\0') + "DICM" + std::string(64, '\x01'),
      "\x76\x2f\x31\x01" + std::string(64, '\0'),
      "\xff\x4f\xff\x51" + std::string(64, '\0'),
  };
  // Every coding the libjpeg-turbo fast path is tested on, and EXIF blocks.
  for (const quillbox::testing::JpegCoding& coding :
       quillbox::testing::jpeg_codings()) {
    seeds.push_back(quillbox::testing::make_jpeg(coding));
  }
  const std::string small = quillbox::testing::make_jpeg({"exif", 21, 13});
  // Covers the eight orientation values EXIF defines. The second argument of exif_payload
  // alternates, 1 for odd and 0 for even orientations, so each orientation is seeded with one of
  // its two settings.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    seeds.push_back(quillbox::testing::with_app1(
        small, quillbox::testing::exif_payload(orientation, orientation % 2)));
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_corpus ANNOTATION_DIR PICTURE_DIR\n");
    return 2;
  }
  const std::string annotation_dir = argv[1];
  const std::string picture_dir = argv[2];
  // Settings bytes: no labels; "dog" with other labels drawn; several
  // labels, other labels dropped, margin 2.
  const char kVariants[] = {0x00, 0x05, 0x0a};
  // Numbering runs on across variants: document d with variant v becomes seed-(3d + v), so the
  // second document fills seed-3 to seed-5.
  int n = 0;
  for (const std::string& doc : annotations()) {
    for (char variant : kVariants) {
      // Adding a char prepends exactly one byte, even when it is NUL. The empty document thus
      // becomes a one-byte file, which still gets past the annotation fuzzer's check for empty
      // input.
      write(annotation_dir + "/seed-" + std::to_string(n++), variant + doc);
    }
  }
  // Pictures carry no settings byte, because the JPEG fuzzer takes its whole input as the file.
  // Numbering restarts, so the two directories must differ or these seeds would overwrite the
  // annotations.
  n = 0;
  for (const std::string& picture : pictures()) {
    write(picture_dir + "/seed-" + std::to_string(n++), picture);
  }
  return 0;
}
