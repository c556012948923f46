// Encoding a picture as JPEG the way the image library writes it.
#ifndef QUILLBOX_RUN_PICTURE_FILE_H_
#define QUILLBOX_RUN_PICTURE_FILE_H_

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "picture/encoded_bytes.h"
#include "picture/jpeg_turbo.h"

namespace quillbox {

// The picture as the image library's JPEG encoder writes it at its default
// settings (the bytes its imwrite gives for a ".jpg" path). `path` only
// names the picture in errors. `planes`, when given, receives the planes
// the picture was coded from, shrunk by preview_factor(), when libjpeg coded it
// directly (see picture/jpeg_turbo.h); they are left empty otherwise. Throws
// ImageLibraryError when the library fails or raises.
EncodedBytes encode_jpeg(const cv::Mat& im, const std::string& path,
                         YccPlanes* planes = nullptr);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PICTURE_FILE_H_
