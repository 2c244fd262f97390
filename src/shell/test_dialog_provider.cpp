// Test builds only: dialogs answered from a script that the test writes, so that saving can
// be driven without a person. Never part of the shipped program.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/checked_json.h"
#include "common/percent.h"
#include "services/print_jobs.h"
#include "shell/dialog_provider.h"

namespace vorn {
namespace {

// <dir>/answers.json is a list consumed from the front; every request is appended to
// <dir>/requests.jsonl so that the test can check what was asked.
class ScriptedDialogProvider final : public DialogProvider {
 public:
  explicit ScriptedDialogProvider(std::filesystem::path dir) : dir_(std::move(dir)) {}

  void chooseSavePath(GtkWindow*, const std::string& defaultPath,
                      std::function<void(std::optional<std::string>)> done) override {
    log({{"kind", "save"}, {"defaultPath", defaultPath}});
    const Answer a = pathAnswer();
    done(a.path);
    if (a.path && a.removeFolder) removeFolder(std::filesystem::path(*a.path).parent_path());
  }
  void chooseFolder(GtkWindow*, const std::string& title, const std::string& defaultPath,
                    std::function<void(std::optional<std::string>)> done) override {
    log({{"kind", "folder"}, {"title", title}, {"defaultPath", defaultPath}});
    const Answer a = pathAnswer();
    done(a.path);
    if (a.path && a.removeFolder) removeFolder(*a.path);
  }
  void askYesNo(GtkWindow*, const std::string& title, const std::string& message,
                const std::string& yes, const std::string& no,
                std::function<void(std::string)> done) override {
    log({{"kind", "message"}, {"title", title}, {"message", message}, {"buttons", {yes, no}}});
    const auto a = next();
    done(a.is_string() ? a.get<std::string>() : no);
  }
  void openUri(const std::string& uri) override { log({{"kind", "open"}, {"url", uri}}); }
  // With <dir>/reveal-on-bus present the real way runs (the test provides the file manager).
  bool reveal(const std::string& path) override {
    log({{"kind", "reveal"}, {"path", path}});
    std::error_code ec;
    return !std::filesystem::exists(dir_ / "reveal-on-bus", ec);
  }
  // Printing goes to printed-<n>.pdf in the script folder, so a test can read the pages.
  std::optional<std::string> scriptedPrintFile() override {
    const auto path = printedFilePath(dir_, [](const std::filesystem::path& p) {
      std::error_code ec;
      return std::filesystem::exists(p, ec);
    });
    log({{"kind", "print"}, {"path", path.string()}});
    return path.string();
  }

 private:
  nlohmann::json next() {
    const auto file = dir_ / "answers.json";
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = parseCheckedJson(text, std::size_t{1} << 20);
    if (!parsed || !parsed.value().is_array() || parsed.value().empty()) return nullptr;
    auto answers = std::move(parsed).value();
    auto first = answers.front();
    answers.erase(answers.begin());
    std::ofstream(file) << answers.dump();
    return first;
  }
  struct Answer {
    std::optional<std::string> path;
    bool removeFolder = false;
  };
  // A path is a string, or {"percentEncoded": "..."} for a name that is not UTF-8, or
  // {"path": "...", "removeFolder": true}: the path, whose folder is then removed, as if the
  // user deleted it right after choosing it.
  Answer pathAnswer() {
    const auto a = next();
    if (a.is_string()) return {a.get<std::string>()};
    if (a.is_object() && a.contains("percentEncoded") && a["percentEncoded"].is_string()) {
      return {percentDecode(a["percentEncoded"].get<std::string>())};
    }
    if (a.is_object() && a.contains("path") && a["path"].is_string()) {
      return {a["path"].get<std::string>(), a.value("removeFolder", false)};
    }
    return {};
  }
  static void removeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void log(const nlohmann::json& entry) {
    std::ofstream(dir_ / "requests.jsonl", std::ios::app) << entry.dump() << "\n";
  }

  std::filesystem::path dir_;
};

}  // namespace

std::unique_ptr<DialogProvider> makeScriptedDialogProvider(const std::string& directory) {
  return std::make_unique<ScriptedDialogProvider>(directory);
}

}  // namespace vorn
