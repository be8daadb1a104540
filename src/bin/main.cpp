// velmora-locked-ai-research-program-v1: one JSON request on standard input,
// one compact JSON response on standard output, exit status 0 for every
// written response and 101 for an abnormal end.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/process_io.hpp"
#include "src/cli/cli.hpp"

namespace {

// A request frees and allocates buffers of megabytes again and again (store
// files, training traces, return series and their texts). glibc would hand
// each one back to the system and fault fresh pages in for the next; kept in
// the heap they are reused. Only a buffer beyond 32 MiB (the largest store
// files) is mapped on its own, and freed memory is returned to the system
// once 256 MiB of it lie unused at the heap's top.
void keep_large_buffers_for_reuse() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

int serve() {
  namespace io = platform::process_io;
  auto input = io::read_stdin(io::kStdinLimit);
  const std::string answer = input ? velmora::cli::answer_request(*input, std::getenv("VELMORA_APP_LOCAL_DATA_DIR"))
                                   : velmora::cli::read_failed_response(input.error());
  // Every write failure, the last one included, is reported: a response that
  // did not reach the reader never ends with status 0.
  if (auto written = io::write_all(1, answer); !written) {
    std::fprintf(stderr, "failed to write CLI response: %s\n", written.error().c_str());
    return io::kAbnormalExitStatus;
  }
  return 0;
}

}  // namespace

int main() {
  namespace io = platform::process_io;
  io::repair_standard_descriptors();
  keep_large_buffers_for_reuse();
  // An internal fault (an exception such as std::bad_alloc, a failed assert,
  // an abort) ends the process with status 101 and no response envelope.
  io::install_fault_handlers();
  try {
    return serve();
  } catch (const std::exception& caught) {
    io::end_on_exception(&caught);
  } catch (...) {
    io::end_on_exception(nullptr);
  }
}
