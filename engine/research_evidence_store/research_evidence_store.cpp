/*
 * Loads one mission from the store and proves it. The commit files are listed and sorted by name,
 * then replayed through accept_commit in that order with one ChainState. That state carries
 * forward the previous commit's fingerprint, the latest accepted ledger and the set of snapshot
 * names already used. Each commit must link to its predecessor, match its recomputed fingerprint
 * and filename, and point at a snapshot whose bytes hash to its name and whose validated ledger
 * extends the one before. After the chain, snapshot files that no commit names are counted as
 * orphans; read, inspect and load all start from load_requested, and inspect adds a fingerprinted
 * receipt.
 */
#include "engine/research_evidence_store/research_evidence_store_internal.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/files.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace kestrova::research_evidence_store {

namespace json = platform::json;
namespace files = platform::files;
using json::Strictness;
using json::field;

// ---- Field tables ----------------------------------------------------------------

const json::RecordSpec<SnapshotPointer>& SnapshotPointer::json_spec() {
  using R = SnapshotPointer;
  static const json::RecordSpec<R> spec("SnapshotPointer", Strictness::Lenient, {
      field<&R::ordinal>("ordinal"),
      field<&R::eventCount>("eventCount"),
      field<&R::ledgerFingerprintSha256>("ledgerFingerprintSha256"),
      field<&R::contentFingerprintSha256>("contentFingerprintSha256"),
  });
  return spec;
}

const json::RecordSpec<StoreCommit>& StoreCommit::json_spec() {
  using R = StoreCommit;
  // The field order here is the key order of the body that commit_fingerprint hashes, so
  // reordering or renaming a field changes every commit fingerprint.
  static const json::RecordSpec<R> spec("StoreCommit", Strictness::Lenient, {
      field<&R::schema>("schema"),
      field<&R::version>("version"),
      field<&R::ordinal>("ordinal"),
      field<&R::missionId>("missionId"),
      field<&R::headerFingerprintSha256>("headerFingerprintSha256"),
      field<&R::previousCommitFingerprintSha256>("previousCommitFingerprintSha256"),
      field<&R::snapshot>("snapshot"),
      field<&R::commitFingerprintSha256>("commitFingerprintSha256"),
  });
  return spec;
}

const json::RecordSpec<ResearchEvidenceStoreReceipt>& ResearchEvidenceStoreReceipt::json_spec() {
  using R = ResearchEvidenceStoreReceipt;
  // The field order here is the key order that receipt_body_json writes, so it fixes what
  // receiptFingerprintSha256 covers.
  static const json::RecordSpec<R> spec("ResearchEvidenceStoreReceipt", Strictness::Strict, {
      field<&R::schema>("schema"),
      field<&R::missionId>("missionId"),
      field<&R::headerFingerprintSha256>("headerFingerprintSha256"),
      field<&R::ledgerFingerprintSha256>("ledgerFingerprintSha256"),
      field<&R::latestCommitFingerprintSha256>("latestCommitFingerprintSha256"),
      field<&R::latestSnapshotContentSha256>("latestSnapshotContentSha256"),
      field<&R::eventCount>("eventCount"),
      field<&R::snapshotCount>("snapshotCount"),
      field<&R::orphanSnapshotCount>("orphanSnapshotCount"),
      field<&R::rawTrialCount>("rawTrialCount"),
      field<&R::prunedBeforeBacktestCount>("prunedBeforeBacktestCount"),
      field<&R::measuredBranchCount>("measuredBranchCount"),
      field<&R::selectedBranchCount>("selectedBranchCount"),
      field<&R::holdoutOpenedCount>("holdoutOpenedCount"),
      field<&R::integrityStatus>("integrityStatus"),
      field<&R::statement>("statement"),
      field<&R::receiptFingerprintSha256>("receiptFingerprintSha256"),
  });
  return spec;
}

// ---- Helpers ---------------------------------------------------------------------------

EngineError parse_error(std::string_view message) { return EngineError::parse(message); }

namespace {

constexpr std::string_view kGenesisPredecessor = research_evidence::kGenesisPredecessor;
// Measured on the raw bytes, before any trimming.
constexpr std::size_t kMaxMissionIdBytes = 2048;

constexpr std::string_view kNonFileEntry = "Research evidence directory contains a non-file entry.";
constexpr std::string_view kTooLarge = "Research evidence file exceeds the 64 MiB bound.";

platform::Failure<EngineError> failure(std::string_view message) {
  return platform::fail(parse_error(message));
}

// Record-order compact JSON of a record with one key left out; serves the
// fingerprints that cover an object without their own key.
template <class R>
std::string record_json_without(const R& record, std::string_view omitted_key) {
  // Keys come in spec order, not sorted. For a StoreCommit with commitFingerprintSha256 omitted,
  // the body has seven keys, from schema to snapshot, so the stored fingerprint never hashes
  // itself.
  std::string out = "{";
  bool first = true;
  for (const auto& f : R::json_spec().fields()) {
    if (f.name == omitted_key) continue;
    if (!first) out += ',';
    first = false;
    json::write_string(out, f.name);
    out += ':';
    f.write(out, record);
  }
  out += '}';
  return out;
}

bool is_valid_mission_id(std::string_view missionId) {
  // A mission ID of only whitespace fails, while surrounding whitespace on a real ID is kept and
  // counts toward the 2048-byte limit.
  return missionId.size() <= kMaxMissionIdBytes && !platform::text::trim(missionId).empty();
}

std::string file_name_of(const std::string& path) {
  // Only '/' counts as a separator; a path without one is returned whole.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "{:012}-{}.json"
std::string commit_file_name(std::uint64_t ordinal, std::string_view commitFingerprint) {
  char digits[32];
  // Ordinal 7 with fingerprint abc gives "000000000007-abc.json". Wider ordinals add digits rather
  // than being cut, and the 32-byte buffer holds any 64-bit value.
  std::snprintf(digits, sizeof digits, "%012llu", static_cast<unsigned long long>(ordinal));
  return std::string(digits) + "-" + std::string(commitFingerprint) + ".json";
}

// Extension exactly "json": the last dot is not the first character.
bool has_json_extension(std::string_view name) {
  // "a.json" and "a.b.json" pass. ".json" fails because the dot is first, and "a.JSON" fails
  // because the comparison is case-sensitive.
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// Store files are opened without following a link and without blocking,
// checked on the opened descriptor and read up to the 64 MiB bound; what is
// not a regular file (a link, a FIFO, a directory) fails with the listing's
// non-file message.
EngineResult<std::string> read_store_file(const std::string& path, std::string_view os_failure_prefix) {
  files::ReadOptions options;
  options.bound = files::kStoreFileBound;
  options.follow_symlinks = false;
  auto bytes = files::read_file(path, options);
  if (bytes) return std::move(bytes).value();
  const auto& error = bytes.error();
  switch (error.fault) {
    case files::ReadFault::NotRegular:
      return failure(kNonFileEntry);
    case files::ReadFault::TooLarge:
      return failure(kTooLarge);
    // Only OS faults fall through, and they get the caller's prefix plus the OS message.
    case files::ReadFault::Os:
      break;
  }
  return failure(std::string(os_failure_prefix) + error.os.message);
}

// Holds one accepted step of the chain while the next commit is checked.
struct ChainState {
  // Starts as the genesis predecessor, so the first commit must name kGenesisPredecessor as its
  // previous commit.
  std::string predecessor{kGenesisPredecessor};
  // Empty until the first commit is accepted, which is why accept_commit skips the append check
  // for position 0.
  std::optional<ResearchEvidenceLedger> latest;
  std::unordered_set<std::string> referenced_snapshots;
  std::vector<StoreCommit> commits;
};

bool appends_to(const ResearchEvidenceLedger& previous, const ResearchEvidenceLedger& current) {
  const auto& a = previous.header;
  const auto& b = current.header;
  // The headers are compared field by field, so any change to the mission header between snapshots
  // breaks the chain.
  if (a.missionId != b.missionId || a.objective != b.objective ||
      a.datasetFingerprintSha256 != b.datasetFingerprintSha256 || a.protocolVersion != b.protocolVersion ||
      a.createdAt != b.createdAt || a.actor != b.actor)
    return false;
  // Requires strictly more events, so a commit that adds no event fails. The earlier events must
  // match exactly as a prefix, compared with the full fifteen-field event equality.
  if (previous.events.size() >= current.events.size()) return false;
  return std::equal(previous.events.begin(), previous.events.end(), current.events.begin());
}

// Steps 4.1 to 4.15 for the commit file at listing position `position`.
Status accept_commit(const std::string& commit_path, const std::string& snapshots_directory,
                     std::uint64_t position, ChainState& chain) {
  // Bytes are read and checked as UTF-8 before parsing, so a bad file reports a read failure
  // instead of a parse failure.
  ASSIGN_OR_RETURN(auto commit_bytes, read_store_file(commit_path, "Research commit read failed: "));
  if (auto utf8 = platform::text::utf8_error(commit_bytes))
    return failure("Research commit read failed: " + *utf8);
  auto parsed = json::read_json<StoreCommit>(commit_bytes);
  if (!parsed) return failure("Research commit parse failed: " + parsed.error());
  StoreCommit commit = std::move(parsed).value();

  // The ordinal recorded in the file must equal its position in the sorted listing. The filename
  // check below ties the name to that same position, so a missing, extra or reordered commit fails
  // here or there.
  if (commit.schema != kCommitSchema || commit.version != kCommitVersion || commit.ordinal != position ||
      commit.snapshot.ordinal != position)
    return failure("Research evidence store commit sequence is invalid.");
  if (!is_valid_mission_id(commit.missionId)) return failure("Research evidence mission ID is empty or too long.");
  TRY(require_sha256(commit.headerFingerprintSha256, "store header fingerprint"));
  TRY(require_sha256(commit.previousCommitFingerprintSha256, "previous commit fingerprint"));
  TRY(require_sha256(commit.snapshot.ledgerFingerprintSha256, "snapshot ledger fingerprint"));
  TRY(require_sha256(commit.snapshot.contentFingerprintSha256, "snapshot content fingerprint"));
  TRY(require_sha256(commit.commitFingerprintSha256, "commit fingerprint"));
  // Links the commit to the one accepted just before it.
  if (commit.previousCommitFingerprintSha256 != chain.predecessor)
    return failure("Research evidence commit predecessor mismatch.");
  // The fingerprint is recomputed over every field except itself, so any edited field shows up as
  // a mismatch.
  if (commit_fingerprint(commit) != commit.commitFingerprintSha256)
    return failure("Research evidence commit fingerprint mismatch.");
  const std::string name = file_name_of(commit_path);
  // The name must be rebuilt exactly from the ordinal and fingerprint. Since the fingerprint is
  // hex of either case, the name must use the same case as the stored value.
  if (!platform::text::is_valid_utf8(name) || name != commit_file_name(position, commit.commitFingerprintSha256))
    return failure("Research evidence commit filename mismatch.");

  const std::string snapshot_path =
      files::join(snapshots_directory, commit.snapshot.contentFingerprintSha256 + ".json");
  ASSIGN_OR_RETURN(auto snapshot_bytes, read_store_file(snapshot_path, "Research snapshot read failed: "));
  // The content hash is checked before UTF-8 and parsing, so bytes that do not match their content
  // address are rejected unread.
  if (platform::sha256_hex(snapshot_bytes) != commit.snapshot.contentFingerprintSha256)
    return failure("Research evidence snapshot content fingerprint mismatch.");
  if (auto utf8 = platform::text::utf8_error(snapshot_bytes))
    return failure("Research snapshot UTF-8 failed: " + *utf8);
  // from_json also runs the full ledger validation, so only a ledger that passes it is compared
  // against the commit.
  ASSIGN_OR_RETURN(auto ledger, ResearchEvidenceLedger::from_json(snapshot_bytes));
  std::string().swap(snapshot_bytes);  // the text is not needed once the ledger is built

  // Binds the snapshot to its commit by mission, header fingerprint, ledger fingerprint and event
  // count. A valid ledger stored under another commit's pointer fails here.
  if (ledger.header.missionId != commit.missionId ||
      ledger.headerFingerprintSha256 != commit.headerFingerprintSha256 ||
      ledger.ledgerFingerprintSha256 != commit.snapshot.ledgerFingerprintSha256 ||
      ledger.events.size() != commit.snapshot.eventCount)
    return failure("Research evidence snapshot identity does not match its store commit.");
  if (chain.latest && !appends_to(*chain.latest, ledger))
    return failure("Research evidence snapshot does not append to its immutable predecessor.");

  // The chain state changes only after every check has passed; the next commit is then checked
  // against this one.
  chain.referenced_snapshots.insert(commit.snapshot.contentFingerprintSha256);
  chain.predecessor = commit.commitFingerprintSha256;
  chain.latest = std::move(ledger);
  chain.commits.push_back(std::move(commit));
  return platform::ok();
}

}  // namespace

Status require_sha256(std::string_view value, std::string_view label) {
  if (value.size() != 64 || !platform::text::is_hex(value))
    return failure("Research evidence " + std::string(label) + " must be SHA-256.");
  return platform::ok();
}

std::string mission_directory_name(std::string_view missionId) {
  return "mission-" + platform::sha256_hex(missionId);
}

std::string commit_fingerprint(const StoreCommit& commit) {
  return platform::sha256_hex(record_json_without(commit, "commitFingerprintSha256"));
}

// ---- Loading ------------------------------------------------------------------------------

EngineResult<std::vector<std::string>> sorted_json_paths(const std::string& directory) {
  // Any failure to stat the directory is reported as missing, not only a true absence.
  auto directory_metadata = files::metadata(directory);
  if (!directory_metadata || directory_metadata->type != files::FileType::Directory)
    return failure("Research evidence store directory is missing.");
  auto reader = files::DirectoryReader::open(directory);
  if (!reader) return failure("Research evidence directory read failed: " + reader.error().message);
  // One pass in listing order: the first entry that fails a check decides the
  // message, whatever its name sorts as.
  std::vector<std::string> names;
  while (true) {
    auto next = reader->next();
    if (!next) return failure("Research evidence entry failed: " + next.error().message);
    std::optional<std::string>& name = *next;
    if (!name) break;
    auto type = reader->entry_type(*name);
    if (!type) return failure("Research evidence metadata failed: " + type.error().message);
    // A single link, subdirectory or other non-regular entry fails the whole listing, not just
    // that entry.
    if (*type != files::FileType::Regular) return failure(kNonFileEntry);
    if (!has_json_extension(*name)) return failure("Research evidence directory contains an unexpected file.");
    names.push_back(std::move(*name));
  }
  std::stable_sort(names.begin(), names.end());  // std::string orders by bytes
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(files::join(directory, name));
  return paths;
}

EngineResult<LoadedMission> load_mission(const std::string& missionDirectory) {
  auto mission_metadata = files::metadata(missionDirectory);
  if (!mission_metadata || mission_metadata->type != files::FileType::Directory)
    return failure("Research evidence mission does not exist.");
  // The commits listing also rejects stray non-JSON files, so the commits directory may hold
  // nothing but commit files.
  ASSIGN_OR_RETURN(auto commit_paths, sorted_json_paths(files::join(missionDirectory, kCommitsDirectory)));
  // An existing mission with no commits is an error, which keeps LoadedMission::commits non-empty.
  if (commit_paths.empty()) return failure("Research evidence mission has no committed snapshot.");

  const std::string snapshots_directory = files::join(missionDirectory, kSnapshotsDirectory);
  ChainState chain;
  std::uint64_t position = 0;
  for (const auto& commit_path : commit_paths) {
    // The first commit that fails stops the load, and the mission as a whole is rejected rather
    // than truncated.
    TRY(accept_commit(commit_path, snapshots_directory, position, chain));
    ++position;
  }

  ASSIGN_OR_RETURN(auto snapshot_paths, sorted_json_paths(snapshots_directory));
  std::size_t orphans = 0;
  for (const auto& path : snapshot_paths) {
    const std::string name = file_name_of(path);
    // Cutting ".json" is safe because sorted_json_paths has already required that extension.
    const std::string stem = name.substr(0, name.size() - std::string_view(".json").size());
    // A name is an orphan only if no accepted commit points at it. Stems that are not valid UTF-8
    // are not counted, although their files still had to pass the listing checks.
    if (platform::text::is_valid_utf8(stem) && !chain.referenced_snapshots.contains(stem)) ++orphans;
  }
  // latest is set here because at least one commit was accepted; the ledger returned is that of
  // the last commit in the sorted order.
  return LoadedMission{std::move(*chain.latest), std::move(chain.commits), orphans};
}

// ---- Read, inspect and receipt -------------------------------------------------------------------

std::string receipt_body_json(const ResearchEvidenceStoreReceipt& receipt) {
  // The same writer as the commit fingerprint, so the receipt fingerprint covers all fields but
  // its own.
  return record_json_without(receipt, "receiptFingerprintSha256");
}

namespace {

EngineResult<LoadedMission> load_requested(const std::string& root, std::string_view missionId) {
  // The ID is checked before it is hashed, and only its hash becomes the directory name, so the
  // ID's bytes never reach the path.
  if (!is_valid_mission_id(missionId)) return failure("Research evidence mission ID is empty or too long.");
  return load_mission(files::join(root, mission_directory_name(missionId)));
}

}  // namespace

EngineResult<ResearchEvidenceStoreReceipt> receipt_for_loaded(const LoadedMission& mission) {
  // summary() validates the ledger again, so a receipt costs a second full validation on top of
  // the load.
  ASSIGN_OR_RETURN(const research_evidence::ResearchLedgerSummary summary, mission.ledger.summary());
  // Safe to take back() because load_mission fails when there are no commits.
  const StoreCommit& last = mission.commits.back();
  ResearchEvidenceStoreReceipt receipt;
  receipt.schema = kReceiptSchema;
  receipt.missionId = mission.ledger.header.missionId;
  receipt.headerFingerprintSha256 = mission.ledger.headerFingerprintSha256;
  receipt.ledgerFingerprintSha256 = mission.ledger.ledgerFingerprintSha256;
  receipt.latestCommitFingerprintSha256 = last.commitFingerprintSha256;
  receipt.latestSnapshotContentSha256 = last.snapshot.contentFingerprintSha256;
  receipt.eventCount = mission.ledger.events.size();
  receipt.snapshotCount = mission.commits.size();
  receipt.orphanSnapshotCount = mission.orphanSnapshotCount;
  receipt.rawTrialCount = summary.rawTrialCount;
  receipt.prunedBeforeBacktestCount = summary.prunedBeforeBacktestCount;
  receipt.measuredBranchCount = summary.measuredBranchCount;
  receipt.selectedBranchCount = summary.selectedBranchCount;
  receipt.holdoutOpenedCount = summary.holdoutOpenedCount;
  receipt.integrityStatus = kIntegrityVerified;
  receipt.statement = kReceiptStatement;
  // Set last, after every other field. Its earlier value does not matter, since the body leaves
  // this key out.
  receipt.receiptFingerprintSha256 = platform::sha256_hex(receipt_body_json(receipt));
  return receipt;
}

EngineResult<ResearchEvidenceLedger> ResearchEvidenceStore::read(std::string_view missionId) const {
  ASSIGN_OR_RETURN(auto mission, load_requested(root, missionId));
  // Only the latest ledger is kept; the commits and orphan count of the load are dropped.
  return std::move(mission.ledger);
}

EngineResult<ResearchEvidenceStoreReceipt> ResearchEvidenceStore::inspect(std::string_view missionId) const {
  ASSIGN_OR_RETURN(const LoadedMission mission, load_requested(root, missionId));
  return receipt_for_loaded(mission);
}

EngineResult<LoadedMission> ResearchEvidenceStore::load(std::string_view missionId) const {
  // Gives callers the whole LoadedMission, so one load can serve both the ledger and
  // receipt_for_loaded.
  return load_requested(root, missionId);
}

}  // namespace kestrova::research_evidence_store
