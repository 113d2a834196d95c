/*
 * Runs the update cycle against a manifest endpoint. check() fetches the manifest into a pending
 * Release. download_and_install() streams the artifact into a staging folder while hashing it,
 * checks the digest and the optional Ed25519 signature, and records the staged file. restart()
 * hands that file to an exchange process and calls quit. All state sits under m_mutex and is
 * turned into an UpdateView for the window and into events. Window choices and the periodic check
 * run on threads kept by run_task, and stop() ends them by setting m_cancel and joining.
 */
#include "updater/endpoint_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "updater/digest.h"
#include "updater/exchange.h"
#include "updater/staging.h"
#include "updater/url.h"

namespace lumeno::updater {
namespace {

namespace fs = std::filesystem;
// 64 KiB is both the size of each disk write and the step between progress reports.
constexpr std::size_t kPieceSize = 65536;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A file written in pieces of kPieceSize bytes.
class PieceWriter {
 public:
  // The writer owns the descriptor and closes it on destruction unless finish() has already taken
  // it.
  explicit PieceWriter(int fd) : m_fd(fd) { m_buffer.reserve(kPieceSize); }
  ~PieceWriter() {
    if (m_fd >= 0) ::close(m_fd);
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  Result<void> append(const char* data, std::size_t size) {
    while (size > 0) {
      // For example, with 60000 bytes buffered and 10000 arriving, 5536 bytes fill the piece and
      // are flushed, and the remaining 4464 start the next piece.
      std::size_t take = std::min(size, kPieceSize - m_buffer.size());
      m_buffer.insert(m_buffer.end(), data, data + take);
      data += take;
      size -= take;
      if (m_buffer.size() == kPieceSize)
        if (auto flushed = flush(); !flushed) return flushed;
    }
    return {};
  }

  Result<void> finish() {
    if (auto flushed = flush(); !flushed) return flushed;
    int fd = m_fd;
    // m_fd is cleared before fsync and close, so the destructor never closes the descriptor a
    // second time, even when they fail.
    m_fd = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0)
      return Error{std::string("无法保存下载的文件：") + std::strerror(errno)};
    return {};
  }

 private:
  Result<void> flush() {
    std::size_t offset = 0;
    while (offset < m_buffer.size()) {
      ssize_t n = ::write(m_fd, m_buffer.data() + offset, m_buffer.size() - offset);
      // An interrupted write is retried. A zero or negative result otherwise counts as failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Error{std::string("无法保存下载的文件：") + std::strerror(errno)};
      offset += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return {};
  }

  int m_fd;
  std::vector<char> m_buffer;
};

}  // namespace

const char* state_name(UpdateState state) {
  switch (state) {
    case UpdateState::Idle:
      return "idle";
    case UpdateState::Checking:
      return "checking";
    case UpdateState::Available:
      return "available";
    case UpdateState::UpToDate:
      return "up-to-date";
    case UpdateState::Downloading:
      return "downloading";
    case UpdateState::Verifying:
      return "verifying";
    case UpdateState::Installing:
      return "installing";
    case UpdateState::Ready:
      return "ready";
    case UpdateState::Error:
      return "error";
  }
  // Reached only for a value outside the listed states.
  return "idle";
}

Result<std::shared_ptr<EndpointUpdater>> EndpointUpdater::create(UpdaterSettings settings) {
  // The URL source is read once here so that a bad address fails creation. manifest_settings()
  // reads it again for every request.
  if (settings.manifest_url_source) settings.manifest.manifest_url = settings.manifest_url_source();
  if (!Url::parse(settings.manifest.manifest_url))
    return Error{"更新清单地址无效：" + settings.manifest.manifest_url};
  // An empty key is accepted, and fetch_and_stage then allows only loopback updates. A non-empty
  // key must be exactly crypto_sign_PUBLICKEYBYTES long.
  if (!settings.public_key.empty() && settings.public_key.size() != crypto_sign_PUBLICKEYBYTES)
    return Error{"更新公钥无效：应为 32 字节的 Ed25519 公钥"};
  if (settings.executable.empty()) return Error{"无法确定程序文件的位置"};
  // By default the program replaces itself with its own binary, on behalf of the current process.
  if (settings.exchange_program.empty()) settings.exchange_program = settings.executable;
  if (settings.process_id == 0) settings.process_id = ::getpid();
  std::shared_ptr<EndpointUpdater> updater(new EndpointUpdater(std::move(settings)));
  if (updater->m_settings.window) {
    // The window keeps only a weak reference, so a choice that arrives after the updater is gone
    // is dropped.
    std::weak_ptr<EndpointUpdater> weak = updater;
    updater->m_settings.window->set_choice_handler([weak](UpdateChoice choice) {
      if (auto self = weak.lock()) self->choose(choice);
    });
  }
  return updater;
}

EndpointUpdater::EndpointUpdater(UpdaterSettings settings) : m_settings(std::move(settings)) {}

EndpointUpdater::~EndpointUpdater() {
  // Background tasks are stopped and joined before the members go away.
  stop();
}

void EndpointUpdater::log(const std::string& text) const {
  if (m_settings.log)
    m_settings.log(text);
  else
    std::fprintf(stderr, "[updater] %s\n", text.c_str());
}

UpdateState EndpointUpdater::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

std::optional<std::string> EndpointUpdater::staged_file() const {
  std::lock_guard lock(m_mutex);
  if (!m_staged) return std::nullopt;
  return m_staged->file;
}

UpdateView EndpointUpdater::view() const {
  std::lock_guard lock(m_mutex);
  return view_locked();
}

UpdateView EndpointUpdater::view_locked() const {
  UpdateView view;
  view.state = m_state;
  view.done = m_done;
  view.total = m_total;
  // When Ready, the staged version is shown; otherwise the pending one is shown, if any.
  if (m_state == UpdateState::Ready && m_staged)
    view.version = m_staged->version;
  else if (m_pending)
    view.version = m_pending->version;
  using enum UpdateChoice;
  switch (m_state) {
    case UpdateState::Idle:
      view.choices = {Cancel};
      break;
    case UpdateState::Checking:
      view.message = "正在检查更新…";
      view.choices = {Cancel};
      break;
    case UpdateState::Available:
      view.message = "发现新版本 " + view.version;
      view.choices = {Install, SkipVersion, RemindLater};
      break;
    case UpdateState::UpToDate:
      view.message = "当前已是最新版本";
      view.choices = {Cancel};
      break;
    case UpdateState::Downloading:
      view.message = "正在下载新版本 " + view.version + "…";
      view.choices = {Cancel, RemindLater};
      break;
    case UpdateState::Verifying:
      view.message = "正在校验新版本 " + view.version + "…";
      view.choices = {Cancel, RemindLater};
      break;
    case UpdateState::Installing:
      view.message = "正在安装新版本 " + view.version + "…";
      view.choices = {RemindLater};
      break;
    case UpdateState::Ready:
      view.message = "新版本 " + view.version + " 已就绪，重新启动即可完成更新";
      view.choices = {Restart, SkipVersion, RemindLater};
      break;
    case UpdateState::Error:
      view.message = "更新失败：" + m_error;
      // After an error, the choices offer a retry of whatever is left: Restart for a staged file,
      // or Install for a pending release.
      if (m_staged)
        view.choices = {Restart, Cancel};
      else if (m_pending)
        view.choices = {Install, Cancel};
      else
        view.choices = {Cancel};
      break;
  }
  return view;
}

void EndpointUpdater::publish(bool present) {
  UpdateView view;
  {
    std::lock_guard lock(m_mutex);
    // Presenting marks the window as shown. Refreshes are sent only while it stays shown, and only
    // when the view differs from the last one published.
    if (present) m_window_shown = true;
    if (!m_window_shown || !m_settings.window) return;
    view = view_locked();
    if (!present && view == m_last_published) return;
    m_last_published = view;
  }
  // The window is called outside the lock.
  if (present)
    m_settings.window->present(view);
  else
    m_settings.window->refresh(view);
}

void EndpointUpdater::set_state(UpdateState state) {
  {
    std::lock_guard lock(m_mutex);
    m_state = state;
  }
  publish();
}

void EndpointUpdater::set_progress(std::uint64_t done, std::uint64_t total) {
  // A percent of -1 means no progress event is sent.
  int percent = -1;
  {
    std::lock_guard lock(m_mutex);
    m_done = done;
    m_total = total;
    // One event per whole percent (or per piece when the size is unknown).
    int now = total > 0 ? static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100)) : 0;
    if (total == 0 || now != m_reported_percent) {
      m_reported_percent = now;
      percent = now;
    }
  }
  publish();
  if (percent >= 0) {
    emit(kUpdateDownloadProgressEvent,
         {{"percent", percent}, {"transferred", done}, {"total", total}});
  }
}

void EndpointUpdater::emit(const char* name, const nlohmann::json& data) const {
  if (m_settings.events) m_settings.events(name, data);
}

ManifestSettings EndpointUpdater::manifest_settings() const {
  ManifestSettings manifest = m_settings.manifest;
  // The URL source is consulted on each request, so a changed service address applies to the next
  // check.
  if (m_settings.manifest_url_source) manifest.manifest_url = m_settings.manifest_url_source();
  return manifest;
}

Result<std::optional<Release>> EndpointUpdater::fetch_release() {
  const ManifestSettings manifest = manifest_settings();
  auto url = manifest_request_url(manifest);
  if (!url) return url.error();
  std::string body;
  HttpGet request;
  request.url = url.value();
  request.headers = {{"Accept", "application/json"}};
  request.headers.insert(request.headers.end(), m_settings.extra_headers.begin(),
                         m_settings.extra_headers.end());
  request.cancelled = &m_cancel;
  request.on_body = [&body](const char* data, std::size_t size) -> Result<void> {
    // The manifest body is refused as soon as it would pass kMaxManifestBytes.
    if (body.size() + size > kMaxManifestBytes) return Error{"更新清单超过 8 MiB"};
    body.append(data, size);
    return {};
  };
  auto answer = http_get(request, m_settings.http);
  if (!answer) return answer.error();
  long status = answer.value().status;
  // 204 and 404 both mean there is no release, which is reported as up to date.
  if (status == 204 || status == 404) return std::optional<Release>();
  if (status < 200 || status > 299)
    return Error{"更新清单请求失败：HTTP " + std::to_string(status)};
  return read_manifest(body, manifest, url.value());
}

Result<std::optional<nlohmann::json>> EndpointUpdater::check() {
  {
    std::lock_guard lock(m_mutex);
    if (m_downloading) return Error{"更新正在下载，请稍后再检查"};
    // Only the first of overlapping checks clears m_cancel, so a Cancel issued while any check
    // runs is not lost.
    if (m_checks_running++ == 0) m_cancel = false;
    m_state = UpdateState::Checking;
  }
  publish();
  auto found = fetch_release();
  std::optional<nlohmann::json> answer;
  {
    std::lock_guard lock(m_mutex);
    --m_checks_running;
    if (!found) {
      m_error = found.error().message;
      // A failure after Cancel ends in Idle rather than Error.
      m_state = m_cancel ? UpdateState::Idle : UpdateState::Error;
    } else if (!found.value() ||
               (m_skipped_version && *m_skipped_version == found.value()->version)) {
      m_state = m_staged ? UpdateState::Ready : UpdateState::UpToDate;
    } else {
      m_pending = *found.value();
      answer = m_pending->to_json();
      // When the pending version is already staged, the state goes straight to Ready without
      // another download.
      m_state = m_staged && m_staged->version == m_pending->version ? UpdateState::Ready
                                                                    : UpdateState::Available;
    }
  }
  publish();
  if (!found) {
    log("检查更新失败：" + found.error().message);
    emit(kUpdateErrorEvent, {{"message", found.error().message}});
    return found.error();
  }
  log(answer ? "发现新版本 " + answer->value("version", "") : "当前已是最新版本");
  if (answer) emit(kUpdateAvailableEvent, *answer);
  return answer;
}

Result<void> EndpointUpdater::download_and_install() {
  Release release;
  {
    std::lock_guard lock(m_mutex);
    if (!m_pending) return Error{"没有可下载的新版本，请先检查更新"};
    if (m_downloading) return Error{"更新已在下载中"};
    if (m_checks_running > 0) return Error{"正在检查更新，请稍后再试"};
    if (m_restarting) return Error{"正在重新启动"};
    m_downloading = true;
    m_cancel = false;
    release = *m_pending;
    m_state = UpdateState::Downloading;
    m_done = 0;
    // A size of 0 means the manifest gave none; on_start may then use the response length.
    m_total = static_cast<std::uint64_t>(release.size);
    m_reported_percent = -1;
  }
  publish();
  log("开始下载新版本 " + release.version);
  auto staged = fetch_and_stage(release);
  std::string replaced_folder;
  // m_cancel is read once so that every later decision agrees on it.
  bool cancelled = m_cancel;
  {
    std::lock_guard lock(m_mutex);
    m_downloading = false;
    if (staged && !cancelled) {
      // The staging folder of the staged file being replaced is removed after the lock is
      // released.
      if (m_staged && m_staged->folder != staged.value().folder) replaced_folder = m_staged->folder;
      m_staged = staged.value();
      m_state = UpdateState::Ready;
    } else {
      // A download that succeeded but was cancelled reports "cancelled", and its folder is deleted
      // below. An earlier staged file keeps the state at Ready.
      m_error = staged ? "已取消" : staged.error().message;
      m_state =
          cancelled ? (m_staged ? UpdateState::Ready : UpdateState::Idle) : UpdateState::Error;
    }
  }
  publish();
  if (!replaced_folder.empty()) remove_staging_folder(replaced_folder);
  if (staged && cancelled) {
    remove_staging_folder(staged.value().folder);
    return Error{"已取消"};
  }
  if (!staged) {
    log("下载失败：" + staged.error().message);
    emit(kUpdateErrorEvent, {{"message", staged.error().message}});
    return staged.error();
  }
  log("新版本 " + release.version + " 已就绪：" + staged.value().file);
  emit(kUpdateDownloadedEvent, release.to_json());
  return {};
}

Result<EndpointUpdater::Staged> EndpointUpdater::fetch_and_stage(const Release& release) {
  // What will be verified is settled before anything is fetched.
  if (!release.verification || release.verification->digest.empty())
    return Error{"安装包没有提供摘要，无法校验，已拒绝安装"};
  const Verification& verification = *release.verification;
  auto digest = StreamingDigest::create(verification.digest_algo);
  if (!digest) return digest.error();
  // A signature and a key must both be present or both be absent. With a key, only ed25519 in any
  // case is accepted.
  if (m_settings.public_key.empty()) {
    if (!verification.signature.empty())
      return Error{"安装包带有签名，但本程序没有配置验证签名的公钥"};
  } else {
    if (verification.signature.empty()) return Error{"安装包没有签名，已拒绝安装"};
    if (lower(verification.signature_algo) != "ed25519")
      return Error{"不支持的签名算法：" + verification.signature_algo};
  }

  // The staging folder is created beside the executable.
  auto folder = create_staging_folder(fs::path(m_settings.executable).parent_path().string());
  if (!folder) return folder.error();
  // Every error after this point goes through fail(), which removes the staging folder.
  auto fail = [&](const std::string& text) -> Result<Staged> {
    remove_staging_folder(folder.value());
    return Error{text};
  };
  std::string part = folder.value() + "/download.part";
  // O_EXCL with mode 0600 ensures the part file is new and readable only by this user.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::string("无法保存下载的文件：") + std::strerror(errno));
  auto writer = std::make_unique<PieceWriter>(fd);

  HttpGet request;
  request.url = release.artifact_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  const ManifestSettings manifest = manifest_settings();
  auto request_url = manifest_request_url(manifest);
  auto manifest_url = Url::parse(request_url ? request_url.value() : manifest.manifest_url);
  auto artifact_url = Url::parse(release.artifact_url);
  // Without a release key nothing proves who built a download, so only this
  // machine's own service is believed (a build from source updating itself).
  if (m_settings.public_key.empty() && !(manifest_url && is_loopback_host(*manifest_url) &&
                                         artifact_url && is_loopback_host(*artifact_url)))
    return fail("本程序没有配置更新公钥，只从本机的服务安装更新");
  // Extra headers go to the artifact only when it uses the manifest's host and port, and not when
  // https drops to http.
  if (manifest_url && artifact_url &&
      manifest_url->host_and_port() == artifact_url->host_and_port() &&
      !(manifest_url->scheme == "https" && artifact_url->scheme == "http"))
    request.headers.insert(request.headers.end(), m_settings.extra_headers.begin(),
                           m_settings.extra_headers.end());
  request.cancelled = &m_cancel;
  std::uint64_t done = 0;
  std::uint64_t total = static_cast<std::uint64_t>(release.size);
  request.on_start = [&](std::int64_t length) {
    // The manifest size is preferred. The response length is used only when the manifest gave
    // none.
    if (total == 0 && length > 0) total = static_cast<std::uint64_t>(length);
    set_progress(0, total);
  };
  request.on_body = [&](const char* data, std::size_t size) -> Result<void> {
    // The digest sees exactly the bytes handed to the writer, in the same order.
    digest.value()->update(reinterpret_cast<const unsigned char*>(data), size);
    if (auto appended = writer->append(data, size); !appended) return appended;
    std::uint64_t before = done;
    done += size;
    // Progress is reported once per 64 KiB boundary crossed. For example, going from 60000 to
    // 70000 bytes crosses 65536 and reports.
    if (done / kPieceSize != before / kPieceSize) set_progress(done, total);
    return {};
  };
  auto answer = http_get(request, m_settings.http);
  if (!answer) return fail(answer.error().message);
  long status = answer.value().status;
  if (status < 200 || status > 299) return fail("下载地址返回 HTTP " + std::to_string(status));
  if (auto finished = writer->finish(); !finished) return fail(finished.error().message);
  // A final report after the flush covers the bytes of the last partial piece.
  set_progress(done, total);

  set_state(UpdateState::Verifying);
  if (!digests_equal(digest.value()->finish(), verification.digest))
    return fail("安装包摘要不匹配（" + digest.value()->algorithm() + "）");
  if (!m_settings.public_key.empty())
    if (auto verified = verify_file_signature(part, verification.signature, m_settings.public_key);
        !verified)
      return fail(verified.error().message);

  set_state(UpdateState::Installing);
  std::string installed = folder.value() + "/" + install_file_name(release.filename);
  if (::rename(part.c_str(), installed.c_str()) != 0)
    return fail(std::string("无法保存下载的文件：") + std::strerror(errno));
  // An archive is unpacked into unpacked/. The archive is then deleted and the staged path becomes
  // its single entry.
  if (is_archive_name(release.filename)) {
    std::string unpack_dir = folder.value() + "/unpacked";
    if (::mkdir(unpack_dir.c_str(), 0700) != 0)
      return fail(std::string("无法解压安装包：") + std::strerror(errno));
    auto unpacked = unpack_single_entry(installed, unpack_dir);
    if (!unpacked) return fail(unpacked.error().message);
    ::unlink(installed.c_str());
    installed = unpacked.value();
  }
  return Staged{installed, folder.value(), release.version};
}

Result<void> EndpointUpdater::restart() {
  Staged staged;
  {
    std::lock_guard lock(m_mutex);
    if (!m_staged) return Error{"没有已就绪的更新，请先下载更新"};
    if (m_restarting) return Error{"正在重新启动"};
    if (m_downloading) return Error{"更新正在下载，请稍后再试"};
    m_restarting = true;
    staged = *m_staged;
  }
  // Without a quit callback, no exchange is started and this error is returned.
  Result<void> started = Error{"无法结束程序"};
  if (m_settings.quit) {
    ExchangeRequest request;
    request.exchange_program = m_settings.exchange_program;
    request.old_pid = m_settings.process_id;
    request.staged_file = staged.file;
    request.target = m_settings.executable;
    request.staging_folder = staged.folder;
    request.relaunch_arguments = m_settings.relaunch_arguments;
    request.ready_timeout = m_settings.ready_timeout;
    started = start_exchange(request);
  }
  if (!started) {
    {
      std::lock_guard lock(m_mutex);
      m_restarting = false;
      m_error = started.error().message;
      m_state = UpdateState::Error;
    }
    publish();
    log("重启失败：" + started.error().message);
    return started;
  }
  {
    std::lock_guard lock(m_mutex);
    m_staged.reset();  // the exchange copy owns the staged file now
  }
  log("正在重启以安装新版本 " + staged.version);
  // quit runs only after the exchange has started and the staged record is cleared, outside the
  // lock.
  m_settings.quit();
  return {};
}

Result<void> EndpointUpdater::run_check_and_install(Presentation presentation) {
  // Always presents the window at once with Checking. During a download the state is left alone
  // and the window shows the download's progress.
  if (presentation == Presentation::Always) {
    bool downloading;
    {
      std::lock_guard lock(m_mutex);
      downloading = m_downloading;
      if (!downloading) m_state = UpdateState::Checking;
    }
    publish(true);
    // Chosen again while a download runs: the window shows its progress.
    if (downloading) return {};
  }
  auto found = check();
  if (!found) {
    // A check cut short because the program is ending has nothing to show.
    if (presentation == Presentation::WhenNeeded && !stopping()) publish(true);
    return found.error();
  }
  if (!found.value()) return {};
  if (presentation == Presentation::WhenNeeded) publish(true);
  {
    std::lock_guard lock(m_mutex);
    // A release already staged needs no download.
    if (m_staged && m_pending && m_staged->version == m_pending->version) return {};
  }
  return download_and_install();
}

Result<void> EndpointUpdater::check_and_install() {
  return run_check_and_install(Presentation::Always);
}

void EndpointUpdater::choose(UpdateChoice choice) {
  // Tasks hold a weak reference and do nothing once the updater is gone.
  std::weak_ptr<EndpointUpdater> weak = weak_from_this();
  switch (choice) {
    case UpdateChoice::Install:
      run_task([weak] {
        if (auto self = weak.lock()) (void)self->download_and_install();
      });
      return;
    case UpdateChoice::Restart:
      run_task([weak] {
        if (auto self = weak.lock()) (void)self->restart();
      });
      return;
    case UpdateChoice::Cancel: {
      {
        std::lock_guard lock(m_mutex);
        // Cancel is raised only while a check or download runs. The window is hidden in every
        // case.
        if (m_checks_running > 0 || m_downloading) m_cancel = true;
        m_window_shown = false;
      }
      if (m_settings.window) m_settings.window->hide();
      return;
    }
    case UpdateChoice::SkipVersion: {
      std::string discarded_folder;
      {
        std::lock_guard lock(m_mutex);
        // The version skipped is the staged one when Ready, otherwise the pending one, otherwise
        // none.
        std::string version = m_state == UpdateState::Ready && m_staged ? m_staged->version
                              : m_pending                               ? m_pending->version
                                                                        : std::string();
        if (!version.empty()) m_skipped_version = version;
        if (m_downloading) m_cancel = true;
        if (m_pending && m_pending->version == version) m_pending.reset();
        // A staged file is kept during a restart because the exchange uses it.
        if (m_staged && m_staged->version == version && !m_restarting) {
          discarded_folder = m_staged->folder;
          m_staged.reset();
        }
        // The state is reset only when no work runs; running work sets its own final state.
        if (!m_downloading && m_checks_running == 0)
          m_state = m_staged ? UpdateState::Ready : UpdateState::Idle;
        m_window_shown = false;
        if (!version.empty()) log("已跳过版本 " + version);
      }
      remove_staging_folder(discarded_folder);
      if (m_settings.window) m_settings.window->hide();
      return;
    }
    case UpdateChoice::RemindLater: {
      {
        std::lock_guard lock(m_mutex);
        m_window_shown = false;
      }
      if (m_settings.window) m_settings.window->hide();
      return;
    }
  }
}

bool EndpointUpdater::stopping() {
  std::lock_guard lock(m_tasks_mutex);
  return m_stopping;
}

void EndpointUpdater::run_task(std::function<void()> work) {
  std::lock_guard lock(m_tasks_mutex);
  // Once stop() has begun, new tasks are dropped.
  if (m_stopping) return;
  // Finished tasks are joined here so that their threads do not pile up.
  std::erase_if(m_tasks, [](Task& task) {
    if (!task.done->load()) return false;
    task.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The shared done flag is set after work returns, which is when the next run_task call may join
  // this thread.
  m_tasks.push_back(Task{std::thread([work = std::move(work), done] {
                           work();
                           *done = true;
                         }),
                         done});
}

void EndpointUpdater::start_periodic_check() {
  {
    std::lock_guard lock(m_tasks_mutex);
    // The periodic loop starts at most once.
    if (m_periodic_started || m_stopping) return;
    m_periodic_started = true;
  }
  // stop() joins this task before the updater goes away.
  run_task([this] { periodic_loop(); });
}

void EndpointUpdater::periodic_loop() {
  while (true) {
    {
      std::unique_lock lock(m_tasks_mutex);
      // The wait returns true only when stopping, which ends the loop. After a full interval it
      // returns false and a check follows, so the first check comes one interval after start.
      if (m_wake.wait_for(lock, m_settings.check_interval, [this] { return m_stopping; })) return;
    }
    {
      std::lock_guard lock(m_mutex);
      // Skips the check while work runs or while an update is staged and waiting for a restart.
      if (m_checks_running > 0 || m_downloading || m_restarting || m_staged) {
        log("更新正在进行或已就绪，跳过本次定时检查");
        continue;
      }
    }
    (void)run_check_and_install(Presentation::WhenNeeded);
  }
}

void EndpointUpdater::stop() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(m_tasks_mutex);
    m_stopping = true;
    // Tasks are taken under the lock and joined outside it, so a task that calls run_task or
    // stopping() while finishing cannot block on m_tasks_mutex.
    tasks.swap(m_tasks);
  }
  // m_cancel reaches in-flight requests through request.cancelled, and notify_all wakes the
  // periodic wait.
  m_cancel = true;
  m_wake.notify_all();
  for (auto& task : tasks) {
    // A task holding the last shared_ptr runs the destructor, and with it stop(), on its own
    // thread. That thread cannot join itself, so it is detached.
    if (task.thread.get_id() == std::this_thread::get_id())
      task.thread.detach();
    else
      task.thread.join();
  }
}

}  // namespace lumeno::updater
