/*
 * A GTK window holding one WebKit view, which loads the interface from its own "kivo" scheme and
 * stays on that origin. Construction builds the window, then the view inside it, then starts
 * loading. Page messages arrive in onCommand, are converted with jsonFromJs and handed to
 * config_.onCommand with an answer callback that may be called from any thread. Answers and
 * emitted events reach the page only on the default main context. When the page's web process
 * ends, pageLost reloads the page up to three times in two minutes, then leaves the choice to the
 * user through a notice strip.
 */
#include "platform/interface/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/interface/files.h"
#include "platform/linux/js_values.h"

namespace kivo::platform {
namespace {

constexpr const char* kScheme = "kivo";
constexpr const char* kOrigin = "kivo://app/";
constexpr const char* kOriginPattern = "kivo://app/*";
// The page side of the channel with this window's message hook, built from src/host-channel/.
constexpr const char* kChannelScript = "host-channel-linux.js";

// Served with status 404 for any path that pageFile does not know.
const PageFile kNotFoundPage{"<!doctype html><title>404</title>", "text/html; charset=utf-8"};

// A page whose web process keeps ending is reloaded at most this often within the span; after
// that the window says so and waits for the user.
constexpr size_t kReloadsPerSpan = 3;
// 120 seconds, in the microseconds that g_get_monotonic_time counts.
constexpr gint64 kReloadSpanMicroseconds = 120 * G_USEC_PER_SEC;

struct PageLoss {
  const char* logged;  // for the log, in English
  const char* shown;   // for the user
};

// Only the memory limit and a stop by the API get their own text; any other reason is reported as
// a crash.
PageLoss describeLoss(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return {"exceeded its memory limit", "странице не хватило памяти"};
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return {"was terminated by the program", "процесс страницы остановлен"};
    default:
      return {"crashed or was killed", "процесс страницы аварийно завершился"};
  }
}

// A null URI, as before any page has loaded, is not the interface's page.
bool isOwnPage(const char* uri) { return uri && g_str_has_prefix(uri, kOrigin); }

// Runs a task once on the default main context.
gboolean runTask(gpointer data) {
  // Takes the heap copy that runOnMain or runOnMainAfter made and deletes it after one run.
  // Returning G_SOURCE_REMOVE keeps the source from firing again.
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

class GtkShell : public Shell {
 public:
  // buildWindow must run before buildWebView, which adds its layout to window_. A failure to make
  // the data folder private is only logged, so the window still opens.
  explicit GtkShell(ShellConfig config) : config_(std::move(config)) {
    // The web view's storage holds the interface's local data: as private as the journal. WebKit's
    // helper processes inherit the mask and write their files 0600.
    try {
      keepFolderPrivate(config_.webDataFolder);
    } catch (const std::exception& failure) {
      g_warning("web view data folder: %s", failure.what());
    }
    buildWindow();
    buildWebView();
    loadDocument();
  }

  ~GtkShell() override {
    if (lastPress_) gdk_event_free(lastPress_);
    if (!window_) return;
    // Disconnecting first keeps onDestroy from running for a shell already being torn down, where
    // it would quit the main loop and write window_. window_ is null when the window was already
    // destroyed.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }

  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void focus() override { gtk_window_present(window_); }
  void minimize() override { gtk_window_iconify(window_); }
  void unminimize() override { gtk_window_deiconify(window_); }
  void toggleMaximize() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }
  // gtk_window_close ignores a window that was never shown (a start into the tray), so the close
  // request is asked here, on the loop as gtk_window_close would, shown or hidden alike.
  void close() override {
    runOnMain([this] {
      // window_ is checked again because the window may have been destroyed between queuing and
      // running the task.
      if (window_ && closeMayProceed()) gtk_widget_destroy(GTK_WIDGET(window_));
    });
  }

  void emit(std::string_view event, const Json& payload) override {
    // The event name is dumped as a JSON string, so it arrives quoted and escaped. The error
    // handler replaces invalid UTF-8 in the payload instead of throwing. The && guard skips a page
    // that has no entry point yet. For example, emit("saved", {"n":1}) evaluates
    // window.__kivoHostEmit&&window.__kivoHostEmit("saved",{"n":1}).
    std::string script = "window.__kivoHostEmit&&window.__kivoHostEmit(" + Json(event).dump() +
                         "," + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    onMain([this, script = std::move(script)] {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }

  void runOnMain(std::function<void()> task) override {
    // GLib accepts idle sources from any thread. The task runs later on the default main context,
    // and `this` is used then, so the shell must outlive any task still queued.
    g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new std::function<void()>(std::move(task)),
                    nullptr);
  }

  void runOnMainAfter(unsigned delayMs, std::function<void()> task) override {
    // The task runs once, at least delayMs milliseconds later, on the default main context.
    g_timeout_add_full(G_PRIORITY_DEFAULT, delayMs, runTask,
                       new std::function<void()>(std::move(task)), nullptr);
  }

  void run() override { gtk_main(); }

 private:
  // Runs the task at once when the calling thread owns the default main context; otherwise queues
  // it. A call from the main thread therefore finishes before returning.
  void onMain(std::function<void()> task) {
    if (g_main_context_is_owner(g_main_context_default()))
      task();
    else
      runOnMain(std::move(task));
  }

  void buildWindow() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config_.title.c_str());
    gtk_window_set_default_size(window_, config_.width, config_.height);
    GdkGeometry minimum{};
    minimum.min_width = config_.minWidth;
    minimum.min_height = config_.minHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    // An empty title bar keeps client-side decorations, hence the shadow and resize edges,
    // while no system frame or title is drawn.
    GtkWidget* noTitlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // A zero-height box replaces the title bar, so nothing is drawn there.
    gtk_widget_set_size_request(noTitlebar, -1, 0);
    gtk_window_set_titlebar(window_, noTitlebar);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  }

  void loadDocument() {
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + config_.document).c_str());
  }

  // A strip above the page for what the page cannot say itself: that it was lost. Built the first
  // time it is needed: most sessions never need it.
  void buildNotice() {
    // Packs into layout_, which buildWebView creates, so the notice can only be built after the
    // view.
    notice_ = GTK_INFO_BAR(gtk_info_bar_new());
    gtk_info_bar_set_message_type(notice_, GTK_MESSAGE_WARNING);
    noticeText_ = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_line_wrap(noticeText_, TRUE);
    gtk_label_set_xalign(noticeText_, 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(notice_)),
                      GTK_WIDGET(noticeText_));
    reopen_ = gtk_info_bar_add_button(notice_, "Открыть заново", kReopen);
    gtk_info_bar_add_button(notice_, "Закрыть окно", kCloseWindow);
    hide_ = gtk_info_bar_add_button(notice_, "Скрыть", GTK_RESPONSE_CLOSE);
    g_signal_connect(notice_, "response", G_CALLBACK(onNoticeResponse), this);
    gtk_box_pack_start(layout_, GTK_WIDGET(notice_), FALSE, FALSE, 0);
    gtk_box_reorder_child(layout_, GTK_WIDGET(notice_), 0);  // above the page
    // show_all followed by hide leaves the children visible, so a later gtk_widget_show of the bar
    // alone shows it complete.
    gtk_widget_show_all(GTK_WIDGET(notice_));
    gtk_widget_hide(GTK_WIDGET(notice_));
  }

  void showNotice(const std::string& text, bool reloading) {
    if (!notice_) buildNotice();
    gtk_label_set_text(noticeText_, text.c_str());
    // While the page is still reloaded by itself, only Hide is offered; once it is not, Reopen is
    // offered instead.
    gtk_widget_set_visible(reopen_, !reloading);
    gtk_widget_set_visible(hide_, reloading);
    gtk_widget_show(GTK_WIDGET(notice_));
  }

  // Reloads the page after its web process ended, unless that happened too often lately. The
  // page restores itself from storage as at start; every save it was told of is on disk.
  void pageLost(WebKitWebProcessTerminationReason reason) {
    gint64 now = g_get_monotonic_time();
    // Losses older than the span are dropped before this one is added, and the page reloads while
    // at most three remain. For example, a fourth loss within 120 s leaves four, so the page is
    // not reloaded.
    std::erase_if(losses_, [now](gint64 at) { return now - at > kReloadSpanMicroseconds; });
    losses_.push_back(now);
    bool reloading = losses_.size() <= kReloadsPerSpan;
    PageLoss loss = describeLoss(reason);
    g_warning("the interface's web process %s; %s", loss.logged,
              reloading
                  ? "reloading the page"
                  : "it ended too often in the last two minutes, so the page is not reloaded");
    // The owner hears of the loss before the notice is shown and before any reload starts.
    if (config_.onPageLost) config_.onPageLost();
    showNotice(reloading ? std::string("Kivo. открыл страницу заново: ") + loss.shown +
                               ". Всё сохранённое на месте."
                         : std::string("Страница Kivo. завершалась слишком часто (") + loss.shown +
                               "), поэтому больше не открывается сама. Всё сохранённое на месте: "
                               "откройте её заново или закройте окно.",
               reloading);
    if (reloading) loadDocument();
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
    static_cast<GtkShell*>(self)->pageLost(reason);
  }

  static void onNoticeResponse(GtkInfoBar* bar, gint response, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Any response hides the bar. Reopen clears the loss history, so later losses count from zero.
    // Close goes through close(), so onCloseRequest still decides. GTK_RESPONSE_CLOSE only hides.
    gtk_widget_hide(GTK_WIDGET(bar));
    if (response == kReopen) {
      shell->losses_.clear();
      shell->loadDocument();
    } else if (response == kCloseWindow) {
      shell->close();
    }
  }

  void buildWebView() {
    std::string dataDir = config_.webDataFolder.string();
    std::string cacheDir = (config_.webDataFolder / "cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
    // The data and cache folders both sit under webDataFolder. Intelligent tracking prevention is
    // turned off.
    webkit_website_data_manager_set_itp_enabled(data, FALSE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // Only this function's reference is dropped; the context keeps the manager it was built with.
    g_object_unref(data);
    // Every kivo: request goes to onSchemeRequest with this shell. There is no destroy notify, so
    // the shell must outlive the context.
    webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, this, nullptr);
    // Marking the scheme secure lets the page count as a secure context.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kScheme);
    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::optional<PageFile> channel = config_.pageFile(kChannelScript);
    // A missing channel script fails construction before the view exists.
    if (!channel)
      throw std::runtime_error(std::string("the interface files lack ") + kChannelScript);
    // The bundle reads the host's fixed values as `hostValues`.
    std::string pageScript =
        "((hostValues) => {\n" + channel->bytes + "\n})(" + config_.hostValues.dump() + ");";
    // Injected into the top frame only, at document start, so the channel exists before the page's
    // own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // "kivo" messages expect a reply and go to onCommand. "kivoDrag" messages take none and go to
    // onDragRegion.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kivo",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "kivoDrag");
    g_signal_connect(content, "script-message-with-reply-received::kivo", G_CALLBACK(onCommand),
                     this);
    g_signal_connect(content, "script-message-received::kivoDrag", G_CALLBACK(onDragRegion), this);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", config_.automation, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(onButtonPress), this);
    // Load changes are only logged, so no shell is passed.
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_start(layout_, GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(layout_));
  }

  bool closeMayProceed() {
    // onCloseRequest decides. When it returns false, the window stays open and the close is left
    // to the interface.
    bool proceed = config_.onCloseRequest();
    g_debug("close request: %s", proceed ? "closing" : "passed to the interface");
    return proceed;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    // Returning TRUE from delete-event stops GTK from destroying the window.
    return static_cast<GtkShell*>(self)->closeMayProceed() ? FALSE : TRUE;
  }

  static void onDestroy(GtkWidget*, gpointer self) {
    // Clearing window_ makes close() and the destructor skip a window that is already gone.
    // Quitting the loop makes run() return.
    static_cast<GtkShell*>(self)->window_ = nullptr;
    gtk_main_quit();
  }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    std::optional<PageFile> found =
        shell->config_.pageFile(webkit_uri_scheme_request_get_path(request));
    // The unpacked file goes to the page as it is, not copied: the bundle is most of a megabyte.
    auto* held = new PageFile(found ? std::move(*found) : kNotFoundPage);
    const PageFile& file = *held;
    GBytes* bytes = g_bytes_new_with_free_func(
        file.bytes.data(), file.bytes.size(),
        [](gpointer page) { delete static_cast<PageFile*>(page); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.bytes.size()));
    // The status is set only for a missing file; found files keep the default status.
    if (!found) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, file.mediaType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file.mediaType.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                shell->config_.contentSecurityPolicy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // A message is the object {command, args}; the answer is the object {ok, result} or
  // {ok: false, error}.
  static gboolean onCommand(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Checks the view's current URI, so messages are refused while the view shows any page outside
    // the origin.
    if (!isOwnPage(webkit_web_view_get_uri(shell->view_))) {
      webkit_script_message_reply_return_error_message(reply, "not the interface's page");
      return TRUE;
    }
    JSCContext* context = jsc_value_get_context(message);
    // The context and the reply each get an extra reference, which the answer's task releases
    // after replying, so both stay valid however late the answer comes. Each answer call releases
    // them, so answer is meant to be called once per message.
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    auto answer = [shell, context, reply](bool ok, Json value) {
      // answer may be called from any thread; onMain moves the reply onto the main context, where
      // JavaScriptCore values are built.
      shell->onMain([context, reply, ok, value = std::move(value)] {
        OwnedJsValue envelope(jsc_value_new_object(context, nullptr, nullptr));
        OwnedJsValue okValue(jsc_value_new_boolean(context, ok));
        OwnedJsValue payload(jsFromJson(context, value));
        jsc_value_object_set_property(envelope.get(), "ok", okValue.get());
        jsc_value_object_set_property(envelope.get(), ok ? "result" : "error", payload.get());
        webkit_script_message_reply_return_value(reply, envelope.get());
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    };
    std::string command;
    Json args;
    try {
      // Only JsonTooDeep is caught here. Any other failure of the conversion leaves this handler.
      if (!readRequest(message, command, args)) {
        answer(false, "Некорректный запрос: нет строки command");
        return TRUE;
      }
    } catch (const JsonTooDeep& failure) {
      answer(false, std::string("Некорректный запрос: ") + failure.what());
      return TRUE;
    }
    shell->config_.onCommand(command, std::move(args), answer);
    // Returning TRUE tells WebKit that the handler owns the reply, even when it is sent later.
    return TRUE;
  }

  // False when the message has no string `command`. The message itself is the first level.
  static bool readRequest(JSCValue* message, std::string& command, Json& args) {
    // A JavaScript array is also an object, so arrays are refused explicitly.
    if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return false;
    OwnedJsValue name(jsc_value_object_get_property(message, "command"));
    if (!jsc_value_is_string(name.get())) return false;
    command = jsonFromJs(name.get()).get<std::string>();
    OwnedJsValue given(jsc_value_object_get_property(message, "args"));
    // Level 2 because the message itself is level 1. An undefined args converts to null.
    args = jsonFromJs(given.get(), 2);  // undefined: no arguments
    return true;
  }

  // The view never leaves the interface's origin, so no other page can reach the commands.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    // Response decisions are allowed. Navigation and new-window decisions are checked against the
    // origin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    // FALSE lets WebKit's default handling go ahead for the interface's own pages.
    if (isOwnPage(webkit_uri_request_get_uri(request))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) g_debug("page loaded");
  }

  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Each press over the view replaces the stored copy. Returning FALSE lets the press still
    // reach the page.
    if (shell->lastPress_) gdk_event_free(shell->lastPress_);
    shell->lastPress_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
  }

  static void onDragRegion(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The page posts kivoDrag on a primary-button press in a drag region. The press stored by
    // onButtonPress supplies the root coordinates and time that begin_move_drag needs.
    if (!shell->lastPress_) return;
    const GdkEventButton& press = shell->lastPress_->button;
    if (press.button != GDK_BUTTON_PRIMARY) return;
    gtk_window_begin_move_drag(shell->window_, static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                               press.time);
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
    // The automation session reports the program's name and answers create-web-view with the
    // existing view rather than a new one.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Kivo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
  }

  static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self) {
    return static_cast<GtkShell*>(self)->view_;
  }

  // Positive response IDs, so they cannot clash with GTK's own negative responses such as
  // GTK_RESPONSE_CLOSE.
  static constexpr gint kReopen = 1;
  static constexpr gint kCloseWindow = 2;

  ShellConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkBox* layout_ = nullptr;  // the notice, once built, above the page
  GtkInfoBar* notice_ = nullptr;
  GtkLabel* noticeText_ = nullptr;
  GtkWidget* reopen_ = nullptr;  // shown once the page is no longer reloaded by itself
  GtkWidget* hide_ = nullptr;
  // Monotonic timestamps, in microseconds, of recent process losses; pageLost prunes those older
  // than the span.
  std::vector<gint64> losses_;  // when the page's web process ended lately
  // A copy of the latest press over the view, owned by the shell and freed when replaced or
  // destroyed.
  GdkEvent* lastPress_ = nullptr;
};

}  // namespace

void Shell::initialize(int& argc, char**& argv) {
  // gtk_init_check returns false when no display can be opened.
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
}

std::unique_ptr<Shell> Shell::create(ShellConfig config) {
  return std::make_unique<GtkShell>(std::move(config));
}

}  // namespace kivo::platform
