#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/KeyValueStore.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"

// One identifier is drawn for every decoded contact, so this sits on the input hot path.
static void BM_UuidRandom(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvelo::Uuid::random());
  }
}
BENCHMARK(BM_UuidRandom);

static void BM_UuidToString(benchmark::State& state) {
  const auto id = orvelo::Uuid::random();
  for (auto _ : state) {
    benchmark::DoNotOptimize(id.toString());
  }
}
BENCHMARK(BM_UuidToString);

namespace {

// A settings file of the size the driver keeps (about forty keys) in a fresh folder.
struct DefaultsFixture {
  DefaultsFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelo-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    store = orvelo::KeyValueStore::openFile(folder / "defaults.plist", *orvelo::SystemClock::shared(), writer);
    for (int i = 0; i < 40; ++i) (void)store.set("setting" + std::to_string(i), orvelo::PlistValue(i * 0.5));
    (void)store.flush();
  }
  ~DefaultsFixture() {
    store = orvelo::KeyValueStore::inMemory();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::shared_ptr<orvelo::ManualSerialQueue> writer = std::make_shared<orvelo::ManualSerialQueue>();
  orvelo::KeyValueStore store = orvelo::KeyValueStore::inMemory();
};

}  // namespace

// What a slider step costs the main thread: the value in memory and a write scheduled.
static void BM_DefaultsSetWritesBehind(benchmark::State& state) {
  DefaultsFixture fixture;
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.store.set("palmDistanceThreshold", orvelo::PlistValue(value += 1)));
  }
  fixture.writer->runAll();
}
BENCHMARK(BM_DefaultsSetWritesBehind);

// The write itself (encode, temporary file, fsync, rename, folder fsync), now off the main thread.
static void BM_DefaultsFlushOneChange(benchmark::State& state) {
  DefaultsFixture fixture;
  double value = 0;
  for (auto _ : state) {
    (void)fixture.store.set("palmDistanceThreshold", orvelo::PlistValue(value += 1));
    benchmark::DoNotOptimize(fixture.store.flush());
  }
  fixture.writer->runAll();
}
BENCHMARK(BM_DefaultsFlushOneChange)->Unit(benchmark::kMillisecond);
