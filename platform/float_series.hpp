#pragma once
// An immutable series of doubles shared by every record that holds it.
//
// A training return series is read once from its trace and then held by the
// trace, the design's register input, its canonical branches, the estimator
// and every program's global register input. Copying a FloatSeries copies a
// pointer, never the values. Its compact JSON text (the record writer's float
// array) and the SHA-256 of that text are written at most once, on first use,
// and shared by every holder: registers hash the same bytes again and again.
// The text may be dropped to save memory (drop_text) and is then written
// again when next asked for; the digest, being small, is kept.
//
// The values may be read from any thread (the estimator's workers do); the
// text and its digest are made under a lock. A text handed out stays valid
// until drop_text is called, which only the owner of the request does
// between steps.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FloatSeries {
 public:
  FloatSeries();
  FloatSeries(std::vector<double> values);  // NOLINT: a series is its values
  FloatSeries(std::initializer_list<double> values);

  std::span<const double> values() const { return {shared_->values.data(), shared_->values.size()}; }
  operator std::span<const double>() const { return values(); }  // NOLINT: read as its values
  // The values as a vector, for code that wants one (no copy).
  const std::vector<double>& vector() const { return shared_->values; }
  std::size_t size() const { return shared_->values.size(); }
  bool empty() const { return shared_->values.empty(); }
  const double* begin() const { return shared_->values.data(); }
  const double* end() const { return shared_->values.data() + shared_->values.size(); }
  double operator[](std::size_t i) const { return shared_->values[i]; }
  double front() const { return shared_->values.front(); }
  double back() const { return shared_->values.back(); }

  // The compact JSON text of the values, `[1.0,-0.5]` (non-finite as null),
  // written on first use and kept for every holder.
  std::string_view json_text() const;
  // Lowercase hex SHA-256 of json_text(), computed on first use.
  std::string json_sha256() const;
  // Frees the kept text; returns the bytes freed.
  std::size_t drop_text() const;
  // Bytes held: the values, and the text while kept.
  std::size_t held_bytes() const;
  // Whether two series share their values (one read, not two equal ones).
  bool shares_values_with(const FloatSeries& other) const { return shared_ == other.shared_; }

  // Elementwise by value (so -0.0 equals 0.0 and NaN differs from itself).
  friend bool operator==(const FloatSeries& a, const FloatSeries& b);

 private:
  struct Shared {
    explicit Shared(std::vector<double> v) : values(std::move(v)) {}
    const std::vector<double> values;
    mutable std::mutex lock;
    mutable bool has_text = false;
    mutable std::string text;
    mutable std::string digest;
  };
  std::shared_ptr<const Shared> shared_;
};

}  // namespace platform
