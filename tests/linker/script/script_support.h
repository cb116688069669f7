// Shared set-up of the script tests.
#ifndef QUARN_TESTS_LINKER_SCRIPT_SCRIPT_SUPPORT_H
#define QUARN_TESTS_LINKER_SCRIPT_SCRIPT_SUPPORT_H

namespace quarn
{

// Installs the link's diagnostics record (program name "quarn") once.
void install_script_test_diagnostics();

} // namespace quarn

#endif
