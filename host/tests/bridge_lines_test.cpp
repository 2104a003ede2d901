// kivo-bridge under many commands at once: each request line gets exactly one answer line, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "json.h"
#include "temp_folder.h"

namespace kivo {
namespace {

constexpr int kRequests = 1000;

// check_portable_update is answered on a background thread; without a release location it fails
// at once, so the answers race the reading of the next requests.
std::string requests() {
  std::string text;
  for (int id = 1; id <= kRequests; ++id)
    text += Json{{"id", id}, {"command", "check_portable_update"}}.dump() + "\n";
  return text;
}

TEST(BridgeLines, EveryRequestIsAnsweredByExactlyOneWholeLine) {
  testing::TempFolder temp;
  int toBridge[2], fromBridge[2];
  ASSERT_EQ(::pipe(toBridge), 0);
  ASSERT_EQ(::pipe(fromBridge), 0);
  pid_t bridge = ::fork();
  if (bridge == 0) {
    ::dup2(toBridge[0], 0);
    ::dup2(fromBridge[1], 1);
    for (int end : {toBridge[0], toBridge[1], fromBridge[0], fromBridge[1]}) ::close(end);
    ::setenv("TARVO_DATA_DIR", (temp.path() / "data").c_str(), 1);
    ::unsetenv("KIVO_RELEASE_LOCATION");
    ::execl(KIVO_BRIDGE_PATH, KIVO_BRIDGE_PATH, nullptr);
    ::_exit(127);
  }
  ::close(toBridge[0]);
  ::close(fromBridge[1]);
  std::thread writer([end = toBridge[1]] {
    std::string text = requests();
    for (size_t sent = 0; sent < text.size();) {
      ssize_t written = ::write(end, text.data() + sent, text.size() - sent);
      if (written <= 0) break;
      sent += static_cast<size_t>(written);
    }
    ::close(end);  // the bridge answers what is pending and ends
  });
  FILE* out = ::fdopen(fromBridge[0], "r");
  std::map<int, int> answers;
  std::vector<std::string> strayLines;
  char* line = nullptr;
  size_t size = 0;
  while (::getline(&line, &size, out) > 0) {
    Json answer = Json::parse(line, nullptr, false);
    if (answer.is_object() && answer["id"].is_number_integer() &&
        answer["error"] ==
            "Не удалось подготовить проверку обновлений: no release location is configured")
      ++answers[answer["id"].get<int>()];
    else
      strayLines.push_back(line);
  }
  std::free(line);
  std::fclose(out);
  writer.join();
  int status = 0;
  ::waitpid(bridge, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(strayLines, std::vector<std::string>{});
  std::vector<int> unanswered, repeated;
  for (int id = 1; id <= kRequests; ++id) {
    if (answers[id] == 0) unanswered.push_back(id);
    if (answers[id] > 1) repeated.push_back(id);
  }
  EXPECT_EQ(unanswered, std::vector<int>{});
  EXPECT_EQ(repeated, std::vector<int>{});
  EXPECT_EQ(answers.size(), static_cast<size_t>(kRequests));
}

// The interface's command map is compared with this list; the order is the table's.
TEST(BridgeLines, CommandsArgumentListsEveryHostCommandOneALine) {
  FILE* out = ::popen(KIVO_BRIDGE_PATH " --commands", "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, read);
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_EQ(
      text,
      "ui_ready\nfirst_chart\nwindow_action\npreferences\nconfigure\nprofile_io\nopen_backups\n"
      "export_journal\nimport_journal\ncheck_portable_update\ndownload_portable_update\n"
      "install_portable_update\nprotect_secret\nunprotect_secret\n");
}

}  // namespace
}  // namespace kivo
