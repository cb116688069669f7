// Argument vectors and response files.

#include "common/argv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/filenames.h"

namespace {

// How many '@' arguments one expansion may meet before it gives up, which
// ends a response file that names itself.
constexpr int response_file_budget = 2000;

void skip_space(const char*& p) {
  while (char_is_space(static_cast<unsigned char>(*p)))
    ++p;
}

bool only_space(const char* p) {
  skip_space(p);
  return *p == '\0';
}

}  // namespace

char** argv_copy(char* const* argv) {
  if (argv == nullptr)
    return nullptr;
  int count = argv_length(argv);
  char** copy = static_cast<char**>(xmalloc((count + 1) * sizeof(char*)));
  for (int i = 0; i < count; ++i)
    copy[i] = xstrdup(argv[i]);
  copy[count] = nullptr;
  return copy;
}

void argv_release(char** argv) {
  if (argv == nullptr)
    return;
  for (char** p = argv; *p != nullptr; ++p)
    free(*p);
  free(argv);
}

int argv_length(char* const* argv) {
  int count = 0;
  if (argv != nullptr)
    while (argv[count] != nullptr)
      ++count;
  return count;
}

char** argv_from_string(const char* input) {
  if (input == nullptr)
    return nullptr;

  char* word = static_cast<char*>(xmalloc(strlen(input) + 1));
  char** argv = nullptr;
  size_t slots = 0;
  size_t count = 0;
  do {
    skip_space(input);
    // Keep one slot free so the terminator always fits.
    if (slots == 0 || count >= slots - 1) {
      slots = slots == 0 ? 8 : slots * 2;
      argv = static_cast<char**>(xrealloc(argv, slots * sizeof(char*)));
      argv[count] = nullptr;
    }

    bool single_quote = false;
    bool double_quote = false;
    bool backslash = false;
    char* out = word;
    for (; *input != '\0'; ++input) {
      char c = *input;
      if (char_is_space(static_cast<unsigned char>(c)) && !single_quote &&
          !double_quote && !backslash)
        break;
      if (backslash) {
        backslash = false;
        *out++ = c;
      } else if (c == '\\') {
        backslash = true;
      } else if (single_quote) {
        if (c == '\'')
          single_quote = false;
        else
          *out++ = c;
      } else if (double_quote) {
        if (c == '"')
          double_quote = false;
        else
          *out++ = c;
      } else if (c == '\'') {
        single_quote = true;
      } else if (c == '"') {
        double_quote = true;
      } else {
        *out++ = c;
      }
    }
    *out = '\0';

    argv[count++] = xstrdup(word);
    argv[count] = nullptr;
    skip_space(input);
  } while (*input != '\0');

  free(word);
  return argv;
}

int argv_write_to_file(char* const* argv, FILE* file) {
  if (file == nullptr)
    return 1;
  for (; *argv != nullptr; ++argv) {
    for (const char* p = *argv; *p != '\0'; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (char_is_space(c) || c == '\'' || c == '"' || c == '\\')
        if (fputc('\\', file) == EOF)
          return 1;
      if (fputc(c, file) == EOF)
        return 1;
    }
    if (fputc('\n', file) == EOF)
      return 1;
  }
  return 0;
}

namespace {

// The text of the response file NAME, or null when it cannot be read (the
// argument then stays as it is).  A directory ends the process.
char* read_response_file(const char* program, const char* name) {
  struct stat st;
  if (stat(name, &st) != 0)
    return nullptr;
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "%s: error: @-file refers to a directory\n", program);
    xexit(1);
  }

  FILE* f = fopen(name, "r");
  if (f == nullptr)
    return nullptr;
  long length;
  if (fseek(f, 0, SEEK_END) != 0 || (length = ftell(f)) < 0 ||
      fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  char* text = static_cast<char*>(xmalloc(static_cast<size_t>(length) + 1));
  size_t got = fread(text, 1, static_cast<size_t>(length), f);
  if (got < static_cast<size_t>(length) && ferror(f)) {
    free(text);
    fclose(f);
    return nullptr;
  }
  text[got] = '\0';
  fclose(f);
  return text;
}

}  // namespace

void argv_expand_response_files(int* argcp, char*** argvp) {
  int argc = *argcp;
  char** argv = *argvp;
  char** const callers_argv = argv;
  int budget = response_file_budget;

  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '@')
      continue;
    if (--budget == 0) {
      fprintf(stderr, "%s: error: too many @-files encountered\n", argv[0]);
      xexit(1);
    }

    char* text = read_response_file(argv[0], argv[i] + 1);
    if (text == nullptr)
      continue;

    char** words;
    if (only_space(text)) {
      words = static_cast<char**>(xmalloc(sizeof(char*)));
      words[0] = nullptr;
    } else {
      words = argv_from_string(text);
    }
    int word_count = argv_length(words);

    // The caller's vector may live anywhere (main's own, say): work on a
    // heap copy from the first file on.
    if (argv == callers_argv)
      argv = argv_copy(argv);

    free(argv[i]);
    argv = static_cast<char**>(
        xrealloc(argv, (static_cast<size_t>(argc) + word_count + 1) *
                           sizeof(char*)));
    // Everything after the '@' argument, the terminator included, moves to
    // make room for the file's words.
    memmove(argv + i + word_count, argv + i + 1,
            (static_cast<size_t>(argc) - i) * sizeof(char*));
    memcpy(argv + i, words, word_count * sizeof(char*));
    argc += word_count - 1;
    free(words);
    free(text);

    // Look at index i again: the file's first word may itself be an '@'
    // argument, or the next argument moved here.
    --i;
  }

  *argcp = argc;
  *argvp = argv;
}
