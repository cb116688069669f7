// Linker-script services that the output objects need and that the script
// code does not offer yet; each stands for the operation named in its
// comment.
#ifndef QUARN_LINKER_OUTPUT_PENDING_SCRIPT_H
#define QUARN_LINKER_OUTPUT_PENDING_SCRIPT_H

namespace quarn
{

class Script_settings;

// Script_settings::saw_sections_clause.
bool pending_script_saw_sections_clause(const Script_settings* settings);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_SCRIPT_H
