// Writes a valid data directory of a chosen size, built with the test-support
// builders: native design and lineage stores, one training trace per measured
// branch, one research evidence mission per design and a program authority
// store. Programs may share designs (a native store holds at most 256), and the
// chosen number of programs is made to fail compilation: one branch seed of
// their stored copy of a design differs from the native store, so "archive"
// lists them as blocked. The output is deterministic in the options.
//
//   velmora-generate-datadir --out DIR [--programs 2] [--designs 2] [--branches 6]
//       [--returns 24] [--events 0] [--commits 1] [--failing 0] [--requests DIR]

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"
#include "src/cli/cli.hpp"
#include "tests/support/datadir/datadir_builder.hpp"
#include "tests/support/datadir/program_store_builder.hpp"
#include "tests/support/test_util.hpp"

namespace {

namespace fs = std::filesystem;
namespace test_support = velmora::test_support;
using platform::json::Value;

constexpr std::string_view kUsage =
    "usage: velmora-generate-datadir --out DIR [options]\n"
    "  --out DIR       data directory to write (absent or empty)\n"
    "  --programs N    programs in the authority store, 1..128 (default 2)\n"
    "  --designs N     designs per program, 1..8 (default 2)\n"
    "  --branches N    branches per program, designs..32, split evenly over its designs\n"
    "                  (remainder dropped), a quarter of each design's pruned (default 6)\n"
    "  --returns N     training returns per measured branch, 3..10000 (default 24)\n"
    "  --events N      ledger events per mission, padded with extra hypotheses and\n"
    "                  pruned branches (default 0: the four events of each run)\n"
    "  --commits N     commits per mission, 1..events (default 1)\n"
    "  --failing N     programs that fail compilation, 0..programs (default 0)\n"
    "  --requests DIR  also write one request per operation into DIR (absent or empty),\n"
    "                  verify and verify_archive holding the answers of compile and archive\n"
    "                  (run in-process: takes as long as those two requests)\n";

struct Options {
  std::string out;
  std::string requests;
  std::map<std::string, std::size_t> counts{{"programs", 2}, {"designs", 2},  {"branches", 6}, {"returns", 24},
                                            {"events", 0},   {"commits", 1}, {"failing", 0}};
  std::size_t operator[](const std::string& name) const { return counts.at(name); }
};

bool fail(std::string_view message) {
  std::fprintf(stderr, "velmora-generate-datadir: %.*s\n", static_cast<int>(message.size()), message.data());
  return false;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc || flag.rfind("--", 0) != 0) return fail("expected --flag value pairs");
    const std::string_view value = argv[i + 1];
    const std::string name = flag.substr(2);
    if (name == "out" || name == "requests") {
      (name == "out" ? options.out : options.requests) = value;
      continue;
    }
    const auto count = options.counts.find(name);
    if (count == options.counts.end()) return fail("unknown flag " + flag);
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count->second);
    if (error != std::errc() || end != value.data() + value.size()) return fail("not a count: " + flag);
  }
  return true;
}

// Each design holds branches / designs branches, about a quarter of them pruned.
std::size_t pruned_per_design(const Options& o) { return (o["branches"] / o["designs"] + 1) / 4; }
std::size_t measured_per_design(const Options& o) { return o["branches"] / o["designs"] - pruned_per_design(o); }

bool check_options(const Options& o) {
  const auto within = [&](const char* name, std::size_t low, std::size_t high) {
    return (o[name] >= low && o[name] <= high) || fail(std::string("--") + name + " out of range");
  };
  const std::size_t run_events = 4 * measured_per_design(o);
  return (!o.out.empty() || fail("--out is required")) && within("programs", 1, 128) && within("designs", 1, 8) &&
         within("branches", o["designs"], 32) && within("returns", 3, 10000) &&
         within("commits", 1, std::max(o["events"], run_events)) && within("failing", 0, o["programs"]);
}

// A directory that may be written: absent (then created) or empty.
bool prepare_directory(const std::string& path) {
  std::error_code error;
  if (fs::exists(path, error) && !fs::is_empty(path, error)) return fail(path + " exists and is not empty");
  fs::create_directories(path, error);
  return !error || fail("cannot create " + path + ": " + error.message());
}

struct Program {
  Value record;
  bool compiles = true;
  std::string id() const { return record.find("researchProgramId")->as_string(); }
};

// The programs, ascending by identifier as the store keeps them: program p
// holds `designs` consecutive stored designs, wrapping around the pool,
// ascending by designId.
std::vector<Program> programs_over(const Options& o, const std::vector<Value>& stored) {
  std::vector<Program> programs;
  for (std::size_t p = 0; p < o["programs"]; ++p) {
    std::vector<std::size_t> picks;
    for (std::size_t j = 0; j < o["designs"]; ++j) picks.push_back((p * o["designs"] + j) % stored.size());
    std::sort(picks.begin(), picks.end());
    std::vector<Value> designs;
    for (std::size_t pick : picks) designs.push_back(stored[pick]);
    test_support::ProgramSpec spec;
    spec.objective = "predeclared training audit number " + std::to_string(p + 1);
    spec.reviewNomination = std::make_pair(designs.front().find("designId")->as_string(), std::string("m1"));
    Program program{test_support::program_record(test_support::program_object(spec, std::move(designs)))};
    // The last `failing` programs: their copy of a locked design no longer matches the native store.
    if (p + o["failing"] >= o["programs"]) {
      Value& design = test_support::at_path(program.record, "program.designs[0]");
      test_support::at_path(design, "branches[0].seed") = Value::u64(7);
      test_support::seal_program_design(design);
      test_support::reseal_program_record(program.record);
      program.compiles = false;
    }
    programs.push_back(std::move(program));
  }
  std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) { return a.id() < b.id(); });
  return programs;
}

// A request file: the JSON text and a line feed.
platform::Status<std::string> write_request(const std::string& path, const std::string& text) {
  return test_support::write_file(path, text + "\n");
}

// The response's payload member, or null when the answer is an error.
Value payload_member(const std::string& response, std::string_view key) {
  const auto parsed = platform::json::parse(response);
  const Value* payload = parsed ? parsed->find("payload") : nullptr;
  const Value* member = payload != nullptr ? payload->find(key) : nullptr;
  return member != nullptr ? *member : Value(nullptr);
}

// One request per operation, for the first program that compiles (the first
// program when none does; verify is then left out).
platform::Status<std::string> write_requests(const std::string& directory, const std::string& data_dir,
                                             const std::string& program_id) {
  const std::string absolute = fs::absolute(data_dir).string();
  const std::string compile = R"({"operation":"compile","researchProgramId":")" + program_id + "\"}";
  TRY(write_request(directory + "/capabilities.json", R"({"operation":"capabilities"})"));
  TRY(write_request(directory + "/compile.json", compile));
  TRY(write_request(directory + "/archive.json", R"({"operation":"archive"})"));
  const Value receipt = payload_member(velmora::cli::answer_request(compile, absolute.c_str()), "receipt");
  if (!receipt.is_null())
    TRY(write_request(directory + "/verify.json", R"({"operation":"verify","researchProgramId":")" + program_id +
                                                      R"(","expectedReceipt":)" + platform::json::to_compact(receipt) +
                                                      "}"));
  const Value archive =
      payload_member(velmora::cli::answer_request(R"({"operation":"archive"})", absolute.c_str()), "archive");
  return write_request(directory + "/verify_archive.json", R"({"operation":"verify_archive","expectedArchive":)" +
                                                               platform::json::to_compact(archive) + "}");
}

int generate(const Options& o) {
  const std::size_t pool = std::min<std::size_t>(o["programs"] * o["designs"], 256);
  const test_support::DataDirectoryShape shape{o["returns"], o["events"], o["commits"]};
  const auto contents = test_support::build_data_directory(
      test_support::program_design_specs(pool, measured_per_design(o), pruned_per_design(o), "gen"), shape);
  if (auto written = test_support::write_data_directory(o.out, contents, shape.commitsPerMission); !written)
    return fail(written.error()), 1;
  const std::vector<Program> programs = programs_over(o, test_support::stored_designs_of(contents.designRecords));
  std::vector<Value> records;
  for (const Program& program : programs) records.push_back(program.record);
  if (auto written = test_support::write_program_store(o.out, test_support::program_store(std::move(records)));
      !written)
    return fail(written.error()), 1;

  for (const Program& program : programs)
    std::printf("%s %s\n", program.id().c_str(), program.compiles ? "compiles" : "fails");
  if (!o.requests.empty()) {
    const auto first = std::find_if(programs.begin(), programs.end(), [](const Program& p) { return p.compiles; });
    const auto written = write_requests(o.requests, o.out, (first != programs.end() ? *first : programs.front()).id());
    if (!written) return fail(written.error()), 1;
  }
  std::uintmax_t bytes = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(o.out))
    if (entry.is_regular_file()) bytes += entry.file_size(), ++files;
  std::printf("wrote %ju bytes in %zu files to %s\n", bytes, files, o.out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc < 2 || !parse_options(argc, argv, options) || !check_options(options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (!prepare_directory(options.out) || (!options.requests.empty() && !prepare_directory(options.requests)))
    return 1;
  try {
    return generate(options);
  } catch (const std::exception& error) {
    return fail(error.what()), 1;
  }
}
