#include "lib/stdio_bridge.h"

namespace kivo {

void LineWriter::answer(const Json& id, Outcome outcome) {
  Json line = {{"id", id}, {"ok", outcome.ok}};
  line[outcome.ok ? "result" : "error"] = std::move(outcome.value);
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

void refuse(LineWriter& out, const Json& id, const std::string& why) {
  out.answer(id, {false, "Некорректный запрос: " + why});
}

void serveLine(const std::string& text, LineWriter& out, const CommandTable& table) {
  Json request;
  try {
    request = parseJson(text);
  } catch (const JsonTooDeep& failure) {
    return refuse(out, nullptr, failure.what());
  } catch (const Json::parse_error&) {
    return refuse(out, nullptr, "строка не является JSON");
  }
  if (!request.is_object()) return refuse(out, nullptr, "ожидался объект");
  Json id = request.value("id", Json());
  auto command = request.find("command");
  if (command == request.end() || !command->is_string())
    return refuse(out, id, "нет строки command");
  // The arguments move on whole: a written file's text is never copied.
  auto args = request.find("args");
  table.dispatch(command->get<std::string>(), args == request.end() ? Json() : std::move(*args),
                 [&out, id](Outcome outcome) { out.answer(id, std::move(outcome)); });
}

}  // namespace

void serveLines(std::istream& in, LineWriter& out, const CommandTable& table) {
  for (std::string text; std::getline(in, text);) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    serveLine(text, out, table);
  }
}

}  // namespace kivo
