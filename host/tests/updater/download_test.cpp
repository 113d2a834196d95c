// Downloading, verifying and staging releases.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "updater/staging.h"
#include "updater_fixture.h"

namespace lumeno::updater::testing {
namespace {

using nlohmann::json;
using Download = UpdaterFixture;

// A two-line shell script followed by 200000 bytes of padding, so the transfer is large enough to
// span many reads.
const std::string kProgram = "#!/bin/sh\necho new program\n" + std::string(200000, 'x');

// download_and_install depends on an earlier check having found a release. Called first, it fails
// and creates no staging folder.
TEST_F(Download, WithoutACheckFails) {
  publish(kProgram);
  auto updater = make_updater();
  auto result = updater->download_and_install();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("请先检查更新"), std::string::npos)
      << result.error().message;
  EXPECT_TRUE(staging_folders().empty());
}

// Each case publishes the body under filename, with the artifact overrides applied to its manifest
// entry. The cases vary digest padding, algorithm letter case and packaging: plain file, zip,
// tar.gz and tgz. Every case must end with exactly kProgram staged.
TEST_F(Download, StagesTheVerifiedProgram) {
  struct Case {
    const char* name;
    std::string filename;
    std::string body;  // what is served
    json artifact;     // manifest overrides
  } cases[] = {
      {"plain file, padded sha256", "lumeno-1.0.5", kProgram, json::object()},
      {"unpadded sha256", "lumeno-1.0.5", kProgram, {{"digest", sha256_base64(kProgram, false)}}},
      {"sha512 in capitals",
       "lumeno-1.0.5",
       kProgram,
       {{"digestAlgo", "SHA512"}, {"digest", sha512_base64(kProgram)}}},
      {"zip", "Lumeno.ZIP", make_archive({{"lumeno", kProgram}}, true), json::object()},
      {"tar.gz", "lumeno.tar.gz", make_archive({{"./lumeno", kProgram}}, false), json::object()},
      {"tgz", "lumeno.tgz", make_archive({{"lumeno", kProgram}}, false), json::object()},
      {"unsafe file name", "x", kProgram, {{"filename", "../../etc/lumeno"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.body, c.filename, c.artifact);
    auto updater = make_updater();
    auto found = updater->check();
    ASSERT_TRUE(found.has_value() && found.value())
        << (found.has_value() ? "none" : found.error().message);
    // The staged result is checked against the original bytes, so for archives this proves the
    // single entry was extracted and not the archive itself.
    auto result = updater->download_and_install();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(updater->state(), UpdateState::Ready);
    auto staged = updater->staged_file();
    ASSERT_TRUE(staged);
    EXPECT_EQ(read_file(*staged), kProgram);
    auto folders = staging_folders();
    ASSERT_EQ(folders.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test: the staged file must lie inside the one staging
    // folder.
    EXPECT_EQ(staged->rfind(folders[0].string() + "/", 0), 0u) << *staged;
    // A manifest filename containing ".." parts is not used as given; the program is staged under
    // kFallbackFileName instead.
    if (c.artifact.contains("filename")) {
      EXPECT_EQ(fs::path(*staged).filename(), kFallbackFileName);
    }
    EXPECT_EQ(m_download_accept, "application/octet-stream");
    // Staging leaves the installed executable untouched; it is replaced only during restart.
    EXPECT_EQ(read_file(m_executable), "old program");
    // Removing the folder keeps the single-folder count correct for the next case.
    fs::remove_all(folders[0]);
  }
}

// The events callback must see one available event first, then only progress events, then one
// downloaded event last.
TEST_F(Download, TellsThePagesWhatHappensAsItHappens) {
  // Two megabytes: many pieces, so the progress moves in steps.
  const std::string program = "#!/bin/sh\n" + std::string(2 << 20, 'y');
  publish(program);
  // The callback appends under seen_mutex, and the assertions below read seen under the same lock.
  std::mutex seen_mutex;
  std::vector<std::pair<std::string, json>> seen;
  auto updater = make_updater([&](UpdaterSettings& settings) {
    settings.events = [&](const std::string& name, const json& data) {
      std::lock_guard lock(seen_mutex);
      seen.emplace_back(name, data);
    };
  });
  ASSERT_TRUE(updater->check().has_value());
  ASSERT_TRUE(updater->download_and_install().has_value());

  std::lock_guard lock(seen_mutex);
  // At least four events: available, two or more progress events and downloaded.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front().first, kUpdateAvailableEvent);
  EXPECT_EQ(seen.front().second["version"], "1.0.5");
  EXPECT_EQ(seen.back().first, kUpdateDownloadedEvent);
  EXPECT_EQ(seen.back().second["version"], "1.0.5");
  // Progress in between: whole percents, each once, rising to 100 of the
  // artifact's size.
  std::vector<int> percents;
  // Everything strictly between the first and last event must be a progress event carrying the
  // full size as its total.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    ASSERT_EQ(seen[i].first, kUpdateDownloadProgressEvent);
    percents.push_back(seen[i].second["percent"].get<int>());
    EXPECT_EQ(seen[i].second["total"], program.size());
  }
  EXPECT_GT(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // adjacent_find returning end means no two neighbours are equal. Combined with is_sorted, the
  // percents strictly rise, so each whole percent is reported once.
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // The last progress event, just before downloaded, reports every byte as transferred.
  EXPECT_EQ(seen[seen.size() - 2].second["transferred"], program.size());
}

// A digest mismatch makes the final event the error event, and its message carries the failure
// text.
TEST_F(Download, AFailedStepIsAnErrorEvent) {
  publish(kProgram, "lumeno-1.0.5", {{"digest", sha256_base64("something else")}});
  std::vector<std::pair<std::string, json>> seen;
  auto updater = make_updater([&](UpdaterSettings& settings) {
    settings.events = [&](const std::string& name, const json& data) {
      seen.emplace_back(name, data);
    };
  });
  ASSERT_TRUE(updater->check().has_value());
  ASSERT_FALSE(updater->download_and_install().has_value());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, kUpdateErrorEvent);
  EXPECT_NE(seen.back().second["message"].get<std::string>().find("摘要不匹配"), std::string::npos);
}

// Each case publishes an artifact that must be refused. After the failure: the state is Error,
// nothing is staged and no staging folder remains. No file named lumeno-evil appears in the test
// folder, and the executable still holds its old content. restart has nothing to hand over.
TEST_F(Download, RefusesWhatCannotBeTrusted) {
  struct Case {
    const char* name;
    std::string filename;
    std::string body;
    json artifact;
    // The sha512 case supplies a correct sha512 digest without a digestAlgo. It is checked as
    // sha256 and so mismatches. Archives must hold exactly one top-level regular file: a second
    // entry, no entry, a link or a folder is refused. Entries whose paths climb out with ".." or
    // are absolute are also refused.
    const char* error_part;
  } cases[] = {
      {"digest mismatch",
       "lumeno",
       kProgram,
       {{"digest", sha256_base64("something else")}},
       "摘要不匹配"},
      {"sha512 digest under sha256",
       "lumeno",
       kProgram,
       {{"digest", sha512_base64(kProgram)}},
       "摘要不匹配"},
      {"no digest", "lumeno", kProgram, {{"digest", nullptr}}, "没有提供摘要"},
      {"unknown digest algorithm", "lumeno", kProgram, {{"digestAlgo", "md5"}}, "不支持的摘要算法"},
      {"signed, but no key configured",
       "lumeno",
       kProgram,
       {{"signatureAlgo", "ed25519"}, {"signature", "AAAA"}},
       "没有配置验证签名的公钥"},
      {"zip with two entries",
       "lumeno.zip",
       make_archive({{"lumeno", kProgram}, {"README", "hi"}}, true),
       {},
       "只含一个顶层条目"},
      {"empty zip", "lumeno.zip", make_archive({}, true), {}, "只含一个顶层条目"},
      {"zip slip",
       "lumeno.zip",
       make_archive({{"../lumeno-evil", kProgram}}, true),
       {},
       "不安全的路径"},
      {"nested zip slip",
       "lumeno.zip",
       make_archive({{"dir/../../lumeno-evil", kProgram}}, true),
       {},
       "不安全的路径"},
      {"absolute path",
       "lumeno.tar.gz",
       make_archive({{"/tmp/lumeno-evil", kProgram}}, false),
       {},
       "不安全的路径"},
      {"symbolic link",
       "lumeno.tgz",
       make_archive({{"lumeno", "", ArchiveEntry::Symlink, "/etc/passwd"}}, false),
       {},
       "链接"},
      {"top-level folder",
       "lumeno.zip",
       make_archive({{"lumeno/", "", ArchiveEntry::Directory}, {"lumeno/bin", kProgram}}, true),
       {},
       "不是程序文件"},
      {"corrupt archive", "lumeno.zip", "PK not really a zip", {}, "安装包"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.body, c.filename, c.artifact);
    auto updater = make_updater();
    auto found = updater->check();
    ASSERT_TRUE(found.has_value() && found.value())
        << (found.has_value() ? "none" : found.error().message);
    auto result = updater->download_and_install();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
        << result.error().message;
    EXPECT_EQ(updater->state(), UpdateState::Error);
    EXPECT_FALSE(updater->staged_file());
    EXPECT_TRUE(staging_folders().empty());
    // lumeno-evil is the name that the path-escaping archive entries aim at, one level above the
    // staging area.
    EXPECT_FALSE(fs::exists(m_dir.path() / "lumeno-evil"));
    EXPECT_EQ(read_file(m_executable), "old program");
    EXPECT_FALSE(updater->restart().has_value());
  }
}

// Two failures on one updater. First, the server no longer has the file, so the fetch answers HTTP
// 404. Second, after republishing, the fixture folder is made read-only (0500), so staging cannot
// write.
TEST_F(Download, MissingFileAndUnwritableFolderAreErrors) {
  publish(kProgram);
  {
    std::lock_guard lock(m_mutex);
    m_files.clear();
  }
  auto updater = make_updater();
  ASSERT_TRUE(updater->check().has_value());
  auto missing = updater->download_and_install();
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("HTTP 404"), std::string::npos) << missing.error().message;

  publish(kProgram);
  ::chmod(m_dir.path().c_str(), 0500);
  auto unwritable = updater->download_and_install();
  ::chmod(m_dir.path().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anyway
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_NE(unwritable.error().message.find("不可写"), std::string::npos)
        << unwritable.error().message;
  }
}

TEST_F(Download, SignaturesAreRequiredWhenAKeyIsConfigured) {
  std::vector<unsigned char> public_key(crypto_sign_PUBLICKEYBYTES),
      secret_key(crypto_sign_SECRETKEYBYTES);
  // sodium_init returns 0 on first use, 1 if it already ran and -1 on failure, so only a negative
  // result stops the test.
  ASSERT_EQ(sodium_init() >= 0, true);
  crypto_sign_keypair(public_key.data(), secret_key.data());
  // Builds a detached Ed25519 signature of content with the secret key, base64-encoded as the
  // manifest's signature field expects.
  auto sign = [&](const std::string& content) {
    std::vector<unsigned char> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         secret_key.data());
    return encode_base64(signature);
  };
  // With a public key configured, staging needs an Ed25519 signature over the downloaded bytes.
  // The algorithm name is matched regardless of case ("Ed25519" passes). A missing signature, a
  // signature of other bytes or another scheme fails, and no staging folder is left behind.
  struct Case {
    const char* name;
    json artifact;
    const char* error_part;  // empty: staged
  } cases[] = {
      {"valid signature", {{"signatureAlgo", "Ed25519"}, {"signature", sign(kProgram)}}, ""},
      {"signature of other bytes",
       {{"signatureAlgo", "ed25519"}, {"signature", sign("other")}},
       "签名无效"},
      {"no signature", json::object(), "没有签名"},
      {"other scheme",
       {{"signatureAlgo", "rsa"}, {"signature", sign(kProgram)}},
       "不支持的签名算法"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(kProgram, "lumeno", c.artifact);
    auto updater =
        make_updater([&](UpdaterSettings& settings) { settings.public_key = public_key; });
    ASSERT_TRUE(updater->check().has_value());
    auto result = updater->download_and_install();
    if (std::string(c.error_part).empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      // The successful case removes its staging folder so that later cases' empty-folder check
      // holds.
      fs::remove_all(fs::path(*updater->staged_file()).parent_path());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
          << result.error().message;
      EXPECT_TRUE(staging_folders().empty());
    }
  }
}

// The handler for this artifact blocks until released. This holds the first download open while a
// second download and a check are both refused and the state stays Downloading.
TEST_F(Download, OnlyOneAtATime) {
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool requested = false, released = false;
  // requested tells the test thread the download has reached the server; released lets the handler
  // answer.
  m_site.server().Get("/slow/lumeno", [&](const httplib::Request&, httplib::Response& response) {
    {
      std::unique_lock lock(gate_mutex);
      requested = true;
      gate.notify_all();
      // Waiting with a predicate covers spurious wakeups and a release that happened before the
      // wait began.
      gate.wait(lock, [&] { return released; });
    }
    response.set_content(kProgram, "application/octet-stream");
  });
  m_manifest_body =
      json{{"version", "1.0.5"},
           {"artifacts",
            json::array({{{"url", "slow/lumeno"}, {"digest", sha256_base64(kProgram)}}})}}
          .dump();
  auto updater = make_updater();
  ASSERT_TRUE(updater->check().has_value());
  // Preset to an error so that a download that never assigned it still reads as a failure.
  Result<void> first = Error{"not run"};
  std::thread downloading([&] { first = updater->download_and_install(); });
  {
    std::unique_lock lock(gate_mutex);
    gate.wait(lock, [&] { return requested; });
  }
  auto second = updater->download_and_install();
  auto check = updater->check();
  EXPECT_EQ(updater->state(), UpdateState::Downloading);
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate.notify_all();
  downloading.join();
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message.find("已在下载中"), std::string::npos) << second.error().message;
  // A check made while a download is running fails as well.
  EXPECT_FALSE(check.has_value());
  EXPECT_TRUE(first.has_value()) << first.error().message;
}

}  // namespace
}  // namespace lumeno::updater::testing
