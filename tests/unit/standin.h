/*
 * Runs a Python script as a child process connected by two pipes. The constructor returns only
 * after the child has printed its port and certificate path on stdout, so a constructed object is
 * ready for requests; otherwise it throws. The write end of the child's stdin stays open for as
 * long as the object lives. The destructor closes it, ends and reaps the child, and then deletes
 * the directory if the object made it.
 */
#pragma once

// Starts tests/standins/https_standin.py for a test and stops it again.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vorn::test {

inline std::filesystem::path standinScript() {
#ifdef VORN_SOURCE_DIR
  return std::filesystem::path(VORN_SOURCE_DIR) / "tests/standins/https_standin.py";
#else
  // Two parent steps lead from tests/unit/standin.h to tests, where the standins directory lies.
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "standins" /
         "https_standin.py";
#endif
}

class HttpsStandin {
 public:
  // With a directory, reuses its certificate (instances then share one); without, makes a
  // temporary one that goes with this object.
  explicit HttpsStandin(std::filesystem::path dir = {}) : dir_(std::move(dir)) {
    if (dir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vorn-standin-XXXXXX");
      // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
      if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      dir_ = pattern;
      ownsDir_ = true;
    }
    start();
  }

  ~HttpsStandin() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting reaps the child, so no zombie is left and nothing is still running in the
      // directory when it is removed below.
      waitpid(pid_, &status, 0);
    }
    if (ownsDir_) {
      std::error_code ignored;
      // The error_code form reports failure without throwing, which a destructor must not do.
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // A copy would close the same descriptor and signal the same process a second time.
  HttpsStandin(const HttpsStandin&) = delete;
  HttpsStandin& operator=(const HttpsStandin&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& certFile() const { return certFile_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

 private:
  void start() {
    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // do not carry the flag. If the child inherited in[1], its stdin would not reach end of file
    // when this object closes its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = standinScript();
    const std::string dir = dir_;
    // Debian's interpreter first: a version-manager shim on PATH can cost half a second.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python,       script, "--dir",        dir,
                                     "--lifetime", "60",   "--watch-stdin"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change or go away before the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With the parent's copy of the write end closed, readLines sees end of file if the child
    // exits early.
    close(out[1]);
    stdinFd_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      throw std::runtime_error("could not start the HTTPS stand-in");
    }
    const std::string lines = readLines(out[0], 2);
    close(out[0]);
    // The two lines may come in either order. "PORT 4433" sets port_ to 4433, and a last line
    // without a newline is still taken, since substr with npos runs to the end.
    for (std::string_view rest = lines; !rest.empty();) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (line.starts_with("PORT ")) port_ = std::stoi(std::string(line.substr(5)));
      if (line.starts_with("CERT ")) certFile_ = std::string(line.substr(5));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (port_ <= 0 || certFile_.empty()) {
      throw std::runtime_error("the HTTPS stand-in did not report its port: " + lines);
    }
  }

  // Returns whatever arrived before the deadline, end of file or an error, so the caller can quote
  // partial output in its message. A read may hold part of a line or several, hence the count over
  // the whole text.
  static std::string readLines(int fd, int count) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::count(text.begin(), text.end(), '\n') < count) {
      // The time left is worked out anew on each pass, so the 20 seconds cover the whole wait and
      // not each chunk.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  std::filesystem::path dir_;
  bool ownsDir_ = false;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  std::string certFile_;
};

}  // namespace vorn::test
