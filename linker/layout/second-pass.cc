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
// the output sections into groups that threads may place at once. False
// when the objects must be placed one after the other: some section has no
// key, or goes where the unwind data goes.
bool
group_output_sections(const std::vector<Relobj*>& objects, Output_layout* layout,
                      unsigned int* group_count)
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
  for (auto& entry : outputs)
    if (!entry.second.touches_shared && entry.second.inputs >= own_group_inputs
        && groups < max_groups)
      entry.second.group = groups++;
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
  std::vector<std::unique_ptr<Saved_layout_views>> done;
  done.reserve(objects.size());
  if (all_decided && group_output_sections(objects, layout, &groups))
    {
      // Each group's output sections take their inputs in input order; the
      // groups share no output section. Only the first places merged data,
      // which reads the files, or constructor lists.
      for_each_index(groups, threads, [&](size_t g) {
        for (Relobj* object : objects)
          {
            if (g != 0)
              object->place_decided_sections(layout, static_cast<int>(g));
            else if ((object->saved_layout_views()->group_mask & 1) != 0)
              with_file_held(task, object, [&] { object->place_decided_sections(layout, 0); });
          }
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
