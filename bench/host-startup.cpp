// The bare reference for the start-up benchmark: one GTK window with a WebKitGTK view loading the
// interface's dist/ folder from disk under a secure scheme of its own, with a script that posts one
// message once the page has loaded and another at the frame after. Prints "page loaded", "first
// message" and "first paint" lines on stdout.
//   kivo-bench-bare-window DIST_FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Set once from the first argument in main before the page is loaded; serveFile prefixes every
// request path with it.
std::string distFolder;

void serveFile(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The request for the bare origin itself, with an empty path or "/", gets index.html.
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  // Any read failure, such as a missing file or a directory, is reported to the page as not found.
  if (!g_file_get_contents((distFolder + path).c_str(), &contents, &length, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Only .html, .js and .css get a specific type; every other suffix is sent as generic bytes.
  const char* type = g_str_has_suffix(path.c_str(), ".html")  ? "text/html"
                     : g_str_has_suffix(path.c_str(), ".js")  ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                                                              : "application/octet-stream";
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
}

// Counts messages instead of reading their body: the script posts "ready" first and "painted" one
// frame later, so the first call prints "first message" and the second "first paint", and later
// ones print nothing.
void onMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static int seen = 0;
  if (seen < 2) std::printf(seen == 0 ? "first message\n" : "first paint\n");
  seen += 1;
  // Flushes each line so a parent reading stdout through a pipe sees it at once.
  std::fflush(stdout);
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // Only the finished stage of each load prints; the started, redirected and committed stages are
  // ignored.
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("page loaded\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // gtk_init runs before the argument check because it strips GTK's own options from argc and
  // argv; without a folder the program exits with status 2.
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  distFolder = argv[1];
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serveFile, nullptr, nullptr);
  // Marking the scheme secure gives the page a secure context, as the real window's scheme has.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(onMessage), nullptr);
  // Injected at document start into the top frame only, so the load listener exists before the
  // page's load event can fire.
  WebKitUserScript* script = webkit_user_script_new(
      "addEventListener('load', () => { webkit.messageHandlers.bench.postMessage('ready');"
      " requestAnimationFrame(() => webkit.messageHandlers.bench.postMessage('painted')); })",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoad), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main, and main returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
