// Memory allocation that never returns a null pointer, and the exit path
// that runs a cleanup hook first.
//
// A refused allocation prints one report on standard error and ends the
// process with status 1; callers never check for null.

#ifndef QUARN_COMMON_ALLOC_H
#define QUARN_COMMON_ALLOC_H

#include <cstddef>

// Run by xexit before the process ends; null when nothing needs running.
// Set once at start-up, before any thread exists.
extern void (*_xexit_cleanup)(void);

// A block of SIZE bytes (a request of 0 bytes is made as 1 byte).
void* xmalloc(size_t size);

// A zero-filled block of COUNT * SIZE bytes; a count or size of 0 makes both
// 1.  A product that does not fit in size_t is reported as a failed
// allocation rather than wrapped around.
void* xcalloc(size_t count, size_t size);

// BLOCK resized to SIZE bytes (0 is taken as 1, so the block is never freed
// here), or a new block when BLOCK is null.
void* xrealloc(void* block, size_t size);

// A copy of the string made with xmalloc.
char* xstrdup(const char* string);

// Names the program in allocation-failure reports.  NAME is not copied.
// The first call also records the program break, from which the report
// measures how much was allocated.
void xmalloc_set_program_name(const char* name);

// Reports that SIZE bytes could not be allocated and ends the process with
// status 1.
[[noreturn]] void xmalloc_failed(size_t size);

// Runs _xexit_cleanup when set, then exits with STATUS.
[[noreturn]] void xexit(int status);

#endif  // QUARN_COMMON_ALLOC_H
