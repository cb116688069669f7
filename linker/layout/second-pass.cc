#include "linker/layout/second-pass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/input-run.h"

namespace quarn
{

namespace
{

// An output section with fewer inputs than this is placed with the others
// of its kind in one group: a group of its own would not pay for itself.
const uint32_t own_group_inputs = 2048;
// Groups, the first for whatever is placed on one thread: they are bits of
// Saved_layout_views::group_mask.
const unsigned int max_groups = 64;

// Frees the views of the first layout pass beside what follows the second:
// giving back the last of the records unmaps their whole block.
class Free_saved_views : public Task
{
 public:
  explicit Free_saved_views(std::vector<std::unique_ptr<Saved_layout_views>>&& views)
    : views_(std::move(views)) {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue*) override { this->views_.clear(); }
  std::string task_name() const override { return "Free_saved_views"; }

 private:
  std::vector<std::unique_ptr<Saved_layout_views>> views_;
};

// Runs F for OBJECT with its file held by TASK.
template<typename F>
void
with_file_held(const Task* task, Relobj* object, F f)
{
  if (object->has_input_file())
    object->lock(task);
  f();
  if (object->has_input_file())
    object->unlock(task);
}

// Finds or makes, in input order, the output section of every key of the
// decided OBJECTS, as placing them one after the other would, and sorts
// the output sections into groups that threads may place at once; each
// group past the first is one output section, in GROUP_SECTIONS at its
// index. False when the objects must be placed one after the other: some
// section has no key, or goes where the unwind data goes.
bool
group_output_sections(const std::vector<Relobj*>& objects, Output_layout* layout,
                      unsigned int* group_count, std::vector<Output_section*>* group_sections)
{
  for (Relobj* object : objects)
    if (!object->saved_layout_views()->keys_complete)
      return false;

  struct Output_info
  {
    uint32_t inputs = 0;
    bool touches_shared = false;
    unsigned int group = 0;
  };
  std::unordered_map<Output_section*, Output_info> outputs;
  for (Relobj* object : objects)
    {
      Saved_layout_views* saved = object->saved_layout_views();
      for (Saved_layout_views::Output_key& key : saved->output_keys)
        {
          key.os = layout->output_section_for_placing(key.name, key.linker_owned, key.type,
                                                      key.flags);
          Output_info& info = outputs[key.os];
          info.inputs += key.count;
          info.touches_shared |= key.touches_shared;
        }
      // Unwind data makes its output section when first met, after the
      // object's other sections.
      if (!saved->decided_eh_frames.empty())
        layout->create_eh_frame_section(object);
    }

  Output_section* eh_frame = layout->eh_frame_section();
  if (eh_frame != nullptr && outputs.count(eh_frame) != 0)
    return false;
  // Threads find it set.
  if (!outputs.empty())
    layout->set_have_added_input_section();

  unsigned int groups = 1;
  group_sections->assign(1, nullptr);
  for (auto& entry : outputs)
    if (!entry.second.touches_shared && entry.second.inputs >= own_group_inputs
        && groups < max_groups)
      {
        entry.second.group = groups++;
        group_sections->push_back(entry.first);
      }
  for (Relobj* object : objects)
    {
      Saved_layout_views* saved = object->saved_layout_views();
      saved->group_mask = 0;
      for (Saved_layout_views::Output_key& key : saved->output_keys)
        {
          key.group = outputs[key.os].group;
          saved->group_mask |= uint64_t(1) << key.group;
        }
    }
  *group_count = groups;
  return true;
}

// Fills OS, the output section of GROUP, as its own keys' sections placed
// object after object would, on up to THREADS threads: one walk in input
// order over the sections' header values finds where each object's
// sections go, while another thread grows the input list, and the list
// entries and the objects' offsets are then written for several objects at
// once. False, with nothing placed, when the one-at-a-time path must place
// them.
bool
fill_as_run(const std::vector<Relobj*>& objects, Output_layout* layout, Output_section* os,
            unsigned int group, int threads)
{
  Input_run run(layout, os);
  std::vector<Relobj*> members;
  size_t inputs = 0;
  for (Relobj* object : objects)
    {
      const Saved_layout_views* saved = object->saved_layout_views();
      if ((saved->group_mask & (uint64_t(1) << group)) == 0)
        continue;
      members.push_back(object);
      for (const Saved_layout_views::Output_key& key : saved->output_keys)
        if (key.group == group)
          inputs += key.count;
    }
  std::vector<Input_run::Cursor> starts(members.size());
  Input_run::Cursor cursor = run.start();
  for_each_index(2, threads, [&](size_t part) {
    if (part == 1)
      {
        run.make_room(inputs);
        return;
      }
    for (size_t i = 0; i < members.size(); ++i)
      {
        starts[i] = cursor;
        members[i]->run_decided_sections(&run, static_cast<int>(group), &cursor, false);
      }
  });
  if (!run.settle(cursor))
    return false;
  for_each_index(members.size(), threads, [&](size_t i) {
    Input_run::Cursor at = starts[i];
    members[i]->run_decided_sections(&run, static_cast<int>(group), &at, true);
  });
  return true;
}

} // namespace

void
lay_out_objects_again(const Task* task, Input_object_list* input_objects,
                      Global_symbol_table* symtab, Output_layout* layout, Workqueue* workqueue)
{
  std::vector<Relobj*> objects(input_objects->relobj_begin(), input_objects->relobj_end());
  const General_options& options = link_parameters->options();
  // Messages about dropped sections come in input order.
  const bool prints = options.print_gc_sections() || options.print_icf_sections();
  const int threads = prints ? 1 : middle_phase_helper_threads(objects.size());
  if (threads <= 1)
    {
      // On one thread each object decides and places in one go, while its
      // headers are still in the cache.
      for (Relobj* object : objects)
        with_file_held(task, object, [&] { object->layout(symtab, layout, nullptr); });
      return;
    }

  // Deciding reads only the object's saved views, the collector's marks and
  // the folding's answers, and writes only the object's own tables.
  std::vector<unsigned char> decided(objects.size(), 0);
  for_each_index(objects.size(), threads, [&](size_t i) {
    decided[i] = objects[i]->decide_second_pass(symtab) ? 1 : 0;
  });

  bool all_decided = true;
  for (unsigned char d : decided)
    all_decided = all_decided && d != 0;
  unsigned int groups = 0;
  std::vector<Output_section*> group_sections;
  std::vector<std::unique_ptr<Saved_layout_views>> done;
  done.reserve(objects.size());
  if (all_decided && group_output_sections(objects, layout, &groups, &group_sections))
    {
      // Each group's output sections take their inputs in input order; the
      // groups share no output section. Only the first places merged data,
      // which reads the files, or constructor lists; each of the others is
      // one large output section, filled on threads of its own.
      for_each_index(groups, threads, [&](size_t g) {
        if (g == 0)
          {
            for (Relobj* object : objects)
              if ((object->saved_layout_views()->group_mask & 1) != 0)
                with_file_held(task, object, [&] { object->place_decided_sections(layout, 0); });
          }
        else if (!fill_as_run(objects, layout, group_sections[g], static_cast<unsigned int>(g),
                              threads))
          for (Relobj* object : objects)
            object->place_decided_sections(layout, static_cast<int>(g));
      });
      for (Relobj* object : objects)
        with_file_held(task, object, [&] { done.push_back(object->finish_second_pass(layout)); });
    }
  else
    for (size_t i = 0; i < objects.size(); ++i)
      {
        Relobj* object = objects[i];
        with_file_held(task, object, [&] {
          if (decided[i] == 0)
            object->layout(symtab, layout, nullptr);
          else
            {
              object->place_decided_sections(layout, -1);
              done.push_back(object->finish_second_pass(layout));
            }
        });
      }
  workqueue->enqueue(new Free_saved_views(std::move(done)));
}

} // namespace quarn
