// velmora-locked-ai-research-program-v1: one JSON request on standard input,
// one compact JSON response on standard output, exit status 0 for every
// written response.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process_io.hpp"
#include "src/cli/cli.hpp"

int main() {
  namespace io = platform::process_io;
  io::repair_standard_descriptors();
  auto input = io::read_stdin(io::kStdinLimit);
  const std::string answer = input ? velmora::cli::answer_request(*input, std::getenv("VELMORA_APP_LOCAL_DATA_DIR"))
                                   : velmora::cli::read_failed_response(input.error());
  // Every write failure, the last one included, is reported: a response that
  // did not reach the reader never ends with status 0.
  if (auto written = io::write_all(1, answer); !written) {
    std::fprintf(stderr, "failed to write CLI response: %s\n", written.error().c_str());
    return 101;
  }
  return 0;
}
