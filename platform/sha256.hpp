#pragma once
// SHA-256 digests as 64 lowercase hexadecimal characters.

#include <string>
#include <string_view>

namespace platform {

std::string sha256_hex(std::string_view bytes);

// Incremental digest for data that arrives in parts.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string finish_hex();  // the object may not be updated afterwards

 private:
  void* context_;
};

}  // namespace platform
