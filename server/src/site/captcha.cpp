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
  Captcha captcha;
  std::string svg;
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\"><rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>",
                kWidth, kHeight, kWidth, kHeight, random_colour(225, 250).c_str());
  svg += buffer;
  for (int i = 0; i < 4; ++i) {
    char glyph = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    captcha.answer.push_back(glyph);
    int x = 16 + i * 26 + random_between(-3, 3);
    int y = 28 + random_between(-4, 4);
    std::snprintf(buffer, sizeof buffer,
                  "<text x=\"%d\" y=\"%d\" fill=\"%s\" font-family=\"sans-serif\" "
                  "font-size=\"%d\" font-weight=\"bold\" text-anchor=\"middle\" "
                  "transform=\"rotate(%d %d %d)\">%c</text>",
                  x, y, random_colour(20, 140).c_str(), random_between(22, 28), x, y - 8,
                  random_between(-30, 30), glyph);
    svg += buffer;
  }
  for (int i = 0; i < 4; ++i) {
    std::snprintf(buffer, sizeof buffer,
                  "<path d=\"M%d %d C%d %d %d %d %d %d\" stroke=\"%s\" stroke-width=\"%d\" "
                  "fill=\"none\"/>",
                  random_between(0, 20), random_between(5, 35), random_between(20, 60),
                  random_between(0, 40), random_between(60, 100), random_between(0, 40),
                  random_between(100, 120), random_between(5, 35), random_colour(60, 180).c_str(),
                  random_between(1, 2));
    svg += buffer;
  }
  for (int i = 0; i < 20; ++i) {
    std::snprintf(buffer, sizeof buffer, "<circle cx=\"%d\" cy=\"%d\" r=\"1\" fill=\"%s\"/>",
                  random_between(0, kWidth), random_between(0, kHeight),
                  random_colour(80, 200).c_str());
    svg += buffer;
  }
  svg += "</svg>";
  captcha.svg = std::move(svg);
  return captcha;
}

}  // namespace lumeno::site
