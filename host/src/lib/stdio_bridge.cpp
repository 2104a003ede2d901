#include "lib/stdio_bridge.h"

namespace kivo {

void LineWriter::answer(const Json& id, const Outcome& outcome) {
  Json line = {{"id", id}, {"ok", outcome.ok}};
  line[outcome.ok ? "result" : "error"] = outcome.value;
  write(line);
}

void LineWriter::event(std::string_view name, const Json& payload) {
  write(Json{{"event", name}, {"payload", payload}});
}

void LineWriter::write(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard guard(mutex_);
  out_ << text << '\n' << std::flush;
}

namespace {

void serveLine(const std::string& text, LineWriter& out, const CommandTable& table) {
  Json request = Json::parse(text, nullptr, false);
  Json id = request.is_object() ? request.value("id", Json()) : Json();
  auto refuse = [&](const std::string& why) {
    out.answer(id, {false, "Некорректный запрос: " + why});
  };
  if (request.is_discarded()) return refuse("строка не является JSON");
  if (!request.is_object()) return refuse("ожидался объект");
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) return refuse("нет строки command");
  table.dispatch(command->get<std::string>(), request.value("args", Json()),
                 [&out, id](Outcome outcome) { out.answer(id, outcome); });
}

}  // namespace

void serveLines(std::istream& in, LineWriter& out, const CommandTable& table) {
  for (std::string text; std::getline(in, text);) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    serveLine(text, out, table);
  }
}

}  // namespace kivo
