#include "site/captcha.h"

#include <sodium.h>

#include <cstdio>
#include <string_view>

namespace lumeno::site {
namespace {

// No 0/O, 1/l/I, 2/Z, g/9: the answer is compared without letter case, so
// every character here must also be unambiguous in the other case.
constexpr std::string_view kAlphabet = "ABCDEFHJKMNPRSTUVWXY3456789";

int random_between(int low, int high) {
  return low + static_cast<int>(randombytes_uniform(static_cast<std::uint32_t>(high - low + 1)));
}

std::string random_colour(int low, int high) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", random_between(low, high),
                random_between(low, high), random_between(low, high));
  return buffer;
}

}  // namespace

Captcha make_captcha() {
  constexpr int kWidth = 120;
  constexpr int kHeight = 40;
  constexpr int kGlyphs = 4;
  // The glyphs share the width inside a margin: a wide bold "W" turned by
  // 25 degrees reaches about 14 units from its centre.
  constexpr int kMargin = 4;
  constexpr int kCell = (kWidth - 2 * kMargin) / kGlyphs;
  Captcha captcha;
  std::string svg;
  char buffer[320];
  std::snprintf(buffer, sizeof buffer,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\"><rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>",
                kWidth, kHeight, kWidth, kHeight, random_colour(228, 250).c_str());
  svg += buffer;

  // Noise first, so the glyphs are drawn over it: thin, light lines and dots.
  for (int i = 0; i < 3; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "<path d=\"M%d %d C%d %d %d %d %d %d\" stroke=\"%s\" stroke-width=\"1\" "
                  "fill=\"none\"/>",
                  random_between(0, 20), random_between(5, 35), random_between(20, 60),
                  random_between(0, 40), random_between(60, 100), random_between(0, 40),
                  random_between(100, 120), random_between(5, 35), random_colour(150, 205).c_str());
    svg += buffer;
  }
  for (int i = 0; i < 20; ++i) {
    std::snprintf(buffer, sizeof buffer, "<circle cx=\"%d\" cy=\"%d\" r=\"0.8\" fill=\"%s\"/>",
                  random_between(1, kWidth - 1), random_between(1, kHeight - 1),
                  random_colour(160, 215).c_str());
    svg += buffer;
  }

  // One glyph in the middle of each cell, turned by a small angle about its
  // own centre. Sizes and jitter keep even a wide, turned "W" inside.
  for (int i = 0; i < kGlyphs; ++i) {
    char glyph = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    captcha.answer.push_back(glyph);
    int size = random_between(20, 23);
    int cx = kMargin + kCell / 2 + i * kCell + random_between(-1, 1);
    int cy = kHeight / 2 + random_between(-2, 2);
    int baseline = cy + size * 36 / 100;  // capitals are about 0.72 em tall
    std::snprintf(buffer, sizeof buffer,
                  "<text x=\"%d\" y=\"%d\" fill=\"%s\" font-family=\"sans-serif\" "
                  "font-size=\"%d\" font-weight=\"bold\" text-anchor=\"middle\" "
                  "transform=\"rotate(%d %d %d)\">%c</text>",
                  cx, baseline, random_colour(10, 110).c_str(), size, random_between(-25, 25), cx,
                  cy, glyph);
    svg += buffer;
  }
  svg += "</svg>";
  captcha.svg = std::move(svg);
  return captcha;
}

}  // namespace lumeno::site
