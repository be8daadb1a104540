// Tamper resistance of the whole "compile" path: one byte of one stored file
// is changed at a time, and every program whose compilation reads that file is
// compiled again in-process.
//
// The property: wherever "compile" still answers ok, the changed file parses
// to the very same JSON value as before (whitespace or an equivalent spelling,
// such as 1e-5 for 1E-5) and the response is byte-identical to the one of the
// untouched directory. A referenced snapshot is fingerprinted over its exact
// bytes, so any change to it must fail. Two classes are legitimate and counted
// apart: a training-trace return (or inner effective count) whose changed
// digits lie past the twelfth decimal keeps its 12-digit fixed-decimal text,
// so the trace fingerprints still match by design (the receipt may change);
// and a native store's top-level members beside schema, version, records and
// storeFingerprintSha256 lie outside the store fingerprint and are never read,
// so changing one is accepted (the receipt must stay identical).
//
// Mutation: each sampled position is changed twice, once as byte ^ 0x01
// (neighbouring digit or letter, ':' <-> ';', '{' <-> 'z') and once as
// byte ^ 0x20 (letter case, 'e' <-> 'E', '{' <-> '[', or a control byte),
// and restored after each compilation. Positions are drawn per file from a
// fixed-seed generator: every file gets a few, the rest go by size (about 300
// mutations, fewer under the sanitizers). VELMORA_TAMPER_AUDIT=k/n replaces
// the sample by every n-th byte from k, for a deep audit run by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/research_evidence_store/research_evidence_store_internal.hpp"
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "src/cli/cli.hpp"
#include "src/store_documents/data_directory_layout.hpp"
#include "tests/support/assertions.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/datadir/native_store_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/evidence/trace_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

using velmora::test_support::succeeded;

namespace fs = std::filesystem;
namespace json = platform::json;
namespace test_support = velmora::test_support;
namespace layout = velmora::store_documents;
using json::Value;

#if defined(VELMORA_SANITIZE_BUILD) || defined(__SANITIZE_ADDRESS__)
// Sanitized compilation is many times slower: a smaller sample.
constexpr std::size_t kPositions = 80;
constexpr std::size_t kPositionsPerFile = 2;
#else
constexpr std::size_t kPositions = 150;  // two mutations each: 300
constexpr std::size_t kPositionsPerFile = 4;
#endif
constexpr unsigned char kPatterns[] = {0x01, 0x20};

enum class FileKind { ProgramStore, NativeStore, Trace, Commit, Snapshot };

struct StoredFile {
  std::string relative;
  FileKind kind;
  std::set<std::size_t> readers;  // indexes of the programs whose compilation reads it
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void overwrite(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// The value as canonical compact text: equal texts mean the same JSON value
// (number kinds and float bits included, -0.0 apart from 0.0).
std::string canonical_text(const Value& value) { return json::to_compact(json::canonical_value(value)); }

// Twelve fraction digits of the exact binary value, ties to even, zero of
// either sign unsigned: std::to_chars in fixed form rounds the exact value.
std::string fixed12(double x) {
  if (x == 0.0) return "0.000000000000";
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12);
  return std::string(buffer, end.ptr);
}

std::optional<double> number_of(const Value& v) {
  if (v.is_f64()) return v.as_f64();
  if (v.is_u64()) return static_cast<double>(v.as_u64());
  if (v.is_i64()) return static_cast<double>(v.as_i64());
  return std::nullopt;
}

bool same_fixed12(const Value& a, const Value& b) {
  const auto x = number_of(a), y = number_of(b);
  return x && y && fixed12(*x) == fixed12(*y);
}

// Whether a changed trace differs from the original only in returns or in the
// inner effective count, each keeping its 12-digit fixed-decimal text.
bool only_fixed_decimal_equal_numbers_changed(const std::string& original, const std::string& changed) {
  auto a = json::parse(original), b = json::parse(changed);
  if (!a || !b || !a->is_object() || !b->is_object()) return false;
  const auto& before = a->as_object();
  const auto& after = b->as_object();
  if (before.size() != after.size()) return false;
  bool any_change = false;
  for (const auto& [key, value] : before) {
    const auto other = after.find(key);
    if (other == after.end()) return false;
    if (canonical_text(value) == canonical_text(other->second)) continue;
    any_change = true;
    if (key == "innerEffectiveTrialCount") {
      if (!same_fixed12(value, other->second)) return false;
    } else if (key == "alignedTrainingReturns") {
      if (!value.is_array() || !other->second.is_array()) return false;
      const auto& xs = value.as_array();
      const auto& ys = other->second.as_array();
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i)
        if (!same_fixed12(xs[i], ys[i])) return false;
    } else {
      return false;
    }
  }
  return any_change;
}

// Whether a changed native store differs from the original only in top-level
// members beside schema, version, records and storeFingerprintSha256: those
// lie outside the store fingerprint and are never read.
bool only_extra_store_members_changed(const std::string& original, const std::string& changed) {
  auto a = json::parse(original), b = json::parse(changed);
  if (!a || !b || !a->is_object() || !b->is_object()) return false;
  for (const char* key : {"schema", "version", "records", "storeFingerprintSha256"}) {
    const Value* before = a->find(key);
    const Value* after = b->find(key);
    if (!before || !after || canonical_text(*before) != canonical_text(*after)) return false;
  }
  return true;
}

std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Distinct positions below `size`, drawn by splitmix64 from `seed`, ascending.
std::vector<std::size_t> sample_positions(std::uint64_t seed, std::size_t size, std::size_t count) {
  std::set<std::size_t> chosen;
  count = std::min(count, size);
  std::uint64_t state = seed;
  while (chosen.size() < count) {
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    chosen.insert(static_cast<std::size_t>(z % size));
  }
  return {chosen.begin(), chosen.end()};
}

// A deep audit walks every byte instead of the sample: VELMORA_TAMPER_AUDIT=k/n
// takes the positions p with p % n == k (n processes cover every byte).
std::optional<std::pair<std::size_t, std::size_t>> audit_shard() {
  const char* text = std::getenv("VELMORA_TAMPER_AUDIT");
  std::size_t k = 0, n = 0;
  if (text == nullptr || std::sscanf(text, "%zu/%zu", &k, &n) != 2 || n == 0 || k >= n) return std::nullopt;
  return std::make_pair(k, n);
}

std::vector<std::size_t> audit_positions(std::pair<std::size_t, std::size_t> shard, std::size_t size) {
  std::vector<std::size_t> positions;
  for (std::size_t p = shard.first; p < size; p += shard.second) positions.push_back(p);
  return positions;
}

// Two programs over three generated designs ({d0, d1} and {d2}), each design
// with two measured branches (one trace each) and one pruned branch, and one
// research mission per design whose ledger two commits publish (two
// snapshots, the second appending to the first; no orphan).
class TamperDirectory {
 public:
  TamperDirectory() {
    const auto specs = test_support::program_design_specs(3);
    const auto contents = test_support::build_data_directory(specs);
    EXPECT_TRUE(succeeded(test_support::write_data_directory(dir_.path(), contents, 2)));
    const std::vector<std::vector<std::size_t>> groups = {{0, 1}, {2}};
    std::vector<Value> records;
    for (std::size_t p = 0; p < groups.size(); ++p) {
      std::vector<Value> design_records;
      for (std::size_t d : groups[p]) design_records.push_back(test_support::native_design_record(specs[d]));
      test_support::ProgramSpec spec;
      spec.objective = "tamper audit program number " + std::to_string(p);
      Value program = test_support::program_object(
          spec, test_support::stored_designs_of(test_support::sorted_by(std::move(design_records), "designId")));
      records.push_back(test_support::program_record(std::move(program)));
      program_ids_.push_back(records.back().find("researchProgramId")->as_string());
      for (std::size_t d : groups[p]) {
        for (const auto& branch : specs[d].branches) {
          if (!branch.measured) continue;
          trace_readers_[test_support::training_trace_file_name(branch.runId)] = p;
          mission_readers_[kestrova::research_evidence_store::mission_directory_name(branch.rustResearchMissionId)]
              .insert(p);
        }
      }
    }
    std::sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
      return a.find("researchProgramId")->as_string() < b.find("researchProgramId")->as_string();
    });
    EXPECT_TRUE(
        succeeded(test_support::write_program_store(dir_.path(), test_support::program_store(std::move(records)))));
  }

  const std::string& root() const { return dir_.path(); }
  const std::vector<std::string>& program_ids() const { return program_ids_; }

  // Every stored file with its kind and readers, in path order.
  std::vector<StoredFile> stored_files() const {
    std::vector<StoredFile> files;
    std::set<std::size_t> all;
    for (std::size_t p = 0; p < program_ids_.size(); ++p) all.insert(p);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), dir_.path()).string();
      const fs::path path(relative);
      const std::string top = path.begin()->string();
      StoredFile file{relative, FileKind::NativeStore, {}};
      if (relative == layout::kProgramStoreFile) {
        file.kind = FileKind::ProgramStore;
        file.readers = all;
      } else if (relative == layout::kNativeDesignStoreFile || relative == layout::kNativeLineageStoreFile) {
        file.readers = all;
      } else if (top == layout::kTrainingTraceDirectory) {
        file.kind = FileKind::Trace;
        const auto found = trace_readers_.find(path.filename().string());
        if (found != trace_readers_.end()) file.readers = {found->second};
      } else if (top == layout::kResearchEvidenceDirectory) {
        const std::string mission = std::next(path.begin())->string();
        const std::string area = std::next(path.begin(), 2)->string();
        file.kind = area == "snapshots" ? FileKind::Snapshot : FileKind::Commit;
        const auto found = mission_readers_.find(mission);
        if (found != mission_readers_.end()) file.readers = found->second;
      }
      files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(),
              [](const StoredFile& a, const StoredFile& b) { return a.relative < b.relative; });
    return files;
  }

 private:
  test_support::TemporaryDirectory dir_;
  std::vector<std::string> program_ids_;  // by program index
  std::map<std::string, std::size_t> trace_readers_;
  std::map<std::string, std::set<std::size_t>> mission_readers_;
};

std::string compile_request(const std::string& program_id) {
  return R"({"operation":"compile","researchProgramId":")" + program_id + "\"}";
}

bool answered_ok(const std::string& response) {
  auto parsed = json::parse(response);
  return parsed && parsed->find("ok") != nullptr && parsed->find("ok")->is_bool() && parsed->find("ok")->as_bool();
}

TEST(TamperTest, EveryStoredByteChangeIsCaughtOrNeutral) {
  TamperDirectory directory;
  const auto& programs = directory.program_ids();

  std::vector<std::string> baseline;
  for (const auto& id : programs) {
    baseline.push_back(velmora::cli::answer_request(compile_request(id), directory.root().c_str()));
    ASSERT_TRUE(answered_ok(baseline.back())) << baseline.back().substr(0, 600);
  }

  const auto audit = audit_shard();
  const auto files = directory.stored_files();
  std::size_t total_bytes = 0;
  for (const auto& file : files) {
    ASSERT_FALSE(file.readers.empty()) << "no program reads " << file.relative;
    total_bytes += fs::file_size(directory.root() + "/" + file.relative);
  }
  ASSERT_EQ(files.size(), 21u);  // 3 stores, 6 traces, 6 commits, 6 snapshots

  std::size_t caught = 0, neutral = 0, fixed_decimal = 0, extra_member = 0, missed = 0, mutations = 0;
  std::map<FileKind, std::size_t> caught_by_kind;
  std::vector<std::string> missed_cases;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const StoredFile& file = files[f];
    const std::string path = directory.root() + "/" + file.relative;
    const std::string original = slurp(path);
    const auto original_value = json::parse(original);
    ASSERT_TRUE(original_value) << file.relative;
    const std::string original_text = canonical_text(*original_value);
    const std::size_t share = std::max(kPositionsPerFile, kPositions * original.size() / total_bytes);
    for (std::size_t position : audit ? audit_positions(*audit, original.size())
                                      : sample_positions(0x7a3b9e11u + f, original.size(), share)) {
      for (unsigned char pattern : kPatterns) {
        std::string changed = original;
        changed[position] = static_cast<char>(static_cast<unsigned char>(original[position]) ^ pattern);
        overwrite(path, changed);
        ++mutations;

        const auto changed_value = json::parse(changed);
        const bool same_value = changed_value && canonical_text(*changed_value) == original_text;
        bool any_failed = false, violation = false, fixed_decimal_case = false, extra_member_case = false;
        std::string violation_note;
        for (std::size_t p : file.readers) {
          const std::string response =
              velmora::cli::answer_request(compile_request(programs[p]), directory.root().c_str());
          if (!answered_ok(response)) {
            any_failed = true;
            continue;
          }
          const bool identical = response == baseline[p];
          if (file.kind != FileKind::Snapshot && same_value && identical) continue;
          if (file.kind == FileKind::Trace && only_fixed_decimal_equal_numbers_changed(original, changed)) {
            fixed_decimal_case = true;
            continue;
          }
          if (file.kind == FileKind::NativeStore && identical && only_extra_store_members_changed(original, changed)) {
            extra_member_case = true;
            continue;
          }
          violation = true;
          violation_note = "program " + programs[p] + (identical ? " (same receipt" : " (changed receipt") +
                           (same_value ? ", same JSON value)" : ", different JSON value)");
        }
        if (violation) {
          ++missed;
          missed_cases.push_back(file.relative + " at byte " + std::to_string(position) + ": " +
                                 hex_byte(static_cast<unsigned char>(original[position])) + " -> " +
                                 hex_byte(static_cast<unsigned char>(changed[position])) + " answered ok, " +
                                 violation_note);
        } else if (fixed_decimal_case) {
          ++fixed_decimal;
        } else if (extra_member_case) {
          ++extra_member;
        } else if (any_failed) {
          ++caught;
          ++caught_by_kind[file.kind];
        } else {
          ++neutral;
        }
      }
    }
    overwrite(path, original);
  }

  std::printf("[ tamper   ] %zu files, %zu bytes, %zu mutations: %zu caught, %zu neutral, %zu missed; "
              "legitimate apart: %zu fixed-decimal-equal trace numbers, %zu unfingerprinted extra native store members\n",
              files.size(), total_bytes, mutations, caught, neutral, missed, fixed_decimal, extra_member);
  for (const auto& note : missed_cases) ADD_FAILURE() << "missed: " << note;
  EXPECT_EQ(missed, 0u);
  // Every kind of file was really exercised.
  for (FileKind kind : {FileKind::ProgramStore, FileKind::NativeStore, FileKind::Trace, FileKind::Commit,
                        FileKind::Snapshot})
    EXPECT_GT(caught_by_kind[kind], 0u) << "no caught mutation in file kind " << static_cast<int>(kind);

  // The untouched directory still answers as before.
  for (std::size_t p = 0; p < programs.size(); ++p)
    EXPECT_EQ(velmora::cli::answer_request(compile_request(programs[p]), directory.root().c_str()), baseline[p]);
}

}  // namespace
