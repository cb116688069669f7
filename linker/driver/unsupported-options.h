// Options whose features are not built yet stop the link before anything
// is read or written.
#ifndef QUARN_LINKER_DRIVER_UNSUPPORTED_OPTIONS_H
#define QUARN_LINKER_DRIVER_UNSUPPORTED_OPTIONS_H

namespace quarn
{

class General_options;

// Ends the process with one fatal error naming the first option of
// OPTIONS that asks for a feature that is not built yet; returns when
// there is none. Runs once, after the last command-line word is read.
void reject_unsupported_options(const General_options& options);

} // namespace quarn

#endif // QUARN_LINKER_DRIVER_UNSUPPORTED_OPTIONS_H
