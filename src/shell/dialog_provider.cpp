/*
 * Shows file choosers and yes/no questions without waiting for them: a call returns once the
 * dialog is shown, and the answer comes later through `done`, from the dialog's "response" signal.
 * Until then the callback travels as the signal's data pointer, handed over with releaseToC() and
 * taken back once with reclaimFromC(). Which provider serves these calls is settled on the first
 * use of dialogProvider() and then stays for the life of the program.
 */
#include "shell/dialog_provider.h"

#include <filesystem>
#include <memory>

#include "common/c_callback.h"
#include "shell/glib_holders.h"
#include "shell/test_options.h"

namespace vorn {

std::unique_ptr<DialogProvider> makeScriptedDialogProvider(const std::string& directory);

namespace {

using PathDone = std::function<void(std::optional<std::string>)>;

void runChooser(GtkWindow* parent, GtkFileChooserAction action, const char* title,
                const std::string& defaultPath, PathDone done) {
  // The two null labels make GTK use its own texts for the accept and cancel buttons.
  GObjectPtr<GtkFileChooserNative> chooser(
      gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr));
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
  // GTK 3 leaves this off; a save must never replace a file without asking.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  if (!defaultPath.empty()) {
    const std::filesystem::path p(defaultPath);
    // A save splits the default: "/tmp/a.pdf" opens /tmp with "a.pdf" filled in, and a bare
    // "a.pdf" sets only the name. For a folder choice the whole path is the folder to open.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(fc, defaultPath.c_str());
    }
  }
  g_signal_connect(chooser.get(), "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto cb = reclaimFromC<PathDone>(data);
                     // Stays empty when the dialog is cancelled or closed, and also when the
                     // choice has no local file name, so `done` hears nullopt in each case.
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       const GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
                       if (name) path = name.get();
                     }
                     g_object_unref(dialog);  // the reference the chooser was shown with
                     (*cb)(std::move(path));
                   }),
                   releaseToC(std::move(done)));
  // The chooser's reference goes with it until its answer.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.release()));
}

// Keeps no state of its own: what a pending dialog needs goes with its signal, so several can be
// open without mixing their answers.
class GtkDialogProvider final : public DialogProvider {
 public:
  void chooseSavePath(GtkWindow* parent, const std::string& defaultPath, PathDone done) override {
    runChooser(parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Save", defaultPath, std::move(done));
  }

  void chooseFolder(GtkWindow* parent, const std::string& title, const std::string& defaultPath,
                    PathDone done) override {
    runChooser(parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
               title.empty() ? "Choose a folder" : title.c_str(), defaultPath, std::move(done));
  }

  void askYesNo(GtkWindow* parent, const std::string& title, const std::string& message,
                const std::string& yes, const std::string& no,
                std::function<void(std::string)> done) override {
    // The texts are passed through "%s", so a percent sign in a title or message is shown and not
    // read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_OK);
    // Enter in the dialog therefore answers yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Holds copies of the labels, because the parameters are references and askYesNo() has
    // returned long before the answer comes.
    struct Pending {
      std::string yes, no;
      std::function<void(std::string)> done;
    };
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto pending = reclaimFromC<Pending>(data);
                       gtk_widget_destroy(GTK_WIDGET(d));
                       // The answer is the text of the label, not a flag. Closing the dialog by
                       // Escape or its window button gives a response other than OK and so counts
                       // as `no`. The dialog is already destroyed here, so the callback can open
                       // another one.
                       pending->done(response == GTK_RESPONSE_OK ? pending->yes : pending->no);
                     }),
                     releaseToC(Pending{yes, no, std::move(done)}));
    gtk_widget_show(dialog);
  }

  void openUri(const std::string& uri) override {
    // Asynchronous: finding the handler may go through the bus, which must not hold the window.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
};

}  // namespace

DialogProvider& dialogProvider() {
  // A local static is initialised once, even when threads race for it; the test options are read
  // at that moment, and a later change to them has no effect.
  static const std::unique_ptr<DialogProvider> provider = []() -> std::unique_ptr<DialogProvider> {
#ifdef VORN_TEST_BUILD
    if (!testOptions().dialogScript.empty()) {
      return makeScriptedDialogProvider(testOptions().dialogScript);
    }
#endif
    return std::make_unique<GtkDialogProvider>();
  }();
  return *provider;
}

}  // namespace vorn
