// Link_command_line: the walk over the command-line words, long and short
// option spellings, -z keywords and usage errors.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linker/core/options.h"
#include "linker/core/quarn.h"

namespace quarn
{

// Prints the offending word untranslated beside the translated message, points to --help, and
// exits with status 1.
void
report_usage_error(const char* message, const char* word)
{
  fprintf(stderr, "%s: %s: %s\n", linker_program_name, word, _(message));
  fprintf(stderr, _("%s: use the --help option for usage information\n"),
          linker_program_name);
  exit(1);
}

namespace
{

// The descriptor through which "-z KEYWORD" reaches the keyword options;
// built once, never registered, never printed.
const options::Option_descriptor&
z_option_descriptor()
{
  // The null help text keeps register_option_if_ready from registering it even while registration
  // is open; the null reader is replaced by the keyword's own reader in process_one_option.
  static const options::Option_descriptor descriptor("", options::z_keyword, 'z', "",
                                                     nullptr, "Z-OPTION", false, nullptr,
                                                     false);
  return descriptor;
}

} // anonymous namespace

// Registration opens just before the options are built, so that exactly
// these options are registered; their constructor closes it again.
Link_command_line::Link_command_line()
  : options_((options::begin_option_registration(), General_options())),
    script_settings_(new_script_settings())
{
  // positional_ starts from the defaults; parse_command_line replaces it from options_ before
  // every word.
  const General_options& defaults = default_general_options();
  this->positional_.set_as_needed(defaults.as_needed());
  this->positional_.set_Bdynamic(defaults.Bdynamic());
  this->positional_.set_format(object_format_from_name(defaults.format()));
  this->positional_.set_whole_archive(defaults.whole_archive());
  this->positional_.set_incremental_disposition(defaults.incremental_disposition());
}

Link_command_line::~Link_command_line() = default;

void
Link_command_line::refresh_positional_options()
{
  this->positional_ = this->options_.current_positional_options();
}

void
Link_command_line::parse_command_line(int argc, const char* const* argv)
{
  // After "--" every remaining word is a file, even one that starts with '-'.
  bool no_more_options = false;
  int i = 0;
  while (i < argc)
    {
      // Refreshing before each word gives each file the positional settings in force where it
      // stands: a file before an option that turns whole_archive on is read with it off, a file
      // after it with it on.
      this->refresh_positional_options();
      const char* word = argv[i];
      if (!no_more_options && word[0] == '-')
        {
          i = this->process_one_option(argc, argv, i, &no_more_options);
          continue;
        }
      Input_file_spec file(word, Input_file_spec::INPUT_FILE_PLAIN, "", false,
                           this->positional_);
      this->inputs_.add_file(file);
      ++i;
    }

  // An open group or library block at the end is a usage error that exits with status 1 before
  // finalize runs.
  if (this->inputs_.in_group())
    {
      fprintf(stderr, _("%s: missing group end\n"), linker_program_name);
      fprintf(stderr, _("%s: use the --help option for usage information\n"),
              linker_program_name);
      exit(1);
    }
  if (this->inputs_.in_lib())
    {
      fprintf(stderr, _("%s: missing lib end\n"), linker_program_name);
      fprintf(stderr, _("%s: use the --help option for usage information\n"),
              linker_program_name);
      exit(1);
    }

  // finalize runs once, after every word has been read.
  this->options_.finalize();
}

// Handles the option at argv[i] and returns the index of the next unread word. The word is tried
// first as a whole long name with one or two dashes, and only when that fails as a cluster of
// letters, so "-abc" is the long option abc when one accepts a single dash.
int
Link_command_line::process_one_option(int argc, const char* const* argv, int i,
                                      bool* no_more_options)
{
  const char* word = argv[i];
  if (word[0] != '-' || *no_more_options)
    quarn_unreachable();

  // "--" is consumed and only sets the flag; the caller treats every later word as a file.
  if (strcmp(word, "--") == 0)
    {
      *no_more_options = true;
      return i + 1;
    }

  // A long name, with one or two dashes.
  int next = i;
  const char* argument = nullptr;
  options::Option_descriptor* descriptor =
    this->lookup_long_option(argc, argv, false, &argument, &next);
  if (descriptor != nullptr)
    {
      descriptor->reader->apply_argument(word, argument, this, &this->options_);
      return next;
    }

  // A cluster of short letters: -abc is -a -b -c; a letter that takes an
  // argument uses up the rest of the word, or else the next word.
  for (const char* p = word + 1;; ++p)
    {
      // The end of the word and letters above 127 match nothing; 'z' goes through the keyword
      // descriptor, never through the short table.
      unsigned char letter = static_cast<unsigned char>(*p);
      const options::Option_descriptor* short_descriptor;
      if (letter == 'z')
        short_descriptor = &z_option_descriptor();
      else if (letter == 0 || letter >= 128)
        short_descriptor = nullptr;
      else
        short_descriptor = options::find_short_option(letter);
      if (short_descriptor == nullptr)
        report_usage_error(N_("unknown option"), word);

      const char* rest = p + 1;
      bool word_used = false;
      int next_index = i + 1;
      argument = nullptr;
      // "-Lfoo" takes "foo" from the word and returns i + 1; "-L foo" takes the next word and
      // returns i + 2. An optional argument with nothing left in the word takes the default text,
      // never the next word. A letter without an argument ends the word only when it is the last
      // letter.
      if (short_descriptor->takes_argument())
        {
          word_used = true;
          if (*rest != '\0')
            argument = rest;
          else if (short_descriptor->optional_argument)
            argument = short_descriptor->default_text;
          else if (i + 1 < argc)
            {
              argument = argv[i + 1];
              next_index = i + 2;
            }
          else
            report_usage_error(N_("missing argument"), word);
        }
      else if (*rest == '\0')
        word_used = true;

      options::Struct_var* reader = short_descriptor->reader;
      if (letter == 'z')
        {
          // The keyword is looked up as a long name of its own; what follows
          // its '=' is the keyword's argument.
          const char* keyword_argv[1] = { argument };
          // The keyword has no leading dash, so lookup_long_option accepts it only for a z_keyword
          // descriptor, and keyword_only forbids taking its argument from another word: "-z
          // name=value" passes "value", while "-z name" for a keyword that needs an argument is a
          // missing-argument error.
          int keyword_index = 0;
          const char* keyword_argument = nullptr;
          options::Option_descriptor* keyword =
            this->lookup_long_option(1, keyword_argv, true, &keyword_argument, &keyword_index);
          if (keyword == nullptr)
            report_usage_error(N_("unknown -z option"), argument);
          reader = keyword->reader;
          argument = keyword_argument;
        }

      reader->apply_argument(word, argument, this, &this->options_);

      // A letter that took an argument, or the last letter, ends the word; otherwise the loop
      // reads the next letter, so "-ab" applies -a and then -b.
      if (word_used)
        return next_index;
    }
}

// Looks argv[*index] up as a long option. Any number of leading dashes is skipped and the name
// ends at the first '='. On success *index moves past every word used and *argument is set; a name
// that is unknown, or known but written with the wrong dashes, returns null with *index unchanged.
options::Option_descriptor*
Link_command_line::lookup_long_option(int argc, const char* const* argv, bool keyword_only,
                                      const char** argument, int* index)
{
  const char* word = argv[*index];

  const char* name = word;
  while (*name == '-')
    ++name;
  const char* equals = strchr(name, '=');
  size_t name_length = equals != nullptr ? static_cast<size_t>(equals - name) : strlen(name);

  options::Option_descriptor* descriptor =
    options::find_long_option(std::string_view(name, name_length));
  if (descriptor == nullptr)
    return nullptr;

  options::Dash_kind kind = descriptor->dash_kind;
  bool accepted;
  // Two or more dashes accept short_or_long, long_or_short and two_dashes_only; one dash accepts
  // the first two and one_dash_only; no dash accepts only a -z keyword.
  if (word[0] == '-' && word[1] == '-')
    accepted = (kind == options::short_or_long || kind == options::long_or_short
                || kind == options::two_dashes_only);
  else if (word[0] == '-')
    accepted = (kind == options::short_or_long || kind == options::long_or_short
                || kind == options::one_dash_only);
  else
    accepted = kind == options::z_keyword;
  if (!accepted)
    return nullptr;

  ++*index;
  // An "=value" on an option that takes no argument is fatal.
  if (!descriptor->takes_argument())
    {
      if (equals != nullptr)
        report_usage_error(N_("unexpected argument"), word);
      *argument = nullptr;
    }
  else if (equals != nullptr)
    *argument = equals + 1;
  else if (descriptor->optional_argument)
    *argument = descriptor->default_text;
  else
    {
      // "--name value" takes the next word as the argument and moves past both; with no word left,
      // or for a -z keyword, it is a usage error.
      if (*index >= argc || keyword_only)
        report_usage_error(N_("missing argument"), word);
      *argument = argv[*index];
      ++*index;
    }
  return descriptor;
}

// Applies one option word from a linker script as a command line of one word, so an option whose
// argument would be the next word reports a missing argument. Positional settings are refreshed
// first, as parse_command_line does before each word.
void
Link_command_line::process_script_option(const char* word)
{
  const char* argv[1] = { word };
  bool no_more_options = false;
  this->refresh_positional_options();
  this->process_one_option(1, argv, 0, &no_more_options);
}

} // namespace quarn
