// The read-and-hash floor of one request: reads every file named in a list
// (one path a line, repeated as often as the request reads it), whole, and
// SHA-256s its bytes with one reused digest context. Prints the best wall
// time of N passes and the bytes of one pass, as one JSON line.
//
//   velmora_e2e_floor LIST [PASSES]

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool read_and_hash(const std::string& path, std::vector<char>& buffer, EVP_MD_CTX* context, std::uint64_t& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size + 1) buffer.resize(size + 1);
  std::size_t used = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1 || EVP_DigestUpdate(context, buffer.data(), used) != 1 ||
      EVP_DigestFinal_ex(context, digest, &length) != 1)
    return false;
  bytes += used;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora_e2e_floor LIST [PASSES]\n");
    return 2;
  }
  const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<std::string> paths;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) paths.push_back(line);

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::vector<char> buffer;
  double best = 1e300;
  std::uint64_t bytes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& path : paths) {
      if (!read_and_hash(path, buffer, context, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  EVP_MD_CTX_free(context);
  std::printf("{\"seconds\":%.6f,\"bytes\":%llu,\"files\":%zu}\n", best, static_cast<unsigned long long>(bytes),
              paths.size());
  return 0;
}
