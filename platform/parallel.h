#pragma once
// Work split over threads of our own (not a library pool), so that the thread checker sees
// every handoff: the caller waits for all parts before it returns.
#include <functional>
#include <string>

namespace tesk {

// Runs f(0) .. f(n - 1), each on a thread of its own when n > 1.
void ForEachParallel(int n, const std::function<void(int)>& f);
// Splits rows 0..rows-1 into at most `parts` bands and runs f(first, end) for each band on
// threads of their own.
void ForEachBand(int rows, int parts, const std::function<void(int, int)>& f);
// How many bands ForEachBand makes of the rows, and the same split with each band's number
// (0 .. BandCount - 1, in the order of the rows) given first, for results kept per band.
int BandCount(int rows, int parts);
void ForEachNumberedBand(int rows, int parts, const std::function<void(int, int, int)>& f);
// The cores to share out: those the process may run on (its CPU affinity), no more than its
// cgroup's CPU quota allows, at least 1. Read once per process.
int CoreCount();
// The same, reading the quota under the given cgroup folder; not cached.
int CoreCountWithin(const std::string& cgroupRoot);

}  // namespace tesk
