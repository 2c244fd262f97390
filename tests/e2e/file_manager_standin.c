/* A stand-in for the desktop's file manager on the session bus: it owns
 * org.freedesktop.FileManager1, appends every call to <record> as one JSON line
 * ({"method":…,"uris":[…],"startup":…}) and answers after <delay-ms>.
 * usage: vorn_file_manager_standin <record> <delay-ms> */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

static const gchar introspection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/>"
    "</method></interface></node>";

static const char* record_path;
static guint delay_ms;

/* g_variant_get hands over a new reference in uris ("@as"), released at the end, while startup
   ("&s") and each uri point into the variant's own data and must not be freed. Two URIs give
   "uris":["a","b"]: first holds back the comma before the first one, and an empty array leaves []. */
static void record(const gchar* method, GVariant* parameters) {
  GVariant* uris = NULL;
  const gchar* startup = NULL;
  g_variant_get(parameters, "(@as&s)", &uris, &startup);
  GString* line = g_string_new(NULL);
  g_string_append_printf(line, "{\"method\":\"%s\",\"uris\":[", method);
  GVariantIter iter;
  const gchar* uri;
  gboolean first = TRUE;
  g_variant_iter_init(&iter, uris);
  while (g_variant_iter_next(&iter, "&s", &uri)) {
    gchar* quoted = g_strescape(uri, NULL);
    g_string_append_printf(line, "%s\"%s\"", first ? "" : ",", quoted);
    g_free(quoted);
    first = FALSE;
  }
  gchar* quoted = g_strescape(startup, NULL);
  g_string_append_printf(line, "],\"startup\":\"%s\"}\n", quoted);
  g_free(quoted);
  /* Appending and closing for each call means the line has left stdio's buffer before the reply
     timer is even started, so a reader that waits for the reply finds it. If the file cannot be
     opened, the line is dropped and the call is still answered. */
  FILE* out = fopen(record_path, "a");
  if (out != NULL) {
    fputs(line->str, out);
    fclose(out);
  }
  g_string_free(line, TRUE);
  g_variant_unref(uris);
}

/* A NULL result is sent as an empty tuple, which fits methods with no out arguments. Returning the
   value also gives up the invocation, so the timer must not fire again. */
static gboolean answer(gpointer invocation) {
  g_dbus_method_invocation_return_value(invocation, NULL);
  return G_SOURCE_REMOVE;
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)data;
  record(method, parameters);
  g_timeout_add(delay_ms, answer, invocation);
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

/* Runs once the bus connection exists and before the name is requested, so the object is in place
   by the time callers can find the name. */
static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* info = data;
  g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                    info->interfaces[0], &vtable, NULL, NULL, NULL);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <record> <delay-ms>\n", argv[0]);
    return 2;
  }
  record_path = argv[1];
  delay_ms = (guint)strtoul(argv[2], NULL, 10);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, NULL, on_lost, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
