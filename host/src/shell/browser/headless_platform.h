// The platform of browser mode, where no display exists: a fixed virtual
// screen for placing widget records, and no native windows. The browser
// shell's window records live on the same screen. The list of bound
// operations, which needs no display either, runs on it too.
#pragma once

#include "core/platform.h"

namespace lumeno::shell::browser {

class HeadlessPlatform final : public Platform {
 public:
  static constexpr int kScreenWidth = 1920;
  static constexpr int kScreenHeight = 1080;

  int primary_screen_width() override { return kScreenWidth; }
  std::optional<Rect> primary_work_area() override {
    return Rect{0, 0, kScreenWidth, kScreenHeight};
  }
};

}  // namespace lumeno::shell::browser
