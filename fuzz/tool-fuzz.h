// What the fuzz targets of the inspection tools share: the mutated bytes
// as a file the tool opens, and a run of the tool's main that comes back
// when the tool gives up with a fatal message. Each target includes its
// tool's source with main renamed, so the tool runs as users run it.
#ifndef QUARN_FUZZ_TOOL_FUZZ_H
#define QUARN_FUZZ_TOOL_FUZZ_H

#include <cstddef>
#include <cstdint>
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

} // namespace fuzz

#endif // QUARN_FUZZ_TOOL_FUZZ_H
