// The research evidence store loader over a chain of commit files. The input
// is up to eight commit texts separated by NUL bytes; they are written as the
// mission's commit files 0, 1, ... (each named after the fingerprint it
// claims) next to the snapshots of the test data directory, and the mission is
// loaded. Invariants: nothing crashes; every refusal is a non-empty message; a
// loaded mission has one commit per file, its ledger is the last commit's, and
// its store receipt builds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "fuzz/require.hpp"
#include "platform/json_record.hpp"
#include "platform/sha256.hpp"

namespace {

namespace store = kestrova::research_evidence_store;
namespace fs = std::filesystem;

constexpr std::size_t kMaxCommits = 8;

// A scratch mission directory whose snapshots are every snapshot of the test
// data directory; removed at exit.
struct Mission {
  fs::path root;
  fs::path commits;

  Mission() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velmora-fuzz-commit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    commits = root / "commits";
    fs::create_directories(commits);
    fs::create_directories(root / "snapshots");
    const fs::path evidence = fs::path(VELMORA_SOURCE_DIR) / "tests/data/datadir/research-evidence-v1";
    for (const auto& mission : fs::directory_iterator(evidence))
      for (const auto& snapshot : fs::directory_iterator(mission.path() / "snapshots"))
        fs::copy_file(snapshot.path(), root / "snapshots" / snapshot.path().filename(),
                      fs::copy_options::overwrite_existing);
  }
  ~Mission() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Mission& mission() {
  static Mission instance;
  return instance;
}

bool is_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string commit_name(std::size_t position, std::string_view text) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012zu", position);
  const auto commit = platform::json::read_json<store::StoreCommit>(text);
  const std::string claimed = commit && is_hex64(commit->commitFingerprintSha256) ? commit->commitFingerprintSha256 : "x";
  return std::string(digits) + "-" + claimed + ".json";
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mission& m = mission();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(m.commits)) fs::remove(entry.path(), ignored);

  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (parts.size() < kMaxCommits) {
    const auto cut = rest.find('\0');
    parts.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) write_file(m.commits / commit_name(i, parts[i]), parts[i]);

  const auto loaded = store::load_mission(m.root.string());
  if (!loaded) {
    require(!loaded.error().message().empty());
    return 0;
  }
  require(loaded->commits.size() == parts.size());
  require(loaded->ledger.events.size() == loaded->commits.back().snapshot.eventCount);
  const auto receipt = store::receipt_for_loaded(*loaded);
  require(receipt.has_value());
  require(receipt->snapshotCount == parts.size());
  require(receipt->receiptFingerprintSha256 == platform::sha256_hex(store::receipt_body_json(*receipt)));
  return 0;
}
