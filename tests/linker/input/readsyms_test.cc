// The read-symbols tasks: inputs are read in parallel, their follow-up
// tasks run strictly in command-line order, and identification failures
// keep the chain moving.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "linker/core/dirsearch.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout.h"
#include "linker/script/script.h"
#include "linker/reloc/target-select.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;

// Waits for the last input's blocker, as the next phase does.
class Last_task : public Task
{
 public:
  explicit Last_task(Task_token* blocker) : blocker_(blocker) {}
  ~Last_task() override { delete this->blocker_; }
  Task_token* blocking_token() override { return blocker_if_blocked(this->blocker_); }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override { fprintf(stderr, "all inputs done\n"); }
  std::string task_name() const override { return "Last_task"; }

 private:
  Task_token* blocker_;
};

// Queues one Read_symbols per input of the command line, chained the way
// the initial task group chains them, and runs the queue.
void
run_inputs(const Link_command_line& cmdline, int threads)
{
  const General_options& options = cmdline.options();
  Workqueue workqueue(options);
  Directory_search search;
  search.initialize(&workqueue, &options.library_path());
  Input_object_list input_objects;
  // Inputs that are not objects are read as scripts, which need the layout.
  Script_settings* script_settings = new Script_settings;
  Output_layout* layout = new Output_layout(cmdline.number_of_input_files(), script_settings);
  workqueue.set_thread_count(threads);
  Task_token* this_blocker = nullptr;
  for (const Input_spec& spec : cmdline.inputs())
    {
      Task_token* next = new_chain_blocker();
      workqueue.enqueue(new Read_symbols(&input_objects, nullptr, layout, &search, 0, nullptr,
                                         &spec, nullptr, nullptr, this_blocker, next));
      this_blocker = next;
    }
  workqueue.enqueue(new Last_task(this_blocker));
  workqueue.run_tasks(0);
}

Link_command_line*
set_up(std::vector<const char*> words)
{
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  set_link_options(&cmdline->options());
  return cmdline;
}

TEST(ReadSymbolsTasks, FollowUpsRunInCommandLineOrderUnderThreads)
{
  const int n = 40;
  forked_child::Outcome o = forked_child::run([]() {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
      {
        names.push_back("in" + std::to_string(i));
        // Every fifth input is empty, the rest are neither ELF nor archive.
        input_test::write_file(names.back(), i % 5 == 4 ? "" : "garbage " + std::to_string(i));
      }
    std::vector<const char*> words = { "--threads", "--thread-count", "8", "--debug=task" };
    for (const std::string& name : names)
      words.push_back(name.c_str());
    run_inputs(*set_up(words), 8);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // The script reader's verdicts come in command-line order, and only after
  // them does the next phase start. Messages of parallel tasks may share a
  // line (prefix and text are written separately), so the texts are
  // matched, not whole lines.
  std::vector<int> verdicts;
  std::regex verdict("in([0-9]+): not an object or archive");
  for (std::sregex_iterator i(o.err.begin(), o.err.end(), verdict), end; i != end; ++i)
    verdicts.push_back(std::stoi((*i)[1]));
  std::vector<int> expected;
  for (int i = 0; i < n; ++i)
    if (i % 5 != 4)
      expected.push_back(i);
  EXPECT_EQ(verdicts, expected);
  std::regex empty("in[0-9]+: file is empty");
  EXPECT_EQ(std::distance(std::sregex_iterator(o.err.begin(), o.err.end(), empty),
                          std::sregex_iterator()),
            n / 5);
  std::regex script("running   task Read_script in([0-9]+)");
  std::vector<int> scripts;
  for (std::sregex_iterator i(o.err.begin(), o.err.end(), script), end; i != end; ++i)
    scripts.push_back(std::stoi((*i)[1]));
  EXPECT_EQ(scripts, expected);
  std::regex reads("running   task Read_symbols in[0-9]+");
  EXPECT_EQ(std::distance(std::sregex_iterator(o.err.begin(), o.err.end(), reads),
                          std::sregex_iterator()),
            n);
  EXPECT_LT(o.err.rfind("not an object or archive"), o.err.find("all inputs done"));
}

TEST(ReadSymbolsTasks, MissingAndEmptyInputsDoNotStopTheChain)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::write_file("empty.o", "");
    input_test::write_file("seven", "7 bytes");
    run_inputs(*set_up({ "empty.o", "missing.o", "seven" }), 1);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "quarn: error: empty.o: file is empty\n"
                   "quarn: error: cannot open missing.o: No such file or directory\n"
                   // Read as a script first; the parser says where it failed.
                   "quarn: error: seven:1:1: syntax error, unexpected INTEGER, expecting $end\n"
                   "quarn: error: seven: not an object or archive\n"
                   "all inputs done\n");
}

TEST(ReadSymbolsTasks, IncompatibleObjectFoundBySearchIsSkipped)
{
  for (bool warn : { true, false })
    {
      forked_child::Outcome o = forked_child::run([warn]() {
        mkdir("d1", 0755);
        mkdir("d2", 0755);
        input_test::Elf_spec big;
        big.big_endian = true;
        input_test::write_file("d1/foo.o", input_test::write_elf(big));
        input_test::write_file("d2/foo.o", "not elf either");
        std::vector<const char*> words = { "-Ld1", "-Ld2", "-l:foo.o" };
        if (!warn)
          words.insert(words.begin(), "--no-warn-search-mismatch");
        Link_command_line* cmdline = set_up(words);
        set_link_target(find_target_by_format_name("elf32-littlearm"));
        run_inputs(*cmdline, 1);
      });
      ASSERT_EQ(o.status, 0) << o.err;
      std::string expected = "quarn: error: d2/foo.o:1:5: syntax error, unexpected STRING\n"
                             "quarn: error: d2/foo.o: not an object or archive\n"
                             "all inputs done\n";
      if (warn)
        expected = "quarn: warning: skipping incompatible d1/foo.o while searching for foo.o\n"
                   + expected;
      EXPECT_EQ(o.err, expected);
    }
}

TEST(ReadSymbolsTasks, TaskNames)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link_command_line* cmdline = set_up({ "a.o", "-lm", "-l:x.a", "--start-group", "b.o", "c.o",
                                          "--end-group", "--start-lib", "d.o", "e.o",
                                          "--end-lib" });
    for (const Input_spec& spec : cmdline->inputs())
      {
        Read_symbols task(nullptr, nullptr, nullptr, nullptr, 0, nullptr, &spec, nullptr,
                          nullptr, nullptr, nullptr);
        printf("%s|", task.task_name().c_str());
      }
  });
  EXPECT_EQ(o.out, "Read_symbols a.o|Read_symbols -lm|Read_symbols -l:x.a|"
                   "Read_symbols group (b.o c.o)|Read_symbols lib (d.o e.o)|");
}

} // namespace
