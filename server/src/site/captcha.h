#pragma once

#include <string>

namespace lumeno::site {

struct Captcha {
  std::string svg;     // self-contained SVG markup: no scripts, links or web fonts
  std::string answer;  // four characters drawn from an alphabet without look-alikes
};

Captcha make_captcha();

}  // namespace lumeno::site
