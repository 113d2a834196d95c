// Registers the two bound services with the bridge: AppService, then
// WidgetService, each operation in its fixed order. The Runtime service of
// the desktop shell is registered by the shell itself (Bridge::bind).
#pragma once

#include "common/result.h"
#include "core/app_service.h"
#include "core/bridge.h"
#include "core/widget_service.h"

namespace lumeno {

// Both services must outlive the bridge. An error only when an operation's
// id is taken already.
Result<void> register_bound_services(Bridge& bridge, AppService& app, WidgetService& widgets);

}  // namespace lumeno
