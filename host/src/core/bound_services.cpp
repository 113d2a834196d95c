/*
 * Binds each AppService and WidgetService member function to the bridge under its service and
 * operation name, tied to the given objects.
 */
#include "core/bound_services.h"

namespace lumeno {

Result<void> register_bound_services(Bridge& bridge, AppService& app, WidgetService& widgets) {
  // Every bind runs before any result is checked, so when one fails, the operations after it in
  // this list are still registered.
  const Result<void> results[] = {
      bridge.bind("AppService", "CheckUpdate", &AppService::CheckUpdate, app),
      bridge.bind("AppService", "DownloadUpdate", &AppService::DownloadUpdate, app),
      bridge.bind("AppService", "QuitAndInstall", &AppService::QuitAndInstall, app),
      bridge.bind("AppService", "GetSystemInfo", &AppService::GetSystemInfo, app),
      bridge.bind("AppService", "IsAutostartEnabled", &AppService::IsAutostartEnabled, app),
      bridge.bind("AppService", "SetAutostartEnabled", &AppService::SetAutostartEnabled, app),
      bridge.bind("WidgetService", "OpenWidget", &WidgetService::OpenWidget, widgets),
      bridge.bind("WidgetService", "CloseWidget", &WidgetService::CloseWidget, widgets),
      bridge.bind("WidgetService", "ToggleWidget", &WidgetService::ToggleWidget, widgets),
      bridge.bind("WidgetService", "ListWidgets", &WidgetService::ListWidgets, widgets),
      bridge.bind("WidgetService", "SetWidgetPinned", &WidgetService::SetWidgetPinned, widgets),
      bridge.bind("WidgetService", "SetWidgetAlpha", &WidgetService::SetWidgetAlpha, widgets),
      bridge.bind("WidgetService", "GetWidgetAlpha", &WidgetService::GetWidgetAlpha, widgets),
      bridge.bind("WidgetService", "SetAuthToken", &WidgetService::SetAuthToken, widgets),
      bridge.bind("WidgetService", "GetAuthToken", &WidgetService::GetAuthToken, widgets),
      bridge.bind("WidgetService", "NotifyDataChanged", &WidgetService::NotifyDataChanged, widgets),
  };
  // Answers the first error in list order; later errors are dropped.
  for (const auto& result : results) {
    if (!result) return result;
  }
  return {};
}

}  // namespace lumeno
