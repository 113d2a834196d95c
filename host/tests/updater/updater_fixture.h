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

// Each test gets a temp directory holding a fake executable, a loopback site serving the manifest
// and /files, and the state of a fake update window. Tests adjust the protected fields under
// m_mutex and then call make_updater.
class UpdaterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_executable = m_dir.path() / "lumeno";
    // This known content lets tests check later whether an install replaced the executable.
    write_file(m_executable, "old program");
    m_site.server().Get("/update-manifest.json", [this](const httplib::Request& request,
                                                        httplib::Response& response) {
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(m_mutex);
        ++m_manifest_requests;
        // Without a '?', find returns npos and npos + 1 wraps to 0, so the whole target is stored.
        m_manifest_request_query = request.target.substr(request.target.find('?') + 1);
        m_manifest_accept = request.get_header_value("Accept");
        response.status = m_manifest_status;
        // With an empty body only the status is sent, for example for 404 or 500 cases.
        if (!m_manifest_body.empty()) response.set_content(m_manifest_body, "application/json");
        delay = m_manifest_delay;
      }
      // The sleep happens outside the lock, so the test can change fields or read counters while
      // the answer is held back.
      std::this_thread::sleep_for(delay);
    });
    m_site.server().Get(R"(/files/(.+))",
                        [this](const httplib::Request& request, httplib::Response& response) {
                          std::lock_guard lock(m_mutex);
                          m_download_accept = request.get_header_value("Accept");
                          m_download_authorization = request.get_header_value("Authorization");
                          // Looks up the captured file name among published files; unknown names
                          // get 404.
                          auto file = m_files.find(request.matches[1]);
                          if (file == m_files.end()) {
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
    std::lock_guard lock(m_mutex);
    m_files[filename] = content;
    // The url is relative, so the updater resolves it against the manifest address to
    // /files/<filename>.
    nlohmann::json entry = {{"url", "files/" + filename}, {"digest", sha256_base64(content)}};
    // merge_patch lets a test replace url or digest, for example {"digest":"x"}, or remove a
    // member by setting it to null.
    if (artifact.is_object()) entry.merge_patch(artifact);
    m_manifest_body =
        nlohmann::json{{"version", "1.0.5"}, {"artifacts", nlohmann::json::array({entry})}}.dump();
  }

  // The defaults report current version 1.0.4, so a published 1.0.5 counts as newer; tweak runs
  // last and can override any setting.
  std::shared_ptr<EndpointUpdater> make_updater(std::function<void(UpdaterSettings&)> tweak = {}) {
    UpdaterSettings settings;
    settings.manifest = {m_site.url("/update-manifest.json"), "stable", "linux", "amd64", "1.0.4"};
    settings.executable = m_executable.string();
    settings.window = std::make_unique<FakeUpdateWindow>(m_window);
    settings.log = [](const std::string&) {};
    if (tweak) tweak(settings);
    auto updater = EndpointUpdater::create(std::move(settings));
    // EXPECT is used because gtest's ASSERT cannot be used in a function that returns a value; on
    // failure it reports the creation error message.
    EXPECT_TRUE(updater.has_value()) << (updater.has_value() ? "" : updater.error().message);
    return updater.value();
  }

  // rfind with position 0 is a prefix test, so this lists entries whose names begin with
  // ".lumeno-update-".
  std::vector<fs::path> staging_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
      if (entry.path().filename().string().rfind(".lumeno-update-", 0) == 0)
        found.push_back(entry.path());
    return found;
  }

  // Waits until `condition` holds, at most `limit`.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Polls every 20 ms; the check after the deadline gives the condition one last chance.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }

  TempDir m_dir;
  fs::path m_executable;
  LoopbackServer m_site;
  std::shared_ptr<FakeUpdateWindow::Shared> m_window = std::make_shared<FakeUpdateWindow::Shared>();

  // Guards every field below, which the server's handler threads and the test both read and write.
  std::mutex m_mutex;
  int m_manifest_status = 200;
  std::string m_manifest_body;
  int m_manifest_requests = 0;
  std::chrono::milliseconds m_manifest_delay{0};  // before the manifest is answered
  std::string m_manifest_request_query;
  std::string m_manifest_accept;
  std::string m_download_accept;
  std::string m_download_authorization;
  std::map<std::string, std::string> m_files;
};

}  // namespace lumeno::updater::testing
