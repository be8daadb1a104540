#pragma once
// The native research design and lineage stores: store loading, the locked
// design with its branches, and the locked lineage.

#include "src/ai_search_trace_runtime/locked_design.hpp"
#include "src/ai_search_trace_runtime/locked_lineage.hpp"
#include "src/ai_search_trace_runtime/native_store_loading.hpp"
