// The small copy of a written picture that the review page shows in its
// grid.
#ifndef QUILLBOX_PAGE_THUMBNAIL_H_
#define QUILLBOX_PAGE_THUMBNAIL_H_

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "picture/jpeg_turbo.h"

namespace quillbox {

// About the long side of a thumbnail.
constexpr int kThumbnailSide = kPreviewSide;

// `im` (as written, boxes drawn) shrunk by preview_factor(im.size()) (to
// 192..319 pixels; a picture of up to 383 keeps its size), and encoded as
// JPEG. Columns and rows past the last whole block of that factor are left
// out. Made from `planes`, the planes `im` was coded from shrunk by that
// factor, when they are not empty; from `im` itself otherwise. Nothing is
// written to either; `path` names the picture in errors. Throws
// ImageLibraryError when the image library fails.
std::vector<unsigned char> make_thumbnail(const cv::Mat& im,
                                          const YccPlanes& planes,
                                          const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_PAGE_THUMBNAIL_H_
