/*
 * Starts a program with its output on two pipes, drains them and reaps the child, all under one
 * deadline. Spawn forks and returns the child's pid with the read ends of the pipes; Collect takes
 * these over, closes them and waits for the pid. RunFor joins the two, and RunProgram reduces the
 * result to a plain exit status.
 */
#include "tests/tools/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tools_test {

Ended Collect(pid_t pid, int outFd, int errFd, int seconds, size_t outKept) {
  using Clock = std::chrono::steady_clock;
  Ended ended;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 0;
  for (const pollfd& p : fds) open += p.fd >= 0;
  char buffer[65536];
  while (open > 0 && Clock::now() < deadline) {
    // The short timeout brings the loop back to its deadline check even when the child writes
    // nothing.
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so -1 takes this pipe out of later rounds.
        fds[i].fd = -1;
        --open;
      } else if (i == 1) {
        ended.err.append(buffer, static_cast<size_t>(n));
      } else {
        ended.outBytes += n;
        if (ended.out.size() < outKept) ended.out.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // A child can close its outputs and run on, so the same deadline also covers this wait.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // Returns before the status is decoded, so our own SIGKILL is not reported as the child's
      // signal.
      return ended;
    }
    usleep(2000);
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

Started Spawn(const Command& run, const BeforeExec& beforeExec) {
  int out[2], err[2];
  if (pipe(out) != 0) return {};
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program.c_str()));
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The program should hold only descriptors 0 to 2; a spare write end would keep a pipe open
    // after the program closed its output.
    for (int fd : {out[0], out[1], err[0], err[1], devNull}) close(fd);
    if (run.closeStdout) close(1);
    for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
    if (beforeExec) beforeExec();
    execv(run.program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held a write end, Collect would never see end of file.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return {};
  }
  return {pid, out[0], err[0]};
}

Ended RunFor(const Command& run, int seconds, size_t outKept, const BeforeExec& beforeExec) {
  const Started started = Spawn(run, beforeExec);
  if (started.pid < 0) return {};
  return Collect(started.pid, started.outFd, started.errFd, seconds, outKept);
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
  // A program that hangs fails its test at the limit instead of stopping the suite.
  constexpr int LIMIT_SECONDS = 300;
  Ended ended = RunFor({program, args, {}, false}, LIMIT_SECONDS);
  return {ended.status.value_or(-1), std::move(ended.out), std::move(ended.err)};
}

}  // namespace tools_test
