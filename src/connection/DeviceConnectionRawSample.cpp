// Raw touch samples: the device layer's one recording session. It starts on the sole connected
// touchscreen, is fed by the report path (DeviceCapturedInputReports.cpp), ends at its three-second
// deadline or when the sample fills, and is kept for a minute for the user to save. Input resets,
// route resets, a disconnect, a discarded adaptation and the coordinator's calibration discard it.
//
// Both timers are main-queue work items that hold the layer (and the deadline also the session)
// weakly and act only while their session is still the running one. Main thread only.

#include <algorithm>
#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"

namespace orvelo {

std::optional<Uuid> DeviceConnection::startRawTouchSample(ActiveRawSample::ChangeHandler onChange) {
  if (state_->rawSample || !state_->captureAllowed || state_->connectedDevices.size() != 1) return std::nullopt;
  const auto& [key, connection] = *state_->connectedDevices.begin();
  const auto record = attachment(key);
  if (!record || record->contactDown || record->automaticModeTrial || record->modeTrialOutput.releasePending) {
    return std::nullopt;
  }
  if (state_->runtime && state_->runtime->wizardTargetKey()) return std::nullopt;
  // A connection always carries its device and input; without them there is nothing to feed it.
  if (!connection.device || !connection.inputObservation) return std::nullopt;
  const auto identity = rawDeviceIdentity(*connection.device);
  if (!identity) return std::nullopt;
  const auto descriptorProperty = connection.device->property("ReportDescriptor");
  const auto* descriptor = descriptorProperty ? descriptorProperty->data() : nullptr;
  if (!descriptor) return std::nullopt;
  auto sample = RawTouchSample::make(*descriptor, identity->vendorID, identity->productID, ports_.clock->uptime());
  if (!sample) return std::nullopt;

  auto session = std::make_shared<ActiveRawSample>();
  session->id = Uuid::random();
  session->key = key;
  session->epoch = connection.inputObservation->inputEpoch().generation();
  session->minimumTimestamp = ports_.clock->hostTicks();
  session->onChange = std::move(onChange);
  session->sample = std::move(*sample);
  state_->rawSample = session;

  session->timer = postAfterIfStillCurrent(
      RawTouchSample::kWindowSeconds,
      [](const auto& layer, auto& running) {
        if (layer->state_->rawSample != running) return;
        running->sample.finish(layer->ports_.clock->uptime());
        layer->publishRawSample(std::move(running));
      },
      session);
  logger_.info("Raw touch sample started");
  return session->id;
}

void DeviceConnection::publishRawSample(std::shared_ptr<ActiveRawSample> session) {
  // `session` is held until the end: the caller's handler may end the session while it runs.
  const auto& status = session->sample.status.value;
  if (std::holds_alternative<RawTouchSampleStatus::Empty>(status)) {
    discardRawTouchSample(session->id, RawTouchSampleStatus::empty());
    return;
  }
  const auto* ready = std::get_if<RawTouchSampleStatus::Ready>(&status);
  if (!ready || !session->sample.expiresAt) return;
  if (session->timer) session->timer->cancel();
  const auto id = session->id;
  const double delay = std::max(*session->sample.expiresAt - ports_.clock->uptime(), 0.0);
  session->timer = postAfterIfStillCurrent(
      delay, [id](const auto& layer) { layer->discardRawTouchSample(id, RawTouchSampleStatus::expired()); });
  const auto heard = RawTouchSampleStatus::ready(ready->reportCount, ready->byteCount);
  const auto onChange = session->onChange;
  if (onChange) onChange(heard);
}

Expected<std::vector<std::uint8_t>, files::FileError> DeviceConnection::rawTouchSampleJson(const Uuid& id) const {
  const auto noSample = [] {
    return Unexpected(files::FileError{files::FileErrorKind::noSuchFile, "No raw touch sample is ready to save"});
  };
  if (!state_->rawSample || state_->rawSample->id != id) return noSample();
  const auto connection = state_->connectedDevices.find(state_->rawSample->key);
  if (connection == state_->connectedDevices.end() || !connection->second.inputObservation ||
      connection->second.inputObservation->inputEpoch().generation() != state_->rawSample->epoch) {
    return noSample();
  }
  return state_->rawSample->sample.json(ports_.clock->uptime());
}

void DeviceConnection::endSavedRawTouchSample(const Uuid& id) {
  // Saved: the session ends without a status callback; its expiry timer goes with it.
  if (state_->rawSample && state_->rawSample->id == id) state_->rawSample.reset();
}

Expected<void, files::FileError> DeviceConnection::saveRawTouchSample(const Uuid& id, const std::filesystem::path& path) {
  const auto json = rawTouchSampleJson(id);
  if (!json) return Unexpected(json.error());
  if (auto written = files::writeFileAtomically(path, *json); !written) {
    logger_.error("Raw touch sample could not be saved to {}: {}", priv(path.string()), pub(written.error().reason));
    return Unexpected(written.error());
  }
  endSavedRawTouchSample(id);
  return {};
}

void DeviceConnection::discardRawTouchSample(const std::optional<Uuid>& id, const RawTouchSampleStatus& status) {
  if (!state_->rawSample) return;
  if (id && *id != state_->rawSample->id) return;
  // Cleared before the caller hears of it, so the handler may start a new sample.
  const auto session = std::exchange(state_->rawSample, nullptr);
  if (session->onChange) session->onChange(status);
}

}  // namespace orvelo
