/*
 * Tests the host command table and the commands bound by bindHostCommands: refusal of bad names
 * and arguments before any handler runs, the two shapes of error values, binding rules, window
 * actions, the close protocol, the page language set by ui_ready, the stdio line protocol with its
 * nesting limit and its handling of unreadable lines, and the start-up visibility and argument
 * checks. The fixture binds over a temporary data folder with a recording window and a background
 * queue that is never run, so an answer only arrives when the command ran inline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "lib/host_commands.h"
#include "lib/startup.h"
#include "lib/stdio_bridge.h"
#include "temp_folder.h"

namespace kivo {
namespace {

using testing::TempFolder;

// Appends one word and a space per call, so a test compares the whole sequence as a single string.
class RecordingWindow : public platform::MainWindow {
 public:
  void show() override { calls += "show "; }
  void focus() override { calls += "focus "; }
  void minimize() override { calls += "minimize "; }
  void unminimize() override { calls += "unminimize "; }
  void toggleMaximize() override { calls += "maximize "; }
  // "close(allowed)" shows that the close flag was already set when the window was asked to close.
  void close() override { calls += closeAllowedAtClose() ? "close(allowed) " : "close "; }
  std::function<bool()> closeAllowedAtClose = [] { return false; };
  std::string calls;
};

// The command table with the host's commands bound over a temporary data folder. Background
// tasks are kept until the test runs them, so a test sees which commands ran inline.
class Commands : public ::testing::Test {
 protected:
  // The profile points at the temporary folder so profile_io works there; the close hook reads the
  // live window state.
  Commands() {
    state_.profile = std::make_unique<profile::ProfileState>();
    state_.profile->dataFolder = data_.path();
    window_.closeAllowedAtClose = [this] { return state_.window.closeAllowed.load(); };
    bindHostCommands(table_, context_);
  }
  // The answer stays empty when the outcome would come from a queued background task, since
  // background_ is never run.
  std::optional<Outcome> call(std::string_view name, const Json& args) {
    std::optional<Outcome> answer;
    table_.dispatch(name, args, [&answer](Outcome outcome) { answer = std::move(outcome); });
    return answer;
  }
  // Adds a failure unless an error answer arrived; with no answer it returns null Json.
  Json errorOf(std::string_view name, const Json& args) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer && !answer->ok);
    return answer ? answer->value : Json();
  }

  TempFolder data_;
  HostState state_;
  RecordingWindow window_;
  // Setting this to false makes the window getter return nullptr, as when no window exists.
  bool hasWindow_ = true;
  std::vector<std::string> events_;
  // An empty queue after a call shows that the command ran inline or was refused.
  std::vector<std::function<void()>> background_;
  CommandTable table_{[this](std::function<void()> task) { background_.push_back(task); }};
  HostContext context_{
      state_, [this]() -> platform::MainWindow* { return hasWindow_ ? &window_ : nullptr; },
      [this](std::string_view event, const Json&) { events_.emplace_back(event); }};
};

struct RefusalCase {
  std::string command;
  Json args;
  std::string message;
};

class BridgeRefusals : public Commands, public ::testing::WithParamInterface<RefusalCase> {};

// No window call and no queued task prove the refusal happened before any handler ran.
TEST_P(BridgeRefusals, RefusesBeforeTheCommandRunsWithAString) {
  const auto& c = GetParam();
  EXPECT_EQ(errorOf(c.command, c.args), c.message);
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_TRUE(background_.empty());
}

// Names match case-sensitively ("Profile_io" is unknown); missing arguments, wrong argument types
// and non-object arguments each get their own string.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeRefusals,
    ::testing::Values(RefusalCase{"Profile_io", Json::object(), "Неизвестная команда: Profile_io"},
                      RefusalCase{"open", Json::object(), "Неизвестная команда: open"},
                      RefusalCase{"profile_io", Json{{"op", "read"}},
                                  "Команда profile_io: не хватает аргумента file"},
                      RefusalCase{"profile_io", Json{{"op", "read"}, {"file", 5}},
                                  "Команда profile_io: аргумент file должен быть строкой"},
                      RefusalCase{"profile_io",
                                  Json{{"op", "write"}, {"file", "journal.json"}, {"data", true}},
                                  "Команда profile_io: аргумент data должен быть строкой"},
                      RefusalCase{"profile_io", Json::array(),
                                  "Команда profile_io: аргументы должны быть объектом"},
                      RefusalCase{"window_action", Json::object(),
                                  "Команда window_action: не хватает аргумента action"},
                      RefusalCase{"configure", Json{{"data", "x"}},
                                  "Команда configure: аргумент data должен быть объектом"},
                      RefusalCase{"export_journal", Json{{"data", nullptr}},
                                  "Команда export_journal: аргумент data должен быть строкой"}));

// journal.json was never written, so the read fails with ENOENT, which is reported as a {code,
// message} object; a window error is a plain string.
TEST_F(Commands, ProfileErrorsAreObjectsAndOtherErrorsAreStrings) {
  Json error = errorOf("profile_io", {{"op", "read"}, {"file", "journal.json"}});
  EXPECT_EQ(error.dump(), R"({"code":"ENOENT","message":"No such file or directory"})");
  hasWindow_ = false;
  EXPECT_EQ(errorOf("window_action", {{"action", "minimize"}}), "Окно недоступно");
}

// A null `target` counts as an absent optional argument, and the directory exists as soon as the
// call returns because nothing from background_ ran.
TEST_F(Commands, ProfileIoRunsInlineWithOptionalArgumentsAsNull) {
  auto answer = call("profile_io", {{"op", "mkdir"}, {"file", "graphs"}, {"target", nullptr}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_TRUE(std::filesystem::is_directory(data_.path() / "graphs"));
}

// Every host command, in the table's order, as the interface knows them.
const std::vector<std::string_view> kAllCommands = {"ui_ready",
                                                    "first_chart",
                                                    "window_action",
                                                    "preferences",
                                                    "configure",
                                                    "profile_io",
                                                    "open_backups",
                                                    "export_journal",
                                                    "import_journal",
                                                    "check_portable_update",
                                                    "download_portable_update",
                                                    "install_portable_update",
                                                    "protect_secret",
                                                    "unprotect_secret"};

// A table with no bindings reports every command as unbound, in table order.
TEST(CommandBinding, AFreshTableNamesEveryCommandAsUnbound) {
  CommandTable table([](std::function<void()>) {});
  EXPECT_EQ(table.unboundCommands(), kAllCommands);
}

TEST_F(Commands, TheStartupCheckNamesTheCommandsLeftUnbound) {
  // bindHostCommands binds ui_ready, first_chart, window_action and profile_io.
  std::vector<std::string_view> others;
  // Keeps kAllCommands' order, which is the order unboundCommands reports.
  std::ranges::copy_if(kAllCommands, std::back_inserter(others), [](std::string_view name) {
    return name != "ui_ready" && name != "first_chart" && name != "window_action" &&
           name != "profile_io";
  });
  EXPECT_EQ(table_.unboundCommands(), others);
  // requireAllBound throws logic_error listing the unbound names in table order, separated by ",
  // ".
  try {
    table_.requireAllBound();
    ADD_FAILURE() << "requireAllBound passed with unbound commands";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(),
                 "host commands without a handler: preferences, configure, open_backups, "
                 "export_journal, import_journal, check_portable_update, download_portable_update, "
                 "install_portable_update, protect_secret, unprotect_secret");
  }
}

// A second binding of profile_io, a binding for the unknown name "open", and a call to the
// still-unbound "preferences" each throw logic_error, and none of them queues a task.
TEST_F(Commands, BindingTwiceOrAnUnknownNameOrCallingAnUnboundCommandIsAProgrammingError) {
  EXPECT_THROW(table_.bind("profile_io", [](Json) { return Json(); }), std::logic_error);
  EXPECT_THROW(table_.bind("open", [](Json) { return Json(); }), std::logic_error);
  EXPECT_THROW(call("preferences", nullptr), std::logic_error);
  EXPECT_TRUE(background_.empty());
}

struct WindowCase {
  std::string action;
  std::string calls;
  Json error;
};

class WindowActions : public Commands, public ::testing::WithParamInterface<WindowCase> {};

// Success answers null and an unknown action answers a string; the action must match exactly, so
// "Close" and "" are refused without touching the window.
TEST_P(WindowActions, MatchExactlyAndActOnTheWindow) {
  const auto& c = GetParam();
  auto answer = call("window_action", {{"action", c.action}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, c.error.is_null() ? Json() : c.error);
  EXPECT_EQ(window_.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowActions,
                         ::testing::Values(WindowCase{"minimize", "minimize ", nullptr},
                                           WindowCase{"maximize", "maximize ", nullptr},
                                           WindowCase{"close", "close(allowed) ", nullptr},
                                           WindowCase{"Close", "", "Неизвестное действие окна"},
                                           WindowCase{"", "", "Неизвестное действие окна"}));

struct CloseCase {
  bool ready, allowed, proceeds;
};

class CloseProtocol : public Commands, public ::testing::WithParamInterface<CloseCase> {};

// The close is held back, with one native-close-request event, only when ui_ready has arrived and
// closing is not yet allowed.
TEST_P(CloseProtocol, InterceptsOnlyAfterUiReadyAndBeforeTheInterfaceCloses) {
  const auto& c = GetParam();
  state_.window.interfaceReady = c.ready;
  state_.window.closeAllowed = c.allowed;
  EXPECT_EQ(closeMayProceed(state_.window, context_.emit), c.proceeds);
  EXPECT_EQ(events_, c.proceeds ? std::vector<std::string>{}
                                : std::vector<std::string>{"native-close-request"});
}

// Of the four combinations, only ready with not allowed blocks.
INSTANTIATE_TEST_SUITE_P(Table, CloseProtocol,
                         ::testing::Values(CloseCase{false, false, true},
                                           CloseCase{true, false, false},
                                           CloseCase{true, true, true},
                                           CloseCase{false, true, true}));

// ui_ready makes the first close wait and emit the event; window_action close then allows it, so
// the next close passes with no second event.
TEST_F(Commands, UiReadyThenCloseActionLetsTheNextCloseThrough) {
  EXPECT_TRUE(call("ui_ready", nullptr)->ok);
  EXPECT_FALSE(closeMayProceed(state_.window, context_.emit));
  call("window_action", {{"action", "close"}});
  EXPECT_TRUE(closeMayProceed(state_.window, context_.emit));
  EXPECT_EQ(events_.size(), 1u);
}

// The page names its language with ui_ready; the host's own texts follow it, and a name it does
// not know changes nothing.
TEST_F(Commands, UiReadyTellsTheHostThePageLanguage) {
  std::vector<Language> told;
  // Set after binding, which shows the handler reads languageChanged from the context at call
  // time.
  context_.languageChanged = [&told](Language language) { told.push_back(language); };
  EXPECT_TRUE(call("ui_ready", {{"language", "en"}})->ok);
  EXPECT_EQ(state_.language.load(), Language::English);
  // An unknown name is refused, leaves the language as it was and is not reported through
  // languageChanged.
  EXPECT_EQ(errorOf("ui_ready", {{"language", "de"}}), "Неизвестный язык интерфейса");
  EXPECT_EQ(state_.language.load(), Language::English);
  EXPECT_TRUE(call("ui_ready", {{"language", "ru"}})->ok);
  // Arguments without a language are accepted and neither change the language nor report it, which
  // is why `told` holds only two entries.
  EXPECT_TRUE(call("ui_ready", Json::object())->ok);
  EXPECT_EQ(state_.language.load(), Language::Russian);
  EXPECT_EQ(told, (std::vector<Language>{Language::English, Language::Russian}));
}

// One answer per non-empty line, in order: the blank line is skipped, a non-JSON line answers with
// id null, a request without "command" keeps its id 3, and one without "args" still runs.
TEST_F(Commands, StdioBridgeAnswersOneLinePerRequest) {
  std::istringstream in(
      R"({"id":1,"command":"profile_io","args":{"op":"write","file":"journal.json","data":"Дневник"}})"
      "\n\n"
      R"({"id":"b","command":"profile_io","args":{"op":"read","file":"journal.json"}})"
      "\n"
      "not json\n"
      R"({"id":3,"args":{}})"
      "\n"
      R"({"id":4,"command":"ui_ready"})"
      "\n");
  std::ostringstream out;
  LineWriter writer(out);
  serveLines(in, writer, table_);
  EXPECT_EQ(
      out.str(),
      "{\"id\":1,\"ok\":true,\"result\":null}\n"
      "{\"id\":\"b\",\"ok\":true,\"result\":\"Дневник\"}\n"
      "{\"id\":null,\"ok\":false,\"error\":\"Некорректный запрос: строка не является JSON\"}\n"
      "{\"id\":3,\"ok\":false,\"error\":\"Некорректный запрос: нет строки command\"}\n"
      "{\"id\":4,\"ok\":true,\"result\":null}\n");
}

// A request whose arguments hold `arrays` nested arrays: the request is level 1, its arguments
// level 2, so the innermost array is level arrays + 2.
std::string requestNesting(size_t arrays) {
  // With 510 arrays the innermost level is 512 and accepted; 511 arrays reach 513 and are refused.
  return R"({"id":1,"command":"ui_ready","args":{"deep":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}}";
}

struct NestingCase {
  std::string line;
  bool refused;
};

class StdioNesting : public Commands, public ::testing::WithParamInterface<NestingCase> {};

TEST_P(StdioNesting, RefusesBeyond512LevelsAndAnswersTheNextLine) {
  // The second request shows that reading goes on after a refusal.
  std::istringstream in(GetParam().line + "\n" + R"({"id":2,"command":"ui_ready"})" + "\n");
  std::ostringstream out;
  LineWriter writer(out);
  serveLines(in, writer, table_);
  // The request's id comes before the nesting, so the refusal carries it.
  std::string id = GetParam().line.starts_with("{") ? "1" : "null";
  std::string first = GetParam().refused ? "{\"id\":" + id +
                                               ",\"ok\":false,\"error\":\"Некорректный запрос: "
                                               "вложенность JSON глубже 512 уровней\"}\n"
                                         : "{\"id\":1,\"ok\":true,\"result\":null}\n";
  EXPECT_EQ(out.str(), first + "{\"id\":2,\"ok\":true,\"result\":null}\n");
}

// Bare arrays 100000 levels deep get the same refusal whether or not they are closed.
INSTANTIATE_TEST_SUITE_P(
    Table, StdioNesting,
    ::testing::Values(NestingCase{requestNesting(510), false},
                      NestingCase{requestNesting(511), true},
                      NestingCase{requestNesting(100000), true},
                      NestingCase{std::string(100000, '['), true},
                      NestingCase{std::string(100000, '[') + std::string(100000, ']'), true}));

struct UnreadableCase {
  std::string line, id;
};

class StdioUnreadable : public Commands, public ::testing::WithParamInterface<UnreadableCase> {};

// The id is recovered from a line that fails to parse whenever it appears as a plain top-level
// value, even after the failure point or in a line cut off after it.
TEST_P(StdioUnreadable, AnswersWithTheIdWheneverItCanBeRead) {
  std::istringstream in(GetParam().line + "\n");
  std::ostringstream out;
  LineWriter writer(out);
  serveLines(in, writer, table_);
  EXPECT_EQ(out.str(), "{\"id\":" + GetParam().id +
                           ",\"ok\":false,\"error\":\"Некорректный запрос: строка не является "
                           "JSON\"}\n");
}

// A lone surrogate escape makes the line unreadable; an id that is an object, one found only
// inside args, and a top-level array all give id null.
INSTANTIATE_TEST_SUITE_P(
    Table, StdioUnreadable,
    ::testing::Values(
        UnreadableCase{"{\"id\":7,\"command\":\"profile_io\",\"args\":{\"op\":\"write\",\"file\":"
                       "\"journal.json\",\"data\":\"\\ud800\"}}",
                       "7"},
        UnreadableCase{
            "{\"command\":\"profile_io\",\"args\":{\"data\":\"a\\uDC00b\"},\"id\":\"late\"}",
            "\"late\""},
        UnreadableCase{R"({"id":8,"command":"ui_ready")", "8"},
        UnreadableCase{"{\"data\":\"\\\\ud800\",\"id\":10,", "10"},
        UnreadableCase{R"({"args":{"id":9},"command":)", "null"},
        UnreadableCase{R"({"id":{"n":1},"command":"ui_ready",})", "null"},
        UnreadableCase{R"(["id",11,)", "null"}, UnreadableCase{"not json", "null"}));

// tray: a tray exists; background: started with --background; autoStart and trayPreference: the
// two stored preferences.
struct VisibilityCase {
  bool tray, background, autoStart, trayPreference, hidden;
};

class StartVisibility : public ::testing::TestWithParam<VisibilityCase> {};

// Hidden requires all four to be true; dropping any one of them shows the window.
TEST_P(StartVisibility, HiddenOnlyForAnAutostartIntoAnExistingTray) {
  const auto& c = GetParam();
  EXPECT_EQ(startsHidden(c.tray, c.background, {c.autoStart, c.trayPreference}), c.hidden);
}

INSTANTIATE_TEST_SUITE_P(Table, StartVisibility,
                         ::testing::Values(VisibilityCase{true, true, true, true, true},
                                           VisibilityCase{true, false, true, true, false},
                                           VisibilityCase{true, true, false, true, false},
                                           VisibilityCase{true, true, true, false, false},
                                           VisibilityCase{false, true, true, true, false}));

struct TrayFirstCase {
  bool background, autoStart, trayPreference, trayFirst;
};

class TrayBeforeWindow : public ::testing::TestWithParam<TrayFirstCase> {};

// Only a start that may stay in the tray needs the tray before the window; any other shows the
// window first and builds the tray once the first chart is up.
TEST_P(TrayBeforeWindow, OnlyWhenTheStartMayStayInTheTray) {
  // Unlike startsHidden, this does not depend on a tray already existing; it needs both
  // --background and both preferences.
  const auto& c = GetParam();
  EXPECT_EQ(mayStartHidden(c.background, {c.autoStart, c.trayPreference}), c.trayFirst);
}

INSTANTIATE_TEST_SUITE_P(Table, TrayBeforeWindow,
                         ::testing::Values(TrayFirstCase{true, true, true, true},
                                           TrayFirstCase{false, true, true, false},
                                           TrayFirstCase{true, false, true, false},
                                           TrayFirstCase{true, true, false, false},
                                           TrayFirstCase{false, false, false, false}));

// argv[0] is never taken as the argument, the match is whole and case-sensitive, and the argument
// counts wherever it appears after argv[0].
TEST(StartArguments, BackgroundCountsOnlyAsAWholeExactArgument) {
  std::vector<std::string> cases[] = {{"kivo", "--background"},
                                      {"kivo", "x", "--background"},
                                      {"kivo", "--Background"},
                                      {"kivo", "--background=1"},
                                      {"--background"}};
  bool expected[] = {true, true, false, false, false};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The pointers come from the strings in `cases`, which outlive each check.
    std::vector<char*> argv;
    for (auto& a : cases[i]) argv.push_back(a.data());
    EXPECT_EQ(hasArgument(static_cast<int>(argv.size()), argv.data(), kBackgroundArgument),
              expected[i])
        << i;
  }
}

}  // namespace
}  // namespace kivo
