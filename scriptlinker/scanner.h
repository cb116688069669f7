// The script scanner: ten start states with their own vocabularies, the
// stack of nested inputs (script files and strings), and the current line.
#ifndef QUARN_SCRIPTLINKER_SCANNER_H
#define QUARN_SCRIPTLINKER_SCANNER_H

#include <cstdint>
#include <cstdio>

namespace quarn::kestrin
{

enum scan_state {
  scan_initial,
  scan_wildcard,
  scan_input_list,
  scan_expression,
  scan_script,
  scan_defsym,
  scan_mri,
  scan_version_start,
  scan_version_script,
  scan_version_node
};

// What comes with a token: a number (with the digits of a 0x number), or a
// heap string the receiver owns.
struct token_value {
  uint64_t number;
  char* digits;
  char* text;
};

int lex_next_token(token_value* value);

void lex_push_include(FILE* stream, const char* name, int sysrooted);
void lex_push_string(const char* text, const char* name, unsigned first_line);

void lex_enter_wildcard();
void lex_enter_input_list();
void lex_enter_expression();
void lex_enter_script();
void lex_enter_defsym();
void lex_enter_mri();
void lex_enter_version_start();
void lex_enter_version_script();
void lex_pop_state();

const char* lex_current_file();
scan_state lex_current_state();
// Forgets every input and state (tests use it between cases).
void lex_reset();

extern unsigned script_line_number;
// Set while the file search tries a file as a script: an invalid character
// then means the file is not a script at all.
extern bool lex_assumed_script;

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_SCANNER_H
