// A whole link as quarn's command line asks for it: builds the
// process-wide records, queues the first group of link tasks, runs the work
// queue and reports.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <libintl.h>
#include <malloc.h>

#include "common/argv.h"
#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/heap-setup.h"
#include "linker/core/options.h"
#include "linker/core/output-guard.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/timer.h"
#include "linker/core/workqueue.h"
#include "linker/debug/gdb-index.h"
#include "linker/driver/link-main.h"
#include "linker/driver/link-phases.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/layout/freelist.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// One "--stats" time line: whole seconds and the remainder in microseconds.
void print_time_line(const char* format, const Time_sample& t)
{
  fprintf(stderr, format, linker_program_name,
          static_cast<long>(t.user / 1000), static_cast<long>((t.user % 1000) * 1000),
          static_cast<long>(t.sys / 1000), static_cast<long>((t.sys % 1000) * 1000),
          static_cast<long>(t.wall / 1000), static_cast<long>((t.wall % 1000) * 1000));
}

void print_statistics(Phase_timer* timer, const Output_layout& layout,
                      const Global_symbol_table& symtab)
{
  timer->stamp(2);
  print_time_line(_("%s: initial tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                  timer->get_pass_time(0));
  print_time_line(_("%s: middle tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                  timer->get_pass_time(1));
  print_time_line(_("%s: final tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                  timer->get_pass_time(2));
  print_time_line(_("%s: total run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                  timer->elapsed_since_start());

  // The full-width figure: the old 32-bit one wraps above 2 GiB.
  struct mallinfo2 m = mallinfo2();
  fprintf(stderr, _("%s: total space allocated by malloc: %lld bytes\n"), linker_program_name,
          static_cast<long long>(m.arena));

  File_read::print_read_statistics();
  Archive::report_statistics();
  Lib_group::report_statistics();
  fprintf(stderr, _("%s: output file size: %lld bytes\n"), linker_program_name,
          static_cast<long long>(layout.output_file_size()));
  symtab.report_statistics();
  layout.print_pool_stats();
  Gdb_index::report_statistics();
  Free_list::report_counters();
}

} // namespace

void link_main(int argc, char** argv)
{
  set_up_heap();
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("quarn", "/usr/share/locale");
  textdomain("quarn");

  linker_program_name = argv[0];

  // A write past the file-size limit then fails with EFBIG, which is
  // reported, and the output is removed, instead of the signal killing the
  // process with a partial file left behind.
  signal(SIGXFSZ, SIG_IGN);

  argv_expand_response_files(&argc, &argv);

  Diagnostics errors(linker_program_name);
  set_link_errors(&errors);

  Link_command_line command_line;
  command_line.parse_command_line(argc - 1, argv + 1);
  const General_options& options = command_line.options();

  Phase_timer timer;
  if (options.stats())
    {
      timer.start_timer();
      set_link_timer(&timer);
    }

  set_link_options(&options);
  // Before anything is created: -o naming an input stops the link here.
  settle_output_identity(options.output(), command_line.inputs());
  // Relocation records and GOT entries of local symbols ask the input
  // objects for values and indexes through these services.
  install_local_symbol_services();

  Map_file* map_file = nullptr;
  if (options.user_set_Map())
    {
      map_file = new Map_file();
      if (!map_file->open_output(options.Map()))
        {
          delete map_file;
          map_file = nullptr;
        }
    }

  // A relocatable link applies no version script.
  if (options.relocatable())
    command_line.script_settings().version_script().release_contents();

  Workqueue workqueue(options);

  Input_object_list input_objects;
  Section_gc gc;
  Identical_code_folding icf;

  const int input_file_count = command_line.number_of_input_files();
  // A first guess that grows: a larger table costs its pages before the
  // first symbol arrives, and every lookup in it misses the cache.
  Global_symbol_table symtab(static_cast<unsigned int>(input_file_count) * 64,
                             *command_line.version_script());
  if (options.gc_sections())
    symtab.set_gc(&gc);
  if (options.icf_enabled())
    symtab.set_icf(&icf);

  Output_layout layout(input_file_count, &command_line.script_settings());

  if (layout.incremental_inputs() != nullptr)
    layout.incremental_inputs()->record_command_line(argc, argv);

  if (options.user_set_section_ordering_file())
    layout.load_section_ordering_file();

  if (options.has_plugins())
    options.plugin_registry()->load_all(&layout);

  Directory_search search_path;
  search_path.initialize(&workqueue, &options.library_path());

  queue_input_tasks(options, &search_path, command_line, &workqueue, &input_objects, &symtab,
                    &layout, map_file);

  workqueue.run_tasks(0);
  // Every task has run; what follows, and the exit, run on this thread alone.
  workqueue.stop_threads();

  if (options.print_output_format())
    print_output_format();

  if (options.stats())
    print_statistics(&timer, layout, symtab);

  if (options.user_set_print_symbol_counts())
    input_objects.write_symbol_counts(&symtab);

  if (options.cref())
    input_objects.write_cross_reference(&symtab, map_file != nullptr ? map_file->file() : stdout);

  if (map_file != nullptr)
    map_file->close_output();

  if (options.fatal_warnings() && errors.warning_count() > 0 && errors.error_count() == 0)
    report_error("treating warnings as errors");

  int status = errors.error_count() == 0 || options.noinhibit_exec() ? 0 : 1;
  linker_exit(status);
}

} // namespace quarn
