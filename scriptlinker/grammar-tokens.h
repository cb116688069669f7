// The token numbers of the script languages, shared by the scanner, the
// parser and the expression nodes (which store them as operator codes).
#ifndef QUARN_SCRIPTLINKER_GRAMMAR_TOKENS_H
#define QUARN_SCRIPTLINKER_GRAMMAR_TOKENS_H

#include "scriptlinker/script-grammar.h"

#endif // QUARN_SCRIPTLINKER_GRAMMAR_TOKENS_H
