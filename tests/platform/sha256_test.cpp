/*
 * Checks sha256_hex against fixed digests, including lengths around the 64-byte block and its
 * padding. Also checks that feeding Sha256 in pieces through update, then calling finish_hex,
 * gives the digest of the joined bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.hpp"

namespace platform {
namespace {

// Digests from the FIPS 180-2 examples and `sha256sum` over the same bytes.
TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds a 0x80 byte and an 8-byte length. So 55 bytes fill one block exactly, 56 force a
  // second block, and 63, 64 and 65 sit around the block edge itself.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"[]", "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the 64-byte block and its padding boundary (sha256sum of 'a' * n).
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
  };
  // The size is printed, since the million-byte input would be unreadable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
}

TEST(Sha256Test, IncrementalEqualsWhole) {
  Sha256 digest;
  // The split falls inside the first block, so the state carries partial input between update
  // calls.
  digest.update("a");
  digest.update("bc");
  EXPECT_EQ(digest.finish_hex(), sha256_hex("abc"));
}

}  // namespace
}  // namespace platform
