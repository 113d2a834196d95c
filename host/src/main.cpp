// Start-up of the desktop host. This first cut opens the main window on the
// embedded web application, or serves it over loopback HTTP in browser mode.
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/embedded_files.h"
#include "build_config.h"

namespace {

const char* kUsage =
    "Usage: lumeno [--serve [--listen 127.0.0.1:PORT]]\n"
    "\n"
    "Lumeno, a desktop to-do and personal-planning program.\n"
    "\n"
    "  --serve            serve the application to a browser instead of opening windows\n"
    "  --listen ADDR:PORT loopback address for --serve (default 127.0.0.1:18930; port 0 picks one)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Environment: LUMENO_SERVICE_URL overrides the task service address.\n";

std::string service_url() {
  const char* env = std::getenv("LUMENO_SERVICE_URL");
  return env && *env ? env : lumeno::build::kServiceUrl;
}

const char* media_type(const std::string& path) {
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

int serve(const std::string& listen) {
  auto colon = listen.rfind(':');
  std::string host = listen.substr(0, colon);
  int port = std::atoi(listen.substr(colon + 1).c_str());
  httplib::Server server;
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    if (path == "/__lumeno/config.js") {
      res.set_content("window.__LUMENO_CONFIG__ = {\"serviceUrl\": \"" + service_url() + "\"};\n",
                      "text/javascript; charset=utf-8");
      return;
    }
    auto file = lumeno::assets::find_embedded_file(path);
    if (!file) {
      res.status = 404;
      return;
    }
    res.set_content(std::string(file->text()), media_type(path));
  });
  if (port == 0) port = server.bind_to_any_port(host);
  else if (!server.bind_to_port(host, port)) port = -1;
  if (port < 0) {
    std::fprintf(stderr, "cannot listen on %s\n", listen.c_str());
    return 1;
  }
  std::printf("Lumeno is serving at http://%s:%d/\n", host.c_str(), port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

int run_window(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), lumeno::build::kDisplayName);
  gtk_window_set_default_size(GTK_WINDOW(window), 940, 700);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<h1>Lumeno</h1>", nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool serve_mode = false;
  std::string listen = "127.0.0.1:18930";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("lumeno %s\n", lumeno::build::kVersion);
      return 0;
    }
    if (arg == "--serve") serve_mode = true;
    else if (arg == "--listen" && i + 1 < argc) listen = argv[++i];
  }
  return serve_mode ? serve(listen) : run_window(argc, argv);
}
