/*
 * Shared helpers for the layout writing tests. link_setup fills in the process-wide diagnostics,
 * options and a 32-bit little-endian test target once per process, and the other helpers build on
 * it for layouts, error counts, scratch directories and file reads. Content_object answers each
 * section query from a list of fixtures. Index 0 and any index past the list read as a section
 * with no name, no bytes and zero fields.
 */
#include "writing_support.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout.h"
#include "tests/linker/reloc/test_target.h"

namespace writing_test
{

quarn::General_options&
link_setup()
{
  // The static's initializer runs only on the first call. Later calls return the same options,
  // including any changes tests made.
  static quarn::General_options* options = [] {
    if (quarn::link_parameters->errors() == nullptr)
      quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    if (!quarn::link_parameters->options_valid())
      {
        quarn::Link_command_line* c = new quarn::Link_command_line;
        std::vector<const char*> words = { "x.o" };
        c->parse_command_line(static_cast<int>(words.size()), words.data());
        quarn::set_link_options(&c->options());
      }
    if (!quarn::link_parameters->target_valid())
      {
        // Static because the target is given the address of its traits.
        static quarn::Target_traits traits = reloc_test::test_traits<32, false>();
        quarn::set_link_target(new reloc_test::Test_target<32, false>(&traits));
      }
    // The cast lets tests change the shared options through their setters.
    return const_cast<quarn::General_options*>(&quarn::link_parameters->options());
  }();
  return *options;
}

bool
target_is_32_little()
{
  link_setup();
  return quarn::link_parameters->size_and_endianness()
         == quarn::Link_parameters::TARGET_32_LITTLE;
}

quarn::Output_layout&
new_layout()
{
  // The vector is never freed and keeps every layout, so each layout lives until the process
  // exits.
  static std::vector<quarn::Output_layout*>* layouts = new std::vector<quarn::Output_layout*>;
  link_setup();
  layouts->push_back(new quarn::Output_layout(1, nullptr));
  return *layouts->back();
}

int
error_count()
{
  return quarn::link_parameters->errors()->error_count();
}

int
warning_count()
{
  return quarn::link_parameters->errors()->warning_count();
}

std::string
scratch_dir()
{
  std::string templ = std::string(QUARN_TEST_BINARY_DIR) + "/writing-test.XXXXXX";
  // mkdtemp fills in the XXXXXX in place. On failure an empty string is returned.
  char* dir = mkdtemp(&templ[0]);
  return dir != nullptr ? std::string(dir) : std::string();
}

std::string
read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Content_object.

Content_object::Content_object(const std::string& name, const std::vector<Section_fixture>& sections)
  : Base(name), sections_(sections)
{
  // One more than the fixtures, for the null section at index 0. Every section starts out
  // unplaced.
  unsigned int shnum = static_cast<unsigned int>(sections.size() + 1);
  this->set_shnum(shnum);
  this->set_unplaced_sections(shnum);
}

Content_object::~Content_object() = default;

const Section_fixture&
Content_object::fixture(unsigned int shndx) const
{
  static const Section_fixture null_section{ "", "", 0, 0, 0, 0, 0 };
  // Index 0 and indices past the last fixture both read as the shared empty section.
  if (shndx == 0 || shndx > this->sections_.size())
    return null_section;
  return this->sections_[shndx - 1];
}

const unsigned char*
Content_object::do_section_contents(unsigned int shndx, uint64_t* plen, bool)
{
  // A nonzero claimed_size replaces the length of the bytes held, while the pointer still refers
  // to contents.
  const Section_fixture& s = this->fixture(shndx);
  *plen = s.claimed_size != 0 ? s.claimed_size : s.contents.size();
  return reinterpret_cast<const unsigned char*>(s.contents.data());
}

uint64_t
Content_object::do_section_size(unsigned int shndx)
{
  const Section_fixture& s = this->fixture(shndx);
  return s.claimed_size != 0 ? s.claimed_size : s.contents.size();
}

std::string
Content_object::do_section_name(unsigned int shndx)
{
  return this->fixture(shndx).name;
}

uint64_t
Content_object::do_section_flags(unsigned int shndx)
{
  return this->fixture(shndx).flags;
}

uint64_t
Content_object::do_section_entsize(unsigned int shndx)
{
  return this->fixture(shndx).entsize;
}

uint32_t
Content_object::do_section_type(unsigned int shndx)
{
  return this->fixture(shndx).type;
}

uint64_t
Content_object::do_section_addralign(unsigned int shndx)
{
  return this->fixture(shndx).addralign;
}

} // namespace writing_test
