// GtkFileChooserNative dialogs. GTK runs on the event-loop thread only, so a worker thread posts
// the dialog there and waits for the answer while the loop, and the window, keep running.
#include "platform/interface/file_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/interface/files.h"

namespace kivo::platform {
namespace {

using Answer = std::optional<std::filesystem::path>;

struct Request {
  GtkFileChooserAction action;
  FileDialogOptions options;
  std::promise<Answer> answer;
};

// The program's main window, so the dialog stays above it; none when it is hidden.
GtkWindow* visibleToplevel() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && !GTK_IS_DIALOG(window) &&
        gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL)
      found = window;
  }
  g_list_free(windows);
  return found;
}

Answer chosenPath(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (!file) return std::nullopt;
  char* path = g_file_get_path(file);
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  std::string pathText = path ? path : "", uriText = uri ? uri : "";
  g_free(path);
  g_free(uri);
  if (pathText.empty()) throw Failure("Выбранный файл не находится в файловой системе: " + uriText);
  return std::filesystem::path(pathText);
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  try {
    request->answer.set_value(response == GTK_RESPONSE_ACCEPT ? chosenPath(GTK_FILE_CHOOSER(dialog))
                                                              : std::nullopt);
  } catch (const std::exception&) {
    request->answer.set_exception(std::current_exception());
  }
  g_object_unref(dialog);
}

gboolean showDialog(gpointer data) {
  auto* request = static_cast<Request*>(data);
  bool saving = request->action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const FileDialogOptions& options = request->options;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), visibleToplevel(), request->action,
                                  options.acceptLabel.c_str(), options.cancelLabel.c_str());
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request->options.filterName.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + request->options.extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  if (saving) {
    gtk_file_chooser_set_current_name(chooser, request->options.proposedName.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  // Not modal: the interface goes on working, and a second dialog may open beside this one.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

class GtkFileDialogs : public FileDialogs {
 public:
  Answer chooseSaveTarget(const FileDialogOptions& options) override {
    return ask(GTK_FILE_CHOOSER_ACTION_SAVE, options);
  }
  Answer chooseFileToOpen(const FileDialogOptions& options) override {
    return ask(GTK_FILE_CHOOSER_ACTION_OPEN, options);
  }

 private:
  // Must not be called on the event-loop thread, which would wait for itself.
  static Answer ask(GtkFileChooserAction action, const FileDialogOptions& options) {
    auto request = std::make_unique<Request>(Request{action, options, {}});
    std::future<Answer> answer = request->answer.get_future();
    g_idle_add_full(G_PRIORITY_DEFAULT, showDialog, request.release(), nullptr);
    return answer.get();
  }
};

}  // namespace

std::unique_ptr<FileDialogs> systemFileDialogs() { return std::make_unique<GtkFileDialogs>(); }

}  // namespace kivo::platform
