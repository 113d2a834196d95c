/*
 * Draws each served picture from a formula instead of a file. A shader maps a pixel's position to
 * a colour, given both as a fraction of the image size and as whole pixel indices. encode asks it
 * for every pixel in row order, packs RGB bytes and has libjpeg compress them into memory.
 * picture_jpeg looks the name up in the table, renders that entry on its first request and keeps
 * the bytes for later calls.
 */
#include "site/pictures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace lumeno::site {
namespace {

// A colour on the 0 to 255 scale, kept in doubles so blends do not round; encode clamps each
// channel into a byte.
struct Rgb {
  double r, g, b;
};

// Linear blend from a to b. t is clamped, so shaders may pass values past 1, such as y / 0.5 below
// the middle, and get b. Example: a channel going from 0 to 200 at t = 0.25 gives 50.
Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb hex(std::uint32_t value) {
  return {static_cast<double>((value >> 16) & 0xff), static_cast<double>((value >> 8) & 0xff),
          static_cast<double>(value & 0xff)};
}

// A repeatable pseudo-random value in [0, 1) for a pixel position.
double noise(int x, int y, std::uint32_t seed) {
  // Unsigned arithmetic wraps, so one position and seed always give the same h. The low 24 bits
  // over 2^24 give at most 16777215/16777216, which is below 1.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777216.0;
}

// Gaussian falloff: 1 at d = 0, about 0.61 at d = width, near 0 beyond three widths.
double bump(double d, double width) {
  return std::exp(-(d * d) / (2 * width * width));
}

using Shader = std::function<Rgb(double x, double y, int px, int py)>;

std::string encode(int width, int height, const Shader& shade) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgb c = shade(static_cast<double>(x) / width, static_cast<double>(y) / height, x, y);
      auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
      p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
      p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
    }

  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager is attached before jpeg_create_compress, which needs it in place.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets size as it writes; the caller releases the buffer
  // after compression.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  // The colour space is set before jpeg_set_defaults, because that call chooses its defaults from
  // in_color_space.
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &pixels[static_cast<std::size_t>(info.next_scanline) * width * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

constexpr int kWidth = 960;
constexpr int kHeight = 600;

// A vertical gradient with a wavy band of light near y = 0.35 and a thinner band 0.12 above it.
// Scattered points appear in the upper 60 % where noise exceeds 0.9985, about 0.15 % of pixels.
// Below a sine line near y = 0.82, a flat hill colour replaces everything.
Rgb aurora(double x, double y, int px, int py) {
  Rgb c = mix(hex(0x050b1f), hex(0x0f2a44), y);
  double centre = 0.35 + 0.08 * std::sin(x * 9.0) + 0.04 * std::sin(x * 23.0 + 1.0);
  double curtain = bump(y - centre, 0.09) * (0.65 + 0.35 * std::sin(x * 140.0));
  c = mix(c, hex(0x3cf2a0), curtain * 0.8);
  c = mix(c, hex(0x8a5cf6), bump(y - centre + 0.12, 0.05) * 0.35);
  if (noise(px, py, 1) > 0.9985 && y < 0.6) c = hex(0xffffff);
  double hill = 0.82 + 0.05 * std::sin(x * 5.0 + 0.5);
  if (y > hill) c = hex(0x03060d);
  return c;
}

Rgb sky(double x, double y, int, int) {
  Rgb c = mix(hex(0x2f74d0), hex(0xcfe6ff), y);
  double cloud = 0;
  // Each puff is {centre x, centre y, width}. Horizontal distance is scaled by 1.6, the 960/600
  // aspect, so distance is measured in image heights and puffs come out round.
  const std::array<std::array<double, 3>, 6> puffs = {{{0.2, 0.30, 0.08},
                                                       {0.27, 0.27, 0.1},
                                                       {0.34, 0.31, 0.07},
                                                       {0.68, 0.55, 0.09},
                                                       {0.76, 0.52, 0.11},
                                                       {0.84, 0.56, 0.07}}};
  for (const auto& p : puffs) cloud += bump(std::hypot((x - p[0]) * 1.6, y - p[1]), p[2]);
  return mix(c, hex(0xffffff), std::min(1.0, cloud) * 0.9);
}

Rgb grass(double x, double y, int px, int) {
  Rgb c = mix(hex(0xbfe3ff), hex(0xeaf6e6), y / 0.5);
  // Blade tips are a slow wave plus jitter. noise reads row 0, so each column keeps one tip
  // height.
  double blade = 0.5 + 0.06 * std::sin(x * 31.0) + 0.04 * noise(px, 0, 3);
  if (y > blade) {
    double shade = 0.5 + 0.5 * std::sin(x * 300.0 + y * 12.0);
    // The stripe pattern weakens with depth below the tip, pulling toward the first colour.
    c = mix(hex(0x2f8f3a), hex(0x74c365), shade * (1.0 - (y - blade)));
  }
  return c;
}

Rgb snow(double x, double y, int px, int py) {
  Rgb c = mix(hex(0x9fb8d3), hex(0xe8f0f8), y / 0.6);
  double ground = 0.62 + 0.05 * std::sin(x * 6.0) + 0.03 * std::sin(x * 17.0);
  if (y > ground) c = mix(hex(0xffffff), hex(0xdfe8f2), (y - ground) * 2.0);
  if (noise(px, py, 5) > 0.997) c = mix(c, hex(0xffffff), 0.9);
  return c;
}

Rgb coast(double x, double y, int, int) {
  // Bands from the top: sky above y = 0.45, then water with faint repeating lines down to a wavy
  // shore near 0.75, then beach. A narrow bright line of width 0.006 is laid along the shore over
  // all of them.
  Rgb c = mix(hex(0x64b5f6), hex(0xfff3e0), y / 0.45);
  if (y > 0.45) c = mix(hex(0x1e88e5), hex(0x4fc3f7), (y - 0.45) / 0.3);
  double shore = 0.75 + 0.03 * std::sin(x * 12.0);
  if (y > 0.45 && y < shore)
    c = mix(c, hex(0xffffff), bump(std::sin(y * 180.0 + x * 8.0), 0.15) * 0.25);
  if (y >= shore) c = mix(hex(0xf4d9a6), hex(0xe2bf84), (y - shore) * 3.0);
  c = mix(c, hex(0xffffff), bump(y - shore, 0.006) * 0.9);
  return c;
}

Rgb eaves(double x, double y, int, int) {
  Rgb c = mix(hex(0xffb16b), hex(0xffe6c7), y);
  double edge = 0.42 - 0.35 * x;  // the roof's lower edge runs up to the right
  // Example: the edge is at y = 0.42 for x = 0 and at 0.07 for x = 1; pixels above it are tiles.
  if (y < edge) {
    double tiles = 0.5 + 0.5 * std::sin((x * 0.35 + y) * 160.0);
    c = mix(hex(0x3a2a25), hex(0x5b4038), tiles * 0.6);
  }
  c = mix(c, hex(0x7a3e2b), bump(y - edge, 0.008));
  return c;
}

Rgb blend(double x, double y, int, int) {
  // A bilinear blend of four corner colours: the top and bottom pairs blend along x, then those
  // two blend along y.
  Rgb c = mix(mix(hex(0xff9a8b), hex(0xa18cd1), x), mix(hex(0xfbc2eb), hex(0x84fab0), x), y);
  c = mix(c, hex(0xffffff), bump(std::hypot(x - 0.3, y - 0.35), 0.12) * 0.35);
  c = mix(c, hex(0xffffff), bump(std::hypot(x - 0.75, y - 0.7), 0.16) * 0.25);
  return c;
}

// A chat bubble with three dots on a light card.
Rgb contact(double x, double y, int, int) {
  Rgb c = hex(0xf5f7fa);
  // Dividing the horizontal distance by 1.25 makes the bubble an ellipse on this square picture,
  // 0.375 wide in radius against 0.3 tall.
  double bubble = std::hypot((x - 0.5) / 1.25, y - 0.46);
  bool tail = y > 0.6 && y < 0.78 && x > 0.3 && x < 0.42 && (x - 0.3) < (0.78 - y) * 0.7;
  if (bubble < 0.3 || tail) c = hex(0x07c160);
  for (double dot : {0.36, 0.5, 0.64})
    if (std::hypot(x - dot, y - 0.46) < 0.045) c = hex(0xffffff);
  return c;
}

struct Entry {
  const char* name;
  int width, height;
  Rgb (*shader)(double, double, int, int);
};

constexpr std::array<Entry, 8> kPictures = {{
    {"1", kWidth, kHeight, aurora},
    {"2", kWidth, kHeight, sky},
    {"3", kWidth, kHeight, grass},
    {"4", kWidth, kHeight, snow},
    {"5", kWidth, kHeight, coast},
    {"6", kWidth, kHeight, eaves},
    {"7", kWidth, kHeight, blend},
    {"wx", 360, 360, contact},
}};

}  // namespace

// Each entry has its own once_flag. Concurrent first requests for one name render it once, while
// the others block until the bytes exist; different names render independently. An unknown name
// returns nullopt without rendering.
std::optional<std::string> picture_jpeg(std::string_view name) {
  static std::array<std::once_flag, kPictures.size()> once;
  static std::array<std::string, kPictures.size()> cache;
  for (std::size_t i = 0; i < kPictures.size(); ++i) {
    if (name != kPictures[i].name) continue;
    std::call_once(once[i], [i] {
      cache[i] = encode(kPictures[i].width, kPictures[i].height, kPictures[i].shader);
    });
    return cache[i];
  }
  return std::nullopt;
}

}  // namespace lumeno::site
