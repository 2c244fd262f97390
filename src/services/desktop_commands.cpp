/*
 * Answers the page's calls for dialogs, file access, links, restart and version, most of the work
 * being done by the desktop port. Dialogs and file commands meet in the file scope: a path picked
 * in a save or folder dialog is entered there before the page hears of it, and the write and
 * existence commands ask the scope before they touch the disk. Handlers that use the port or the
 * scope hold plain pointers, so both objects must outlive the registrations. Where the port
 * answers later, its callback carries a copy of the reply and sends it then.
 */
#include "services/desktop_commands.h"

#include <filesystem>
#include <system_error>

#include "common/percent.h"
#include "context/asset_serving.h"

namespace vorn {

// A path that the lossy conversion leaves unchanged is usable. The refusal quotes the converted
// form, because the message itself goes to the page as text.
std::optional<std::string> unusablePathRefusal(const std::string& path) {
  const std::string lossy = utf8Lossy(path);
  if (lossy == path) return std::nullopt;
  return "the chosen path is not valid UTF-8 text, so it cannot be used: " + lossy +
         " (rename it, or choose another)";
}

namespace {

// The answer for a chosen path: null when cancelled; the path once the file scope holds it.
void answerChosenPath(std::optional<std::string> path, FileScope& scope, bool folder,
                      const Reply& reply) {
  // Cancelling is an ordinary answer, not a rejection, so the page can tell it from a failure.
  if (!path) return reply(BridgeAnswer::ofJson(nullptr));
  // Tested before the scope is changed, so a refused path gains no access.
  if (auto refusal = unusablePathRefusal(*path)) return reply(BridgeAnswer::reject(*refusal));
  // The scope must hold the path before the reply goes out, since the page may write to it as soon
  // as it knows it.
  const Status added = folder ? scope.allowFolderNonRecursive(*path) : scope.allowFile(*path);
  if (!added) return reply(BridgeAnswer::reject(added.error()));
  // The page gets the path as the dialog named it, not the canonical form; the scope resolves it
  // again at each use.
  reply(BridgeAnswer::ofJson(*path));
}

}  // namespace

void registerDialogCommands(Bridge& bridge, DesktopPort& port, FileScope& scope) {
  DesktopPort* p = &port;
  FileScope* s = &scope;

  bridge.addService(
      "plugin:dialog|save", [p, s](const BridgeCall& call, const CommandDecision&, Reply reply) {
        const Args options = Args(call).object("options");
        const std::string defaultPath = options.optionalString("defaultPath").value_or("");
        // The callback may run after this handler has returned, so it takes the scope pointer and
        // the reply by value and nothing from the call.
        p->chooseSavePath(defaultPath, [s, reply](std::optional<std::string> path) {
          answerChosenPath(std::move(path), *s, false, reply);
        });
      });

  bridge.addService(
      "plugin:dialog|open", [p, s](const BridgeCall& call, const CommandDecision&, Reply reply) {
        const Args options = Args(call).object("options");
        const bool directory = options.optionalBool("directory").value_or(false);
        (void)options.optionalBool("multiple");  // one folder is answered either way
        const std::string title = options.optionalString("title").value_or("");
        const std::string defaultPath = options.optionalString("defaultPath").value_or("");
        // A call without "directory" counts as a request for a file and is refused here, before
        // any dialog is shown.
        if (!directory) return reply(BridgeAnswer::reject("only folder selection is supported"));
        p->chooseFolder(title, defaultPath, [s, reply](std::optional<std::string> path) {
          // Passing true allows the files directly inside the folder rather than one file.
          answerChosenPath(std::move(path), *s, true, reply);
        });
      });

  bridge.addService(
      "plugin:dialog|message", [p](const BridgeCall& call, const CommandDecision&, Reply reply) {
        const Args args(call);
        const std::string message = args.string("message");
        const std::string title = args.optionalString("title").value_or("");
        std::string yes = "Ok", no = "Cancel";
        // Named button sets ("OkCancel" …) keep the default labels.
        const nlohmann::json* buttons = args.optional("buttons");
        // Only an object can carry custom labels: {"OkCancelCustom": ["Save", "Discard"]} sets yes
        // to "Save" and no to "Discard". An object without that key keeps the defaults.
        if (buttons != nullptr && !buttons->is_string()) {
          const nlohmann::json* labels = args.object("buttons").optional("OkCancelCustom");
          if (labels != nullptr) {
            // The size is tested before the elements, because indexing a constant JSON array past
            // its end is undefined.
            if (!labels->is_array() || labels->size() != 2 || !(*labels)[0].is_string() ||
                !(*labels)[1].is_string()) {
              args.fail("buttons", "expected two labels");
            }
            yes = (*labels)[0].get<std::string>();
            no = (*labels)[1].get<std::string>();
          }
        }
        // The page receives the label text that the port reports, not a boolean, so it has to
        // compare with the labels it sent.
        p->askYesNo(title, message, yes, no,
                    [reply](std::string label) { reply(BridgeAnswer::ofJson(std::move(label))); });
      });
}

namespace {

// A path outside the scope is refused; one that a dialog chose but whose folder has gone since
// says so, so that the page can tell the user why the save failed.
BridgeAnswer scopeRefusal(const FileScope& scope, const std::string& path, std::string refusal) {
  // The text is the same in both cases; only the code tells a vanished folder from a path that was
  // never chosen.
  return BridgeAnswer::reject(std::move(refusal), scope.folderGoneSinceChosen(path)
                                                      ? saveFailureCode(SaveFailure::FolderGone)
                                                      : "");
}

}  // namespace

void registerFileSystemCommands(Bridge& bridge, DesktopPort& port, FileScope& scope) {
  DesktopPort* p = &port;
  FileScope* s = &scope;
  bridge.addService(
      "plugin:fs|write_file",
      [p, s](BridgeCall& call, const CommandDecision&, Reply reply) {
        const auto it = call.headers.find("path");
        // The bytes come as the raw body, which leaves the header as the place for the path; both
        // must be there before the header is read.
        if (!call.raw || it == call.headers.end()) {
          return reply(BridgeAnswer::reject(invalidArgs(call, "path", "missing the path header")));
        }
        // Decoded before the check, so that the path checked is the path written: "/tmp/a%20b.txt"
        // becomes "/tmp/a b.txt".
        const std::string path = percentDecode(it->second);
        const auto target = s->check(path);
        if (!target) return reply(scopeRefusal(*s, path, target.error()));
        // Writes to the canonical path from the check, not to the one the page sent. The body is
        // moved out of the call and must not be read afterwards.
        p->writeFile(target.value(), std::move(call.body), [reply](SaveStatus written) {
          reply(written ? BridgeAnswer::ofJson(nullptr)
                        : BridgeAnswer::reject(written.error(), saveFailureCode(written.kind())));
        });
      },
      kSaveBodyMaxBytes);

  bridge.addService("plugin:fs|exists",
                    [s](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      const std::string path = Args(call).string("path");
                      const auto target = s->check(path);
                      // A path outside the scope is refused rather than answered with false, which
                      // is kept for allowed paths.
                      if (!target) return reply(scopeRefusal(*s, path, target.error()));
                      std::error_code ec;
                      // With an error code given, a failed test does not throw but answers false,
                      // the same as an absent file.
                      reply(BridgeAnswer::ofJson(std::filesystem::exists(target.value(), ec)));
                    });
}

void registerOpenerCommands(Bridge& bridge, DesktopPort& port) {
  DesktopPort* p = &port;
  bridge.addService("plugin:opener|open_url",
                    [p](const BridgeCall& call, const CommandDecision& decision, Reply reply) {
                      const std::string url = Args(call).string("url");
                      // The decision for this very call brings the scope that the address has to
                      // match before the desktop sees it.
                      const UrlCheck allowed = openerUrlAllowed(decision.effectiveScope(), url);
                      if (!allowed) return reply(BridgeAnswer::reject(allowed.refusal));
                      // Nothing comes back from the port here, so the null answer means that the
                      // address was handed over, not that it opened.
                      p->openUri(url);
                      reply(BridgeAnswer::ofJson(nullptr));
                    });

  bridge.addService("plugin:opener|reveal_item_in_dir", [p](const BridgeCall& call,
                                                            const CommandDecision&, Reply reply) {
    const Args args(call);
    std::vector<std::string> paths;
    // A list under "paths" wins over a single "path"; either way the port gets a list.
    if (args.optional("paths") != nullptr) {
      paths = args.strings("paths");
    } else if (auto path = args.optionalString("path")) {
      paths.push_back(std::move(*path));
    }
    if (paths.empty()) args.fail("paths", "expected a list of paths");
    p->reveal(std::move(paths), [reply] { reply(BridgeAnswer::ofJson(nullptr)); });
  });
}

void registerProcessCommands(Bridge& bridge, DesktopPort& port) {
  DesktopPort* p = &port;
  bridge.addService("plugin:process|restart",
                    [p](const BridgeCall&, const CommandDecision&, Reply reply) {
                      // A successful relaunch replaces the process and never returns, so whatever
                      // is answered here is a failure with its reason.
                      reply(BridgeAnswer::reject(p->relaunch()));
                    });
}

void registerAppInfoCommands(Bridge& bridge, std::string version) {
  bridge.addService(
      "plugin:app|version",
      [version = std::move(version)](const BridgeCall&, const CommandDecision&, Reply reply) {
        // Answered from the handler's own copy, which stays in place for later calls.
        reply(BridgeAnswer::ofJson(version));
      });
}

}  // namespace vorn
