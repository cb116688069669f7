// What the fuzz targets of the inspection tools share: the mutated bytes
// as a file the tool opens, and a run of the tool's main that comes back
// when the tool gives up with a fatal message. Each target includes its
// tool's source with main renamed, so the tool runs as users run it.
#ifndef QUARN_FUZZ_TOOL_FUZZ_H
#define QUARN_FUZZ_TOOL_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz
{

// Writes SIZE bytes at DATA to this process's input file (ending in
// SUFFIX) and returns its name.
std::string write_tool_input(const uint8_t* data, size_t size, const char* suffix);

// Runs MAIN on ARGS (the program name first) with a fresh option scan. A
// fatal message of the tool ends the run as an exit would; its status is
// returned like main's.
int run_tool(int (*main)(int, char**), const std::vector<std::string>& args);

// Runs MAIN as NAME once for each row of options in RUNS, with PATH last;
// RESET, when set, runs before each to clear what the tool kept.
void run_tool_rows(int (*main)(int, char**), const char* name,
                   const std::vector<std::vector<std::string>>& runs, const std::string& path,
                   const std::function<void()>& reset = nullptr);

} // namespace fuzz

#endif // QUARN_FUZZ_TOOL_FUZZ_H
