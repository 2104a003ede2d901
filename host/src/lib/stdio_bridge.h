// The command table over lines of text: one JSON request per line in, one JSON answer per line out.
#pragma once

#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "json.h"
#include "lib/commands.h"

namespace kivo {

// Writes whole lines from any thread without interleaving them.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void answer(const Json& id, Outcome outcome);
  void event(std::string_view name, const Json& payload);

 private:
  void write(const Json& line);
  std::mutex mutex_;
  std::ostream& out_;
};

// Answers every line of `in` until its end. Async answers may still be pending on return.
void serveLines(std::istream& in, LineWriter& out, const CommandTable& table);

}  // namespace kivo
