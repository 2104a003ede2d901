#include "lib/stdio_bridge.h"

#include <cctype>
#include <string_view>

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

// Collects the top-level "id" of a request while it is read event by event, so that a line that
// fails later on still gets an answer its client can match.
class TopLevelId : public nlohmann::json_sax<Json> {
 public:
  Json id;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
  bool string(string_t& value) override { return scalar(value); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    atId_ = depth_ == 1 && name == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar(Json value) {
    if (atId_ && (value.is_number() || value.is_string())) id = std::move(value);
    atId_ = false;
    return true;
  }
  bool open() {
    ++depth_;
    atId_ = false;
    return depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool atId_ = false;
};

// Every escape of U+D800 to U+DFFF made U+FFFD: a lone one makes the whole line unreadable, though
// the id beside it is not.
std::string withoutSurrogateEscapes(std::string text) {
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != '\\') continue;
    bool surrogate =
        text[at + 1] == 'u' && at + 5 < text.size() && (text[at + 2] | 0x20) == 'd' &&
        std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos &&
        isHex(text[at + 4]) && isHex(text[at + 5]);
    if (surrogate) text.replace(at + 2, 4, "FFFD");
    ++at;  // the escaped character is never the start of another escape
  }
  return text;
}

// The request's id when it can be read from a line that is not a valid request, else null.
Json readableId(const std::string& text) {
  TopLevelId reader;
  Json::sax_parse(withoutSurrogateEscapes(text), &reader, Json::input_format_t::json, true, false);
  return reader.id;
}

void refuse(LineWriter& out, const Json& id, const std::string& why) {
  out.answer(id, {false, "Некорректный запрос: " + why});
}

void serveLine(const std::string& text, LineWriter& out, const CommandTable& table) {
  Json request;
  try {
    request = parseJson(text);
  } catch (const JsonTooDeep& failure) {
    return refuse(out, readableId(text), failure.what());
  } catch (const Json::parse_error&) {
    return refuse(out, readableId(text), "строка не является JSON");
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
