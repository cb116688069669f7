// Argument vectors (null-terminated arrays of heap strings) and expansion of
// response files ("@FILE" arguments).

#ifndef QUARN_COMMON_ARGV_H
#define QUARN_COMMON_ARGV_H

#include <cstdio>

// A new vector holding copies of every string of ARGV; null for null.
char** argv_copy(char* const* argv);

// Frees every string of ARGV and then the array; nothing for null.
void argv_release(char** argv);

// The number of strings before the terminator; 0 for null.
int argv_length(char* const* argv);

// Splits INPUT into words at unquoted whitespace.  Single and double quotes
// group, a backslash takes the next byte literally (inside quotes too); an
// open quote or trailing backslash at the end is dropped.  An empty or blank
// string gives one empty word.  Null for null.
char** argv_from_string(const char* input);

// Writes each word on its own line, with a backslash before whitespace,
// quotes and backslashes, so argv_from_string reads the words back (empty
// words excepted).  0 on success, 1 when FILE is null or a write fails.
int argv_write_to_file(char* const* argv, FILE* file);

// Replaces every argument from index 1 on that begins with '@' by the words
// of the file it names, recursively.  An argument whose file is missing or
// unreadable stays as it is.  Once a file was read, *ARGVP is a new heap
// vector owned by the caller (release it with argv_release); the caller's
// original vector is never changed.  Ends the process with status 1 when a
// response file is a directory or after too many '@' arguments (a file that
// includes itself).
void argv_expand_response_files(int* argcp, char*** argvp);

#endif  // QUARN_COMMON_ARGV_H
