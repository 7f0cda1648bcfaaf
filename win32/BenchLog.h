// Timestamps for the window's benchmark (scripts/bench-win-gui): with ORVANTA_BENCH_LOG
// naming a file, each mark appends "<ms since the process started> <event>" to it.
#pragma once

namespace orv::win {

void BenchMark(const char* event);
// A mark with a duration in microseconds.
void BenchMark(const char* event, long long micros);

} // namespace orv::win
