/*
 * Fits the evaluation's weights to game results by trial and error. mean_error measures how well a
 * set of weights predicts the samples; fit_k minimises it over k, then local_search minimises it
 * over the weights with that k held fixed. initialiser prints the outcome as code. The threads of
 * mean_error read the weights without a lock, so they may change only between calls, as they do in
 * local_search.
 */
#include "tune/tuner.h"

#include <chrono>
#include <cmath>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "evaluation/evaluate.h"

namespace tune {

using evaluation::Weights;

// With k = 1, a q of 0 gives 0.5, 400 gives about 0.909 and -400 about 0.091.
double expected_result(double q, double k) { return 1 / (1 + std::pow(10.0, -k * q / 400)); }

double mean_error(const std::vector<Sample>& samples, const Weights& weights, double k,
                  int threads) {
  if (samples.empty()) {
    return 0;
  }
  // No more threads than samples, and at least one, which also keeps the divisions in slice from
  // dividing by zero.
  threads = std::max(1, std::min<int>(threads, static_cast<int>(samples.size())));
  std::vector<double> sums(threads, 0.0);
  const auto slice = [&](int t) {
    // Multiplying before dividing makes the slices meet without gap or overlap: 10 samples on 3
    // threads give 0-3, 3-6 and 6-10.
    const std::size_t from = samples.size() * t / threads;
    const std::size_t to = samples.size() * (t + 1) / threads;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      const Sample& s = samples[i];
      int q = evaluation::evaluate(s.leaf, weights);
      // The evaluation is from the side to move, the result from white's side.
      if (s.leaf.side_to_move() == position::black) {
        q = -q;
      }
      const double d = s.result - expected_result(q, k);
      sum += d * d;
    }
    // Each thread writes only its own element, so no lock is needed.
    sums[t] = sum;
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back(slice, t);
  }
  slice(0);
  for (std::thread& w : workers) {
    w.join();
  }
  // Added in slice order, not in order of finishing, so equal evaluations give exactly equal
  // errors for a given thread count. local_search relies on this when it compares errors with ==.
  double total = 0;
  for (const double s : sums) {
    total += s;
  }
  return total / static_cast<double>(samples.size());
}

double fit_k(const std::vector<Sample>& samples, const Weights& weights, int threads) {
  // Golden-section search: the error is unimodal in k.
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  double a = 0.1, b = 4.0;
  // The first inner points are about 1.59 and 2.51. With this ratio the point that survives a
  // round falls where the smaller interval needs it, so each round costs one new mean_error; about
  // 22 rounds reach the 1e-4 width.
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = mean_error(samples, weights, c, threads);
  double fd = mean_error(samples, weights, d, threads);
  while (b - a > 1e-4) {
    // A lower error at c puts the minimum below d, so the interval becomes [a, d] and the old c
    // serves as the new d.
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - ratio * (b - a);
      fc = mean_error(samples, weights, c, threads);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + ratio * (b - a);
      fd = mean_error(samples, weights, d, threads);
    }
  }
  return (a + b) / 2;
}

Weights local_search(const std::vector<Sample>& samples, Weights start, double k,
                     const SearchOptions& options) {
  Weights weights = start;
  // Pointers into the local weights: a write through one changes what mean_error and acceptable
  // see next.
  std::vector<int*> numbers;
  std::vector<std::string> names;
  for_each_weight(weights, [&](const std::string& name, int& number) {
    if (!options.tuned || options.tuned(name)) {
      numbers.push_back(&number);
      names.push_back(name);
    }
  });
  std::vector<int> steps(numbers.size(), std::max(1, options.first_step));
  std::vector<bool> inert(numbers.size(), false);
  double best = mean_error(samples, weights, k, options.threads);
  double best_validation = options.validation ? options.validation(weights) : 0;
  // The weights that best_validation was measured on. The two must be updated together, as these
  // are returned when a later pass does no better.
  Weights validated = weights;
  const auto started = std::chrono::steady_clock::now();
  for (int pass = 0; pass < options.passes; ++pass) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (elapsed >= options.seconds) {
      break;
    }
    int moved = 0;
    bool coarse = false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (inert[i]) {
        continue;
      }
      bool kept = false;
      bool changed_nothing = true;
      for (const int direction : {+1, -1}) {
        *numbers[i] += direction * steps[i];
        if (!options.acceptable || options.acceptable(weights)) {
          const double error = mean_error(samples, weights, k, options.threads);
          changed_nothing = changed_nothing && error == best;
          // A tie is not kept, so best falls with each kept change.
          if (error < best) {
            best = error;
            kept = true;
            // Leaves before the undo below, so the change stays in weights.
            break;
          }
        } else {
          // A refused change was never measured, so it cannot show that no sample reads the
          // weight.
          changed_nothing = false;
        }
        *numbers[i] -= direction * steps[i];
      }
      if (kept) {
        ++moved;
      } else if (changed_nothing && pass == 0) {
        inert[i] = true;  // no sample reads it
      } else if (steps[i] > 1) {
        // From 8 a step goes to 4, 2 and 1, once for each pass in which neither direction helps; a
        // kept change leaves it as it is.
        steps[i] /= 2;
      }
      coarse = coarse || steps[i] > 1;
    }
    const double validation = options.validation ? options.validation(weights) : 0;
    if (options.log != nullptr) {
      *options.log << "pass " << pass + 1 << ": error " << best << ", " << moved
                   << " weights moved";
      if (options.validation) {
        *options.log << ", validation error " << validation;
      }
      *options.log << std::endl;
    }
    if (options.validation) {
      if (validation >= best_validation) {
        return validated;
      }
      best_validation = validation;
      validated = weights;
    }
    if (moved == 0 && !coarse) {
      break;
    }
  }
  return weights;
}

std::string initialiser(const Weights& weights) {
  // Each field's numbers in order: a Score's two, an array's Scores, an int.
  std::vector<std::pair<std::string, std::vector<int>>> fields;
  std::vector<bool> is_array;
  std::vector<bool> is_score;
  for_each_weight(weights, [&](const std::string& name, const int& number) {
    std::string base = name;
    bool score = false, array = false;
    // The ending comes off first, as the index stands before it: "name[2].mg" becomes "name[2]",
    // then "name".
    if (base.ends_with(".mg") || base.ends_with(".eg")) {
      base.resize(base.size() - 3);
      score = true;
    }
    if (base.ends_with("]")) {
      base.resize(base.rfind('['));
      array = true;
    }
    // Only the last field is compared, so for_each_weight must give a field's numbers one after
    // another.
    if (fields.empty() || fields.back().first != base) {
      fields.push_back({base, {}});
      is_array.push_back(array);
      is_score.push_back(score);
    }
    fields.back().second.push_back(number);
  });
  std::ostringstream out;
  out << "constexpr Weights tuned_weights() {\n  Weights w{};\n";
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::vector<int>& n = fields[f].second;
    out << "  w." << fields[f].first << " = ";
    if (!is_score[f]) {
      out << n[0];
    } else if (!is_array[f]) {
      out << "{" << n[0] << ", " << n[1] << "}";
    } else {
      out << "{{";
      // Numbers go in pairs: 0 and 1 make the first Score, 2 and 3 the second.
      for (std::size_t i = 0; i < n.size(); i += 2) {
        out << (i ? ", " : "") << "{" << n[i] << ", " << n[i + 1] << "}";
      }
      out << "}}";
    }
    out << ";\n";
  }
  out << "  return w;\n}\n";
  return out.str();
}

}  // namespace tune
