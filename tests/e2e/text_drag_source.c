/* A stand-in for another program's text: one window whose area offers the contents of a file
 * as a text drag (UTF8_STRING, text/plain and the other text targets), as an editor offers a
 * selected text. usage: vorn_text_drag_source <title> <text-file>
 * Prints "ready <window-id>" once the window is on screen, then "begin" and "end" for each
 * drag, as vorn_drag_source does. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>

static gchar* text;
static gsize text_length;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
  (void)widget;
  (void)context;
  (void)info;
  (void)time;
  (void)user_data;
  gtk_selection_data_set_text(data, text, (gint)text_length);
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
  if (argc != 3) {
    fprintf(stderr, "usage: %s <title> <text-file>\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  if (!g_file_get_contents(argv[2], &text, &text_length, &error)) {
    fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);

  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  gtk_target_list_add_text_targets(targets, 0);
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
  g_free(text);
  return 0;
}
