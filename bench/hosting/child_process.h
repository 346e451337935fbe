// This program again, as a process of its own playing the devices, so that
// their work never counts as the host's. Optionally it talks over pipes: its
// standard input is written here and its standard output read here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"

extern char** environ;

namespace tolvex::bench {

class ChildProcess {
 public:
  enum class Pipes { none, stdio };

  explicit ChildProcess(std::vector<std::string> arguments, Pipes pipes = Pipes::none) {
    std::vector<char*> argv;
    std::string program = "/proc/self/exe";
    argv.push_back(program.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    if (pipes == Pipes::stdio) {
      if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        closeAll(toChild, fromChild);
        ::posix_spawn_file_actions_destroy(&actions);
        return;
      }
      // dup2 clears close-on-exec on the copies only.
      ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    }
    if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    if (pipes == Pipes::stdio) {
      if (pid_ > 0) {
        input_ = toChild[1];
        output_ = fromChild[0];
        toChild[1] = fromChild[0] = -1;
      }
      closeAll(toChild, fromChild);
    }
  }
  ~ChildProcess() {
    finish(0);
    closeInput();
    if (output_ >= 0) ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  // Waits for the process to end by itself, then ends it.
  void finish(double withinSeconds) {
    const double until = steadySeconds() + withinSeconds;
    while (running() && steadySeconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The child's standard input and output with Pipes::stdio; -1 otherwise.
  int input() const { return input_; }
  int output() const { return output_; }
  // The child reads the end of its input as the end of the run.
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

 private:
  static void closeAll(int (&a)[2], int (&b)[2]) {
    for (const int fd : {a[0], a[1], b[0], b[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace tolvex::bench
