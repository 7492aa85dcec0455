// Runs a command and reports its wall time, CPU time and peak resident
// memory (of the command and its children), for the benchmark script.
//
//   drx74_measure --out FILE [--pty] -- COMMAND [ARG...]
//
// FILE receives one line: "wall_s user_s sys_s max_rss_kb exit_status".
// The command's own output goes where this program's goes; with --pty the
// command runs on a new pseudo-terminal (its standard input, output and
// error), whose output is read and dropped, so that it draws what it draws
// on a terminal. Exits with the command's status (128 + signal when it was
// killed).
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = nullptr;
  bool on_pty = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--pty") == 0) {
      on_pty = true;
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (out == nullptr || i >= argc) {
    std::fputs("Usage: drx74_measure --out FILE [--pty] -- COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 100;
  const pid_t pid = on_pty ? forkpty(&master, nullptr, nullptr, &ws) : fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }
  if (on_pty) {
    // Drain the terminal until the command's side is closed (EIO).
    char buf[65536];
    while (read(master, buf, sizeof buf) > 0) {
    }
    close(master);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) < 0) {
    std::perror("wait4");
    return 2;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // wait4 reports the child alone; its own children (a shell, a pty
  // wrapper) are in RUSAGE_CHILDREN once reaped, so take the larger peak.
  rusage all{};
  getrusage(RUSAGE_CHILDREN, &all);
  const long rss = ru.ru_maxrss > all.ru_maxrss ? ru.ru_maxrss : all.ru_maxrss;
  const double user = all.ru_utime.tv_sec + all.ru_utime.tv_usec / 1e6;
  const double sys = all.ru_stime.tv_sec + all.ru_stime.tv_usec / 1e6;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) {
    std::perror(out);
    return 2;
  }
  std::fprintf(f, "%.6f %.6f %.6f %ld %d\n", wall, user, sys, rss, code);
  std::fclose(f);
  return code;
}
