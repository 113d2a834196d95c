// Renders real captchas from the service with librsvg and looks at the ink:
// a person must be able to read all four glyphs.

#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using CaptchaRenderTest = ServiceTest;

// The picture is drawn inside a margin of one picture width on each side and
// one height above and below, at two pixels per unit, so ink that a glyph
// throws outside the 120 x 40 picture is seen instead of clipped.
constexpr int kWidth = 120, kHeight = 40, kScale = 2;
constexpr int kCanvasW = 3 * kWidth * kScale, kCanvasH = 3 * kHeight * kScale;

struct Ink {
  std::array<double, 4> quarters{};  // darkness summed per quarter of the picture's width
  double outside = 0;                // darkness drawn outside the picture
  double total() const { return quarters[0] + quarters[1] + quarters[2] + quarters[3]; }
};

// Only the glyphs: the background rectangle and the noise are left out.
std::string glyphs_only(const std::string& svg) {
  static const std::regex kNoise(R"(<rect[^>]*/>|<path[^>]*/>|<circle[^>]*/>)");
  static const std::regex kView(R"(width="120" height="40" viewBox="0 0 120 40")");
  std::string out = std::regex_replace(svg, kNoise, "");
  return std::regex_replace(out, kView,
                            "width=\"360\" height=\"120\" viewBox=\"-120 -40 360 120\"");
}

// 8-bit grey pixels of the SVG drawn on white, or empty if rendering failed.
std::vector<unsigned char> render(const std::string& svg, const std::filesystem::path& dir) {
  auto source = dir / "captcha.svg";
  {
    std::FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) return {};
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);
  }
  std::string command = "rsvg-convert -b white -w " + std::to_string(kCanvasW) + " -h " +
                        std::to_string(kCanvasH) + " '" + source.string() +
                        "' | convert png:- -colorspace gray -depth 8 gray:-";
  std::vector<unsigned char> pixels(static_cast<std::size_t>(kCanvasW) * kCanvasH);
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::size_t got = std::fread(pixels.data(), 1, pixels.size(), pipe);
  int status = pclose(pipe);
  if (status != 0 || got != pixels.size()) return {};
  return pixels;
}

Ink measure(const std::vector<unsigned char>& pixels) {
  Ink ink;
  const int left = kWidth * kScale, top = kHeight * kScale;
  for (int y = 0; y < kCanvasH; ++y) {
    for (int x = 0; x < kCanvasW; ++x) {
      double dark = 255 - pixels[static_cast<std::size_t>(y) * kCanvasW + x];
      if (dark == 0) continue;
      int px = x - left, py = y - top;
      if (px < 0 || py < 0 || px >= kWidth * kScale || py >= kHeight * kScale)
        ink.outside += dark;
      else
        ink.quarters[static_cast<std::size_t>(px / (kWidth * kScale / 4))] += dark;
    }
  }
  return ink;
}

TEST_F(CaptchaRenderTest, EveryGlyphLiesInsideThePictureAndTheFourShareItsWidth) {
  for (int round = 0; round < 12; ++round) {
    auto reply = get("/web/getCaptcha");
    ASSERT_TRUE(reply);
    std::string svg = json::parse(reply->body)["data"]["data"];
    auto pixels = render(glyphs_only(svg), m_dir);
    ASSERT_FALSE(pixels.empty()) << "rsvg-convert and convert must be installed";
    Ink ink = measure(pixels);
    ASSERT_GT(ink.total(), 0) << svg;
    EXPECT_EQ(ink.outside, 0) << "glyph ink outside the picture:\n" << svg;
    for (std::size_t q = 0; q < 4; ++q)
      EXPECT_GT(ink.quarters[q] / ink.total(), 0.10)
          << "quarter " << q << " holds too little of the glyph ink:\n"
          << svg;
  }
}

TEST_F(CaptchaRenderTest, GlyphsStandOutFromTheNoise) {
  // Rendered whole, the darkest pixels are glyph ink: much darker than the
  // lightest background, and the noise alone never gets as dark.
  static const std::regex kGlyph(R"(<text[^>]*>.</text>)");
  for (int round = 0; round < 6; ++round) {
    std::string svg = json::parse(get("/web/getCaptcha")->body)["data"]["data"];
    auto whole = render(svg, m_dir);
    auto noise = render(std::regex_replace(svg, kGlyph, ""), m_dir);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(noise.empty());
    unsigned char darkest_whole = 255, darkest_noise = 255;
    for (auto p : whole) darkest_whole = std::min(darkest_whole, p);
    for (auto p : noise) darkest_noise = std::min(darkest_noise, p);
    EXPECT_LT(darkest_whole, 120) << svg;
    EXPECT_GT(darkest_noise, darkest_whole + 40) << svg;
  }
}

}  // namespace
}  // namespace lumeno::testing
