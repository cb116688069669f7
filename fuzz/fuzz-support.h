// What every fuzz target shares: a process set up the way quarn's main
// sets it up, a way back from the linker's exits, and the reading of one
// input held in memory the way the read-symbols and add-symbols tasks read
// a file of the command line.
#ifndef QUARN_FUZZ_FUZZ_SUPPORT_H
#define QUARN_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz
{

// Sets up the diagnostics, the options of quarn's command line ARGS (a null
// ends them) and the services main installs; the first call only counts.
void set_up(const char* const* args);

// Runs BODY. An exit of the linker (a fatal error) ends it and the call
// returns false; an internal error aborts the process, which the fuzzer
// reports as a crash. Messages go to standard error as in a link.
bool run_guarded(const std::function<void()>& body);

// Runs BODY in a child process and waits for it; a child killed by a
// signal or ended by a sanitizer or an internal error aborts this process
// too, which the fuzzer reports as a crash of the input. An exit of the
// child, with any status, ends it normally (fuzz-child.cc, which the targets
// of another program than quarn link alone). A whole link
// leaves the target, output sections and other process-wide records set,
// so each runs in a process of its own; the child's coverage counters are
// shared with this process so that the fuzzer still sees what it reached.
void run_in_child(const std::function<void()>& body);

// The path of the file NAME in a directory of this process, for the files
// of a link run in a child; the files are removed when the process exits.
std::string scratch_file(const char* name);

// Writes SIZE bytes at DATA to the file PATH; false when it fails.
bool write_file(const std::string& path, const uint8_t* data, size_t size);

// Makes an exit of the linker end the process, as it does in a link, in
// place of returning to run_guarded: for a whole link, whose records are
// not meant to be unwound (run in a child, fuzz::run_in_child).
void end_process_on_linker_exit();

// How an input held in memory joins a link.
enum Input_kind
{
  // An ELF relocatable or shared object, or anything else that is not an
  // archive: it is read, laid out and its symbols are added.
  INPUT_OBJECT,
  // An archive: its index and names are read, then every member is
  // included (as under --whole-archive) or, when WHOLE is false, the
  // members that define a symbol the link needs, after the index names
  // were referenced.
  INPUT_ARCHIVE
};

// Reads SIZE bytes at DATA as the file NAME into a fresh symbol table and
// layout, as the link's first input (after, for an archive whose needed
// members are looked for, an object that refers to the index's names).
void read_input(const char* name, const uint8_t* data, size_t size, Input_kind kind,
                bool whole = true);

// One section of a written object.
struct Elf_section
{
  const char* name;
  uint32_t type;
  uint32_t flags;
  std::string data;
  uint32_t link;
  uint32_t info;
  uint32_t align;
  uint32_t entsize;
};

// A 32-bit little-endian ARM relocatable object with SECTIONS after the
// null section, and the section-name table last.
std::string write_arm_object(std::vector<Elf_section> sections);

// Stores the low BYTES bytes of VALUE at OFFSET of IMAGE, little-endian.
void put_le(std::string* image, size_t offset, uint32_t value, int bytes);

// A 16-byte symbol-table entry.
std::string arm_symbol(uint32_t name, uint32_t value, uint32_t size, unsigned char info,
                       uint16_t shndx);

} // namespace fuzz

#endif // QUARN_FUZZ_FUZZ_SUPPORT_H
