/*
 * Starts the drx74 command or another program as a child process and returns its exit status with
 * what it wrote. The runners share one path: the argument list is built before fork, the child
 * redirects its streams, sets its environment and calls exec, and the parent closes its copies of
 * the child's ends, drains both streams and then waits. Closing those copies first is essential,
 * because a stream ends only when its last writer is gone. The runners differ in what the child
 * gets before exec: an output file, a limit, another user or a terminal.
 */
#include "host/command_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace host::test {

namespace {

// The pointers lead into `args` and `*program`, so both must stay alive and unchanged until exec.
// An empty program is replaced by the built command. The cast is needed for the type that exec
// expects; exec does not write to the strings.
std::vector<char*> Argv(const std::vector<std::string>& args, std::string* program) {
  if (program->empty()) *program = DRX74_COMMAND;
  std::vector<char*> argv;
  argv.push_back(program->data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A command silent this long is taken as stuck (waiting for input that
// never comes, say) and killed, so that a faulty test fails instead of
// hanging the suite.
constexpr int kStuckMs = 60'000;

// Reads both descriptors until each reports its end (EOF, or EIO for a
// terminal whose other side is closed). False when the child was stuck and
// has been killed.
bool Drain(pid_t pid, int out_fd, std::string* out, int err_fd, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_fds = 2;
  char buf[4096];
  // Both streams are read in one loop: reading one to its end first could leave the child blocked
  // on the other once that pipe is full.
  while (open_fds > 0) {
    // The time starts anew with each call, so it limits the silence between two outputs and not
    // the length of the whole run.
    const int ready = ::poll(fds, 2, kStuckMs);
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not only POLLIN, because a closed other side may be reported as
      // a hang-up alone.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll passes over negative descriptors, so the ended stream no longer wakes the loop. The
        // descriptor itself is closed by the caller.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  return true;
}

// A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL is 9 and gives 137.
// An interrupted wait is repeated.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// In the child, before exec: the test's own environment must not choose the
// database of a command.
void SetEnvironment(const Environment& env) {
  ::unsetenv("DRX74_DB");
  // A DRX74_DB that the test passes itself is set after the removal above and so reaches the
  // command.
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
}

// Standard output to `out_path` when one is given, else to a pipe.
CommandResult Run(std::string program, const std::vector<std::string>& args,
                  const Environment& env, const std::string& cwd, const std::string* out_path) {
  CommandResult r;
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the program. The copies that dup2 makes on the
  // standard descriptors do not carry the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return r;
  // Must be worked out before Argv, which fills in an empty program. A bare name is looked up in
  // PATH; one with a slash is used as it is.
  const bool search = program.find('/') == std::string::npos && !program.empty();
  std::vector<char*> argv = Argv(args, &program);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A command that reads its input gets the end of file at once and does not wait.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    if (out_path != nullptr) {
      // Opened before the change of folder, so a relative path counts from the test's own folder.
      // The pipe then gets no data and r.out stays empty.
      const int out_fd = ::open(out_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // _exit, unlike exit, does not flush buffers or run exit handlers that the child has
      // inherited from the test process.
      if (out_fd < 0) ::_exit(126);
      ::dup2(out_fd, STDOUT_FILENO);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    SetEnvironment(env);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (search) {
      ::execvp(argv[0], argv.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  const bool finished = pid > 0 && Drain(pid, out_pipe[0], &r.out, err_pipe[0], &r.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (pid > 0) r.status = Wait(pid);
  if (!finished) r.err += "\n[killed: no output for a minute]\n";
  return r;
}

// A copy of the built command with its libraries and policies, in a new
// folder under the temp folder that every user may enter, for a child run as
// another user: the build may lie in a checkout only its owner can enter.
// The command finds its libraries beside itself ($ORIGIN). Made once per
// process and removed at its end; empty when it cannot be made.
const std::string& ReachableCommandCopy() {
  struct Copy {
    std::string dir;
    Copy() {
      namespace fs = std::filesystem;
      std::string templ = (fs::temp_directory_path() / "drx74-command-XXXXXX").string();
      if (::mkdtemp(templ.data()) == nullptr) return;
      std::error_code ec;
      // mkdtemp lets only the owner in, so reading and entering are opened to the others, but not
      // writing.
      fs::permissions(templ, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
      const fs::path build = fs::path(DRX74_COMMAND).parent_path();
      bool ok = !ec;
      for (const fs::directory_entry& e : fs::directory_iterator(build, ec)) {
        const std::string name = e.path().filename().string();
        if (name == "drx74" || (name.starts_with("lib") && name.ends_with(".so"))) {
          // After a first failure the && skips the remaining copies.
          ok = ok && fs::copy_file(e.path(), templ + "/" + name, ec);
        }
      }
      fs::create_directory(templ + "/policies", ec);
      if (fs::exists(build / "policies" / "POL1.dll")) {
        ok = ok && fs::copy_file(build / "policies" / "POL1.dll", templ + "/policies/POL1.dll", ec);
      }
      // Only a complete copy gets its path stored; a partial one is removed and the path stays
      // empty, which the caller tests.
      if (ok && !ec && fs::exists(templ + "/drx74")) {
        dir = templ;
      } else {
        fs::remove_all(templ, ec);
      }
    }
    ~Copy() {
      std::error_code ignored;
      if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Copy copy;
  return copy.dir;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& args, const Environment& env,
                         const std::string& cwd) {
  return Run({}, args, env, cwd, nullptr);
}

CommandResult RunCommandWith(const std::vector<std::string>& args, const ChildOptions& options) {
  CommandResult r;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return r;
  std::string program;
  // Only root can change the user, so otherwise the child runs as the present user from the build
  // itself. Lookup and copying happen before fork. In the child the groups are given up before the
  // user, as setuid takes away the right to change them.
  uid_t nobody = 0;
  gid_t nogroup = 0;
  if (options.unprivileged && ::geteuid() == 0) {
    if (const passwd* pw = ::getpwnam("nobody")) {
      nobody = pw->pw_uid;
      nogroup = pw->pw_gid;
    }
    const std::string& copy = ReachableCommandCopy();
    if (copy.empty()) {
      r.err = "[no copy of the command that the user nobody can reach]";
      return r;
    }
    program = copy + "/drx74";
  }
  std::vector<char*> argv = Argv(args, &program);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::unsetenv("DRX74_DB");
    for (const std::string& setting : options.env) {
      // "NAME=value" sets a variable and a bare "NAME" removes it. Only the first "=" separates,
      // so a value may hold more of them.
      const size_t eq = setting.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(setting.c_str());
      } else {
        ::setenv(setting.substr(0, eq).c_str(), setting.c_str() + eq + 1, 1);
      }
    }
    // By default a write past the limit kills the process with SIGXFSZ. Ignored, which lasts
    // through exec, the signal lets the write fail with an error that the command can report.
    if (options.file_size_limit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // From a folder that user may enter, too.
    if (nobody != 0 && (::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 ||
                        ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::thread killer;
  // Zero kills as early as possible; a negative time means no kill.
  if (pid > 0 && options.kill_after_us >= 0) {
    killer = std::thread([pid, us = options.kill_after_us] {
      std::this_thread::sleep_for(std::chrono::microseconds(us));
      ::kill(pid, SIGKILL);  // a child that has ended already is not reaped yet
    });
  }
  const bool finished = pid > 0 && Drain(pid, out_pipe[0], &r.out, err_pipe[0], &r.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  // Joined before Wait, because until the child is reaped its number cannot pass to another
  // process that the thread would then hit.
  if (killer.joinable()) killer.join();
  if (pid > 0) r.status = Wait(pid);
  if (!finished) r.err += "\n[killed: no output for a minute]\n";
  return r;
}

CommandResult RunWithOutputTo(const std::vector<std::string>& args, const std::string& path) {
  return Run({}, args, {}, {}, &path);
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args, {}, {}, nullptr);
}

// Standard input and error are the terminal while standard output stays a pipe, so prompts and
// results can be told apart. r.err holds what the terminal shows, with "\r\n" line ends.
CommandResult RunOnTerminal(const std::vector<std::string>& args, const std::string& typed,
                            int columns, const std::vector<std::string>& env) {
  CommandResult r;
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return r;
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return r;
  // Typed ahead: the terminal keeps it until the command reads it.
  if (!typed.empty()) {
    const ssize_t n = ::write(master, typed.data(), typed.size());
    (void)n;
  }
  std::string program;
  std::vector<char*> argv = Argv(args, &program);
  const pid_t pid = ::fork();
  // The new session comes first: only a session leader without a terminal can take one as its
  // controlling terminal.
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(master);
    ::close(slave);
    SetEnvironment({});
    for (const std::string& setting : env) {
      const size_t eq = setting.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(setting.c_str());
      } else {
        ::setenv(setting.substr(0, eq).c_str(), setting.c_str() + eq + 1, 1);
      }
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(out_pipe[1]);
  // The master side reports its end only when no slave is open, which is why the parent has closed
  // its own.
  const bool finished = pid > 0 && Drain(pid, out_pipe[0], &r.out, master, &r.err);
  ::close(out_pipe[0]);
  ::close(master);
  if (pid > 0) r.status = Wait(pid);
  if (!finished) r.err += "\n[killed: no output for a minute]\n";
  return r;
}

// "a\r\n\nb\n" gives "a", "" and "b": empty lines inside the text are kept, but the last newline
// adds none. An empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline is still taken whole.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace host::test
