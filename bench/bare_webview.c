/* The reference for the start-up benchmark: a bare WebKitGTK window of Vorn's size that loads a
   trivial page, drivable by WebKitWebDriver exactly as Vorn is (same settings that matter). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* The same start-up trace as Vorn's test builds write (VORN_STARTUP_TRACE). */
static void trace(const char* label) {
  /* Both statics outlive the call: the first call decides whether tracing is on, and later calls
     reuse the open stream. Since opened is set even when fopen fails, a failed open is not tried
     again and trace then does nothing. */
  static FILE* out;
  static gboolean opened;
  if (!opened) {
    const char* path = getenv("VORN_STARTUP_TRACE");
    /* Appending keeps the lines already in the file. An unset or empty variable leaves out NULL. */
    out = path && *path ? fopen(path, "a") : NULL;
    opened = TRUE;
  }
  if (out == NULL) return;
  fprintf(out, "%lld %s\n", (long long)g_get_real_time(), label);
  /* Flushed at each mark, so the line is in the file even if the process is killed soon after. */
  fflush(out);
}

/* Shared with the signal handlers; main sets both before gtk_main runs. */
static WebKitWebView* view;
static GtkWidget* window;

/* Hands the driver the window's existing view instead of making one. WebKit expects a view built
   as controlled by automation, which main does under --automation. */
static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  /* Indexed by WebKitLoadEvent, so the order must follow that enum: started is 0, finished is 3. */
  static const char* const events[] = {"load started", "load redirected", "load committed",
                                       "load finished"};
  (void)v;
  (void)data;
  trace(events[event]);
}

/* Destroying the window emits "destroy", which main has tied to gtk_main_quit, so closing the page
   ends the program. */
static void on_close(WebKitWebView* v, gpointer data) {
  (void)v;
  (void)data;
  gtk_widget_destroy(window);
}

int main(int argc, char** argv) {
  trace("run");
  /* gtk_init takes the options it knows out of argv, so the loop below sees only the rest. */
  gtk_init(&argc, &argv);
  trace("gtk ready");
  gboolean automation = FALSE;
  for (int i = 1; i < argc; i++) automation |= strcmp(argv[i], "--automation") == 0;

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_automation_allowed(context, automation);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  /* Built with g_object_new because the context and the automation flag can be set only at
     construction. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                      settings, "is-controlled-by-automation", automation, NULL));
  g_object_unref(settings);
  g_signal_connect(view, "close", G_CALLBACK(on_close), NULL);
  /* Connected before the load begins, so that no load event is missed. */
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  trace("load uri");
  webkit_web_view_load_html(view,
                            "<!doctype html><title>bare</title><nav id=ready>"
                            "<a href='#a'>one</a><a href='#b'>two</a></nav>",
                            "http://localhost/");
  gtk_widget_show_all(window);
  trace("window shown");
  gtk_main();
  return 0;
}
