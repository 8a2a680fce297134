/*
 * Starts a child process and follows it until it is reaped. A launch passes from spawn_server
 * through the Spawner's queue to fork_exec, which prepares arguments and environment, forks, and
 * learns through a pipe whether the exec worked. Afterwards server_running and end_server work on
 * the caller's LocalAiServer record, whose exited flag decides whether its pid may still be
 * signalled. Port ownership is worked out separately, by matching listening socket inodes from
 * /proc/net against the descriptors of one process. None of these functions locks the record, so
 * callers must serialise access to it.
 */
#include "local_ai/server.h"

#include "shell/panic.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace mivo {
namespace {

/** One thread that lives as long as the process and does every fork of the local server. */
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* s = new Spawner();  // never destroyed: its thread must outlive every caller
    return *s;
  }
  // Blocks until the job has finished on the spawner thread, which is why a job may capture the
  // caller's locals by reference. An exception thrown by the job is rethrown here by get().
  void run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    done.get();
  }

 private:
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::packaged_task<void()> job;
        {
          std::unique_lock lock(mutex_);
          // The predicate covers both spurious wakeups and a job queued before this thread began
          // to wait.
          wake_.wait(lock, [this] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // Runs with the mutex released, so other callers can queue jobs while a fork is in
        // progress; the jobs themselves still run one after another.
        job();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
};

// Returns only once the child has either exec'd or reported why it could not, so a pid handed back
// belongs to a program that really started.
std::optional<pid_t> fork_exec(const ServerLaunch& launch, std::string* error) {
  // Everything the child needs is prepared before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> argv_store{launch.program};
  argv_store.insert(argv_store.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  std::string libs = "LD_LIBRARY_PATH=" + launch.library_dir;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) {
      // With library_dir "/a" and an inherited value "/b" the result is "LD_LIBRARY_PATH=/a:/b".
      // An empty inherited value adds no colon, since the loader reads an empty element as the
      // current directory.
      if ((*e)[16]) libs += std::string(":") + (*e + 16);
      continue;
    }
    env_store.emplace_back(*e);
  }
  env_store.push_back(libs);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  // Both ends close on exec. A successful exec therefore shows up in the parent as end of file,
  // while a failed one sends its errno as an int.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    ::close(null_fd);
    return std::nullopt;
  }
  // Taken before the fork so the child can notice a parent that died before the death signal was
  // armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    ::close(null_fd);
    ::close(report[0]);
    ::close(report[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent already went away
    // A blocked signal mask survives exec, so it is cleared here; otherwise the server could
    // inherit a blocked SIGTERM and not react to it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // None of our descriptors (the database, the display, sockets) leak into the server.
    if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
    int err = 0;
    if (::chdir(launch.working_dir.c_str()) != 0) {
      err = errno;
    } else {
      ::execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(null_fd);
  ::close(report[1]);
  int err = 0;
  ssize_t n;
  // The parent's own write end must be closed before this loop, or the read would never see end of
  // file after a successful exec.
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    // The exec failed: the child has already ended; reap it.
    ::waitpid(pid, nullptr, 0);
    *error = std::strerror(err);
    return std::nullopt;
  }
  return pid;
}

// Inodes of the sockets listening on `port` in one of /proc/net/tcp or tcp6.
void listening_inodes(const char* table, uint16_t port, std::vector<std::string>* out) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  // The kernel tables print the port as four upper-case hex digits, so 18081 is looked up as
  // ":46A1".
  char hex_port[8];
  std::snprintf(hex_port, sizeof hex_port, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A") continue;  // LISTEN
    // Compares the last five characters including the colon, which leaves the address part out and
    // handles IPv4 and IPv6 rows alike.
    if (local.size() < 5 || local.compare(local.size() - 5, 5, hex_port) != 0) continue;
    out->push_back(inode);
  }
}

}  // namespace

std::optional<pid_t> spawn_server(const ServerLaunch& launch, std::string* error) {
  std::optional<pid_t> pid;
  Spawner::instance().run([&] { pid = fork_exec(launch, error); });
  return pid;
}

bool server_running(LocalAiServer& server) {
  if (server.exited) return false;
  int status = 0;
  const pid_t r = ::waitpid(server.pid, &status, WNOHANG);
  // Zero from waitpid with WNOHANG means the child exists and has not ended.
  if (r == 0) return true;
  // Ended (or no longer our child, which counts the same): never signal this pid again.
  server.exited = true;
  // If waitpid failed there is no status to keep, and 0 is stored instead.
  server.exit_status = r == server.pid ? status : 0;
  return false;
}

bool port_served_only_by(pid_t pid, uint16_t port) { return port_owner(pid, port) == PortOwner::Ours; }

PortOwner port_owner(pid_t pid, uint16_t port) {
  std::vector<std::string> inodes;
  listening_inodes("/proc/net/tcp", port, &inodes);
  listening_inodes("/proc/net/tcp6", port, &inodes);
  if (inodes.empty()) return PortOwner::Nobody;
  std::vector<std::string> mine;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  // If the descriptor folder cannot be opened, the list stays empty and the listeners found above
  // count as another process's.
  if (DIR* d = ::opendir(fd_dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char target[128];
      const std::string link = fd_dir + "/" + e->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      // A link reading "socket:[12345]" yields "12345": the eight-character prefix and the closing
      // bracket are dropped.
      if (std::strncmp(target, "socket:[", 8) == 0) mine.emplace_back(target + 8, std::strlen(target + 8) - 1);
    }
    ::closedir(d);
  }
  // A single listener that is not among the process's own sockets is enough for Other, even if the
  // process listens there too.
  for (const auto& inode : inodes) {
    bool found = false;
    for (const auto& m : mine) found = found || m == inode;
    if (!found) return PortOwner::Other;
  }
  return PortOwner::Ours;
}

void end_server(LocalAiServer& server, int grace_ms) {
  if (!server_running(server)) return;
  ::kill(server.pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  // Polls every 20 ms, so a grace of 200 ms allows about ten checks. The steady clock keeps the
  // deadline unaffected by changes to the system time.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!server_running(server)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(server.pid, SIGKILL);
  // This wait may block because SIGKILL cannot be caught or ignored; it also removes the zombie.
  int status = 0;
  ::waitpid(server.pid, &status, 0);
  server.exited = true;
  server.exit_status = status;
}

std::string new_api_key() {
  // A repeated sodium_init returns 1, so only a negative result counts as failure.
  if (sodium_init() < 0) shell::panic("libsodium cannot be initialised");
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 random bytes become 64 hex digits, plus one place for the terminating NUL.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

}  // namespace mivo
