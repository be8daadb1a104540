// The branch state machine replayed one payload at a time.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/research_evidence/research_evidence_internal.hpp"
#include "platform/json_record.hpp"

namespace {

namespace research_evidence = kestrova::research_evidence;
using T = research_evidence::ResearchEventType;

// Shared 64-character candidate fingerprint; because event defaults to it, every payload for a
// branch carries the same candidate as its proposal unless a case passes another one.
const std::string kCandidate(64, 'c');

// Builds a declaration payload in which only the event type and hypothesis are set; branch,
// candidate and parent stay empty.
research_evidence::ResearchEventInput declare(const std::string& hypothesis) {
  research_evidence::ResearchEventInput p;
  p.eventType = T::HypothesisDeclared;
  p.hypothesisId = hypothesis;
  return p;
}

// Builds a branch payload for proposals and later moves alike. The defaults (hypothesis H1,
// kCandidate, no parent) match what a plain proposal of the same branch recorded, so a later event
// passes the identity checks and only the transition itself is tested.
research_evidence::ResearchEventInput event(T type, const std::string& branch, const std::string& hypothesis = "H1",
                                            const std::string& candidate = kCandidate,
                                            std::optional<std::string> parent = std::nullopt) {
  research_evidence::ResearchEventInput p;
  p.eventType = type;
  p.hypothesisId = hypothesis;
  p.branchId = branch;
  p.candidateFingerprintSha256 = candidate;
  p.parentBranchId = std::move(parent);
  return p;
}

// Holds the hypothesis and branch tables that apply_transition reads and updates, so successive
// apply calls share state; copying a Replay forks that state.
struct Replay {
  research_evidence::DeclaredHypotheses hypotheses;
  research_evidence::BranchTable branches;

  // Applies payloads in order; "ok" or the first message.
  std::string apply(const std::vector<research_evidence::ResearchEventInput>& payloads) {
    // Stops at the first refused payload and returns its message, so payloads after it are never
    // applied; for example {declare H1, declare H1, proposal} ends at the duplicate declaration.
    for (const auto& p : payloads) {
      auto status = research_evidence::apply_transition(p, hypotheses, branches);
      if (!status) return status.error().message();
    }
    return "ok";
  }
};

TEST(StateMachine, FullLegalPathThenTheBranchIsClosed) {
  Replay replay;
  EXPECT_EQ(replay.apply({declare("H1"), event(T::BranchProposed, "B1"), event(T::BranchMeasured, "B1"),
                          event(T::BranchSelected, "B1"), event(T::HoldoutOpened, "B1"),
                          event(T::BranchRejected, "B1")}),
            "ok");
  // The stored state is the type of the last accepted event.
  EXPECT_EQ(replay.branches.at("B1").state, T::BranchRejected);
  // Every move out of the rejected state is refused. Each try runs on a copy, so an unexpected
  // acceptance cannot change the state the next try starts from.
  for (T type : {T::BranchPrunedBeforeBacktest, T::BranchMeasured, T::BranchSelected, T::HoldoutOpened,
                 T::BranchRejected, T::BranchCanceled}) {
    Replay copy = replay;
    EXPECT_EQ(copy.apply({event(type, "B1")}), "Research branch state transition is not allowed.");
  }
  // Re-proposing an existing branch is reported with its own message, not the generic transition
  // one.
  EXPECT_EQ(replay.apply({event(T::BranchProposed, "B1")}), "A research branch cannot be proposed twice.");
}

TEST(StateMachine, TransitionTable) {
  // The events that lead a fresh branch to each state.
  const std::vector<std::pair<T, std::vector<T>>> paths = {
      {T::BranchProposed, {}},
      {T::BranchPrunedBeforeBacktest, {T::BranchPrunedBeforeBacktest}},
      {T::BranchMeasured, {T::BranchMeasured}},
      {T::BranchSelected, {T::BranchMeasured, T::BranchSelected}},
      {T::HoldoutOpened, {T::BranchMeasured, T::BranchSelected, T::HoldoutOpened}},
      {T::BranchRejected, {T::BranchMeasured, T::BranchRejected}},
      {T::BranchCanceled, {T::BranchCanceled}},
  };
  // Only states with outgoing moves are listed; a state absent here (pruned, rejected, canceled)
  // is expected to refuse all six moves.
  const std::vector<std::pair<T, std::vector<T>>> allowed = {
      {T::BranchProposed, {T::BranchPrunedBeforeBacktest, T::BranchMeasured, T::BranchCanceled}},
      {T::BranchMeasured, {T::BranchSelected, T::BranchRejected, T::BranchCanceled}},
      {T::BranchSelected, {T::HoldoutOpened, T::BranchRejected, T::BranchCanceled}},
      {T::HoldoutOpened, {T::BranchRejected}},
  };
  // BranchProposed is left out of the moves because re-proposal has its own message, which the
  // previous test checks.
  const T moves[] = {T::BranchPrunedBeforeBacktest, T::BranchMeasured, T::BranchSelected,
                     T::HoldoutOpened,             T::BranchRejected, T::BranchCanceled};
  // Seven states times six moves gives 42 fresh replays. For example, with state BranchSelected
  // and move HoldoutOpened, the path Measured, Selected is replayed after the declaration and
  // proposal; HoldoutOpened is then found under BranchSelected in allowed, so "ok" is expected.
  for (const auto& [state, path] : paths) {
    for (T move : moves) {
      Replay replay;
      std::vector<research_evidence::ResearchEventInput> payloads{declare("H1"), event(T::BranchProposed, "B1")};
      for (T step : path) payloads.push_back(event(step, "B1"));
      ASSERT_EQ(replay.apply(payloads), "ok");
      bool legal = false;
      for (const auto& [from, to] : allowed)
        if (from == state)
          for (T t : to) legal = legal || t == move;
      // On failure, the state and the move are printed by their enum names.
      EXPECT_EQ(replay.apply({event(move, "B1")}),
                legal ? "ok" : "Research branch state transition is not allowed.")
          << platform::json::enum_name(state) << " -> " << platform::json::enum_name(move);
    }
  }
}

TEST(StateMachine, MessagesAndTheirPrecedence) {
  struct Case {
    const char* name;
    std::vector<research_evidence::ResearchEventInput> payloads;
    std::string expected;
  };
  // Same length as kCandidate but in upper case, so it differs as a fingerprint string.
  const std::string upper_candidate(64, 'C');
  // Worth noting: identifiers compare exactly, so " H1" and " B0" are other identities; the
  // undeclared-hypothesis message wins over the untracked-branch one; a tracked branch may move
  // under another declared hypothesis; the parent is checked on proposal only, so a rejection
  // naming "nowhere" passes; a changed candidate is reported before the illegal move from Proposed
  // to Selected.
  const Case cases[] = {
      {"declared twice", {declare("H1"), declare("H1")}, "A research hypothesis cannot be declared twice."},
      {"declared with and without leading space", {declare("H1"), declare(" H1")}, "ok"},
      {"branch event before any declaration, branch untracked",
       {event(T::BranchMeasured, "B9")},
       "A research branch references an undeclared hypothesis."},
      {"undeclared hypothesis on proposal", {declare("H1"), event(T::BranchProposed, "B1", "H2")},
       "A research branch references an undeclared hypothesis."},
      {"proposed under H1, measured under declared H2",
       {declare("H1"), declare("H2"), event(T::BranchProposed, "B1"), event(T::BranchMeasured, "B1", "H2")},
       "ok"},
      {"parent equal to itself",
       {declare("H1"), event(T::BranchProposed, "B1", "H1", kCandidate, "B1")},
       "A parent branch must already exist and differ from its child."},
      {"parent missing",
       {declare("H1"), event(T::BranchProposed, "B1", "H1", kCandidate, "B0")},
       "A parent branch must already exist and differ from its child."},
      {"parent canceled earlier",
       {declare("H1"), event(T::BranchProposed, "B0"), event(T::BranchCanceled, "B0"),
        event(T::BranchProposed, "B1", "H1", kCandidate, "B0")},
       "ok"},
      {"parent with a leading space is another branch",
       {declare("H1"), event(T::BranchProposed, "B0"), event(T::BranchProposed, "B1", "H1", kCandidate, " B0")},
       "A parent branch must already exist and differ from its child."},
      {"untracked branch", {declare("H1"), event(T::BranchMeasured, "B1")},
       "A branch event references an untracked branch."},
      {"re-proposal of a pruned branch",
       {declare("H1"), event(T::BranchProposed, "B1"), event(T::BranchPrunedBeforeBacktest, "B1"),
        event(T::BranchProposed, "B1")},
       "A research branch cannot be proposed twice."},
      {"candidate in upper case before an illegal transition",
       {declare("H1"), event(T::BranchProposed, "B1"), event(T::BranchSelected, "B1", "H1", upper_candidate)},
       "A branch candidate fingerprint changed after proposal."},
      {"branch event without a branch (payload check skipped)",
       {declare("H1"), [] {
          // Starts from a valid proposal and removes only the branch, so the missing identity is
          // the sole fault.
          auto p = event(T::BranchProposed, "B1");
          p.branchId.reset();
          return p;
        }()},
       "A research branch event requires hypothesis, branch and candidate identities."},
      {"rejection naming an unknown parent",
       {declare("H1"), event(T::BranchProposed, "B1"), event(T::BranchMeasured, "B1"),
        event(T::BranchRejected, "B1", "H1", kCandidate, "nowhere")},
       "ok"},
  };
  for (const auto& c : cases) {
    Replay replay;
    EXPECT_EQ(replay.apply(c.payloads), c.expected) << c.name;
  }
}

TEST(StateMachine, FailureLeavesTheStateAsItWas) {
  Replay replay;
  ASSERT_EQ(replay.apply({declare("H1"), event(T::BranchProposed, "B1")}), "ok");
  // Moving from Proposed to Selected skips measurement and is refused.
  EXPECT_NE(replay.apply({event(T::BranchSelected, "B1")}), "ok");
  EXPECT_EQ(replay.branches.at("B1").state, T::BranchProposed);
  // B3 was never proposed, so the parent check refuses B2, and no entry for B2 may remain in the
  // table afterwards.
  EXPECT_NE(replay.apply({event(T::BranchProposed, "B2", "H1", kCandidate, "B3")}), "ok");
  EXPECT_FALSE(replay.branches.contains("B2"));
  EXPECT_EQ(replay.hypotheses.size(), 1u);
}

}  // namespace
