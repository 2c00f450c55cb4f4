// A plain RGB picture and its PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::cluster_map {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class RgbImage {
 public:
  RgbImage(int width, int height, Rgb background);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }  // row by row, 3 bytes a pixel

  Rgb At(int x, int y) const;
  // Paints the rectangle, clipped to the picture.
  void Fill(int x, int y, int width, int height, Rgb colour);

 private:
  int width_, height_;
  std::vector<uint8_t> bytes_;
};

// Writes the picture as an 8-bit RGB PNG file; throws std::runtime_error with libpng's
// reason when it cannot.
void WritePng(const RgbImage& image, const std::string& path);

}  // namespace kestrel::cluster_map
