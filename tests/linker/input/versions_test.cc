// The version map of shared-object inputs: verdef and verneed walks, their
// bounds checks, and Debian's ARM C library as real input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/dynhash.h"
#include "linker/input/versions.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"
#include "tests/lib/skip.h"

namespace
{

using namespace quarn;

// Appends the low WIDTH bytes of V, least significant first: put(&s, 2, 0x1234) appends 34 then
// 12.
void
put(std::string* s, int width, uint32_t v)
{
  for (int i = 0; i < width; ++i)
    s->push_back(static_cast<char>(v >> (8 * i)));
}

// Little-endian records.
std::string
verdef(uint16_t version, uint16_t ndx, uint16_t cnt, uint32_t aux, uint32_t next)
{
  // Builds a 20-byte record: version, zero flags, index, entry count, zero hash, then the offsets
  // of its first entry and of the next record. Both offsets count from the record's start, so aux
  // 20 puts the entry right behind it.
  std::string s;
  put(&s, 2, version);
  put(&s, 2, 0);
  put(&s, 2, ndx);
  put(&s, 2, cnt);
  put(&s, 4, 0);
  put(&s, 4, aux);
  put(&s, 4, next);
  return s;
}

std::string
verdaux(uint32_t name, uint32_t next)
{
  // Builds an 8-byte entry: a name offset into strtab, then the offset from this entry to the next
  // one.
  std::string s;
  put(&s, 4, name);
  put(&s, 4, next);
  return s;
}

std::string
verneed(uint16_t cnt, uint32_t aux, uint32_t next)
{
  // Builds a 16-byte record whose version is fixed at 1 and whose file name is fixed at offset 1,
  // which is lib.so in strtab.
  std::string s;
  put(&s, 2, 1);
  put(&s, 2, cnt);
  put(&s, 4, 1);
  put(&s, 4, aux);
  put(&s, 4, next);
  return s;
}

std::string
vernaux(uint16_t other, uint32_t name, uint32_t next)
{
  // Builds a 16-byte entry: zero hash, zero flags, the index OTHER, the name offset and the next
  // offset.
  std::string s;
  put(&s, 4, 0);
  put(&s, 2, 0);
  put(&s, 2, other);
  put(&s, 4, name);
  put(&s, 4, next);
  return s;
}

// Offsets: lib.so 1, V1 8, N1 11, N2 14, unterminated tail 17.
const std::string strtab("\0lib.so\0V1\0N1\0N2\0X", 18);

// An empty string goes in as a null pointer of size 0. Each map slot prints with a trailing comma,
// and "-" stands for an empty slot. The child's stderr comes back through ERR.
std::string
run_map(const std::string& def, unsigned int def_info, const std::string& need,
        unsigned int need_info, std::string* err)
{
  forked_child::Outcome o = forked_child::run([&]() {
    input_test::set_up_link({ "x.o" });
    std::vector<const char*> map;
    make_version_map<false>(
      "lib.so", def.empty() ? nullptr : reinterpret_cast<const unsigned char*>(def.data()),
      def.size(), def_info,
      need.empty() ? nullptr : reinterpret_cast<const unsigned char*>(need.data()), need.size(),
      need_info, strtab.data(), strtab.size(), &map);
    for (const char* name : map)
      printf("%s,", name != nullptr ? name : "-");
  });
  *err = o.err;
  return o.out;
}

TEST(VersionMap, WalksAndTheirErrors)
{
  struct Case
  {
    const char* what;
    std::string def;
    unsigned int def_info;
    std::string need;
    unsigned int need_info;
    const char* map;
    const char* err;
  };
  // The first record defines index 1, named lib.so. The second starts 28 bytes on (20 + 8) and
  // defines index 2 with two entries, V1 and lib.so. Only the first, V1, lands in the map.
  const std::string good_def = verdef(1, 1, 1, 20, 28) + verdaux(1, 0)
                               + verdef(1, 2, 2, 20, 0) + verdaux(8, 8) + verdaux(1, 0);
  // Needs N1 at index 3 and N2 at index 4, with their entries 16 bytes apart. They fill map slots
  // 3 and 4, after the definitions in slots 1 and 2.
  const std::string good_need = verneed(2, 16, 0) + vernaux(3, 11, 16) + vernaux(4, 14, 0);
  // A walk stops at the first bad field and keeps whatever it entered before it. In "second
  // vernaux cut short", N1 is already in slot 3, and the error reports 32, the second entry's
  // offset 16 + 16. A count of 1000 ends quietly at a next of 0.
  const std::vector<Case> cases = {
    { "definitions and needs", good_def, 2, good_need, 1, "-,lib.so,V1,N1,N2,", "" },
    { "a next record cut short by the section end",
      verdef(1, 1, 1, 20, 28) + verdaux(1, 0) + verdef(1, 2, 1, 20, 0).substr(0, 10), 2, "", 0,
      "-,lib.so,", "quarn: error: lib.so: verdef vd_next field out of range: 28\n" },
    { "auxiliary entry partly outside", verdef(1, 1, 1, 20, 0) + verdaux(1, 0).substr(0, 4), 1,
      "", 0, "", "quarn: error: lib.so: verdef vd_aux field out of range: 20\n" },
    { "version other than 1", verdef(2, 1, 1, 20, 0) + verdaux(1, 0), 1, "", 0, "",
      "quarn: error: lib.so: unexpected verdef version 2\n" },
    { "no auxiliary entries", verdef(1, 1, 0, 20, 0) + verdaux(1, 0), 1, "", 0, "",
      "quarn: error: lib.so: verdef vd_cnt field too small: 0\n" },
    { "name without its NUL in the table", verdef(1, 1, 1, 20, 0) + verdaux(17, 0), 1, "", 0,
      "", "quarn: error: lib.so: verdaux vda_name field out of range: 17\n" },
    { "name past the table", verdef(1, 1, 1, 20, 0) + verdaux(400, 0), 1, "", 0, "",
      "quarn: error: lib.so: verdaux vda_name field out of range: 400\n" },
    { "count larger than the records", verdef(1, 1, 1, 20, 0) + verdaux(1, 0), 1000, "", 0,
      "-,lib.so,", "" },
    { "need with its aux outside", "", 0, verneed(1, 64, 0), 1, "",
      "quarn: error: lib.so: verneed vn_aux field out of range: 64\n" },
    { "second vernaux cut short", "", 0,
      verneed(2, 16, 0) + vernaux(3, 11, 16) + vernaux(4, 14, 0).substr(0, 12), 1, "-,-,-,N1,",
      "quarn: error: lib.so: verneed vna_next field out of range: 32\n" },
    { "vernaux name without NUL", "", 0, verneed(1, 16, 0) + vernaux(3, 17, 0), 1, "",
      "quarn: error: lib.so: vernaux vna_name field out of range: 17\n" },
    { "index defined and needed: the need wins", verdef(1, 2, 1, 20, 0) + verdaux(8, 0), 1,
      verneed(1, 16, 0) + vernaux(2, 11, 0), 1, "-,-,N1,",
      "quarn: error: lib.so: duplicate definition for version 2\n" },
  };
  for (const Case& c : cases)
    {
      std::string err;
      EXPECT_EQ(run_map(c.def, c.def_info, c.need, c.need_info, &err), c.map) << c.what;
      EXPECT_EQ(err, c.err) << c.what;
    }
}

// Each char is cast through unsigned char so that bytes of 0x80 and above do not sign-extend into
// the upper bits.
uint32_t
le32(const std::string& s, size_t off)
{
  return static_cast<uint32_t>(static_cast<unsigned char>(s[off]))
         | static_cast<uint32_t>(static_cast<unsigned char>(s[off + 1])) << 8
         | static_cast<uint32_t>(static_cast<unsigned char>(s[off + 2])) << 16
         | static_cast<uint32_t>(static_cast<unsigned char>(s[off + 3])) << 24;
}

// Skipped unless the library file exists on this machine.
TEST(VersionMap, DebianArmCLibrary)
{
  const char* path = "/usr/arm-linux-gnueabihf/lib/libc.so.6";
  std::ifstream in(path, std::ios::binary);
  QUARN_SKIP_UNLESS(in, path);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header reads go up to bytes 0x30..0x33, which end at byte 52.
  ASSERT_GT(image.size(), 52U);
  uint32_t shoff = le32(image, 0x20);
  // Both fields are 2 bytes wide, so the word that le32 reads is masked to its low half.
  unsigned int shentsize = le32(image, 0x2e) & 0xffff;
  unsigned int shnum = le32(image, 0x30) & 0xffff;
  // Returns the word FIELD bytes into section header I. Below, 16, 20 and 28 are used as the data
  // offset, size and record count, and 24 as the index of the section holding the names.
  auto shdr = [&](unsigned int i, int field) { return le32(image, shoff + i * shentsize + field); };
  unsigned int def_index = 0;
  unsigned int need_index = 0;
  // Section 0 is skipped, and if a type appears twice the last match wins. need_index may stay 0,
  // in which case no needs are passed.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      if (shdr(i, 4) == 0x6ffffffd)
        def_index = i;
      if (shdr(i, 4) == 0x6ffffffe)
        need_index = i;
    }
  ASSERT_NE(def_index, 0U);
  unsigned int str_index = shdr(def_index, 24);
  const char* names = image.data() + shdr(str_index, 16);
  size_t names_size = shdr(str_index, 20);
  const auto* base = reinterpret_cast<const unsigned char*>(image.data());

  forked_child::Outcome o = forked_child::run([&]() {
    input_test::set_up_link({ "x.o" });
    std::vector<const char*> map;
    make_version_map<false>(
      "libc.so.6", base + shdr(def_index, 16), shdr(def_index, 20), shdr(def_index, 28),
      need_index != 0 ? base + shdr(need_index, 16) : nullptr,
      need_index != 0 ? shdr(need_index, 20) : 0, need_index != 0 ? shdr(need_index, 28) : 0,
      names, names_size, &map);
    // Slot 1 is the base definition, which carries the library's own name.
    printf("base %s\n", map.size() > 1 && map[1] != nullptr ? map[1] : "-");
    bool has_2_4 = false;
    for (const char* name : map)
      if (name != nullptr && std::string(name) == "GLIBC_2.4")
        has_2_4 = true;
    printf("GLIBC_2.4 %d\n", has_2_4);
  });
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "base libc.so.6\nGLIBC_2.4 1\n");

  // Every definition's stored hash is the SysV hash of its name.
  const std::string def = image.substr(shdr(def_index, 16), shdr(def_index, 20));
  size_t off = 0;
  int checked = 0;
  // Walks at most the header's count and stops at a next of 0. Each name is read through the first
  // word of the first entry, at off + aux.
  for (unsigned int i = 0; i < shdr(def_index, 28); ++i)
    {
      uint32_t hash = le32(def, off + 8);
      uint32_t aux = le32(def, off + 12);
      const char* name = names + le32(def, off + aux);
      EXPECT_EQ(elf_symbol_hash(name), hash) << name;
      ++checked;
      uint32_t next = le32(def, off + 16);
      if (next == 0)
        break;
      off += next;
    }
  // Requiring more than 10 definitions shows that the walk did not stop early.
  EXPECT_GT(checked, 10);
}

} // namespace
