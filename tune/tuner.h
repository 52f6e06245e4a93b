// Texel's tuning of the evaluation's weights: the weights whose quiescence
// scores, through a logistic, best predict the games' results. Each sample
// is a position's quiet leaf (tune/quiet.h), found once, and the game's
// result from white's side; the error is the mean of the squared
// differences between the result and sigmoid(K * q / 400), q the leaf's
// evaluation from white's side, K fitted to the data first. The local search
// moves one weight at a time by its step, keeps a change that lowers the
// error, and halves a weight's step when neither direction does.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "evaluation/weights.h"
#include "position/position.h"

namespace tune {

struct Sample {
  position::Position leaf;
  double result = 0;  // from white's side: 1, 0.5 or 0
};

// 1 / (1 + 10^(-k * q / 400)): the expected result of a score q.
double expected_result(double q, double k);

// The mean squared error of samples under weights, split over threads.
double mean_error(const std::vector<Sample>& samples, const evaluation::Weights& weights, double k,
                  int threads);

// The k in [0.1, 4] with the least mean error under weights.
double fit_k(const std::vector<Sample>& samples, const evaluation::Weights& weights, int threads);

struct SearchOptions {
  int threads = 1;
  int passes = 1000;                                   // at most this many passes over the weights
  double seconds = 1e9;                                // and no new pass after this long
  int first_step = 8;                                  // each weight's first step
  std::function<bool(const std::string& name)> tuned;  // which weights move; all if empty
  std::function<bool(const evaluation::Weights&)> acceptable;  // a change kept only if true
  std::ostream* log = nullptr;                                 // a line a pass
  // The error on positions held out of the search: given, the search stops
  // after the first pass that does not lower it, and gives back the
  // weights of the pass before.
  std::function<double(const evaluation::Weights&)> validation;
};

// From start, the weights the local search ends on: after its passes, its
// time, a pass in which no weight moved at a step of 1, or a pass that did
// not lower the validation error.
evaluation::Weights local_search(const std::vector<Sample>& samples, evaluation::Weights start,
                                 double k, const SearchOptions& options);

// weights as the body of a C++ function that returns them: the lines to
// paste into evaluation/weights.h.
std::string initialiser(const evaluation::Weights& weights);

}  // namespace tune
