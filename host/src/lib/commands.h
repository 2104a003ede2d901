// The command table: the fourteen host commands, their arguments and how each one runs.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace kivo {

// A command's answer: a result, or an error value (a string, or {code, message} from profile_io).
struct Outcome {
  bool ok;
  Json value;
};

using Reply = std::function<void(Outcome)>;
// Takes its arguments whole, so a handler may move large values out of them.
using Handler = std::function<Json(Json args)>;
using RunInBackground = std::function<void(std::function<void()>)>;

enum class CommandKind { Sync, Async };
enum class ArgumentType { String, Object };

struct ArgumentSpec {
  std::string_view name;
  ArgumentType type;
  bool required;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgumentSpec> arguments;
};

// Every host command with its kind and arguments.
const std::vector<CommandSpec>& hostCommands();

class CommandTable {
 public:
  explicit CommandTable(RunInBackground runInBackground);

  // Attaches the implementation of one of the host commands; any other name, or a second
  // handler for the same command, is a programming error (std::logic_error).
  void bind(std::string_view name, Handler handler);

  // The host commands without a handler, in the order of hostCommands().
  std::vector<std::string_view> unboundCommands() const;

  // The programs' start-up check: throws std::logic_error naming every unbound command.
  void requireAllBound() const;

  // Checks the name and the arguments, then runs the command: a sync one before returning, an
  // async one through runInBackground. `reply` is called exactly once, from either thread.
  // A known command without a handler is a programming error (std::logic_error).
  void dispatch(std::string_view name, Json args, const Reply& reply) const;

 private:
  struct Entry {
    const CommandSpec* spec;
    Handler handler;
  };
  RunInBackground runInBackground_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace kivo
