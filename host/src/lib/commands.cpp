/*
 * Defines the fixed list of host commands with their argument rules, and a table that maps each
 * name to its spec and handler. The constructor adds every command with an empty handler; bind
 * fills them in and requireAllBound rejects any left empty. dispatch checks the name and
 * arguments, then runs a Sync handler on the caller's thread or passes an Async one to
 * runInBackground; handler exceptions become failed outcomes.
 */
#include "lib/commands.h"

#include <optional>

#include "profile/host_error.h"

namespace kivo {
namespace {

using enum CommandKind;
using enum ArgumentType;

bool hasType(const Json& value, ArgumentType type) {
  // Only two types exist, so anything not String is checked as an object.
  return type == String ? value.is_string() : value.is_object();
}

const char* typeName(ArgumentType type) { return type == String ? "строкой" : "объектом"; }

// The bridge's own refusal of malformed arguments, or nothing when they fit the spec. A null
// optional argument counts as absent.
std::optional<std::string> argumentProblem(const CommandSpec& spec, const Json& args) {
  std::string command = "Команда " + std::string(spec.name);
  if (!args.is_object()) return command + ": аргументы должны быть объектом";
  for (const auto& argument : spec.arguments) {
    auto found = args.find(argument.name);
    // A null counts as absent only for optional arguments; a null required argument is present and
    // then fails the type check, since null is neither a string nor an object.
    bool absent = found == args.end() || (!argument.required && found->is_null());
    if (absent && argument.required)
      return command + ": не хватает аргумента " + std::string(argument.name);
    if (!absent && !hasType(*found, argument.type))
      return command + ": аргумент " + std::string(argument.name) + " должен быть " +
             typeName(argument.type);
  }
  return std::nullopt;
}

Outcome runHandler(const Handler& handler, Json args) {
  try {
    return {true, handler(std::move(args))};
  } catch (const profile::HostError& error) {
    // Host errors keep their code as a {code, message} object; any other std::exception becomes
    // just its message string.
    return {false, Json{{"code", error.code()}, {"message", error.what()}}};
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

}  // namespace

const std::vector<CommandSpec>& hostCommands() {
  static const std::vector<CommandSpec> commands = {
      {"ui_ready", Sync, {{"language", String, false}}},
      {"first_chart", Sync, {}},
      {"window_action", Sync, {{"action", String, true}}},
      {"preferences", Sync, {}},
      {"configure", Sync, {{"data", Object, true}}},
      {"profile_io",
       Sync,
       {{"op", String, true},
        {"file", String, true},
        {"data", String, false},
        {"target", String, false}}},
      {"open_backups", Sync, {}},
      {"export_journal", Async, {{"data", String, true}}},
      {"import_journal", Async, {}},
      {"check_portable_update", Async, {}},
      {"download_portable_update", Async, {}},
      {"install_portable_update", Sync, {}},
      {"protect_secret", Async, {{"data", String, true}}},
      {"unprotect_secret", Async, {{"data", String, true}}},
  };
  return commands;
}

CommandTable::CommandTable(RunInBackground runInBackground)
    : runInBackground_(std::move(runInBackground)) {
  // Each entry points into the function-local static list, which lives until the program ends.
  for (const auto& spec : hostCommands())
    entries_.emplace(std::string(spec.name), Entry{&spec, {}});
}

void CommandTable::bind(std::string_view name, Handler handler) {
  auto found = entries_.find(name);
  if (found == entries_.end()) throw std::logic_error("not a host command: " + std::string(name));
  if (found->second.handler)
    throw std::logic_error("host command bound twice: " + std::string(name));
  found->second.handler = std::move(handler);
}

std::vector<std::string_view> CommandTable::unboundCommands() const {
  std::vector<std::string_view> unbound;
  for (const auto& spec : hostCommands())
    if (!entries_.find(spec.name)->second.handler) unbound.push_back(spec.name);
  return unbound;
}

void CommandTable::requireAllBound() const {
  auto unbound = unboundCommands();
  if (unbound.empty()) return;
  std::string names;
  for (auto name : unbound) names += (names.empty() ? "" : ", ") + std::string(name);
  throw std::logic_error("host commands without a handler: " + names);
}

void CommandTable::dispatch(std::string_view name, Json args, const Reply& reply) const {
  auto found = entries_.find(name);
  if (found == entries_.end()) return reply({false, "Неизвестная команда: " + std::string(name)});
  const Entry& entry = found->second;
  // A missing argument object is treated as empty, so commands without required arguments accept
  // it.
  if (args.is_null()) args = Json::object();
  if (auto problem = argumentProblem(*entry.spec, args)) return reply({false, *problem});
  if (!entry.handler)
    throw std::logic_error("host command without a handler: " + std::string(name));
  if (entry.spec->kind == Sync) return reply(runHandler(entry.handler, std::move(args)));
  // The handler and reply are copied into the task because it may run after dispatch has returned.
  runInBackground_([handler = entry.handler, args = std::move(args), reply]() mutable {
    reply(runHandler(handler, std::move(args)));
  });
}

}  // namespace kivo
