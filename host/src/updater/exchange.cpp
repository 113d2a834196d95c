/*
 * Runs both sides of the executable exchange. In the running program, start_exchange creates a
 * pipe, spawns the exchange copy with the pipe's write end as descriptor 3 and the exchange flag
 * plus options, and succeeds only when it reads exactly the ready line. In the copy,
 * run_exchange_if_requested parses those options, checks the staged file, writes the ready line,
 * waits for the old process to end, then gives the staged file the target's mode, renames it over
 * the target, removes the staging folder and starts the new program with the relaunch arguments.
 * The copy exits with 2 for bad arguments or setup, 1 for a failed exchange, and 0 on success.
 */
#include "updater/exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "updater/staging.h"
#include "updater/updater.h"

extern char** environ;

namespace lumeno::updater {
namespace {

// The parent dup2s the pipe's write end onto this number in the child, which writes its ready line
// there.
constexpr int kReadyFd = 3;
constexpr const char* kReadyLine = "ready\n";

// Owns one descriptor and closes it on destruction or reset; a negative value means none.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// Reads errno, so it must come right after the failing call.
std::string errno_text() {
  return std::strerror(errno);
}

// Starts a program in its own session, so it outlives this process and the
// terminal it was started from.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    int ready_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Only the exchange copy gets descriptor 3; the relaunched program is started with -1.
  if (ready_fd >= 0) posix_spawn_file_actions_adddup2(&actions, ready_fd, kReadyFd);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  // An empty mask keeps the child from inheriting signals blocked in the calling thread.
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, hence strerror(status).
  int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return Error{"无法启动 " + program + "：" + std::strerror(status)};
  return pid;
}

void log_line(const std::string& text) {
  std::fprintf(stderr, "[updater] %s\n", text.c_str());
}

// Returns true once the process has ended or does not exist, false if it is still alive after
// limit; a pidfd becomes readable when the process exits.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    Fd owned(pidfd);
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    while (ready < 0 && errno == EINTR);
    return ready > 0;
  }
  // pidfd_open fails with ESRCH when there is no such process, which counts as ended.
  if (errno == ESRCH) return true;
  // Kernels without pidfd: poll for the process.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // EPERM means the process exists but may not be signalled, so it is still alive; ESRCH ends the
  // loop.
  while (::kill(pid, 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

struct ExchangeArguments {
  pid_t old_pid = 0;
  std::string staged, target, cleanup;
  std::vector<std::string> relaunch;
};

// argv[1] is the exchange flag, so options start at index 2; each takes one value and "--" ends
// them. For "--pid 42 --staged a --target b -- x", old_pid is 42 and relaunch is {x}. An unknown
// option or a missing value gives nullopt.
std::optional<ExchangeArguments> parse_exchange_arguments(int argc, char** argv) {
  ExchangeArguments parsed;
  int i = 2;
  for (; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    // atol yields 0 for non-numeric text, which the check below rejects.
    if (name == "--pid")
      parsed.old_pid = static_cast<pid_t>(std::atol(value.c_str()));
    else if (name == "--staged")
      parsed.staged = value;
    else if (name == "--target")
      parsed.target = value;
    else if (name == "--cleanup")
      parsed.cleanup = value;
    else
      return std::nullopt;
  }
  for (; i < argc; ++i) parsed.relaunch.emplace_back(argv[i]);
  if (parsed.old_pid <= 0 || parsed.staged.empty() || parsed.target.empty()) return std::nullopt;
  return parsed;
}

int exchange(const ExchangeArguments& args) {
  // Watch the old process from before "ready": it is certainly alive then,
  // so its pid cannot have been reused yet.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, args.old_pid, 0));
  Fd pid_watch(pidfd);
  // Checked before ready is sent: if the staged file is missing, the parent sees no ready line and
  // kills this copy with nothing changed.
  struct stat staged {};
  if (::stat(args.staged.c_str(), &staged) != 0 || !S_ISREG(staged.st_mode)) {
    log_line("更新文件不存在：" + args.staged);
    return 2;
  }
  // Keeps all permission bits of the current executable; 0755 when the target does not exist.
  mode_t mode = 0755;
  if (struct stat target{}; ::stat(args.target.c_str(), &target) == 0)
    mode = target.st_mode & 07777;
  // Closing descriptor 3 right away gives the parent end of file; on a short write the parent,
  // lacking the exact line, kills this copy.
  ssize_t written = ::write(kReadyFd, kReadyLine, std::strlen(kReadyLine));
  ::close(kReadyFd);
  if (written != static_cast<ssize_t>(std::strlen(kReadyLine))) return 2;

  bool ended;
  // Without a pidfd, wait_for_exit tries pidfd_open again and otherwise polls with kill.
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do
      ready =
          ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kOldProcessWait).count()));
    while (ready < 0 && errno == EINTR);
    ended = ready > 0;
  } else {
    ended = wait_for_exit(args.old_pid, kOldProcessWait);
  }
  // The executable is left untouched; only the staged copy is discarded.
  if (!ended) {
    log_line("旧进程未退出，放弃更新");
    remove_staging_folder(args.cleanup);
    return 1;
  }
  // chmod comes first, so the file already has the target's mode when rename puts it in the
  // target's place in one step.
  if (::chmod(args.staged.c_str(), mode) != 0 ||
      ::rename(args.staged.c_str(), args.target.c_str()) != 0) {
    log_line("无法替换程序文件 " + args.target + "：" + errno_text());
    remove_staging_folder(args.cleanup);
    return 1;
  }
  // Removed before the relaunch, so a failed start still leaves the new executable in place.
  remove_staging_folder(args.cleanup);
  auto started = spawn(args.target, args.relaunch, -1);
  if (!started) {
    log_line(started.error().message);
    return 1;
  }
  return 0;
}

}  // namespace

Result<void> start_exchange(const ExchangeRequest& request) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of other children; only the dup2 in spawn passes the write end
  // on.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error{"无法创建管道：" + errno_text()};
  Fd read_end(pipe_fds[0]);
  // Moved above 3 so that handing it to the child as descriptor 3 is a real
  // dup2 that clears close-on-exec.
  Fd write_end(::fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 10));
  ::close(pipe_fds[1]);
  // Also catches a failed F_DUPFD_CLOEXEC, after which the original write end is already closed.
  if (write_end.get() < 0) return Error{"无法创建管道：" + errno_text()};

  std::vector<std::string> arguments = {kExchangeFlag,
                                        "--pid",
                                        std::to_string(request.old_pid),
                                        "--staged",
                                        request.staged_file,
                                        "--target",
                                        request.target,
                                        "--cleanup",
                                        request.staging_folder,
                                        "--"};
  arguments.insert(arguments.end(), request.relaunch_arguments.begin(),
                   request.relaunch_arguments.end());
  auto child = spawn(request.exchange_program, arguments, write_end.get());
  // The parent keeps no write end, so read returns 0 as soon as the child closes descriptor 3 or
  // exits, ending the wait early.
  write_end.reset();
  if (!child) return Error{"无法启动更新程序：" + child.error().message};

  std::string received;
  auto deadline = std::chrono::steady_clock::now() + request.ready_timeout;
  // The remaining time is recomputed each pass, so an EINTR restart does not extend the deadline.
  while (received.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{read_end.get(), POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[32];
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  // A partial line, extra text or nothing at all fails; the child is killed and reaped so no copy
  // goes on to replace the executable. The message uses whole seconds: 30000 ms reads as 30, 1500
  // ms as 1.
  if (received != kReadyLine) {
    ::kill(child.value(), SIGKILL);
    ::waitpid(child.value(), nullptr, 0);
    return Error{"更新程序未在 " + std::to_string(request.ready_timeout.count() / 1000) +
                 " 秒内就绪"};
  }
  return {};
}

// -1 tells the caller this process is not an exchange copy and normal start-up continues;
// otherwise the value is the copy's exit code.
int run_exchange_if_requested(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kExchangeFlag) != 0) return -1;
  auto args = parse_exchange_arguments(argc, argv);
  if (!args) {
    log_line("更新交换参数无效");
    return 2;
  }
  return exchange(*args);
}

}  // namespace lumeno::updater
