// kestrin's command line: the generic option table, its parser and --help.
#ifndef QUARN_SCRIPTLINKER_OPTIONS_H
#define QUARN_SCRIPTLINKER_OPTIONS_H

namespace quarn::kestrin
{

void parse_link_options(int argc, char** argv);
void set_segment_start(const char* section, const char* text);
void print_help();
// Puts the parser's own state back to the start (tests use it).
void options_reset();

extern const char* small_data_size_text;
extern unsigned long small_data_size;

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_OPTIONS_H
