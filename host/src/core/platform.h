// The platform facilities the core uses beyond the window shell: the primary
// screen's geometry. The Linux implementation is in platform/linux, browser
// mode's in shell/browser; unit tests use a fake.
#pragma once

#include <cstdint>
#include <optional>

namespace lumeno {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Width of the primary screen in pixels.
  virtual int primary_screen_width() = 0;
  // Work area of the primary display (the screen less panels and docks);
  // none when it cannot be read.
  virtual std::optional<Rect> primary_work_area() = 0;
};

}  // namespace lumeno
