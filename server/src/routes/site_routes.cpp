// What the service's site serves beside /web/: the landing page, the health
// check, the update manifest with its release files, the pictures the pages
// load, and the pet models the user installed under DIR/live2d/.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>

#include "routes/routes.h"
#include "site/pictures.h"

namespace lumeno::http {
namespace {

constexpr const char* kLandingPage = R"html(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Lumeno · 任务服务</title>
<style>
  body { margin: 0; font-family: "Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC", sans-serif;
         background: linear-gradient(135deg, #fff4ea, #eef4ff); color: #1f2d3d; }
  main { max-width: 720px; margin: 0 auto; padding: 72px 24px; }
  h1 { font-size: 40px; margin: 0 0 8px; color: #ff720e; }
  p.lead { font-size: 18px; color: #5a6472; margin: 0 0 40px; }
  ul { display: grid; grid-template-columns: repeat(auto-fit, minmax(200px, 1fr)); gap: 16px;
       padding: 0; list-style: none; }
  li { background: #fff; border-radius: 14px; padding: 20px; box-shadow: 0 2px 12px #0000000d; }
  li b { display: block; margin-bottom: 6px; }
  footer { margin-top: 48px; font-size: 13px; color: #8a929e; }
</style>
</head>
<body>
<main>
  <h1>Lumeno</h1>
  <p class="lead">让每一个任务，都有迹可循</p>
  <ul>
    <li><b>任务清单</b>状态、优先级、标签、分类与重复任务</li>
    <li><b>四象限与日历</b>按紧急程度和日期安排每一天</li>
    <li><b>番茄专注</b>专注计时与记录，统计每日专注时长</li>
    <li><b>OKR 与闪念</b>目标拆解、进度跟踪与随手记录</li>
  </ul>
  <footer>Lumeno 任务服务 · 版本 )html" LUMENO_VERSION R"html(</footer>
</main>
</body>
</html>
)html";

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Release file names are plain names: no folders, no hidden files.
bool is_release_name(const std::string& name) {
  static const std::regex kName("[A-Za-z0-9][A-Za-z0-9._+-]{0,199}");
  return std::regex_match(name, kName) && name.find("..") == std::string::npos;
}

net::Response no_file() {
  return net::envelope(404, nullptr, "没有这个文件");
}

net::Response content(std::string body, std::string type) {
  net::Response response;
  response.set_content(std::move(body), std::move(type));
  return response;
}

// One segment of a pet model path: a plain name, never hidden, never "..".
bool is_model_segment(const std::string& name) {
  static const std::regex kSegment("[A-Za-z0-9_][A-Za-z0-9._ ()+-]{0,199}");
  return std::regex_match(name, kSegment) && name.find("..") == std::string::npos;
}

// A model path below DIR/live2d/: plain segments only, and the file it names
// must still lie inside that folder once links are followed.
std::optional<std::filesystem::path> model_file(const std::filesystem::path& root,
                                                const std::string& relative) {
  std::filesystem::path path = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    auto segment = relative.substr(start, end - start);
    if (!is_model_segment(segment)) return std::nullopt;
    path /= segment;
    start = end + 1;
  }
  std::error_code error;
  auto real_root = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  auto real = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
  auto [root_end, _] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  if (root_end != real_root.end()) return std::nullopt;
  return real;
}

std::string model_content_type(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".js") return "text/javascript";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".mp3") return "audio/mpeg";
  return "application/octet-stream";
}

// The model file of one installed folder: the usual names first, then any
// *.model3.json or *.model.json; empty when the folder holds none.
std::string find_model_file(const std::filesystem::path& folder, const std::string& key) {
  std::error_code error;
  for (const auto& name : {key + ".model3.json", key + ".model.json", std::string("model.json"),
                           std::string("index.json")}) {
    if (std::filesystem::is_regular_file(folder / name, error)) return name;
  }
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    auto name = entry.path().filename().string();
    auto ends_with = [&](const std::string& tail) {
      return name.size() > tail.size() &&
             name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (entry.is_regular_file(error) && is_model_segment(name) &&
        (ends_with(".model3.json") || ends_with(".model.json")))
      found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

// What DIR/live2d/ holds: one entry per model folder (sorted by name), and
// whether the user also placed the animation runtime there.
json model_index(const std::filesystem::path& root) {
  json models = json::array();
  std::error_code error;
  std::vector<std::string> keys;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    auto key = entry.path().filename().string();
    if (entry.is_directory(error) && is_model_segment(key)) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    auto folder = root / key;
    json thumbnail = nullptr;
    for (const char* name : {"thumbnail.png", "thumbnail.jpg", "thumbnail.webp", "preview.png"}) {
      if (std::filesystem::is_regular_file(folder / name, error)) {
        thumbnail = name;
        break;
      }
    }
    auto file = find_model_file(folder, key);
    models.push_back({{"key", key},
                      {"file", file.empty() ? json(nullptr) : json(file)},
                      {"thumbnail", thumbnail}});
  }
  bool runtime = std::filesystem::is_regular_file(root / "live2dcubismcore.min.js", error);
  return {{"models", models}, {"runtime", runtime}};
}

}  // namespace

void register_site_routes(Api& api) {
  auto& router = api.router();
  auto releases = api.shared().data_dir / "releases";
  auto live2d = api.shared().data_dir / "live2d";

  router.add(
      "GET", "/",
      [](const net::Request&, const net::Captures&) {
        return content(kLandingPage, "text/html; charset=utf-8");
      },
      net::Router::Cost::Inline);

  // The service and its database: a load balancer takes an instance whose
  // database cannot be reached out of rotation (503). A SQLite file is
  // always there, so that answer needs no query and never waits.
  constexpr const char* kHealthy =
      R"({"status":"ok","version":")" LUMENO_VERSION R"(","database":"ok"})";
  if (api.shared().pool.dialect() == store::Dialect::Sqlite) {
    router.add(
        "GET", "/healthz",
        [kHealthy](const net::Request&, const net::Captures&) {
          return content(kHealthy, "application/json");
        },
        net::Router::Cost::Inline);
  } else {
    router.add("GET", "/healthz",
               [&pool = api.shared().pool, kHealthy](const net::Request&, const net::Captures&) {
                 if (pool.reachable()) return content(kHealthy, "application/json");
                 auto response = content(R"({"status":"unavailable","version":")" LUMENO_VERSION
                                         R"(","database":"unavailable"})",
                                         "application/json");
                 response.status = 503;
                 return response;
               });
  }

  // The operator publishes a release by placing update-manifest.json and the
  // files it names in DIR/releases/. Without a manifest the answer is 404,
  // which the updater reads as "no update".
  router.add("GET", "/update-manifest.json", [releases](const net::Request&, const net::Captures&) {
    auto manifest = read_file(releases / "update-manifest.json");
    if (!manifest) return no_file();
    auto response = content(std::move(*manifest), "application/json");
    response.set_header("Cache-Control", "no-cache");
    return response;
  });

  // Release files are served under /releases/ and, so that a bare file name
  // in the manifest resolves next to it, at the site's root as well. They
  // are sent in pieces straight from the file.
  auto serve_release = [releases](const net::Request&, const net::Captures& captures) {
    const std::string& name = captures.at(0);
    if (!is_release_name(name) || name == "update-manifest.json") return no_file();
    auto path = releases / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return no_file();
    auto size = std::filesystem::file_size(path, error);
    if (error) return no_file();
    net::Response response;
    response.file = std::make_shared<net::FileBody>(path, size, net::FileBody::Lifetime::Keep);
    response.set_header("Content-Type", "application/octet-stream");
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return response;
  };
  router.add_pattern("GET", R"(/releases/([^/]+))", serve_release);
  router.add_pattern("GET", R"(/utools/([A-Za-z0-9]+)\.jpg)",
                     [](const net::Request&, const net::Captures& captures) {
                       auto picture = site::picture_jpeg(captures.at(0));
                       if (!picture) return no_file();
                       auto response = content(std::move(*picture), "image/jpeg");
                       response.set_header("Cache-Control", "public, max-age=86400");
                       return response;
                     });
  // Pet models are the user's own files: nothing is shipped, the index says
  // what is there (an empty list when the folder does not exist).
  router.add("GET", "/live2d/index.json", [live2d](const net::Request&, const net::Captures&) {
    auto response = content(model_index(live2d).dump(), "application/json");
    response.set_header("Cache-Control", "no-cache");
    return response;
  });
  router.add_pattern("GET", R"(/live2d/(.+))",
                     [live2d](const net::Request&, const net::Captures& captures) {
                       auto path = model_file(live2d, captures.at(0));
                       if (!path) return no_file();
                       auto body = read_file(*path);
                       if (!body) return no_file();
                       auto response = content(std::move(*body), model_content_type(*path));
                       response.set_header("Cache-Control", "no-cache");
                       return response;
                     });
  router.add_pattern("GET", R"(/([^/]+\.[A-Za-z0-9]+))", serve_release);
}

}  // namespace lumeno::http
