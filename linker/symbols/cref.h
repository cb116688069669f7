// The record of the inputs behind --cref and --print-symbol-counts.
#ifndef QUARN_LINKER_SYMBOLS_CREF_H
#define QUARN_LINKER_SYMBOLS_CREF_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn
{

class Object;
class Archive;
class Global_symbol_table;

class Cross_reference_table
{
 public:
  Cross_reference_table() = default;
  Cross_reference_table(const Cross_reference_table&) = delete;
  Cross_reference_table& operator=(const Cross_reference_table&) = delete;

  // Appends OBJECT to the current list: the top level, or the members of
  // the archive being read.
  void record_object(Object* object);

  void add_archive_start(Archive* archive);
  void add_archive_stop(Archive* archive);

  // The --print-symbol-counts report.
  void write_symbol_counts(const Global_symbol_table* symtab) const;

  // The --cref report, to FILE.
  void print_cross_reference_table(const Global_symbol_table* symtab, FILE* file) const;

 private:
  struct Archive_info
  {
    std::string file_name;
    std::vector<Object*> members;
    size_t member_count;
  };

  struct Inputs
  {
    std::vector<Object*> objects;
    std::map<std::string, Archive_info> archives;
    std::vector<Object*>* current = nullptr;
  };

  Inputs* inputs();

  static void print_symbol_counts(FILE* file, const std::vector<Object*>& objects);

  std::unique_ptr<Inputs> inputs_;
};

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_CREF_H
