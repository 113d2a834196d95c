// A loopback update site and an updater configured against it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "test_support.h"
#include "updater/endpoint_updater.h"

namespace lumeno::updater::testing {

class UpdaterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    executable = dir.path() / "lumeno";
    write_file(executable, "old program");
    site.server().Get("/update-manifest.json", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(mutex);
        ++manifest_requests;
        manifest_request_query = request.target.substr(request.target.find('?') + 1);
        manifest_accept = request.get_header_value("Accept");
        response.status = manifest_status;
        if (!manifest_body.empty()) response.set_content(manifest_body, "application/json");
        delay = manifest_delay;
      }
      std::this_thread::sleep_for(delay);
    });
    site.server().Get(R"(/files/(.+))",
                      [this](const httplib::Request& request, httplib::Response& response) {
                        std::lock_guard lock(mutex);
                        download_accept = request.get_header_value("Accept");
                        download_authorization = request.get_header_value("Authorization");
                        auto file = files.find(request.matches[1]);
                        if (file == files.end()) {
                          response.status = 404;
                          return;
                        }
                        response.set_content(file->second, "application/octet-stream");
                      });
  }

  // Publishes `content` as the artifact of version 1.0.5 under `filename`.
  // `artifact` members override the defaults (url, correct sha256 digest).
  void publish(const std::string& content, const std::string& filename = "lumeno-1.0.5",
               nlohmann::json artifact = nlohmann::json::object()) {
    std::lock_guard lock(mutex);
    files[filename] = content;
    nlohmann::json entry = {{"url", "files/" + filename}, {"digest", sha256_base64(content)}};
    if (artifact.is_object()) entry.merge_patch(artifact);
    manifest_body =
        nlohmann::json{{"version", "1.0.5"}, {"artifacts", nlohmann::json::array({entry})}}.dump();
  }

  std::shared_ptr<EndpointUpdater> make_updater(std::function<void(UpdaterSettings&)> tweak = {}) {
    UpdaterSettings settings;
    settings.manifest = {site.url("/update-manifest.json"), "stable", "linux", "amd64", "1.0.4"};
    settings.executable = executable.string();
    settings.window = std::make_unique<FakeUpdateWindow>(window);
    settings.log = [](const std::string&) {};
    if (tweak) tweak(settings);
    auto updater = EndpointUpdater::create(std::move(settings));
    EXPECT_TRUE(updater.ok()) << (updater.ok() ? "" : updater.error());
    return updater.value();
  }

  std::vector<fs::path> staging_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind(".lumeno-update-", 0) == 0)
        found.push_back(entry.path());
    return found;
  }

  // Waits until `condition` holds, at most `limit`.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  TempDir dir;
  fs::path executable;
  LoopbackServer site;
  std::shared_ptr<FakeUpdateWindow::Shared> window = std::make_shared<FakeUpdateWindow::Shared>();

  std::mutex mutex;
  int manifest_status = 200;
  std::string manifest_body;
  int manifest_requests = 0;
  std::chrono::milliseconds manifest_delay{0};  // before the manifest is answered
  std::string manifest_request_query;
  std::string manifest_accept;
  std::string download_accept;
  std::string download_authorization;
  std::map<std::string, std::string> files;
};

}  // namespace lumeno::updater::testing
