// The ELF emulations' hooks for shared libraries: -l finding them, the
// as-needed classes, and the search for the libraries they need.
#ifndef QUARN_SCRIPTLINKER_NEEDED_H
#define QUARN_SCRIPTLINKER_NEEDED_H

namespace quarn::kestrin
{

struct input_file_stmt;

void kestrinelf_after_open();
bool kestrinelf_open_dynamic_archive(const char* arch, const char* dir, input_file_stmt* input);
bool kestrinelf_recognized_file(input_file_stmt* input);

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_NEEDED_H
