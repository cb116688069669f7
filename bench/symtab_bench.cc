// Adding symbols to the global symbol table: generated objects whose global
// symbols (two thirds definitions with distinct names, one third
// references to names defined elsewhere) are added in order to a fresh
// table, at three total sizes up to a million symbols, to show that adding
// scales linearly. Symbol adding is the one serial step of reading inputs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace
{

using namespace quarn;

// Blocks outnumber objects at every size, so block b is added through object b % object_files.
const int symbols_per_object = 1000;
const int object_files = 16;

class Holder_task : public Task
{
 public:
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// syms packs 16-byte little-endian ELF32 symbol entries. names is their string table, which starts
// with a NUL so that offset 0 is the empty name.
struct Block
{
  std::string syms;
  std::string names;
};

std::vector<Sized_relobj_file<32, false>*> objects;
std::vector<Block> blocks;
Version_script* version_script;

// Writes the low BYTES bytes of V at AT, least significant byte first. The string must already
// reach at + bytes. For example, 0x1234 with 2 bytes writes 0x34 then 0x12.
void
put(std::string* s, size_t at, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 32-bit ARM relocatable file with one kept section.
std::string
tiny_object()
{
  // The explicit length 17 keeps the embedded NULs. This puts ".text" at offset 1 and ".shstrtab"
  // at offset 7, the name offsets used below.
  std::string names = std::string("\0.text\0.shstrtab\0", 17);
  // The 52-byte ELF header is followed by the 4 bytes of .text contents at offset 52. The names
  // then start at 56 and end at 73, with padding to 76, where the three 40-byte section headers
  // begin: null, .text and .shstrtab.
  std::string image(52, '\0');
  image += std::string(4, '\0');
  size_t names_offset = image.size();
  image += names;
  while (image.size() % 4 != 0)
    image += '\0';
  size_t shoff = image.size();
  image += std::string(40 * 3, '\0');
  put(&image, shoff + 40 + 0, 1, 4);
  put(&image, shoff + 40 + 4, elf::SHT_PROGBITS, 4);
  put(&image, shoff + 40 + 8, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 4);
  put(&image, shoff + 40 + 16, 52, 4);
  put(&image, shoff + 40 + 20, 4, 4);
  put(&image, shoff + 80 + 0, 7, 4);
  put(&image, shoff + 80 + 4, elf::SHT_STRTAB, 4);
  put(&image, shoff + 80 + 16, static_cast<uint32_t>(names_offset), 4);
  put(&image, shoff + 80 + 20, static_cast<uint32_t>(names.size()), 4);
  // These set class 32-bit, little-endian data and version 1. The rest of e_ident stays zero.
  const unsigned char ident[16] = { 0x7f, 'E', 'L', 'F', 1, 1, 1 };
  image.replace(0, 16, reinterpret_cast<const char*>(ident), 16);
  put(&image, 16, elf::ET_REL, 2);
  put(&image, 18, elf::EM_ARM, 2);
  put(&image, 20, 1, 4);
  put(&image, 32, static_cast<uint32_t>(shoff), 4);
  put(&image, 36, 0x05000000, 4);
  put(&image, 40, 52, 2);
  put(&image, 46, 40, 2);
  put(&image, 48, 3, 2);
  // e_shstrndx is 2, the .shstrtab header. The object carries no symbol table, because symbols are
  // supplied separately from the blocks.
  put(&image, 50, 2, 2);
  return image;
}

// In each block, i % 3 == 2 makes an undefined NOTYPE reference named after block (b + 1) %
// total_blocks, which wraps to block 0 for the last block. Other entries are FUNC definitions in
// section 1 at value 4 × i with size 4. For example, block 0, i = 2 references function_1_2.
Block
make_block(int b, int total_blocks)
{
  Block block;
  block.names.assign(1, '\0');
  for (int i = 0; i < symbols_per_object; ++i)
    {
      bool reference = i % 3 == 2;
      int owner = reference ? (b + 1) % total_blocks : b;
      std::string name = "function_" + std::to_string(owner) + "_" + std::to_string(i);
      uint32_t offset = static_cast<uint32_t>(block.names.size());
      block.names += name;
      block.names += '\0';
      unsigned char bytes[16];
      elf::Sym_write<32, false> w(bytes);
      w.put_st_name(offset);
      w.put_st_value(reference ? 0 : 4 * i);
      w.put_st_size(reference ? 0 : 4);
      w.put_st_info(elf::STB_GLOBAL, reference ? elf::STT_NOTYPE : elf::STT_FUNC);
      w.put_st_other(0);
      w.put_st_shndx(reference ? 0 : 1);
      block.syms.append(reinterpret_cast<const char*>(bytes), 16);
    }
  return block;
}

// The first call sets up diagnostics, options, the version script and the object_files parsed
// objects. Later calls only append missing blocks. BM_AddSymbols clears blocks first, so all of
// them are rebuilt for the new total, which matters because reference names wrap by total_blocks.
void
set_up(int total_blocks)
{
  if (!objects.empty())
    {
      if (static_cast<int>(blocks.size()) < total_blocks)
        for (int b = static_cast<int>(blocks.size()); b < total_blocks; ++b)
          blocks.push_back(make_block(b, total_blocks));
      return;
    }
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  const char* words[] = { "quarn", "x.o" };
  cmdline->parse_command_line(2, words);
  set_link_options(&cmdline->options());
  version_script = new Version_script;
  version_script->prepare_lookup();

  char dir[] = "/tmp/quarn-symtab-bench.XXXXXX";
  if (mkdtemp(dir) == nullptr)
    abort();
  static Holder_task holder;
  Output_section* kept = new Output_section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  std::string image = tiny_object();
  for (int i = 0; i < object_files; ++i)
    {
      std::string path = std::string(dir) + "/o" + std::to_string(i) + ".o";
      std::ofstream(path, std::ios::binary) << image;
      Input_file_spec* spec = new Input_file_spec(path.c_str(), Input_file_spec::INPUT_FILE_PLAIN,
                                                  "", false, Positional_options());
      Input_file* input_file = new Input_file(spec);
      if (!input_file->file().open(&holder, path))
        abort();
      const unsigned char* p;
      int n;
      if (!is_elf_input(input_file, 0, &p, &n))
        abort();
      auto* relobj = static_cast<Sized_relobj_file<32, false>*>(
          make_elf_object(path, input_file, 0, p, n, nullptr));
      // Maps every section to the one kept output section, except the null section 0, so
      // definitions in section 1 land in a kept section.
      relobj->output_sections().assign(relobj->shnum(), kept);
      relobj->output_sections()[0] = nullptr;
      objects.push_back(relobj);
      unlink(path.c_str());
    }
  rmdir(dir);
  for (int b = 0; b < total_blocks; ++b)
    blocks.push_back(make_block(b, total_blocks));
}

void
BM_AddSymbols(benchmark::State& state)
{
  // This gives 250, 500 or 1000 blocks for the three registered sizes.
  int total_blocks = static_cast<int>(state.range(0)) / symbols_per_object;
  blocks.clear();
  set_up(total_blocks);
  // Sized for one object's symbols and reused by every add_from_relobj call.
  std::vector<Global_symbol*> pointers(symbols_per_object);
  for (auto _ : state)
    {
      // Each iteration starts from an empty table, so every pass adds all names anew.
      Global_symbol_table* symtab = new Global_symbol_table(object_files * 1024, *version_script);
      for (int b = 0; b < total_blocks; ++b)
        {
          size_t defined = 0;
          symtab->add_from_relobj<32, false>(
              objects[b % object_files], reinterpret_cast<const unsigned char*>(blocks[b].syms.data()),
              symbols_per_object, 1, blocks[b].names.data(), blocks[b].names.size(), &pointers,
              &defined);
        }
      benchmark::DoNotOptimize(symtab->entry_count());
      // Deleting the table is kept out of the timing, so only adding is measured.
      state.PauseTiming();
      delete symtab;
      state.ResumeTiming();
    }
  // Items are symbols, so the rate can be compared across the three sizes to check linear scaling.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AddSymbols)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
