#pragma once
// An HttpClient that answers from a script instead of the network: one scripted response (head
// and body pieces) or one transport error per call, recording what was asked and how much of the
// body the caller accepted. It honours the caller's stop requests like a real client: a refused
// head ends the transfer before any body, a refused piece ends it at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/HttpClient.h"

namespace orvelo::testsupport {

class ScriptedHttpClient final : public HttpClient {
 public:
  struct Response {
    ResponseHead head;
    std::vector<std::vector<std::uint8_t>> body;  // pieces, delivered in order
  };

  void respond(Response response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
    error_.reset();
  }
  void fail(Error error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // Called before the body is delivered (on the calling thread); lets a test act mid-transfer.
  void beforeBody(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    beforeBody_ = std::move(action);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t bodyPiecesDelivered() const {
    std::lock_guard lock(mutex_);
    return piecesDelivered_;
  }

  Expected<void, Error> get(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody) override {
    Response response;
    std::function<void()> beforeBody;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (error_) return Unexpected(*error_);
      response = response_;
      beforeBody = beforeBody_;
    }
    const auto stopped = [] { return Unexpected(Error{ErrorKind::stopped, "stopped by the caller"}); };
    if (!onHead(response.head)) return stopped();
    if (beforeBody) beforeBody();
    for (const auto& piece : response.body) {
      if (request.shouldStop && request.shouldStop()) return stopped();
      {
        std::lock_guard lock(mutex_);
        ++piecesDelivered_;
      }
      if (!onBody(piece)) return stopped();
    }
    return {};
  }

 private:
  mutable std::mutex mutex_;
  Response response_{ResponseHead{200, "", std::nullopt}, {}};
  std::optional<Error> error_;
  std::function<void()> beforeBody_;
  std::vector<Request> requests_;
  std::size_t piecesDelivered_ = 0;
};

}  // namespace orvelo::testsupport
