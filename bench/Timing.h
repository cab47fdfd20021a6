// Wall-clock timing of repeated runs on the monotonic clock, summarised by their median.
#pragma once

#include <functional>
#include <vector>

namespace bench {

// Seconds on the steady clock from an arbitrary origin.
double NowSeconds();
// The median of the samples (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> samples);

// One run of one contender: answers the seconds its timed part took, or a negative number when
// it failed. A contender that must set up or tidy around its work (a file to truncate) times
// only the work itself.
using Contender = std::function<double()>;

// A contender timed whole: the seconds `work` takes, or -1 when it answers false.
Contender TimeWhole(std::function<bool()> work);

// Runs each contender `runs` times, in rounds: every round runs each contender once, starting
// from a different one each round, so that a slow moment of the machine falls on all of them
// alike. A null contender is skipped (median -1); one that fails gets median -1 and its flag in
// *failed.
std::vector<double> InterleavedMedians(const std::vector<Contender>& contenders, int runs, std::vector<bool>* failed);

}  // namespace bench
