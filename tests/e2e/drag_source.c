/* A stand-in for another program that drags onto the window: one window whose area offers the
 * given files as a text/uri-list drag, as a file manager does, or with --text the contents of one
 * file as a text drag (UTF8_STRING, text/plain and the other text targets), as an editor offers
 * a selected text; with --uris-and-text the files as a URI list and the list as text too, as
 * some file managers offer them.
 * usage: vorn_drag_source <title> <file>...
 *        vorn_drag_source --uris-and-text <title> <file>...
 *        vorn_drag_source --text <title> <text-file>
 * Prints "ready <window-id>" once the window is on screen, so a test can place it, then
 * "begin" and "end" for each drag. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

enum { URIS = 0, TEXT_OF_URIS = 1 };

static gchar** uris;
static gchar* text;
static gsize text_length;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
  (void)widget;
  (void)context;
  (void)time;
  (void)user_data;
  if (text) {
    gtk_selection_data_set_text(data, text, (gint)text_length);
  } else if (info == TEXT_OF_URIS) {
    gchar* list = g_strjoinv("\r\n", uris);
    gtk_selection_data_set_text(data, list, -1);
    g_free(list);
  } else {
    gtk_selection_data_set_uris(data, uris);
  }
}

static void say(GtkWidget* widget, GdkDragContext* context, gpointer word) {
  (void)widget;
  (void)context;
  printf("%s\n", (const char*)word);
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer user_data) {
  (void)event;
  (void)user_data;
  printf("ready %lu\n", (unsigned long)GDK_WINDOW_XID(gtk_widget_get_window(widget)));
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const gboolean offers_text = argc > 1 && strcmp(argv[1], "--text") == 0;
  const gboolean uris_as_text = argc > 1 && strcmp(argv[1], "--uris-and-text") == 0;
  char** args = offers_text || uris_as_text ? argv + 1 : argv;
  const int count = offers_text || uris_as_text ? argc - 1 : argc;
  const gboolean usable = offers_text ? count == 3 : count >= 3;
  if (!usable) {
    fprintf(stderr, "usage: %s <title> <file>...\n       %s --text <title> <text-file>\n", argv[0],
            argv[0]);
    return 2;
  }
  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  if (offers_text) {
    GError* error = NULL;
    if (!g_file_get_contents(args[2], &text, &text_length, &error)) {
      fprintf(stderr, "%s\n", error->message);
      g_error_free(error);
      gtk_target_list_unref(targets);
      return 1;
    }
    gtk_target_list_add_text_targets(targets, 0);
  } else {
    uris = g_new0(gchar*, (gsize)count - 1);
    for (int i = 2; i < count; ++i) {
      GFile* file = g_file_new_for_commandline_arg(args[i]);
      uris[i - 2] = g_file_get_uri(file);
      g_object_unref(file);
    }
    gtk_target_list_add_uri_targets(targets, URIS);
    if (uris_as_text) gtk_target_list_add_text_targets(targets, TEXT_OF_URIS);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), args[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);

  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(area, "drag-begin", G_CALLBACK(say), "begin");
  g_signal_connect(area, "drag-end", G_CALLBACK(say), "end");
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(uris);
  g_free(text);
  return 0;
}
