/*
 * Gives tests a scratch directory, whole-file reading and writing, and genuine signatures from the
 * minisign command-line tool. MinisignKit keeps its keys and messages in a TempDir of its own, so
 * they disappear with the kit. A failed mkdtemp or key generation shows only as an empty path() or
 * a false ready(), so tests must ask before relying on either.
 */
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) {
      // Resolving symbolic links here lets tests compare these paths with ones that have been
      // resolved elsewhere.
      path_ = std::filesystem::canonical(name.data());
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // child may have several components, but an absolute one would replace the directory, as path
  // joining does.
  std::string operator/(std::string_view child) const { return (path_ / child).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeText(const std::string& path, std::string_view text) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a tool or a later read opens it.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// A minisign key pair made with the system's minisign tool, without a password.
class MinisignKit {
 public:
  static constexpr const char* kTool = "/usr/bin/minisign";

  MinisignKit() {
    if (::access(kTool, X_OK) != 0 || dir_.path().empty()) return;
    // -W creates the key without a password, so the tool does not stop to ask for one.
    const std::string command = std::string(kTool) + " -G -W -p '" + publicKeyFile() + "' -s '" +
                                secretKeyFile() + "' >/dev/null 2>&1";
    ready_ = std::system(command.c_str()) == 0;
  }

  bool ready() const { return ready_; }
  std::string publicKeyFile() const { return dir_ / "key.pub"; }
  std::string secretKeyFile() const { return dir_ / "key.sec"; }
  std::string publicKeyFileText() const { return readText(publicKeyFile()); }

  // The .minisig text for the bytes; legacy signs the file itself instead of its hash.
  std::string sign(std::string_view bytes, bool legacy = false) const {
    // Each call overwrites the same message file and its signature; the signature is returned as
    // text, so earlier results stay usable. A failed run gives an empty string.
    const std::string file = dir_ / "message";
    writeText(file, bytes);
    const std::string command = std::string(kTool) + " -S " + (legacy ? "-l " : "") + "-s '" +
                                secretKeyFile() + "' -m '" + file + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return readText(file + ".minisig");
  }

 private:
  TempDir dir_;
  bool ready_ = false;
};

}  // namespace vorn::testing
