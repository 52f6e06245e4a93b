// The words of commands read as numbers and as a "go"'s limits.
#include "uci/parse.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/line_reader.h"

namespace uci {
namespace {

// A decimal integer, with a sign for signed types; digits beyond the type's
// range give its largest (or smallest) value. Nothing if the word is not a
// number.
template <typename Number>
std::optional<Number> number(std::string_view word) {
  const bool negative = std::numeric_limits<Number>::is_signed && !word.empty() && word[0] == '-';
  if (negative || (!word.empty() && word[0] == '+')) {
    word.remove_prefix(1);
  }
  if (word.empty()) {
    return std::nullopt;
  }
  Number value = 0;
  constexpr Number largest = std::numeric_limits<Number>::max();
  for (const char c : word) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<Number>(c - '0');
    value = value > (largest - digit) / 10 ? largest : static_cast<Number>(value * 10 + digit);
  }
  return negative ? static_cast<Number>(-value) : value;
}

constexpr std::string_view go_keywords[] = {"searchmoves", "ponder", "wtime",     "btime",
                                            "winc",        "binc",   "movestogo", "depth",
                                            "nodes",       "mate",   "movetime",  "infinite"};

bool is_keyword(std::string_view word) {
  return std::find(std::begin(go_keywords), std::end(go_keywords), word) != std::end(go_keywords);
}

// A node count: at least 1, a negative one included; nothing if the word
// is not a number.
std::optional<std::uint64_t> node_count(std::string_view word) {
  if (const auto count = number<std::uint64_t>(word)) {
    return std::max<std::uint64_t>(*count, 1);
  }
  return number<long long>(word) ? std::optional<std::uint64_t>(1) : std::nullopt;
}

}  // namespace

std::optional<long long> integer(std::string_view word) { return number<long long>(word); }

control::GoLimits read_go(std::string_view text) {
  const std::vector<std::string_view> words = platform::words(text);
  control::GoLimits limits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    if (word == "infinite") {
      limits.infinite = true;
    } else if (word == "ponder") {
      limits.ponder = true;
    } else if (word == "searchmoves") {
      for (; i + 1 < words.size() && !is_keyword(words[i + 1]); ++i) {
        limits.search_moves.emplace_back(words[i + 1]);
      }
    } else if (word == "nodes") {
      if (const auto count = node_count(next)) {
        limits.nodes = count;
      }
    } else if (const auto value = number<long long>(next); !value) {
      continue;
    } else if (word == "wtime" || word == "btime") {
      limits.time_left[word == "btime"] = *value;
    } else if (word == "winc" || word == "binc") {
      limits.increment[word == "binc"] = *value;
    } else if (word == "movestogo") {
      limits.moves_to_go = *value;
    } else if (word == "movetime") {
      limits.move_time = *value;
    } else if (word == "depth") {
      limits.depth = *value;
    }
  }
  return limits;
}

}  // namespace uci
