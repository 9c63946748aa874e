/*
 * Drives CompatibilityCatalogRefresh with manual queues, a fake clock and a scripted HTTP client,
 * so every step runs only when the test pumps it. refresh reports whether a download started. The
 * download runs on the worker queue, and its result is installed on the main queue, where the
 * completion callback runs and selection starts answering from the new catalog. The updater
 * factory runs once per refresh object; without a catalog address nothing is queued and the
 * bundled catalog is served. A cancel, a failed response or a destroyed owner each end the refresh
 * without installing or writing a file.
 */
#include "knowledge/CompatibilityCatalogRefresh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Base64.h"
#include "foundation/Logger.h"
#include "foundation/ManualMainQueue.h"
#include "support/ScriptedHttpClient.h"
#include "support/SignedCatalogFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using Start = CompatibilityCatalogRefresh::Start;
using testsupport::ScriptedHttpClient;
using testsupport::TestSigningKey;

constexpr const char* kCatalogURL = "https://catalog.example.com/catalog.json";

class CompatibilityCatalogRefreshTest : public ::testing::Test {
 protected:
  CompatibilityCatalogRefreshTest() {
    clock_->setWallTime(kNow);
    // By default the server answers 200 with one body piece, a package signed by key_ that
    // installs as revision 8.
    client_->respond({HttpClient::ResponseHead{200, kCatalogURL, std::nullopt}, {replacePackage(key_, 1, 8)}});
  }

  // The values are moved into the closure, so the factory owns them. Each call counts itself and
  // builds an updater in the temporary folder that starts from revision 7.
  CompatibilityCatalogRefresh::UpdaterFactory factory(AppInfo::Values values) {
    return [this, values = std::move(values)] {
      ++factoryCalls_;
      return CompatibilityCatalogUpdater::make(folder_.path(), AppInfo(values), client_,
                                               CompatibilityCatalog::fromData(catalogBytes(7)).value());
    };
  }
  // An address, key_'s public key in Base64 and a build version make a configured updater that
  // downloads.
  CompatibilityCatalogRefresh::UpdaterFactory configured() {
    return factory({{std::string(AppInfo::kCatalogURLKey), kCatalogURL},
                    {std::string(AppInfo::kCatalogPublicKeyKey), base64Encode(key_.publicKeyBytes())},
                    {std::string(AppInfo::kBuildVersionKey), "3"}});
  }
  std::unique_ptr<CompatibilityCatalogRefresh> makeRefresh(CompatibilityCatalogRefresh::UpdaterFactory f) {
    return std::make_unique<CompatibilityCatalogRefresh>(std::move(f), mainQueue_, worker_, clock_);
  }

  // Lets the download run, then its result reach the main thread.
  void runRefresh() {
    // The order matters: the main queue has nothing to run until the worker has finished the
    // download.
    worker_->runAll();
    mainQueue_.runUntilIdle();
  }

  TestSigningKey key_ = TestSigningKey::generate();
  testing::TemporaryFolder folder_;
  std::shared_ptr<ScriptedHttpClient> client_ = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // mainQueue_ is built from clock_, so clock_ must stay declared above it; members are
  // constructed in declaration order.
  ManualMainQueue mainQueue_{clock_};
  std::shared_ptr<ManualSerialQueue> worker_ = std::make_shared<ManualSerialQueue>();
  int factoryCalls_ = 0;
  int installedCalls_ = 0;
};

TEST_F(CompatibilityCatalogRefreshTest, WithoutConfigurationNothingHappensAndTheLogSaysWhy) {
  CaptureLogSink logs;
  auto refresh = makeRefresh(factory({}));
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::notConfigured);
  // The second call also answers notConfigured without calling the factory again.
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::notConfigured);
  EXPECT_EQ(factoryCalls_, 1);  // the configuration is read once
  EXPECT_TRUE(logs.contains("Compatibility catalog download is off: no catalog address is configured"));
  EXPECT_EQ(worker_->pendingCount(), 0u);
  EXPECT_TRUE(client_->requests().empty());

  const auto selection = refresh->selection();
  const auto& builtIn = CompatibilityCatalog::bundled();
  ASSERT_TRUE(builtIn.has_value());
  // With downloads off, selection falls back to the bundled catalog for both hints and shadow
  // plans.
  ASSERT_TRUE(selection.hints.has_value() && selection.shadowPlans.has_value());
  EXPECT_EQ(selection.hints->revision(), builtIn->revision());
  EXPECT_EQ(selection.shadowPlans->revision(), builtIn->revision());
}

TEST_F(CompatibilityCatalogRefreshTest, DownloadsOffTheMainThreadAndInstallsOnIt) {
  auto refresh = makeRefresh(configured());
  EXPECT_EQ(refresh->selection().hints->revision(), 7);

  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  EXPECT_TRUE(refresh->isRunning());
  // A second call while the first is pending starts nothing new.
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::alreadyRunning);
  EXPECT_TRUE(client_->requests().empty());  // nothing happens on the calling thread

  worker_->runAll();
  EXPECT_EQ(client_->requests().size(), 1u);
  EXPECT_EQ(refresh->selection().hints->revision(), 7);  // not installed until the main thread runs
  mainQueue_.runUntilIdle();
  EXPECT_EQ(installedCalls_, 1);
  EXPECT_FALSE(refresh->isRunning());
  EXPECT_EQ(refresh->selection().hints->revision(), 8);
  EXPECT_EQ(factoryCalls_, 1);

  // The same package again is a replay: nothing installed, nobody told, and the refresh ends.
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  runRefresh();
  EXPECT_EQ(installedCalls_, 1);
  EXPECT_FALSE(refresh->isRunning());
}

TEST_F(CompatibilityCatalogRefreshTest, FailedDownloadEndsTheRefreshQuietly) {
  CaptureLogSink logs;
  auto refresh = makeRefresh(configured());
  // A 302 answer counts as a bad server response: it is logged, nothing is installed and no
  // catalog file is written.
  client_->respond({HttpClient::ResponseHead{302, kCatalogURL, 0}, {}});
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  runRefresh();
  EXPECT_EQ(installedCalls_, 0);
  EXPECT_FALSE(refresh->isRunning());
  EXPECT_TRUE(logs.contains("badServerResponse"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "signed_compatibility_catalog.json"));

  // A transport failure ends the refresh the same way.
  client_->fail({HttpClient::ErrorKind::cannotConnect, "connection refused"});
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  runRefresh();
  EXPECT_EQ(installedCalls_, 0);
  EXPECT_FALSE(refresh->isRunning());
}

TEST_F(CompatibilityCatalogRefreshTest, CancelledOrOrphanedResultsAreDropped) {
  auto refresh = makeRefresh(configured());
  // Cancelled while the body streams: the client is told to stop, nothing is installed.
  client_->beforeBody([&] { refresh->cancel(); });
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  runRefresh();
  EXPECT_EQ(installedCalls_, 0);
  EXPECT_EQ(client_->bodyPiecesDelivered(), 0u);
  EXPECT_FALSE(refresh->isRunning());
  // The hook is cleared so later refreshes in this test are not cancelled.
  client_->beforeBody({});

  // Cancelled after the download finished but before the main thread saw it.
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  worker_->runAll();
  // The result is already queued for the main thread; the cancel makes it dropped there.
  refresh->cancel();
  mainQueue_.runUntilIdle();
  EXPECT_EQ(installedCalls_, 0);
  EXPECT_EQ(refresh->selection().hints->revision(), 7);

  // The owner is gone before the result arrives.
  EXPECT_EQ(refresh->refresh([&] { ++installedCalls_; }), Start::started);
  worker_->runAll();
  // The refresh is destroyed while its result is queued. The result finds no owner, so nothing is
  // installed or written.
  refresh.reset();
  mainQueue_.runUntilIdle();
  EXPECT_EQ(installedCalls_, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "signed_compatibility_catalog.json"));
}

}  // namespace
}  // namespace orvelo

namespace orvelo {
namespace {

// The usual factory runs after launch, long after the information it was given: a temporary
// passed to it must not be read once it is gone (the sanitizer build reports such a read).
TEST(CompatibilityCatalogRefreshFactory, StandardUpdaterKeepsItsOwnCopyOfTheInformation) {
  // The AppInfo temporary dies at the end of this statement, so the later factory() call reads
  // only what standardUpdater kept. With only an address configured, the call fails for the
  // missing public key.
  testing::TemporaryFolder folder;
  auto factory = CompatibilityCatalogRefresh::standardUpdater(
      folder.path(), std::make_shared<testsupport::ScriptedHttpClient>(),
      AppInfo({{std::string(AppInfo::kCatalogURLKey), kCatalogURL}}));
  const auto made = factory();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), CompatibilityCatalogUpdater::ConfigurationError::missingPublicKey);
}

}  // namespace
}  // namespace orvelo
