// Cost of one job of n bands: thread start, band 0 on the caller, joins.
#include "platform/job_threads.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

std::atomic<int> sink{0};

void tiny_band(int band, int) { sink.fetch_add(band, std::memory_order_relaxed); }

void BM_JobBands(benchmark::State& state) {
  thread_set_stack_size(JOB_STACK_SIZE);
  const int bands = static_cast<int>(state.range(0));
  for (auto _ : state) job_run_bands(0, bands, tiny_band);
  state.SetItemsProcessed(state.iterations() * bands);
}
BENCHMARK(BM_JobBands)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
