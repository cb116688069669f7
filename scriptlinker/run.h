// The run of kestrin from start-up to exit.
#ifndef QUARN_SCRIPTLINKER_RUN_H
#define QUARN_SCRIPTLINKER_RUN_H

namespace quarn::kestrin
{

[[noreturn]] void kestrin_main(int argc, char** argv);

// Appends FN to the functions run at exit (newest first); -1 when no
// memory could be had for it.
int exit_cleanup_register(void (*fn)());
void exit_cleanup_run();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_RUN_H
