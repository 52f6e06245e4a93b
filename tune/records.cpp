/*
 * Turns game records into labelled positions and reads the labelled lines back. data_lines has
 * Reader parse a record by recursive descent into a tree of Values, then joins the game's result
 * to the FEN of each ply it keeps. read_data_line splits such a line again. Reader moves one
 * offset through the text, so each step starts where the last one stopped.
 */
#include "tune/records.h"

#include <cctype>
#include <map>

#include "notation/fen.h"
#include "rules/rules.h"

namespace tune {

namespace {

// A JSON value, as much of one as the records need: strings, numbers (kept
// as their text), objects and arrays; true, false and null as text too.
struct Value {
  enum Kind { text, object, array } kind = text;
  std::string string;
  std::map<std::string, Value> members;
  std::vector<Value> elements;

  // Null also when this Value is no object, since its members are then empty; data_lines can so
  // ask any element of "plies" for its "fen".
  const Value* member(const std::string& name) const {
    const auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
  }
};

class Reader {
 public:
  // Keeps a view and no copy: the text must outlive the Reader.
  explicit Reader(std::string_view text) : text_(text) {}

  bool read(Value& value) {
    skip_space();
    if (at_end()) {
      return false;
    }
    const char c = text_[at_];
    if (c == '{') {
      return read_object(value);
    }
    if (c == '[') {
      return read_array(value);
    }
    if (c == '"') {
      return read_string(value.string);
    }
    // A bare word such as 12.5e-3 or null is kept whole, its form unchecked. A stray ',' or '}'
    // gives an empty run, which fails the read.
    const std::size_t start = at_;
    while (!at_end() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                         text_[at_] == '-' || text_[at_] == '+' || text_[at_] == '.')) {
      ++at_;
    }
    value.string = std::string(text_.substr(start, at_ - start));
    return at_ > start;
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }
  void skip_space() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
      ++at_;
    }
  }
  // Moves past c only when it is there, so it serves both for required marks and to ask whether a
  // ',' or a closing bracket follows.
  bool take(char c) {
    skip_space();
    if (!at_end() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool read_string(std::string& out) {
    if (!take('"')) {
      return false;
    }
    while (!at_end() && text_[at_] != '"') {
      if (text_[at_] == '\\') {
        ++at_;
        if (at_end()) {
          return false;
        }
        const char e = text_[at_];
        if (e == 'u') {  // no record's FEN or result holds one: kept as '?'
          // at_ stands on the 'u': these four and the step below pass all five characters. Running
          // past the end is caught, as at_end tests with >=.
          at_ += 4;
          out += '?';
          ++at_;
          continue;
        }
        // An escaped slash, quote or backslash stands for itself, so a FEN written with "\/" comes
        // out with plain slashes.
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        out += text_[at_];
      }
      ++at_;
    }
    return take('"');
  }
  bool read_object(Value& value) {
    value.kind = Value::object;
    take('{');
    if (take('}')) {
      return true;
    }
    do {
      std::string name;
      skip_space();
      if (!read_string(name) || !take(':') || !read(value.members[name])) {
        return false;
      }
    } while (take(','));
    return take('}');
  }
  bool read_array(Value& value) {
    value.kind = Value::array;
    take('[');
    if (take(']')) {
      return true;
    }
    do {
      value.elements.emplace_back();
      if (!read(value.elements.back())) {
        return false;
      }
    } while (take(','));
    return take(']');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<std::string> white_result(const std::string& result) {
  if (result == "1-0") {
    return "1";
  }
  if (result == "0-1") {
    return "0";
  }
  if (result == "1/2-1/2") {
    return "0.5";
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> data_lines(std::string_view record) {
  Value game;
  if (!Reader(record).read(game) || game.kind != Value::object) {
    return {};
  }
  const Value* result = game.member("result");
  const Value* plies = game.member("plies");
  if (result == nullptr || plies == nullptr || plies->kind != Value::array) {
    return {};
  }
  const std::optional<std::string> label = white_result(result->string);
  if (!label) {
    return {};
  }
  std::vector<std::string> lines;
  // Index 8 is the ninth ply, so a game of eight plies or fewer gives no lines.
  for (std::size_t i = skipped_plies; i < plies->elements.size(); ++i) {
    const Value* fen = plies->elements[i].member("fen");
    rules::Game position_game;
    // An empty return from read_fen means the FEN was read. A ply that fails is passed over
    // without losing the rest of the game.
    if (fen == nullptr || !notation::read_fen(fen->string, position_game).empty()) {
      continue;
    }
    if (rules::in_check(position_game)) {
      continue;
    }
    lines.push_back(fen->string + ";" + *label);
  }
  return lines;
}

std::optional<Labelled> read_data_line(std::string_view line) {
  const std::size_t semicolon = line.rfind(';');
  if (semicolon == std::string_view::npos) {
    return std::nullopt;
  }
  Labelled labelled{std::string(line.substr(0, semicolon)), 0};
  const std::string_view result = line.substr(semicolon + 1);
  // Tested before "0", which "0.5" also starts with. Only the start is compared, so a trailing
  // carriage return does no harm.
  if (result.starts_with("0.5")) {
    labelled.result = 0.5;
  } else if (result.starts_with("1")) {
    labelled.result = 1;
  } else if (!result.starts_with("0")) {
    return std::nullopt;
  }
  return labelled;
}

}  // namespace tune
