/*
 * Answers WebKit requests on the lumeno scheme from memory. on_request accepts only the app host
 * and turns the rest of the address into a path. It answers the settings path with a script built
 * for the asking view's window. Any other path is served from what resolve_asset finds, with 400
 * or 404 text answers for refused or unknown paths. finish builds each response with its type,
 * nosniff and cache headers, and register_app_scheme keeps the settings on the heap for WebKit to
 * free.
 */
#include "shell/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include <string_view>

#include "shell/asset_resolver.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_config.h"

namespace lumeno::shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, GInputStream* body,
            gint64 length, const std::string& media_type, bool revalidate) {
  auto response = adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", media_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Hashed bundle files never change; the index and the settings script must
  // be read anew so a new build or service address takes effect.
  soup_message_headers_append(headers, "Cache-Control",
                              revalidate ? "no-cache" : "max-age=31536000, immutable");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* reason,
                 const std::string& text, const std::string& media_type) {
  // The memory stream takes its own reference to the bytes, so dropping ours here leaves the
  // stream as the only owner.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  // Text answers always revalidate, so error pages and the settings script are not kept in a
  // cache.
  finish(request, status, reason, stream.get(), static_cast<gint64>(text.size()), media_type, true);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& settings = *static_cast<AppSchemeSettings*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  constexpr std::string_view kPrefix = "lumeno://app";
  if (uri.substr(0, kPrefix.size()) != kPrefix ||
      (uri.size() > kPrefix.size() && uri[kPrefix.size()] != '/' && uri[kPrefix.size()] != '?' &&
       uri[kPrefix.size()] != '#')) {
    finish_text(request, 404, "Not Found", "Not Found", "text/plain; charset=utf-8");
    return;
  }
  std::string path(uri.substr(kPrefix.size()));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  if (normalise_request_path(path) == std::string(kPageConfigPath)) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Both values are read per request, so a reload picks up a changed service address; a request
    // without a view gets an empty window name.
    PageConfig config{settings.service_url(), Transport::WebKit,
                      view ? settings.window_of_view(view) : ""};
    finish_text(request, 200, "OK", page_config_script(config), "text/javascript; charset=utf-8");
    return;
  }

  AssetAnswer answer = resolve_asset(path);
  switch (answer.status) {
    case AssetStatus::Found: {
      // The embedded bytes live as long as the program: no copy.
      auto stream = adopt(g_memory_input_stream_new_from_data(
          answer.file.bytes.data(), static_cast<gssize>(answer.file.bytes.size()), nullptr));
      // Only files under /assets/ are cached for a year; /index.html, for example, is revalidated
      // on each load.
      const bool revalidate = !answer.file.path.starts_with("/assets/");
      finish(request, 200, "OK", stream.get(), static_cast<gint64>(answer.file.bytes.size()),
             answer.media_type, revalidate);
      return;
    }
    case AssetStatus::Refused:
      finish_text(request, 400, "Bad Request", "Bad Request", "text/plain; charset=utf-8");
      return;
    case AssetStatus::NotFound:
      finish_text(request, 404, "Not Found", "Not Found", "text/plain; charset=utf-8");
      return;
  }
}

void free_settings(gpointer data) {
  delete static_cast<AppSchemeSettings*>(data);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, AppSchemeSettings settings) {
  // WebKit passes this heap copy to on_request and calls free_settings when the handler is
  // dropped.
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request,
                                         new AppSchemeSettings(std::move(settings)), free_settings);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace lumeno::shell::gtk
