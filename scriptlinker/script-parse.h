// Running the script parser over a file or a string, and what its actions
// share: the syntax-error report and the context-name stack.
#ifndef QUARN_SCRIPTLINKER_SCRIPT_PARSE_H
#define QUARN_SCRIPTLINKER_SCRIPT_PARSE_H

#include <cstdio>

namespace quarn::kestrin
{

// Parses the input already pushed on the scanner as the language SELECTOR
// names (1 script, 2 MRI, 3 version script, 4 dynamic list, 5 --defsym).
int script_parse(int selector);
int script_parse_run();

// Reads TEXT as a string input named NAME from line FIRST_LINE and parses it.
void parse_script_string(const char* text, const char* name, unsigned first_line, int selector);

[[noreturn]] void script_syntax_error(const char* message);
void parse_context_push(const char* name);
void parse_context_pop();
void parse_context_reset();

// Finds and opens a script (kind 0 command file, 1 script, 2 default
// script) and pushes it on the scanner; fatal when it cannot be found.
void open_script_search(const char* name, int kind);
// Forgets which scripts were opened (tests use it between cases).
void opened_scripts_reset();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_SCRIPT_PARSE_H
