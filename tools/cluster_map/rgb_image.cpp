/*
 * Keeps a picture as one packed byte array, painted by clipped rectangles, and writes that array
 * unchanged through libpng's simplified API.
 */
#include "tools/cluster_map/rgb_image.h"

#include <png.h>

#include <algorithm>
#include <stdexcept>

namespace kestrel::cluster_map {

RgbImage::RgbImage(int width, int height, Rgb background)
    : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 3) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("empty picture");
  Fill(0, 0, width, height, background);
}

Rgb RgbImage::At(int x, int y) const {
  // Rows lie one after another: in a picture 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 3
  // = 69.
  const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
  return {bytes_.at(at), bytes_.at(at + 1), bytes_.at(at + 2)};
}

void RgbImage::Fill(int x, int y, int width, int height, Rgb colour) {
  // Clips both ends: x = -2 with width 5 paints columns 0 to 2, and a rectangle wholly outside
  // leaves the loops empty.
  const int left = std::max(x, 0), right = std::min(x + width, width_);
  const int top = std::max(y, 0), bottom = std::min(y + height, height_);
  for (int row = top; row < bottom; ++row)
    for (int column = left; column < right; ++column) {
      uint8_t* pixel = &bytes_[(static_cast<size_t>(row) * width_ + column) * 3];
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
    }
}

void WritePng(const RgbImage& image, const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGB;
  // A row stride of 0 means rows without padding, which is how bytes() holds them.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.bytes().data(), 0, nullptr)) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

}  // namespace kestrel::cluster_map
