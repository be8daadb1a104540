/*
 * Holds a series of doubles behind a shared pointer to one immutable block, so copies share the
 * values, lock, JSON text and digest. json_text and json_sha256 both build the text through
 * ensure_text under the block's mutex. The digest outlives drop_text.
 */
#include "platform/float_series.hpp"

#include "platform/json_writer.hpp"
#include "platform/sha256.hpp"

namespace platform {

FloatSeries::FloatSeries() {
  // Every empty series shares one value.
  static const std::shared_ptr<const Shared> empty = std::make_shared<const Shared>(std::vector<double>{});
  // Default-constructed series all share this one static block, including its lock and text.
  shared_ = empty;
}

FloatSeries::FloatSeries(std::vector<double> values) : shared_(std::make_shared<const Shared>(std::move(values))) {}

FloatSeries::FloatSeries(std::initializer_list<double> values) : FloatSeries(std::vector<double>(values)) {}

namespace {

// Writes the text if it is not kept; the caller holds the lock.
void ensure_text(bool& has_text, std::string& text, std::span<const double> values) {
  if (has_text) return;
  json::write_f64_array(text, values);
  has_text = true;
}

}  // namespace

std::string_view FloatSeries::json_text() const {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  ensure_text(shared_->has_text, shared_->text, values());
  return shared_->text;
}

std::string FloatSeries::json_sha256() const {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  // An empty digest means none has been computed yet. Once set, the digest is never recomputed.
  if (shared_->digest.empty()) {
    ensure_text(shared_->has_text, shared_->text, values());
    shared_->digest = sha256_hex(shared_->text);
  }
  return shared_->digest;
}

std::size_t FloatSeries::drop_text() const {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  const std::size_t freed = shared_->text.capacity();
  // Swapping with a fresh string releases the buffer, which clear() would keep.
  std::string().swap(shared_->text);
  shared_->has_text = false;
  return freed;
}

std::size_t FloatSeries::held_bytes() const {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  // For example, 1000 values at capacity 1000 count 8000 bytes, plus the text capacity and the
  // block itself.
  return shared_->values.capacity() * sizeof(double) + shared_->text.capacity() + sizeof(Shared);
}

bool operator==(const FloatSeries& a, const FloatSeries& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace platform
