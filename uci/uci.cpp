// The UCI protocol loop and the moves it exchanges with the GUI.
#include "uci/uci.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"

namespace uci {
namespace {

using engine::board;

constexpr int side_bits = engine::white | engine::black;

// Whether the play step plays from -> to for the side to move; the position
// is left as it was either way.
bool play_step_accepts(int from, int to) {
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  engine::move_from = from;
  engine::move_to = to;
  const bool played = engine::play();
  std::memcpy(board, saved, sizeof saved);
  return played;
}

std::string move_text(int from, int to) {
  std::string text = notation::square_name(from) + notation::square_name(to);
  if (engine::promotes(board[from] & 7, to)) {
    text += 'q';
  }
  return text;
}

// A line read from in, cut at max_line bytes, without its line ending.
// Returns false at the end of input.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    any = true;
    if (line.size() < max_line) {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return any || c == '\n';
}

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    tokens.push_back(line.substr(start, end - start));
    at = end;
  }
  return tokens;
}

void send(std::FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// The words of a command, the command itself first.
using Words = std::span<const std::string_view>;

void set_position(std::FILE* out, Words tokens) {
  std::size_t at = 1;
  if (at < tokens.size() && tokens[at] == "startpos") {
    engine::set_up();
    ++at;
  } else if (at < tokens.size() && tokens[at] == "fen") {
    std::string fen;
    for (++at; at < tokens.size() && tokens[at] != "moves"; ++at) {
      fen += std::string(tokens[at]) + ' ';
    }
    if (const std::string why = notation::read_fen(fen); !why.empty()) {
      send(out, "info string invalid fen: " + why);
      return;
    }
  } else {
    return;
  }
  if (at < tokens.size() && tokens[at] == "moves") {
    for (++at; at < tokens.size(); ++at) {
      if (!apply_move(tokens[at])) {
        send(out, "info string illegal move: " + std::string(tokens[at]));
        return;
      }
    }
  }
}

// Runs the engine's move choice and sends what it found; returns the
// bestmove line, which the caller sends now or, while pondering or in an
// infinite search, once the GUI says stop.
std::string go(std::FILE* out) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t nodes_before = engine::search_calls;
  engine::move_from = -1;
  engine::move_to = -1;
  const int score = engine::think();
  const std::string move = move_to_send();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
  std::string info = "info depth 4 score cp " + std::to_string(score * 100) + " nodes " +
                     std::to_string(engine::search_calls - nodes_before) + " time " +
                     std::to_string(milliseconds);
  if (!move.empty()) {
    info += " pv " + move;
  }
  send(out, info);
  return "bestmove " + (move.empty() ? std::string("(none)") : move);
}

}  // namespace

bool apply_move(std::string_view move) {
  if (move.size() != 4 && move.size() != 5) {
    return false;
  }
  const int from = notation::square_index(move.substr(0, 2));
  const int to = notation::square_index(move.substr(2, 2));
  if (from < 0 || to < 0 || from == to) {
    return false;
  }
  const int mover = board[from];
  if ((mover & engine::side) == 0) {
    return false;
  }
  int placed = mover;
  if (move.size() == 5) {
    constexpr std::string_view letters = "nkbrq";  // types knight..queen
    const std::size_t letter = letters.find(move[4]);
    if (!engine::promotes(mover & 7, to) || letter == std::string_view::npos || move[4] == 'k') {
      return false;
    }
    placed = (mover & side_bits) + engine::knight + static_cast<int>(letter);
  } else if (engine::promotes(mover & 7, to)) {
    placed = (mover & side_bits) + engine::queen;
  }

  const int row = from & 0x70;
  if (engine::is_pawn(mover & 7) && board[to] == 0 && (from & 7) != (to & 7)) {
    board[row | (to & 7)] = 0;  // en passant: the pawn passed stands beside the start square
  }
  if ((mover & 7) == engine::king && row == (to & 0x70) &&
      ((to & 7) - (from & 7) == 2 || (from & 7) - (to & 7) == 2)) {
    const int rook_from = row | ((to & 7) > (from & 7) ? 7 : 0);
    const int rook_to = (from + to) / 2;
    if (board[rook_from] == (mover & side_bits) + engine::rook) {
      board[rook_to] = board[rook_from];
      board[rook_from] = 0;
    }
  }
  board[to] = static_cast<std::int8_t>(placed);
  board[from] = 0;
  engine::side = engine::opponent(engine::side);
  return true;
}

std::string move_to_send() {
  const int chosen_from = engine::move_from;
  const int chosen_to = engine::move_to;
  if (engine::on_board(chosen_from) && engine::on_board(chosen_to) &&
      play_step_accepts(chosen_from, chosen_to)) {
    return move_text(chosen_from, chosen_to);
  }
  // Candidates in generation order (squares in scan order, each piece's
  // steps in order, each ray square by square); the play step decides which
  // of them are moves.
  for (int from = 0; from < 128; ++from) {
    if (!engine::on_board(from) || (board[from] & engine::side) == 0) {
      continue;
    }
    for (const std::int8_t* step = engine::piece_steps[board[from] & 7].data(); *step != 0;
         ++step) {
      for (int to = from + *step; engine::on_board(to); to += *step) {
        if (play_step_accepts(from, to)) {
          return move_text(from, to);
        }
      }
    }
  }
  return "";
}

int run(std::FILE* in, std::FILE* out) {
  engine::set_up();
  std::string line;
  std::string pending_bestmove;  // held back during "go infinite" and "go ponder"
  while (read_line(in, line)) {
    if (std::ferror(out)) {
      return 1;  // nobody can hear the replies any more
    }
    const std::vector<std::string_view> words = split(line);
    // Unknown words before a command are passed over.
    constexpr std::string_view commands[] = {"uci",   "isready",   "ucinewgame", "position",
                                             "go",    "stop",      "ponderhit",  "quit",
                                             "debug", "setoption", "register"};
    const auto first =
        std::find_first_of(words.begin(), words.end(), std::begin(commands), std::end(commands));
    if (first == words.end()) {
      continue;
    }
    const Words tokens(first, words.end());
    const std::string_view command = tokens[0];
    const auto release_pending_bestmove = [&] {
      if (!pending_bestmove.empty()) {
        send(out, pending_bestmove);
        pending_bestmove.clear();
      }
    };
    if (command == "uci") {
      send(out, "id name chess");
      send(out, "id author the chess developers");
      send(out, "uciok");
    } else if (command == "isready") {
      send(out, "readyok");
    } else if (command == "quit") {
      return 0;
    } else if (command == "stop" || command == "ponderhit") {
      release_pending_bestmove();
    } else if (command == "ucinewgame" || command == "position" || command == "go") {
      release_pending_bestmove();
      if (command == "ucinewgame") {
        engine::set_up();
      } else if (command == "position") {
        set_position(out, tokens);
      } else {
        const bool wait_for_stop =
            std::find_if(tokens.begin(), tokens.end(), [](std::string_view token) {
              return token == "infinite" || token == "ponder";
            }) != tokens.end();
        std::string bestmove = go(out);
        if (wait_for_stop) {
          pending_bestmove = std::move(bestmove);
        } else {
          send(out, bestmove);
        }
      }
    }
  }
  return 0;
}

}  // namespace uci
