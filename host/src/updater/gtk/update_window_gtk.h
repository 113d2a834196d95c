// The "Software Update" window as a small native GTK window. Every call is
// handed to the GTK main loop (the UI thread) and returns at once.
#pragma once

#include <memory>

#include "updater/update_window.h"

namespace lumeno::updater {

std::unique_ptr<UpdateWindow> make_gtk_update_window();

}  // namespace lumeno::updater
