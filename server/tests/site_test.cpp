/*
 * Drives the service's file-serving routes and its spreadsheet export through the fixture's real
 * HTTP(S) client, with a fresh data directory for each test. Each test builds what it needs,
 * either on disk under m_config.data_dir (a releases or live2d folder) or through the API
 * (accounts, tasks), then checks status, headers and exact bodies. Files that must stay out of
 * reach are planted in m_dir with the text "outside". A refused path is therefore shown twice
 * over: by its 404 and by that text never appearing in the reply.
 */
#include <fstream>
#include <map>

#include "service_fixture.h"
#include "xlsx_reader.h"

namespace lumeno::testing {
namespace {

using SiteTest = ServiceTest;

TEST_F(SiteTest, HealthAndLandingPage) {
  auto health = get("/healthz");
  // ASSERT rather than EXPECT: a failed request leaves an empty result, and the lines below would
  // dereference it.
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["status"], "ok");
  auto landing = get("/");
  ASSERT_TRUE(landing);
  EXPECT_EQ(landing->status, 200);
  EXPECT_NE(landing->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(landing->body.find("Lumeno"), std::string::npos);

  // Over TLS every reply, a refusal too, tells browsers to come back over
  // TLS alone; over plain HTTP the header would mean nothing.
  auto missing = get("/no-such-page");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // httplib::Result owns its response through a unique pointer and cannot be copied, so the list
  // holds addresses. get_header_value gives an empty string for an absent header, which is what a
  // plain-HTTP run expects on every reply.
  for (const auto* reply : {&health, &landing, &missing})
    EXPECT_EQ((*reply)->get_header_value("Strict-Transport-Security"),
              serves_tls() ? "max-age=31536000" : "");
}

TEST_F(SiteTest, PicturesAreJpegs) {
  // Eight pictures must each be a whole image rather than a stub. Each must be over 1000 bytes,
  // begin with the JPEG start-of-image marker and end with the end-of-image marker, so a truncated
  // transfer fails here.
  for (const char* name : {"1", "2", "3", "4", "5", "6", "7", "wx"}) {
    auto reply = get(std::string("/utools/") + name + ".jpg");
    ASSERT_TRUE(reply) << name;
    ASSERT_EQ(reply->status, 200) << name;
    EXPECT_EQ(reply->get_header_value("Content-Type"), "image/jpeg");
    ASSERT_GT(reply->body.size(), 1000u) << name;
    EXPECT_EQ(reply->body.substr(0, 3), std::string("\xFF\xD8\xFF")) << name;
    EXPECT_EQ(reply->body.substr(reply->body.size() - 2), std::string("\xFF\xD9")) << name;
  }
  // The numbered set stops at 7, so the next name must be a 404 and not some fallback page.
  EXPECT_EQ(get("/utools/8.jpg")->status, 404);
}

TEST_F(SiteTest, UpdateManifestAndReleaseFilesComeFromTheReleasesFolder) {
  EXPECT_EQ(get("/update-manifest.json")->status, 404) << "no manifest: no update";

  auto releases = m_config.data_dir / "releases";
  std::filesystem::create_directories(releases);
  const std::string manifest =
      R"({"schemaVersion":1,"version":"1.0.5","channel":"stable","artifacts":[{"url":"lumeno-1.0.5.tgz","platform":"linux","arch":"amd64"}]})";
  std::ofstream(releases / "update-manifest.json") << manifest;
  // i*7 cast to char runs through all 256 byte values, zero included, because 7 shares no factor
  // with 256. The 200000-byte file therefore catches any text-mode or NUL-terminated handling of a
  // binary body.
  std::string artifact(200000, '\0');
  for (std::size_t i = 0; i < artifact.size(); ++i) artifact[i] = static_cast<char>(i * 7);
  std::ofstream(releases / "lumeno-1.0.5.tgz", std::ios::binary) << artifact;
  std::ofstream(m_dir / "secret.txt") << "outside";

  auto client = this->client();
  // The query carries what an updater would send. The reply must still be the stored file byte for
  // byte, not something built from these parameters.
  auto served =
      client.Get("/update-manifest.json?arch=amd64&channel=stable&platform=linux&version=1.0.4");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, manifest);

  // One artifact is reachable under two paths: inside /releases/ and by its bare name at the site
  // root.
  for (const char* path : {"/releases/lumeno-1.0.5.tgz", "/lumeno-1.0.5.tgz"}) {
    auto file = get(path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_EQ(file->body, artifact) << path;
  }

  // The refused paths are folder escapes, both raw and percent-encoded, plus a dot file, a missing
  // file and a file lying outside the folder. The last is the manifest requested under /releases/,
  // which is reachable only at /update-manifest.json.
  for (const char* path : {"/releases/..%2F..%2Fsecret.txt", "/releases/../../secret.txt",
                           "/releases/.hidden", "/releases/missing.tgz", "/releases/%2e%2e",
                           "/secret.txt", "/..%2Fsecret.txt", "/releases/update-manifest.json"}) {
    auto refused = get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    EXPECT_EQ(refused->body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(SiteTest, PetModelsAreTheUsersFilesUnderTheLive2dFolder) {
  // With no live2d folder at all, the index is still a 200 reply: no models, and runtime false.
  auto empty = get("/live2d/index.json");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(json::parse(empty->body), json::parse(R"({"models":[],"runtime":false})"))
      << "no folder: nothing installed";

  auto root = m_config.data_dir / "live2d";
  std::filesystem::create_directories(root / "Haru" / "textures");
  std::filesystem::create_directories(root / "broken");
  std::filesystem::create_directories(root / "empty");
  std::filesystem::create_directories(root / ".hidden");
  std::ofstream(root / "Haru" / "Haru.model3.json") << R"({"Version":3})";
  std::ofstream(root / "Haru" / "thumbnail.png") << "png";
  std::ofstream(root / "Haru" / "textures" / "texture_00.png") << "texture";
  std::ofstream(root / "broken" / "model.json") << "{not json";
  std::ofstream(root / "live2dcubismcore.min.js") << "var core;";
  std::ofstream(m_dir / "secret.txt") << "outside";
  // A directory link inside a model folder that points at m_dir, where secret.txt lies. The
  // refused paths below include a path through it.
  std::filesystem::create_directory_symlink(m_dir, root / "Haru" / "escape");

  auto index = get("/live2d/index.json");
  ASSERT_TRUE(index);
  // Models are the visible subfolders, each keyed by its name. file is the model JSON the folder
  // holds and thumbnail its picture, or null if absent. broken is listed with its model.json even
  // though that file is not valid JSON. .hidden is left out, and runtime turns true once
  // live2dcubismcore.min.js sits at the root.
  EXPECT_EQ(json::parse(index->body), json::parse(R"({"models":[
      {"key":"Haru","file":"Haru.model3.json","thumbnail":"thumbnail.png"},
      {"key":"broken","file":"model.json","thumbnail":null},
      {"key":"empty","file":null,"thumbnail":null}],"runtime":true})"));

  struct Served {
    const char* path;
    const char* type;
    const char* body;
  };
  // Content-Type follows the extension: .json, .png and .js each get their own type.
  for (const auto& c :
       {Served{"/live2d/Haru/Haru.model3.json", "application/json", R"({"Version":3})"},
        Served{"/live2d/Haru/textures/texture_00.png", "image/png", "texture"},
        Served{"/live2d/live2dcubismcore.min.js", "text/javascript", "var core;"}}) {
    auto reply = get(c.path);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, 200) << c.path;
    EXPECT_EQ(reply->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(reply->body, c.body) << c.path;
  }
  // Besides escapes and hidden names, a bare folder, a doubled slash and a path through the escape
  // link must all be 404, whatever file lies behind them.
  for (const char* path :
       {"/live2d/../secret.txt", "/live2d/..%2Fsecret.txt", "/live2d/Haru/../../secret.txt",
        "/live2d/Haru/escape/secret.txt", "/live2d/.hidden/x", "/live2d/Haru/missing.json",
        "/live2d/Haru", "/live2d/Haru//Haru.model3.json", "/live2d/%2e%2e/secret.txt"}) {
    auto refused = get(path);
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 404) << path;
    EXPECT_EQ(refused->body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(SiteTest, SpreadsheetExportIsAnXlsxFileOfTheCallersTasks) {
  auto token = sign_up("alice");
  // Names chosen to trip a careless writer: one that looks like a formula, one with XML-special
  // characters and blanks at both ends, and a memo with a line break.
  auto first = add_task(token, {{"name", "=1+1"}, {"endTime", "2026-03-20 18:00:00"}});
  auto second = add_task(token, {{"name", " <a & b> "}, {"memo", "line one\nline two"}});
  // Bob's task shows the export keeps to the caller's own tasks; the row count below leaves it
  // out.
  add_task(sign_up("bob"), {{"name", "bob's task"}});
  auto client = this->client();
  auto reply =
      client.Post("/web/exportTasksByExcel", {{"Authorization", token}}, "{}", "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  EXPECT_EQ(reply->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_NE(reply->get_header_value("Content-Disposition").find(".xlsx"), std::string::npos);
  EXPECT_EQ(reply->body.substr(0, 4), std::string("PK\x03\x04")) << "an xlsx file is a zip";

  std::vector<ZipEntry> entries;
  ASSERT_NO_THROW(entries = read_zip(reply->body));
  // The test expects xml_problem to report nothing for any entry, so every part of the file must
  // be well-formed, not just the sheet.
  for (const auto& entry : entries) EXPECT_EQ(xml_problem(entry.data), "") << entry.name;
  const ZipEntry* sheet = find_entry(entries, "xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, nullptr);
  EXPECT_NE(find_entry(entries, "xl/workbook.xml")->data.find("name=\"任务\""), std::string::npos);
  auto rows = read_sheet(sheet->data);
  ASSERT_EQ(rows.size(), 3u) << "the header and alice's two tasks";
  // Maps each cell reference such as B2 to its text. Columns are then checked by letter, and a
  // cell never written is simply absent from the map.
  auto cells = [](const SheetRow& row) {
    std::map<std::string, std::string> by_ref;
    for (const auto& cell : row.cells) by_ref[cell.ref] = cell.text;
    return by_ref;
  };
  auto header = cells(rows[0]);
  // Fifteen columns, A to O. The last one, O, holds the task id.
  EXPECT_EQ(header.size(), 15u);
  EXPECT_EQ(header["A1"], "序号");
  EXPECT_EQ(header["B1"], "任务名称");
  EXPECT_EQ(header["O1"], "编号");
  auto one = cells(rows[1]);
  EXPECT_EQ(one["A2"], "1");
  // The formula-like name comes back as typed. The loop below demands that every cell of the row
  // is an inline string, so nothing is written as a formula or number cell.
  EXPECT_EQ(one["B2"], "=1+1");
  EXPECT_EQ(one["E2"], "2026-03-20 18:00:00");
  EXPECT_EQ(one["K2"], "否");
  EXPECT_EQ(one["O2"], std::to_string(first));
  EXPECT_EQ(one.count("I2"), 0u) << "no memo, no cell";
  for (const auto& cell : rows[1].cells) EXPECT_EQ(cell.type, "inlineStr") << cell.ref;
  auto two = cells(rows[2]);
  EXPECT_EQ(two["A3"], "2");
  EXPECT_EQ(two["B3"], " <a & b> ");
  EXPECT_EQ(two["I3"], "line one\nline two");
  EXPECT_EQ(two["O3"], std::to_string(second));

  // Without the Authorization header the export is refused with 401. After both the export and the
  // refusal, data_dir/tmp must hold no scratch file.
  auto anonymous = client.Post("/web/exportTasksByExcel", "{}", "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_TRUE(std::filesystem::is_empty(m_config.data_dir / "tmp")) << "no scratch file is left";
}

}  // namespace
}  // namespace lumeno::testing
