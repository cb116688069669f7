// The tasks of the layout and writing phases: the layout runner that ends
// the middle group, the write tasks of the final group, the chunk hashes of
// a tree build-id and the closing runners.
#ifndef QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H
#define QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "linker/core/workqueue.h"

namespace quarn
{

class General_options;
class Input_object_list;
class Global_symbol_table;
class Output_layout;
class Map_file;
class Mapped_output_file;
class Target;
class String_pool;

// Queues the final group, the write tasks, once the output file is open.
typedef void (*Queue_output_tasks)(const General_options& options,
                                   const Input_object_list* input_objects,
                                   const Global_symbol_table* symtab, Output_layout* layout,
                                   Workqueue* workqueue, Mapped_output_file* output_file);

// Final layout (addresses, offsets, file size), opens the output file and
// queues the final group through QUEUE_OUTPUT.
class Layout_task_runner : public Task_function_runner
{
 public:
  Layout_task_runner(const General_options& options, const Input_object_list* input_objects,
                     Global_symbol_table* symtab, Target* target, Output_layout* layout,
                     Map_file* mapfile, Queue_output_tasks queue_output)
    : options_(options), input_objects_(input_objects), symtab_(symtab), target_(target),
      layout_(layout), mapfile_(mapfile), queue_output_(queue_output)
  {}

  void execute(Workqueue* workqueue, const Task* task) override;

 private:
  const General_options& options_;
  const Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Target* target_;
  Output_layout* layout_;
  Map_file* mapfile_;
  Queue_output_tasks queue_output_;
};

// Writes the global symbols of .symtab and .dynsym; releases the final
// token.
class Write_symbols_task : public Task
{
 public:
  // Null pools stand for the layout's own output and dynamic name pools.
  Write_symbols_task(Output_layout* layout, const Global_symbol_table* symtab,
                     const String_pool* sympool, const String_pool* dynpool,
                     Mapped_output_file* of, Task_token* final_blocker)
    : layout_(layout), symtab_(symtab), sympool_(sympool), dynpool_(dynpool), of_(of),
      final_blocker_(final_blocker)
  {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Write_symbols_task"; }

 private:
  Output_layout* layout_;
  const Global_symbol_table* symtab_;
  const String_pool* sympool_;
  const String_pool* dynpool_;
  Mapped_output_file* of_;
  Task_token* final_blocker_;
};

// Writes the output sections' own data; releases the output-sections token,
// the input-sections token when there is one, and the final token.
class Write_sections_task : public Task
{
 public:
  Write_sections_task(Output_layout* layout, Mapped_output_file* of,
                      Task_token* output_sections_blocker, Task_token* input_sections_blocker,
                      Task_token* final_blocker)
    : layout_(layout), of_(of), output_sections_blocker_(output_sections_blocker),
      input_sections_blocker_(input_sections_blocker), final_blocker_(final_blocker)
  {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Write_sections_task"; }

 private:
  Output_layout* layout_;
  Mapped_output_file* of_;
  Task_token* output_sections_blocker_;
  Task_token* input_sections_blocker_;
  Task_token* final_blocker_;
};

// Writes the section symbols, the headers and the layout's own data;
// releases the final token.
class Write_data_task : public Task
{
 public:
  Write_data_task(Output_layout* layout, const Global_symbol_table* symtab,
                  Mapped_output_file* of, Task_token* final_blocker)
    : layout_(layout), symtab_(symtab), of_(of), final_blocker_(final_blocker)
  {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Write_data_task"; }

 private:
  Output_layout* layout_;
  const Global_symbol_table* symtab_;
  Mapped_output_file* of_;
  Task_token* final_blocker_;
};

// Writes the sections that need every input section first, and the
// section header table. It runs after every relocation task and the
// section writer, so it owns and frees the token it waits for and
// OUTPUT_SECTIONS_BLOCKER (which the relocation tasks waited for).
class Write_after_input_sections_task : public Task
{
 public:
  Write_after_input_sections_task(Output_layout* layout, Mapped_output_file* of,
                                  Task_token* input_sections_blocker, Task_token* final_blocker,
                                  Task_token* output_sections_blocker)
    : layout_(layout), of_(of), input_sections_blocker_(input_sections_blocker),
      final_blocker_(final_blocker), output_sections_blocker_(output_sections_blocker)
  {}

  ~Write_after_input_sections_task() override;

  Write_after_input_sections_task(const Write_after_input_sections_task&) = delete;
  Write_after_input_sections_task& operator=(const Write_after_input_sections_task&) = delete;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Write_after_input_sections_task"; }

 private:
  Output_layout* layout_;
  Mapped_output_file* of_;
  Task_token* input_sections_blocker_;
  Task_token* final_blocker_;
  Task_token* output_sections_blocker_;
};

// MD5 of one chunk of the finished output, for a tree build-id.
class Hash_task : public Task
{
 public:
  // Hashes COUNT consecutive chunks of SIZE bytes from START, their digests
  // going one after another to DST.
  Hash_task(Mapped_output_file* of, size_t start, size_t size, unsigned char* dst,
            Task_token* final_blocker, size_t count = 1)
    : of_(of), start_(start), size_(size), count_(count), dst_(dst),
      final_blocker_(final_blocker)
  {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Hash_task"; }

 private:
  Mapped_output_file* of_;
  size_t start_;
  size_t size_;
  size_t count_;
  unsigned char* dst_;
  Task_token* final_blocker_;
};

// Hashes large outputs in parallel chunks when a tree build-id is asked
// for, then queues the closing runner.
class Build_id_task_runner : public Task_function_runner
{
 public:
  Build_id_task_runner(const General_options* options, Output_layout* layout,
                       Mapped_output_file* of)
    : options_(options), layout_(layout), of_(of)
  {}

  void execute(Workqueue* workqueue, const Task* task) override;

 private:
  const General_options* options_;
  Output_layout* layout_;
  Mapped_output_file* of_;
};

// Writes the build-id note when one exists, writes the --oformat binary
// file and closes the output file.
class Close_task_runner : public Task_function_runner
{
 public:
  // Takes ownership of HASHES (allocated with new[]), which may be null.
  Close_task_runner(const General_options* options, Output_layout* layout,
                    Mapped_output_file* of, unsigned char* hashes = nullptr,
                    size_t hashes_size = 0)
    : options_(options), layout_(layout), of_(of), hashes_(hashes), hashes_size_(hashes_size)
  {}

  ~Close_task_runner() override { delete[] this->hashes_; }

  Close_task_runner(const Close_task_runner&) = delete;
  Close_task_runner& operator=(const Close_task_runner&) = delete;

  void execute(Workqueue* workqueue, const Task* task) override;

 private:
  const General_options* options_;
  Output_layout* layout_;
  Mapped_output_file* of_;
  unsigned char* hashes_;
  size_t hashes_size_;
};

// The tree build-id over an image of FILE_SIZE bytes: the number of chunks
// of CHUNK_SIZE bytes (the last may be short); 0 when CHUNK_SIZE is 0.
uint64_t build_id_chunk_count(uint64_t file_size, uint64_t chunk_size);

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H
