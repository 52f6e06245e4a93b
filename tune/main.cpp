// The tuner's program.
//   tune --records FILE...   the match referee's game records as data lines
//                            "FEN;result" on standard output
//   tune DATA [--threads N] [--passes N] [--seconds S]
//                            Texel's tuning over DATA's positions: the
//                            figures on standard error, the tuned weights
//                            on standard output as a C++ function to paste
//                            into evaluation/weights.h
// Of each ten blocks of a thousand positions, eight are tuned on, one stops
// the tuning when its error no longer falls, and one is held out, its error
// told before and after.
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "tune/quiet.h"
#include "tune/records.h"
#include "tune/tuner.h"

namespace {

using evaluation::Weights;

int records(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      std::cerr << "tune: cannot read " << argv[i] << "\n";
      return 1;
    }
    for (std::string record; std::getline(in, record);) {
      for (const std::string& line : tune::data_lines(record)) {
        std::cout << line << '\n';
      }
    }
  }
  return 0;
}

// What the tuning keeps true of the evaluation, as its tests check it: a
// passed pawn worth more the further it stands, a king's shelter worse as
// its pawns advance or go and a queen comes near, the bishop pair a bonus.
bool keeps_properties(const Weights& w) {
  const auto position_of = [](const std::string& fen) {
    rules::Game game;
    notation::read_fen(fen, game);
    return position::Position(game);
  };
  int previous = 0;
  for (int rank = 2; rank <= 7; ++rank) {
    std::string placement = "1n5k";
    for (int r = 7; r >= 2; --r) {
      placement += r == rank ? "/4P3" : "/8";
    }
    const position::Position pos = position_of(placement + "/1N5K w - - 0 1");
    const int value = evaluation::evaluate(pos, w);
    if ((rank > 2 && value <= previous) ||
        evaluation::trace(pos, w).terms[evaluation::passed_pawns][position::white].eg <= 0) {
      return false;
    }
    previous = value;
  }
  const char* shelters[] = {
      "r4rk1/pppq1ppp/2n5/8/8/2N5/PPPQ1PPP/R4RK1 w - - 0 1",
      "r4rk1/pppq1ppp/2n5/8/6P1/2N5/PPPQ1P1P/R4RK1 w - - 0 1",
      "r4rk1/pppq1ppp/2n5/8/8/2N5/PPPQ1P2/R4RK1 w - - 0 1",
      "r4rk1/ppp2ppp/2n5/8/8/2N4q/PPPQ1P2/R4RK1 w - - 0 1",
  };
  for (int i = 0; i < 4; ++i) {
    const int safety =
        evaluation::trace(position_of(shelters[i]), w).terms[evaluation::king_safety][0].mg;
    if (i > 0 && safety >= previous) {
      return false;
    }
    previous = safety;
  }
  return w.bishop_pair.eg > 0;
}

// The weights of endgame knowledge stay as set: rules, not predictions.
bool tuned(const std::string& name) {
  for (const char* fixed : {"known_win", "mate_", "scale_"}) {
    if (name.starts_with(fixed)) {
      return false;
    }
  }
  return true;
}

int tuning(int argc, char** argv) {
  const char* data = argv[1];
  tune::SearchOptions options;
  options.threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--threads") {
      options.threads = std::stoi(argv[i + 1]);
    } else if (flag == "--passes") {
      options.passes = std::stoi(argv[i + 1]);
    } else if (flag == "--seconds") {
      options.seconds = std::stod(argv[i + 1]);
    } else {
      std::cerr << "tune: unknown option " << flag << "\n";
      return 2;
    }
  }
  options.tuned = tuned;
  options.acceptable = keeps_properties;
  options.log = &std::cerr;
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  std::ifstream in(data);
  if (!in) {
    std::cerr << "tune: cannot read " << data << "\n";
    return 1;
  }
  std::vector<tune::Labelled> lines;
  for (std::string line; std::getline(in, line);) {
    if (const auto labelled = tune::read_data_line(line)) {
      lines.push_back(*labelled);
    }
  }
  // The quiet leaves, found once with the weights to start from.
  const Weights start = evaluation::default_weights;
  std::vector<std::optional<tune::Sample>> found(lines.size());
  std::vector<std::thread> workers;
  for (int t = 0; t < options.threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < lines.size(); i += options.threads) {
        rules::Game game;
        if (!notation::read_fen(lines[i].fen, game).empty()) {
          continue;
        }
        if (auto leaf = tune::quiet_leaf(position::Position(game), start)) {
          found[i] = tune::Sample{std::move(*leaf), lines[i].result};
        }
      }
    });
  }
  for (std::thread& w : workers) {
    w.join();
  }
  std::vector<tune::Sample> training, validation, held_out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) {
      const std::size_t block = (i / 1000) % 10;
      (block == 9 ? held_out : block == 8 ? validation : training).push_back(std::move(*found[i]));
    }
  }
  std::cerr << lines.size() << " positions read, "
            << training.size() + validation.size() + held_out.size() << " quiet leaves ("
            << training.size() << " to tune on, " << validation.size() << " to stop on, "
            << held_out.size() << " held out), in " << seconds() << " s\n";

  const double k = tune::fit_k(training, start, options.threads);
  const double train_before = tune::mean_error(training, start, k, options.threads);
  const double held_before = tune::mean_error(held_out, start, k, options.threads);
  std::cerr << "K " << k << "\nbefore: error " << train_before << " tuned on, " << held_before
            << " held out\n";
  options.validation = [&](const Weights& w) {
    return tune::mean_error(validation, w, k, options.threads);
  };
  const Weights tuned_weights = tune::local_search(training, start, k, options);
  const double train_after = tune::mean_error(training, tuned_weights, k, options.threads);
  const double held_after = tune::mean_error(held_out, tuned_weights, k, options.threads);
  std::cerr << "after: error " << train_after << " tuned on, " << held_after << " held out\n"
            << (held_after < held_before ? "held-out error lower" : "held-out error NOT lower")
            << ", " << seconds() << " s in all\n";
  std::cout << tune::initialiser(tuned_weights);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--records") {
    return records(argc, argv);
  }
  if (argc < 2 || std::string(argv[1]).starts_with("-")) {
    std::cerr << "usage: tune --records FILE... > DATA\n"
                 "       tune DATA [--threads N] [--passes N] [--seconds S] > WEIGHTS\n";
    return 2;
  }
  return tuning(argc, argv);
}
