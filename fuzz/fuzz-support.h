// What every fuzz target shares: a process set up the way quarn's main
// sets it up and a way back from the linker's exits.
#ifndef QUARN_FUZZ_FUZZ_SUPPORT_H
#define QUARN_FUZZ_FUZZ_SUPPORT_H

#include <functional>

namespace fuzz
{

// Sets up the diagnostics, the options of quarn's command line ARGS (a null
// ends them) and the services main installs; the first call only counts.
void set_up(const char* const* args);

// Runs BODY. An exit of the linker (a fatal error) ends it and the call
// returns false; an internal error aborts the process, which the fuzzer
// reports as a crash. Messages go to standard error as in a link.
bool run_guarded(const std::function<void()>& body);

} // namespace fuzz

#endif // QUARN_FUZZ_FUZZ_SUPPORT_H
