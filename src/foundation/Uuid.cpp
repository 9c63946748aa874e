#include "foundation/Uuid.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

// Random bytes come in blocks from OpenSSL's DRBG (seeded by the kernel), falling back to
// getrandom(); one refill serves 256 identifiers. The DRBG is markedly cheaper per byte than the
// system call.
class RandomPool {
 public:
  void take(std::uint8_t* out, std::size_t count) {
    if (used_ + count > buffer_.size()) refill();
    std::memcpy(out, buffer_.data() + used_, count);
    // Bytes handed out are not kept around in the pool.
    std::memset(buffer_.data() + used_, 0, count);
    used_ += count;
  }

 private:
  void refill() {
    if (RAND_bytes(buffer_.data(), static_cast<int>(buffer_.size())) == 1) {
      used_ = 0;
      return;
    }
    std::size_t filled = 0;
    while (filled < buffer_.size()) {
      const ssize_t got = ::getrandom(buffer_.data() + filled, buffer_.size() - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Without entropy no identifier can be trusted to be unique; this never happens on a
        // kernel that has getrandom (3.17+).
        throw std::runtime_error("getrandom failed");
      }
      filled += static_cast<std::size_t>(got);
    }
    used_ = 0;
  }

  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t used_ = buffer_.size();
};

using ascii::hexDigitValue;

}  // namespace

Uuid Uuid::random() {
  thread_local RandomPool pool;
  Bytes bytes;
  pool.take(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

Uuid Uuid::processUnique() {
  static const Bytes seed = random().bytes();
  // Each thread takes its numbers from the shared counter in blocks, so drawing one costs no
  // atomic operation.
  constexpr std::uint64_t kBlock = 4096;
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::uint64_t next = 0;
  thread_local std::uint64_t end = 0;
  if (next == end) {
    next = counter.fetch_add(kBlock, std::memory_order_relaxed);
    end = next + kBlock;
  }
  const std::uint64_t n = next++;
  Bytes bytes = seed;
  // The counter fills the second half; its top two bits give way to the variant, which leaves
  // 2^62 identifiers before one repeats.
  const std::uint64_t bigEndian = std::endian::native == std::endian::little ? std::byteswap(n) : n;
  std::memcpy(bytes.data() + 8, &bigEndian, sizeof bigEndian);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hexDigitValue(text[i]);
    const int lo = hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::toString() const {
  const Text form = text();
  return std::string(form.data(), form.size());
}

Uuid::Text Uuid::text() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text form{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) form[at++] = '-';
    form[at++] = kHex[bytes_[i] >> 4];
    form[at++] = kHex[bytes_[i] & 0x0F];
  }
  return form;
}

}  // namespace orvelo
