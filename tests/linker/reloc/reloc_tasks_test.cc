// The relocation tasks: reading runs for every object at once, scanning one
// object at a time in input order, each task releasing its chain token.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/reloc/reloc-tasks.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/relocate_support.h"

using namespace relocate_test;

namespace
{

// The last task of the chain, as the layout runner is: waits on the last
// token and owns it.
class Chain_end : public quarn::Task
{
 public:
  explicit Chain_end(quarn::Task_token* token) : token_(token) {}
  ~Chain_end() override { delete this->token_; }
  quarn::Task_token* blocking_token() override
  { return this->token_->is_blocked() ? this->token_ : nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override { printf("chain end\n"); }
  std::string task_name() const override { return "chain end"; }

 private:
  quarn::Task_token* token_;
};

quarn::Task_token*
chain_token()
{
  quarn::Task_token* token = new quarn::Task_token(true);
  token->add_blocker();
  return token;
}

} // namespace

TEST(RelocTasks, ScansFollowInputOrderWhateverTheThreads)
{
  for (const char* threads : { "--no-threads", "--threads" })
    {
      forked_child::Outcome o = forked_child::run([threads]() {
        Object_shape shape;
        shape.text_rels = { { 0, sym_text, r_word } };
        Link link({ threads }, shape);
        quarn::Sized_relobj_file<32, false>* objects[3]
          = { link.object(), link.another("second.o"), link.another("third.o") };
        quarn::Workqueue workqueue(quarn::link_parameters->options());
        workqueue.set_thread_count(4);
        quarn::Task_token* wait = nullptr;
        for (quarn::Sized_relobj_file<32, false>* object : objects)
          {
            release_file(object);
            quarn::Task_token* next = chain_token();
            workqueue.enqueue(new quarn::Read_relocs(link.symtab(), nullptr, object, wait, next));
            wait = next;
          }
        workqueue.enqueue(new Chain_end(wait));
        workqueue.run_tasks(0);
        for (quarn::Sized_relobj_file<32, false>* object : objects)
          printf("%s data %s\n", object->name().c_str(),
                 object->saved_relocs_data() == nullptr ? "freed" : "kept");
      });
      ASSERT_EQ(o.status, 0) << threads << "\n" << o.err;
      EXPECT_EQ(o.out, "scan_section_relocs reloc.o 1 type 9 count 1 locals 3\n"
                       "scan local sym 1 type 1 in 1 value 0x0\n"
                       "scan_section_relocs second.o 1 type 9 count 1 locals 3\n"
                       "scan local sym 1 type 1 in 1 value 0x0\n"
                       "scan_section_relocs third.o 1 type 9 count 1 locals 3\n"
                       "scan local sym 1 type 1 in 1 value 0x0\n"
                       "chain end\n"
                       "reloc.o data freed\nsecond.o data freed\nthird.o data freed\n")
        << threads;
      EXPECT_EQ(o.err, "") << threads;
    }
}

// Relocations read while later objects are still being added: the reader of
// the middle group takes them rather than reading again, whichever thread
// got to the object first, so each bad section is reported once; once the
// middle group reads for itself, a task still queued reads nothing, which
// would leave data behind after the scan freed the object's.
TEST(RelocTasks, RelocationsReadAheadAreTakenOnce)
{
  struct Case
  {
    const char* what;
    const char* threads;
    bool stopped_first;
  };
  const Case cases[] = {
    { "read ahead, one thread", "--no-threads", false },
    { "read ahead, threads", "--threads", false },
    { "run after the scans", "--no-threads", true },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Object_shape shape;
        shape.text_rels = { { 0, sym_text, r_word } };
        shape.extra_rels = { { ".rel.bad_info", rel_bytes({ { 0, sym_text, r_word } }), symtab,
                               99, 8 } };
        Link link({ c.threads }, shape);
        quarn::Sized_relobj_file<32, false>* objects[2] = { link.object(),
                                                            link.another("second.o") };
        quarn::Workqueue workqueue(quarn::link_parameters->options());
        workqueue.set_thread_count(4);
        for (quarn::Sized_relobj_file<32, false>* object : objects)
          release_file(object);
        auto read_ahead = [&]() {
          for (quarn::Sized_relobj_file<32, false>* object : objects)
            workqueue.enqueue(new quarn::Read_relocs_ahead(object));
          workqueue.run_tasks(0);
        };
        if (!c.stopped_first)
          read_ahead();
        quarn::Read_relocs_ahead::stop();
        quarn::Task_token* wait = nullptr;
        for (quarn::Sized_relobj_file<32, false>* object : objects)
          {
            quarn::Task_token* next = chain_token();
            workqueue.enqueue(new quarn::Read_relocs(link.symtab(), nullptr, object, wait, next));
            wait = next;
          }
        workqueue.enqueue(new Chain_end(wait));
        workqueue.run_tasks(0);
        // Tasks that come to run only after the scans.
        if (c.stopped_first)
          read_ahead();
        for (quarn::Sized_relobj_file<32, false>* object : objects)
          printf("%s data %s\n", object->name().c_str(),
                 object->saved_relocs_data() == nullptr ? "freed" : "kept");
      });
      ASSERT_EQ(o.status, 0) << c.what << "\n" << o.err;
      const std::string scans = "scan_section_relocs reloc.o 1 type 9 count 1 locals 3\n"
                                "scan local sym 1 type 1 in 1 value 0x0\n"
                                "scan_section_relocs second.o 1 type 9 count 1 locals 3\n"
                                "scan local sym 1 type 1 in 1 value 0x0\n"
                                "chain end\n";
      EXPECT_EQ(o.out, scans + "reloc.o data freed\nsecond.o data freed\n")
        << c.what;
      // Threads read the two objects in either order.
      std::vector<std::string> errors;
      for (size_t at = 0, end; (end = o.err.find('\n', at)) != std::string::npos; at = end + 1)
        errors.push_back(o.err.substr(at, end - at));
      std::sort(errors.begin(), errors.end());
      EXPECT_EQ(errors, (std::vector<std::string>{
                          "quarn: error: reloc.o: relocation section 9 has bad info 99",
                          "quarn: error: second.o: relocation section 9 has bad info 99" }))
        << c.what << "\n" << o.err;
    }
}
