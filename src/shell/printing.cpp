#include "shell/printing.h"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/c_callback.h"
#include "services/print_jobs.h"
#include "shell/dialog_provider.h"
#include "shell/glib_holders.h"

namespace vorn {
namespace {

struct Printing {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::function<void(const nlohmann::json&)> announce;
  PrintJobs jobs;
  // The dialog's choices are offered again the next time, as other programs do.
  GObjectPtr<GtkPrintSettings> settings;
  GObjectPtr<GtkPageSetup> pageSetup;
};

Printing& printing() {
  static Printing p;
  return p;
}

void finish(PrintOutcome outcome) {
  Printing& p = printing();
  if (!p.jobs.end()) return;
  if (p.announce) p.announce(printEvent(outcome));
}

// Prints the main frame with the given settings; the operation reports its own end.
void printWith(GtkPrintSettings* settings, GtkPageSetup* setup) {
  Printing& p = printing();
  if (p.view == nullptr) {
    finish(PrintOutcome::kFailed);
    return;
  }
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(p.view));
  webkit_print_operation_set_print_settings(operation.get(), settings);
  if (setup != nullptr) webkit_print_operation_set_page_setup(operation.get(), setup);
  auto* failed = static_cast<bool*>(releaseToC<bool>(false));
  g_signal_connect_data(operation.get(), "failed",
                        G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                          g_warning("printing failed: %s",
                                    error != nullptr ? error->message : "unknown");
                          *static_cast<bool*>(data) = true;
                        }),
                        failed, nullptr, static_cast<GConnectFlags>(0));
  g_signal_connect_data(operation.get(), "finished",
                        G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                          const auto didFail = reclaimFromC<bool>(data);
                          finish(*didFail ? PrintOutcome::kFailed : PrintOutcome::kPrinted);
                          g_object_unref(op);  // the reference the job was started with
                        }),
                        failed, nullptr, static_cast<GConnectFlags>(0));
  // The operation's reference goes with the job until it has finished.
  webkit_print_operation_print(operation.release());
}

void printToFile(const std::string& path) {
  const GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  printWith(settings.get(), nullptr);
}

void onDialogResponse(GtkDialog* dialog, gint response, gpointer) {
  Printing& p = printing();
  if (response != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    finish(PrintOutcome::kCancelled);
    return;
  }
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  p.settings.reset(gtk_print_unix_dialog_get_settings(chooser));
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(chooser);
  p.pageSetup = setup != nullptr ? retained(setup) : nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  printWith(p.settings.get(), p.pageSetup.get());
}

// The same dialog WebKit shows, but shown rather than run: the event loop and the page go on.
void showDialog() {
  Printing& p = printing();
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, p.window);
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  // The web view lays out copies, ranges and scaling itself.
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser,
      static_cast<GtkPrintCapabilities>(
          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
          GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_SCALE));
  // The file backend crashes on a dialog without settings.
  if (!p.settings) p.settings.reset(gtk_print_settings_new());
  gtk_print_unix_dialog_set_settings(chooser, p.settings.get());
  if (p.pageSetup) gtk_print_unix_dialog_set_page_setup(chooser, p.pageSetup.get());
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), nullptr);
  gtk_widget_show(dialog);
}

gboolean startJob(gpointer) {
  if (const auto file = dialogProvider().scriptedPrintFile()) {
    printToFile(*file);
  } else {
    showDialog();
  }
  return G_SOURCE_REMOVE;
}

gboolean onPrintRequest(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  // The job starts once print() has returned to the page, which WebKit holds until this
  // handler returns.
  requestPrint();
  return TRUE;
}

}  // namespace

void requestPrint() {
  Printing& p = printing();
  if (!p.jobs.begin()) {
    if (p.announce) p.announce(printEvent(PrintOutcome::kBusy));
    return;
  }
  g_idle_add(startJob, nullptr);
}

void installPrinting(WebKitWebView* view, GtkWindow* window,
                     std::function<void(const nlohmann::json&)> announce) {
  Printing& p = printing();
  p.view = view;
  p.window = window;
  p.announce = std::move(announce);
  g_signal_connect(view, "print", G_CALLBACK(onPrintRequest), nullptr);
  g_signal_connect(view, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { printing().view = nullptr; }), nullptr);
}

}  // namespace vorn
