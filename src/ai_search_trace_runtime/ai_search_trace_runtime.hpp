#pragma once
// The native design authority: proves one locked native design and its single
// lineage against the native stores as they are now, binds every measured
// branch to its run's training trace and research evidence, and compiles the
// design's durable AI search trial register. The one entry point is
// compile_locked_native_ai_search_trial_register_bundle, which reads the
// directory through the request's DataDirectoryView.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ai_search_trials/ai_search_trials.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "src/ai_search_trace_runtime/data_directory_view.hpp"
#include "src/ai_search_trace_runtime/durable_register.hpp"

namespace velmora::ai_search_trace_runtime {

// ---- Records shared with the program compiler --------------------------------------

// The locked identity of one design branch. Equality covers all ten fields.
struct LockedNativeProgramBranchAuthority {
  std::string branchId;
  std::string branchKey;
  std::optional<std::string> parentBranchKey;
  std::string hypothesisFingerprintSha256;
  std::string branchFingerprintSha256;
  std::string executionFingerprintSha256;
  std::string family;
  std::uint64_t seed = 0;
  AiSearchActor actor = AiSearchActor::Agent;
  AiSearchBranchDisposition disposition = AiSearchBranchDisposition::Measure;

  // Drives equality and the value tree (the branch's registry entry).
  static const platform::json::RecordSpec<LockedNativeProgramBranchAuthority>& json_spec();
  friend bool operator==(const LockedNativeProgramBranchAuthority& a, const LockedNativeProgramBranchAuthority& b) {
    return json_spec().equal(a, b);
  }
};

// The locked identity of one design. Equality covers all seventeen fields, the
// branch list element by element in order.
struct LockedNativeProgramDesignAuthority {
  std::string designId;
  std::string designFingerprintSha256;
  std::string catalogFingerprintSha256;
  std::string proofProfile;
  std::string datasetId;
  std::string datasetFingerprintSha256;
  std::string asset;
  std::string timeframe;
  std::uint64_t barCount = 0;
  std::string generator;
  std::string proofContractSchema;
  std::string proofContractFingerprintSha256;
  std::uint64_t rawBranchAttemptCount = 0;
  std::uint64_t measuredBranchCount = 0;
  std::uint64_t prunedBeforeBacktestCount = 0;
  std::string branchRegistryFingerprintSha256;
  std::vector<LockedNativeProgramBranchAuthority> branches;

  static const platform::json::RecordSpec<LockedNativeProgramDesignAuthority>& json_spec();
  friend bool operator==(const LockedNativeProgramDesignAuthority& a, const LockedNativeProgramDesignAuthority& b) {
    return json_spec().equal(a, b);
  }
};

// What the program compiler asks for one design.
struct LockedNativeAiSearchTrialRegisterRequest {
  std::string designId;
  std::uint64_t minimumPairOverlap = 0;
};

// What it gets back.
struct LockedNativeAiSearchTrialRegisterBundle {
  DurableAiSearchTrialRegisterReceipt registerReceipt;
  AiSearchTrialRegisterInput registerInput;
  LockedNativeProgramDesignAuthority nativeDesignAuthority;
  std::string designLockedAt;
  std::string lineageRecordedAt;
};

// ---- Entry point -----------------------------------------------------------------------

// Proves the requested design against the data directory's native stores and
// compiles its durable trial register; the first failed check is the message.
// Every document comes from the request's view, loaded at the step that first
// reads it.
platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>
compile_locked_native_ai_search_trial_register_bundle(DataDirectoryView& view,
                                                      const LockedNativeAiSearchTrialRegisterRequest& request);
// The same, lent from the view: the first call for a design and overlap
// computes it and the view keeps the outcome, success or failure, for the rest
// of the request (an estimator worker failure is not kept).
DataDirectoryView::BundleOutcome lend_locked_native_ai_search_trial_register_bundle(
    DataDirectoryView& view, const LockedNativeAiSearchTrialRegisterRequest& request);
// The same over a fresh view of the directory (a request of one call).
platform::Result<LockedNativeAiSearchTrialRegisterBundle, std::string>
compile_locked_native_ai_search_trial_register_bundle(const std::string& data_directory,
                                                      const LockedNativeAiSearchTrialRegisterRequest& request);

}  // namespace velmora::ai_search_trace_runtime
