// GTK 3 + WebKitGTK glue: the event loop, the main window, the web view and the two URI
// schemes. Decisions live in the plain C++ parts; this file only adapts them.
#include "shell/window_shell.h"

#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/c_callback.h"
#include "common/os_release.h"
#include "common/page_recovery.h"
#include "common/painting.h"
#include "context/asset_serving.h"
#include "services/bridge.h"
#include "services/curl_loader.h"
#include "services/navigation_policy.h"
#include "services/print_jobs.h"
#include "services/session_commands.h"
#include "shell/dialog_provider.h"
#include "shell/file_drops.h"
#include "shell/glib_holders.h"
#include "shell/host_services_gtk.h"
#include "shell/ipc_scheme.h"
#include "shell/page_scripts.h"
#include "shell/printing.h"
#include "shell/secret_store.h"
#include "shell/service_setup.h"
#include "shell/startup_trace.h"
#include "shell/system_face_probe.h"
#include "shell/test_options.h"
#include "shell/window_drag.h"

namespace vorn {
namespace {

struct Shell {
  const ApplicationContext* context = nullptr;
  HostServices* services = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* webContext = nullptr;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<SessionCommands> session;
  std::unique_ptr<DesktopServices> desktop;
  std::unique_ptr<ServiceSetup> setup;
  // Numbers of the events sent on each page channel; a new page counts from zero again.
  std::map<std::string, std::uint64_t> channelSequence;
  std::unique_ptr<IpcScheme> ipc;
  bool automation = false;
  // Whether the desktop's interface face is installed, and the files of the family the
  // interface is drawn in: asked of fontconfig on its own thread while GTK starts, read when the
  // first window's page script is made.
  struct InterfaceFace {
    bool installed = false;
    std::vector<ServedFace> served;
  };
  std::shared_future<InterfaceFace> systemFace;
  std::future<void> transferLibrary;
  // The files served under /system-face/<index>, in the order the page script names them.
  std::vector<ServedFace> servedFaces;
  std::string startUri;
  PageRecovery recovery;
  bool askingToReload = false;
  // The history entry of the program's page the main frame showed last.
  GObjectPtr<WebKitBackForwardListItem> lastAppPage;
};

Shell& shell() {
  static Shell s;
  return s;
}

GBytesPtr bytesFromVector(std::vector<std::uint8_t>&& data) {
  // The buffer moves into GLib's keeping without a copy; GLib frees it with the response.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(data));
  const auto* bytes = owned->data();
  const auto size = owned->size();
  return GBytesPtr(g_bytes_new_with_free_func(
      bytes, size,
      [](gpointer p) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p));
      },
      owned.release()));
}

void finishNotFound(WebKitURISchemeRequest* request) {
  const GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, err.get());
}

// One of the interface face's files, read whole from where fontconfig listed it: a memory stream
// is read in the main loop, where a file stream costs a worker thread's round trip for every
// 8 KB the web view reads.
void serveFaceFile(WebKitURISchemeRequest* request, const ServedFace& face) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(face.path.c_str(), &contents, &length, nullptr)) {
    finishNotFound(request);
    return;
  }
  const GBytesPtr bytes(g_bytes_new_take(contents, length));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), face.mimeType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serveAppScheme(WebKitURISchemeRequest* request, gpointer) {
  const Shell& s = shell();
  const char* path = webkit_uri_scheme_request_get_path(request);
  traceStartup("asset asked ", path ? path : "");
  if (const auto face = servedFaceIndex(path ? path : "")) {
    if (*face < s.servedFaces.size()) {
      serveFaceFile(request, s.servedFaces[*face]);
    } else {
      finishNotFound(request);
    }
    traceStartup("asset served ", path);
    return;
  }
  auto served = serveAsset(*s.context->assets, s.context->policy, path ? path : "");
  if (!served) {
    finishNotFound(request);
    return;
  }
  const auto size = static_cast<gint64>(served->body.size());
  const GBytesPtr bytes = bytesFromVector(std::move(served->body));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The content type must be in the header list itself: once headers are set, a type set
  // separately is lost and streaming compilation of wasm fails.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->mimeType.c_str());
  if (served->contentSecurityPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->contentSecurityPolicy->c_str());
  }
  webkit_uri_scheme_response_set_content_type(response.get(), served->mimeType.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  traceStartup("asset served ", path ? path : "");
}

bool isAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(headers, &disposition, nullptr);
  const GCharPtr owned(disposition);
  return parsed && owned && g_ascii_strcasecmp(owned.get(), "attachment") == 0;
}

// The web view shows only the program's own origin; web links go to the system handler, and
// nothing it cannot show becomes a download: files reach the disk only through the dialogs.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    const char* uri = webkit_uri_response_get_uri(response);
    const ResponseFacts facts{
        uri ? uri : "", webkit_response_policy_decision_is_main_frame_main_resource(answer) != 0,
        webkit_response_policy_decision_is_mime_type_supported(answer) != 0,
        isAttachment(response)};
    if (responseMayShow(facts)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const NavigationVerdict verdict = navigationVerdict(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (verdict == NavigationVerdict::kShow || verdict == NavigationVerdict::kShowInFrameOnly)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::kOpenExternally &&
      webkit_navigation_action_is_user_gesture(action)) {
    openExternally(uri);
  }
  return TRUE;
}

// The navigation check cannot tell the main frame from a frame, and blank and srcdoc
// documents have no response to refuse: when the main frame has shown one anyway, go back to
// the program's page it left (the back-forward cache keeps its state where it can).
void onMainFrameCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Shell& s = shell();
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && isAppPage(uri)) {
    WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(history);
    s.lastAppPage = current ? retained(current) : nullptr;
    return;
  }
  g_idle_add(
      +[](gpointer) -> gboolean {
        Shell& sh = shell();
        if (sh.view == nullptr) return G_SOURCE_REMOVE;
        WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(sh.view);
        bool listed = false;
        for (GList* (*part)(WebKitBackForwardList*) :
             {webkit_back_forward_list_get_back_list, webkit_back_forward_list_get_forward_list}) {
          GList* items = part(list);
          listed = listed || g_list_find(items, sh.lastAppPage.get()) != nullptr;
          g_list_free(items);
        }
        if (listed) {
          webkit_web_view_go_to_back_forward_list_item(sh.view, sh.lastAppPage.get());
        } else {
          webkit_web_view_load_uri(sh.view, sh.startUri.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Saving is the interface's, through the dialogs: a download the web view starts by itself
// (a download link, a context menu's "save as") is stopped before it has a destination.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(d);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(download);
}

GtkWidget* refuseNewWebView(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The in-page camera asks for video only; the view shows nothing but the program's own pages.
gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  if (webkit_user_media_permission_is_for_video_device(media) &&
      !webkit_user_media_permission_is_for_audio_device(media)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

std::string osInfoJson() {
  struct utsname u {};
  uname(&u);
  // On Linux the version is the distribution's own name and version, as other platforms
  // report their OS version rather than the kernel's.
  nlohmann::json info = {
      {"eol", "\n"},
      {"os_type", "linux"},
      {"platform", "linux"},
      {"family", "unix"},
      {"version", vorn::linuxVersionLabel(vorn::readOsRelease(), u.release)},
      {"arch", u.machine},
      {"exe_extension", ""},
  };
  return info.dump();
}

GObjectPtr<WebKitWebsiteDataManager> persistentDataManager(const std::string& identifier) {
  const std::string data = std::string(g_get_user_data_dir()) + "/" + identifier;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier;
  return GObjectPtr<WebKitWebsiteDataManager>(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr)));
}

WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer) {
  traceStartup("automation web view");
  return shell().view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  traceStartup("automation started");
  const GHolder<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "Vorn");
  const auto& v = shell().context->product.parsedVersion;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major),
                                      static_cast<guint64>(v.minor), static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), nullptr);
}

// Ordered channels: each event carries its number, and the page hands them on in order.
// `delivered` runs once the page has run the delivery (or failed to), so that an answer sent
// after it reaches the page after the event.
void emitPageEvent(const std::string& channel, const nlohmann::json& payload,
                   std::function<void()> delivered) {
  WebKitWebView* view = shell().view;
  if (view == nullptr) {
    if (delivered) delivered();
    return;
  }
  const std::uint64_t seq = shell().channelSequence[channel]++;
  const std::string script = "window.__VORN_DELIVER__ && window.__VORN_DELIVER__(" +
                             nlohmann::json(channel).dump() + ", " + std::to_string(seq) + ", " +
                             payload.dump() + ");";
  using Done = std::function<void()>;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const auto done = reclaimFromC<Done>(data);
        // The page's result is not read, only let go of.
        const GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (*done) (*done)();
      },
      releaseToC<Done>(std::move(delivered)));
}

void traceLoadEvent(WebKitLoadEvent event) {
  static constexpr const char* kEvents[] = {"load started", "load redirected", "load committed",
                                            "load finished"};
  traceStartup(kEvents[event]);
}

// The interface again in a new web process; the mark in the address has the page tell the user
// what happened.
void reloadPage(Shell& s) {
  traceStartup("page reloaded after its process ended");
  const std::string uri = s.startUri + "?" + kReloadedMark;
  webkit_web_view_load_uri(s.view, uri.c_str());
}

void askToReload(Shell& s) {
  if (s.askingToReload) return;
  s.askingToReload = true;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(s.window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", "The window stopped again");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Its page stopped twice within a minute, so it was not reloaded by itself. Open files and "
      "results not yet saved were lost.");
  gtk_window_set_title(GTK_WINDOW(dialog), "The window stopped");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Reload", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Closing the message reloads too: the window has nothing else to show.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(d));
                     Shell& sh = shell();
                     sh.askingToReload = false;
                     if (sh.view == nullptr) return;
                     sh.recovery.reloaded(PageRecovery::Clock::now());
                     reloadPage(sh);
                   }),
                   nullptr);
  gtk_widget_show(dialog);
  traceStartup("asked whether to reload the page");
}

void recoverPage(Shell& s) {
  if (s.view == nullptr || s.askingToReload) return;
  if (s.recovery.processEnded(PageRecovery::Clock::now()) == RecoveryStep::kReload) {
    reloadPage(s);
  } else {
    askToReload(s);
  }
}

bool createMainWindow(Shell& s, const MainWindowConfig& config, std::string& error) {
  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  std::string script = pageStartScript(osInfoJson(), s.context->pageServicesJson) +
                       fileDropScript() + windowDragScript();
  if (s.systemFace.valid()) {
    const auto& face = s.systemFace.get();
    if (!face.installed) script += missingSystemFaceScript();
    s.servedFaces = face.served;
    script += servedFaceScript(s.servedFaces);
  }
  const GHolder<WebKitUserScript, webkit_user_script_unref> userScript(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), userScript.get());

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), s.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  if (s.automation) {
    // Screenshots under a virtual display need the compositor (software GL).
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }

  traceStartup("window start");
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.webContext,
                                        "user-content-manager", content.get(), "settings",
                                        settings.get(), "is-controlled-by-automation",
                                        s.automation ? TRUE : FALSE, nullptr));
  if (s.view == nullptr) {
    error = "the web view could not be created";
    return false;
  }
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(s.view, "create", G_CALLBACK(refuseNewWebView), nullptr);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(s.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     traceLoadEvent(event);
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     shell().channelSequence.clear();
                     notifyPageReplaced(*shell().setup);
                     releaseDroppedFiles();
                   }),
                   nullptr);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(onMainFrameCommitted), nullptr);
  // The page's process can end under us (a graphics driver's crash, the memory limit): say so
  // where a report of the run is looked for, and bring the window back.
  g_signal_connect(
      s.view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                               : "was ended";
        std::fprintf(stderr, "vorn: the page's process %s\n", why);
        // Before a new process is started: that needs descriptors of its own.
        releaseDroppedFiles();
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) recoverPage(shell());
      }),
      nullptr);
  g_signal_connect(s.view, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { shell().lastAppPage.reset(); }), nullptr);

  traceStartup("web view created");
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(s.window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(config.width), static_cast<int>(config.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.minWidth);
  hints.min_height = static_cast<int>(config.minHeight);
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_deletable(win, config.closable);

  const auto& icon = s.context->defaultWindowIcon;
  const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB,
                                                              TRUE, 8, icon.width, icon.height,
                                                              icon.width * 4, nullptr, nullptr));
  gtk_window_set_icon(win, pixbuf.get());

  // Ctrl+Q quits, as the standard application menu's Quit does elsewhere.
  const GObjectPtr<GtkAccelGroup> accel(gtk_accel_group_new());
  gtk_accel_group_connect(accel.get(), GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(+[]() -> gboolean {
                                           gtk_main_quit();
                                           return TRUE;
                                         }),
                                         nullptr, nullptr));
  gtk_window_add_accel_group(win, accel.get());

  g_signal_connect(s.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (s.automation) {
    g_signal_connect(s.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                       if (shell().window) gtk_widget_destroy(shell().window);
                     }),
                     nullptr);
  }

  s.desktop->window = win;
  installFileDrops(s.view, *s.bridge);
  installWindowDrag(win, *s.bridge);
  installPrinting(s.view, win,
                  [](const nlohmann::json& event) { emitPageEvent("print", event, {}); });

  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  s.startUri = std::string(kAppOrigin) + "/" + config.url;
  traceStartup("load uri");
  webkit_web_view_load_uri(s.view, s.startUri.c_str());
  if (config.visible) gtk_widget_show_all(s.window);
  if (config.focus) gtk_window_present(win);
  traceStartup("window shown");
  // Loaded beside the web process's start, which needs this thread: the page's first requests
  // come once it has drawn.
  s.transferLibrary = std::async(std::launch::async, [] {
    loadCurl();
    traceStartup("transfer library loaded");
  });
  return true;
}

}  // namespace

void choosePainting() {
  const auto variable = [](const char* name) -> std::optional<std::string_view> {
    const char* value = g_getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  const PaintingEnvironment env{variable("LIBGL_ALWAYS_SOFTWARE"),
                                variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING")};
  if (paintOnCpu(env)) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
}

int runWindowShell(const ApplicationContext& context, HostServices& services, std::string& error) {
  Shell& s = shell();
  s.context = &context;
  s.services = &services;
  s.automation = testOptions().automation;
  s.systemFace = std::async(std::launch::async, [] {
                   Shell::InterfaceFace face;
                   const SystemFaceMatch match = probeSystemFace();
                   face.installed = systemFaceInstalled(match);
                   face.served = facesToServe(listInterfaceFamily(match, face.installed));
                   traceStartup("system face probed");
                   return face;
                 }).share();

  GError* gerr = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &gerr)) {
    const GErrorPtr failure(gerr);
    error =
        failure ? std::string("Gtk(\"") + failure->message + "\")" : "Gtk(\"cannot open display\")";
    return 1;
  }
  traceStartup("gtk ready");
  g_set_prgname(context.product.identifier.c_str());
  g_set_application_name(context.product.name.c_str());

  s.webContext = webkit_web_context_new_with_website_data_manager(
      persistentDataManager(context.product.identifier).get());

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.webContext);
  for (const char* scheme : {"vorn", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(s.webContext, "vorn", serveAppScheme, nullptr, nullptr);
  g_signal_connect(s.webContext, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  // The bridge: service commands pass the grant check; the session commands are the
  // program's own and need none. Services are registered in the host's order.
  s.bridge = std::make_unique<Bridge>(*context.grants);

  s.desktop = std::make_unique<DesktopServices>();
  s.desktop->pendingSaves =
      std::string(g_get_user_state_dir()) + "/" + context.product.identifier + "/pending-saves";
  s.setup = std::make_unique<ServiceSetup>(
      ServiceSetup{context, *s.bridge, *s.desktop, emitPageEvent, {}, {}});
  for (const auto& entry : services.entries()) entry.registerCommands(*s.setup);
  registerAppInfoService(*s.bridge, context);
  s.secrets = std::make_unique<SecretStore>(context.product.identifier, "session");
  s.session = std::make_unique<SessionCommands>(*s.secrets);
  s.session->readAhead();  // while the web process starts; the page reads the session first
  s.bridge->addOwnCommands(
      SessionCommands::commandNames(),
      [](const BridgeCall& call, Reply& reply) { return shell().session->handle(call, reply); });
  s.bridge->addOwnCommands({kPrintCommand}, [](const BridgeCall&, Reply& reply) {
    requestPrint();
    reply(BridgeAnswer::ofJson(nullptr));
    return true;
  });
  s.ipc = std::make_unique<IpcScheme>(*s.bridge);
  s.ipc->install(s.webContext, [] { return shell().view; });

  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.webContext, TRUE);
    g_signal_connect(s.webContext, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
  }

  traceStartup("services ready");
  for (const auto& config : context.windows) {
    if (!config.create) continue;
    std::string windowError;
    if (!createMainWindow(s, config, windowError)) {
      std::fprintf(stderr, "failed to create the main window: %s\n", windowError.c_str());
      std::fflush(stderr);
      std::_Exit(101);
    }
  }

  gtk_main();
  stopHostServices(*s.setup);
  return 0;
}

}  // namespace vorn
