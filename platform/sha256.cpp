#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string to_hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(static_cast<std::size_t>(length) * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return hex;
}

EVP_MD_CTX* context_of(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// The algorithm is looked up once; each digest only re-initialises a context.
const EVP_MD* sha256_method() {
  static const EVP_MD* const method = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return method;
}

// Finished contexts are kept per thread and reused, so a digest costs no
// allocation once the first one of a thread is made.
struct SpareContexts {
  std::vector<EVP_MD_CTX*> contexts;
  ~SpareContexts() {
    for (EVP_MD_CTX* context : contexts) EVP_MD_CTX_free(context);
  }
};
thread_local SpareContexts spare_contexts;

EVP_MD_CTX* take_context() {
  if (!spare_contexts.contexts.empty()) {
    EVP_MD_CTX* context = spare_contexts.contexts.back();
    spare_contexts.contexts.pop_back();
    return context;
  }
  return EVP_MD_CTX_new();
}

}  // namespace

Sha256::Sha256() : context_(take_context()) {
  // A digest that cannot be set up cannot be trusted: stop rather than
  // produce a wrong fingerprint.
  if (context_ == nullptr || EVP_DigestInit_ex(context_of(context_), sha256_method(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
  if (spare_contexts.contexts.size() < 8) spare_contexts.contexts.push_back(context_of(context_));
  else EVP_MD_CTX_free(context_of(context_));
}

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_of(context_), bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_of(context_), digest.data(), &length) != 1) std::abort();
  return to_hex(digest.data(), length);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

}  // namespace platform
