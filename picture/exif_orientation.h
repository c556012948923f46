// The EXIF orientation of a JPEG, read the way the image library's imread
// reads it: from the first APP1 segment only, IFD0 only, with its bounds
// checks, stopping at the first entry it cannot read.
#ifndef QUILLBOX_PICTURE_EXIF_ORIENTATION_H_
#define QUILLBOX_PICTURE_EXIF_ORIENTATION_H_

#include <optional>
#include <span>

#include <opencv2/core.hpp>

namespace quillbox {

// The orientation imread applies, given the payload of the picture's first
// APP1 segment ("Exif\0\0" and the TIFF block after it): 1 (as stored)
// when IFD0 has no orientation entry, else its value, 1 to 8.
//
// nullopt where the reading might differ between the library's versions
// or this reader is not certain of it: a payload that is not "Exif\0\0"
// followed by a TIFF header ("II*\0" or "MM\0*") whose IFD0 starts at
// offset 8, an IFD0 that ends in an entry the library cannot read before
// the orientation, and orientation values outside 1 to 8.
std::optional<int> exif_orientation(std::span<const unsigned char> app1);

// Turns `im` as imread turns a picture of EXIF orientation `orientation`
// (1 to 8), with the same flips and transpositions.
void apply_exif_orientation(int orientation, cv::Mat& im);

}  // namespace quillbox

#endif  // QUILLBOX_PICTURE_EXIF_ORIENTATION_H_
