#include "shell/file_drops.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/c_callback.h"
#include "services/dropped_files.h"
#include "services/pinned_file.h"
#include "services/uri_list.h"
#include "shell/glib_holders.h"

namespace vorn {
namespace {

struct DroppedFile {
  PinnedFile file;   // held to the file that was dropped, not to its name
  std::string name;  // UTF-8 for the page, whatever the file name's encoding
  std::string type;  // MIME type from the name; empty when unknown, as browsers give it
};

// Keeps the URIs of the drag under way and the files of the latest drop. Holding a
// reference on the drag's context keeps its address from being reused by a later drag.
struct DropState {
  GObjectPtr<GdkDragContext> drag;
  std::vector<std::string> uris;
  bool dropped = false;
  std::uint64_t serial = 0;
  std::vector<DroppedFile> files;
  std::vector<std::string> refused;  // one sentence per file left out of the latest drop
};

DropState& state() {
  static DropState s;
  return s;
}

void follow(GdkDragContext* context) {
  DropState& s = state();
  if (s.drag.get() == context) return;
  s.drag = retained(context);
  s.uris.clear();
  s.dropped = false;
}

std::string mimeTypeOfName(const std::string& path) {
  gboolean uncertain = FALSE;
  const GCharPtr contentType(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  const GCharPtr mime(contentType ? g_content_type_get_mime_type(contentType.get()) : nullptr);
  std::string type = mime ? mime.get() : "";
  if (uncertain || type == "application/octet-stream") return {};
  return type;
}

void leaveOutWaitingReads();

std::size_t heldAtMostNow() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return droppedFilesHeldAtMost(0);
  return droppedFilesHeldAtMost(limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur);
}

// Opens the regular files of the drop and holds them, as many as the program can spare; every
// other local name is left out, each with a sentence, and those beyond the hold with one for
// all. Entries that name no local file (web addresses) are no files of the drop.
void takeFilesOf(DropState& s) {
  s.files.clear();
  s.refused.clear();
  leaveOutWaitingReads();
  const std::size_t heldAtMost = heldAtMostNow();
  std::size_t beyond = 0;
  for (const auto& uri : s.uris) {
    LocalFileUri local = localPathOfUri(uri);
    if (local.path.empty()) continue;
    if (s.files.size() >= heldAtMost) {
      beyond += 1;
      continue;
    }
    DroppedFile f;
    f.name = GCharPtr(g_filename_display_basename(local.path.c_str())).get();
    Result<PinnedFile> pinned = pinRegularFile(local.path);
    if (!pinned) {
      s.refused.push_back(droppedFileLeftOut(f.name, pinned.error()));
      continue;
    }
    if (pinned->size > kMaxDroppedFileBytes) {
      s.refused.push_back(droppedFileTooLarge(f.name));
      continue;
    }
    f.type = mimeTypeOfName(local.path);
    f.file = std::move(pinned).value();
    s.files.push_back(std::move(f));
  }
  if (beyond > 0) s.refused.push_back(droppedFilesBeyondHold(beyond, heldAtMost));
}

gboolean onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  follow(context);
  return FALSE;
}

void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                        guint, guint, gpointer) {
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  follow(context);
  DropState& s = state();
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  s.uris =
      bytes && length > 0
          ? uriListEntries({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)})
          : std::vector<std::string>{};
  if (s.dropped) takeFilesOf(s);
}

// Runs before the web view's own handler, which then delivers the drop to the page.
gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  follow(context);
  DropState& s = state();
  s.serial += 1;
  s.dropped = true;
  takeFilesOf(s);
  return FALSE;
}

struct ReadJob {
  std::uint64_t drop = 0;
  PinnedFile file;
  std::string name;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool leftOut = false;  // the error is the file's own: the page leaves it out of the drop
  Reply reply;
};

// Piece reads waiting for one of the kConcurrentPieceReads turns; a waiting read holds no
// buffer yet. The web view copies an answer out of the host's buffer at once into messages for
// the page, which the host's process holds until the page's process takes them: a turn lasts
// until the main loop is idle, and calls beyond kWaitingPieceReads are refused, so that a page
// asking for many pieces at once gets a few answered instead of every one piled up.
struct ReadQueue {
  std::size_t running = 0;
  std::deque<ReadJob> waiting;
};

ReadQueue& readQueue() {
  static ReadQueue q;
  return q;
}

void startRead(ReadJob job);

// Reads of an older drop that have not started are answered at once: their files are no
// longer held for them.
void leaveOutWaitingReads() {
  ReadQueue& q = readQueue();
  std::deque<ReadJob> waiting = std::exchange(q.waiting, {});
  for (auto& job : waiting) {
    if (job.drop == state().serial) {
      q.waiting.push_back(std::move(job));
    } else {
      Reply reply = std::exchange(job.reply, nullptr);
      reply(BridgeAnswer::reject("only the files of the latest drop can be read"));
    }
  }
}

void readInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<ReadJob*>(data);
  // A failure here must not end the program: it becomes the page's rejection.
  try {
    Result<std::vector<std::uint8_t>> read =
        readPinnedRange(job->file, job->offset, kDropPieceBytes);
    if (read) {
      job->bytes = std::move(read).value();
    } else if (read.error() == kOffsetPastEnd) {
      job->error = "the dropped file could not be read: " + read.error();
    } else {
      job->error = droppedFileLeftOut(job->name, read.error());
      job->leftOut = true;
    }
  } catch (const std::bad_alloc&) {
    job->error = "the dropped file could not be read: not enough memory";
  } catch (const std::exception& e) {
    job->error = std::string("the dropped file could not be read: ") + e.what();
  }
  g_task_return_boolean(task, TRUE);
}

void onRead(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<ReadJob*>(g_task_get_task_data(G_TASK(result)));
  // The task may be finalised on its worker thread; the reply (it holds the page's request)
  // is released here on the main thread.
  Reply reply = std::exchange(job->reply, nullptr);
  if (!job->error.empty()) {
    reply(BridgeAnswer::reject(job->error, job->leftOut ? kLeftOutReason : ""));
  } else {
    reply(BridgeAnswer::ofBytes(std::move(job->bytes)));
  }
  // The turn ends once the main loop has nothing more urgent to do: the web view reads an
  // answer into its own messages there, so the next piece is read only once it has taken this
  // one, and calls that arrive meanwhile wait (or are refused) instead of being answered.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        ReadQueue& q = readQueue();
        q.running -= 1;
        if (!q.waiting.empty()) {
          ReadJob next = std::move(q.waiting.front());
          q.waiting.pop_front();
          startRead(std::move(next));
        }
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void startRead(ReadJob job) {
  ReadQueue& q = readQueue();
  if (q.running >= kConcurrentPieceReads) {
    if (q.waiting.size() >= kWaitingPieceReads) {
      job.reply(BridgeAnswer::reject(kTooManyPieceReads));
      return;
    }
    q.waiting.push_back(std::move(job));
    return;
  }
  q.running += 1;
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, onRead, nullptr));
  g_task_set_task_data(task.get(), releaseToC(std::move(job)),
                       [](gpointer p) { reclaimFromC<ReadJob>(p); });
  // The running task holds a reference of its own until its callback has run.
  g_task_run_in_thread(task.get(), readInThread);
}

void answerFileList(Reply& reply) {
  const DropState& s = state();
  nlohmann::json files = nlohmann::json::array();
  for (const auto& f : s.files) {
    files.push_back({{"name", f.name},
                     {"type", f.type},
                     {"size", f.file.size},
                     {"lastModified", f.file.lastModifiedMs}});
  }
  reply(BridgeAnswer::ofJson(
      {{"drop", s.serial}, {"files", std::move(files)}, {"refused", s.refused}}));
}

void answerFileBytes(const BridgeCall& call, Reply& reply) {
  std::string error;
  const auto drop = idArg(call, "drop", error);
  const auto index = drop ? idArg(call, "index", error) : std::nullopt;
  if (!index) {
    reply(BridgeAnswer::reject(error));
    return;
  }
  const DropState& s = state();
  if (*drop != s.serial || s.serial == 0) {
    reply(BridgeAnswer::reject("only the files of the latest drop can be read"));
    return;
  }
  if (*index >= s.files.size()) {
    reply(BridgeAnswer::reject("no dropped file at that index"));
    return;
  }
  const Args args(call);
  const std::uint64_t offset = args.optional("offset") ? args.id("offset") : 0;
  const DroppedFile& f = s.files[*index];
  startRead(ReadJob{s.serial, f.file, f.name, offset, {}, {}, false, std::move(reply)});
}

// Each file of a drop stays open until the next drop; a drop of many files needs more
// descriptors than the customary 1024. A file that finds none left is left out like any other
// it cannot open.
void allowManyDescriptors() {
  constexpr rlim_t kWanted = 65536;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kWanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Catches the page's drop before any listener, fetches the files of that drop from the host
// and dispatches the drop again on the same target, now with File objects. Drags that start
// in the page itself pass untouched: they carry no files of the host.
constexpr const char* kDropScript = R"js(
(() => {
  const host = window.__VORN_HOST__;
  if (!host || Object.prototype.hasOwnProperty.call(window, "__VORN_DROPS__")) return;
  Object.defineProperty(window, "__VORN_DROPS__", { value: true, enumerable: false });
  let dragFromPage = false;
  window.addEventListener("dragstart", (e) => { if (e.isTrusted) dragFromPage = true; }, true);
  window.addEventListener("dragend", (e) => { if (e.isTrusted) dragFromPage = false; }, true);

  // The host hands a file over in pieces, so that it never holds more than one of them. Each
  // piece is taken as a blob, so its bytes go from the answer to the web view's blob store
  // without passing through the page's heap, and the File is made of those blobs.
  async function pieceOf(args) {
    const res = await fetch("ipc://localhost/vorn_drop_file_bytes", {
      method: "POST", body: JSON.stringify(args), headers: { "Content-Type": "application/json" },
      cache: "no-store",
    });
    if (!res.ok) throw { reason: res.headers.get("Vorn-Reason"), message: await res.text() };
    return res.blob();
  }

  async function fileOfDrop(drop, index, f) {
    const parts = [];
    for (let offset = 0; offset < f.size;) {
      const piece = await pieceOf({ drop, index, offset });
      if (piece.size === 0) throw new Error("the dropped file ended early");
      parts.push(piece);
      offset += piece.size;
    }
    return new File(parts, f.name, { type: f.type, lastModified: f.lastModified });
  }

  // A file that cannot be read is left out with a sentence that names it; the others arrive.
  async function filesOfLatestDrop() {
    const { drop, files, refused } = await host.invoke("vorn_drop_files");
    const leftOut = Array.isArray(refused) ? refused.map(String) : [];
    const read = [];
    for (const [index, f] of files.entries()) {
      try {
        read.push(await fileOfDrop(drop, index, f));
      } catch (error) {
        if (error && error.reason === "left_out") {
          leftOut.push(String(error.message));
        } else {
          console.warn("dropped file unavailable:", error);
          leftOut.push(f.name + " could not be read, so it was left out.");
        }
      }
    }
    // All in one go, so that the page shows them together.
    for (const sentence of leftOut) {
      window.dispatchEvent(new CustomEvent("vorn:drop-refused", { detail: sentence }));
    }
    return read;
  }

  window.addEventListener("drop", (event) => {
    const dt = event.dataTransfer;
    if (!event.isTrusted || dragFromPage || !dt || dt.files.length > 0) return;
    event.stopImmediatePropagation();
    const strings = [];
    for (const type of Array.from(dt.types)) {
      if (type !== "Files") strings.push([type, dt.getData(type)]);
    }
    const init = {
      bubbles: true, cancelable: true, composed: true,
      screenX: event.screenX, screenY: event.screenY, clientX: event.clientX, clientY: event.clientY,
      ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey,
      button: event.button, buttons: event.buttons,
    };
    const dropEffect = dt.dropEffect;
    const target = event.target;
    const redispatch = (files) => {
      const data = new DataTransfer();
      for (const [type, value] of strings) data.setData(type, value);
      for (const file of files) data.items.add(file);
      try { data.dropEffect = dropEffect; } catch { /* read-only in some engines */ }
      target.dispatchEvent(new DragEvent("drop", Object.assign(init, { dataTransfer: data })));
    };
    filesOfLatestDrop().then(redispatch, (error) => {
      console.warn("dropped files unavailable:", error);
      redispatch([]);
    });
  }, true);
})();
)js";

}  // namespace

void releaseDroppedFiles() {
  DropState& s = state();
  s.serial += 1;
  s.files.clear();
  s.refused.clear();
  leaveOutWaitingReads();
}

void installFileDrops(WebKitWebView* view, Bridge& bridge) {
  allowManyDescriptors();
  g_signal_connect(view, "drag-motion", G_CALLBACK(onDragMotion), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), nullptr);
  const std::vector<std::string> commands = {"vorn_drop_files", "vorn_drop_file_bytes"};
  bridge.addOwnCommands(commands, [](const BridgeCall& call, Reply& reply) {
    if (call.command == "vorn_drop_files") {
      answerFileList(reply);
      return true;
    }
    if (call.command == "vorn_drop_file_bytes") {
      answerFileBytes(call, reply);
      return true;
    }
    return false;
  });
}

std::string fileDropScript() { return kDropScript; }

}  // namespace vorn
