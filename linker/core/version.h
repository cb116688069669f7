// The linker's version number and the banner of --version, -v and -V.
#ifndef QUARN_LINKER_CORE_VERSION_H
#define QUARN_LINKER_CORE_VERSION_H

#include <string>

namespace quarn
{

// The linker's own version number; it also goes into the output's
// linker-version note and is handed to plugins.
const char* linker_version_string();

// The package string of the banner, with its parentheses taken off.
std::string version_package_string();

// Prints the version line on standard output; unless PRINT_SHORT, the legal
// notice and the terms of use follow it.
void print_version_banner(bool print_short);

} // namespace quarn

#endif // QUARN_LINKER_CORE_VERSION_H
