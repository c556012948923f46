/*
 * Asks libwebp for the features of the leading bytes and copies them into a PictureInfo, decoding
 * no pixels.
 */
#include "picture/webp_header.h"

#include <webp/decode.h>

namespace quillbox {

std::optional<PictureInfo> read_webp_info(std::string_view head) {
  // The length has to be tested first, as WebPGetFeatures is told kWebpHeaderBytes whatever the
  // view holds.
  if (head.size() < kWebpHeaderBytes) return std::nullopt;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(head.data()),
                      kWebpHeaderBytes, &features) != VP8_STATUS_OK) {
    return std::nullopt;
  }
  PictureInfo info;
  info.format = PictureFormat::kWebp;
  info.width = features.width;
  info.height = features.height;
  info.channels = features.has_alpha ? 4 : 3;
  info.bits_per_sample = 8;
  info.lossless = features.format == 2;
  info.animated = features.has_animation != 0;
  return info;
}

}  // namespace quillbox
