// Link parameters.
#include "linker/core/parameters.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/quarn-threads.h"

namespace quarn
{

namespace
{

// The argument of one set_target call, for the once-guard.
struct Target_request
{
  Target* target;
  const Target_facts* facts;
};

} // anonymous namespace

// Runs set_target_once of its record, once, whichever task asks first.
class Set_parameters_target_once : public Once
{
 public:
  explicit Set_parameters_target_once(Link_parameters* parameters)
    : parameters_(parameters)
  {
  }

 protected:
  void perform(void* arg) override
  {
    // ARG is the Target_request that set_target hands to call_once, holding the target and a
    // pointer to its facts.
    const Target_request* request = static_cast<const Target_request*>(arg);
    this->parameters_->set_target_once(request->target, *request->facts);
  }

 private:
  Link_parameters* parameters_;
};

// Matches by substring, so the separators and order in VALUE do not matter: "files,script" gives
// DEBUG_FILES | DEBUG_SCRIPT, and any value containing "all" adds DEBUG_ALL; a null VALUE gives 0.
int
debug_flags_from_string(const char* value)
{
  static const struct
  {
    const char* name;
    int bits;
  } debug_names[] = {
    { "task", DEBUG_TASK },
    { "script", DEBUG_SCRIPT },
    { "files", DEBUG_FILES },
    { "relaxation", DEBUG_RELAXATION },
    { "incremental", DEBUG_INCREMENTAL },
    { "location", DEBUG_LOCATION },
    { "target", DEBUG_TARGET },
    { "plugin", DEBUG_PLUGIN },
    { "all", DEBUG_ALL },
  };

  int flags = 0;
  if (value == nullptr)
    return flags;
  for (const auto& entry : debug_names)
    if (strstr(value, entry.name) != nullptr)
      flags |= entry.bits;
  return flags;
}

// Everything starts null, zero or unset, so the asserts in the setters catch a second call; only
// the once-guard is allocated here, and the destructor frees it.
Link_parameters::Link_parameters()
  : errors_(nullptr), timer_(nullptr), options_(nullptr), target_(nullptr), target_facts_(),
    is_doing_static_link_valid_(false), doing_static_link_(false), debug_(0),
    incremental_mode_(INCREMENTAL_NONE), target_once_(new Set_parameters_target_once(this))
{
}

Link_parameters::~Link_parameters()
{
  delete this->target_once_;
}

void
Link_parameters::set_errors(Diagnostics* errors)
{
  quarn_assert(this->errors_ == nullptr);
  this->errors_ = errors;
}

void
Link_parameters::set_timer(Phase_timer* timer)
{
  quarn_assert(this->timer_ == nullptr);
  this->timer_ = timer;
}

void
Link_parameters::set_options(const General_options* options)
{
  quarn_assert(this->options_ == nullptr);
  this->options_ = options;
  // Read through the accessor so that a null record names "options".
  const General_options& opts = this->options();

  // Debug bits come from --debug, and --verbose adds file tracing on top.
  this->debug_ = debug_flags_from_string(opts.debug());
  if (opts.verbose())
    this->debug_ |= DEBUG_FILES;
  this->incremental_mode_ = opts.incremental_mode();

  // The check runs when the second of options and target arrives.
  if (this->loaded_target() != nullptr)
    this->check_target_endianness();
}

void
Link_parameters::set_doing_static_link(bool doing_static_link)
{
  // The static-link flag may be set only once, and the valid flag records that it has been.
  quarn_assert(!this->is_doing_static_link_valid_);
  this->doing_static_link_ = doing_static_link;
  this->is_doing_static_link_valid_ = true;
}

// Every caller goes through the once-guard, so only one target is ever stored; the result tells
// this caller whether its TARGET is that one, for example false for a second caller with a
// different target.
bool
Link_parameters::set_target(Target* target, const Target_facts& facts)
{
  Target_request request = { target, &facts };
  this->target_once_->call_once(&request);
  Target* current = this->loaded_target();
  quarn_assert(current != nullptr);
  return current == target;
}

void
Link_parameters::set_target_once(Target* target, const Target_facts& facts)
{
  // The facts are saved and the select hook runs before the target is published, so the target
  // becomes visible only after its facts are written.
  quarn_assert(this->loaded_target() == nullptr);
  this->target_facts_ = facts;
  if (facts.select != nullptr)
    facts.select(target);
  this->target_.store(target, std::memory_order_release);
  // When options came first, both checks run here; otherwise set_options runs the endianness check
  // when they arrive.
  if (this->options_ != nullptr)
    {
      this->check_target_endianness();
      this->check_rodata_segment();
    }
}

void
Link_parameters::check_target_endianness()
{
  const General_options& opts = this->options();
  int endianness = opts.endianness();
  quarn_assert(endianness >= 0 && endianness <= 2);
  // 0 means neither -EB nor -EL was given; 1 asks for big-endian and 2 for little-endian.
  if (endianness == 0)
    return;
  bool want_big = endianness == 1;
  if (this->target_big_endian() != want_big)
    report_error(_("input file does not match -EB/EL option"));
}

void
Link_parameters::check_rodata_segment()
{
  const General_options& opts = this->options();
  if (opts.user_set_Trodata_segment() && !opts.rosegment()
      && !this->target_facts_.separate_code_segment)
    report_error(_("-Trodata-segment is meaningless without --rosegment"));
}

bool
Link_parameters::set_incremental_full()
{
  quarn_assert(this->incremental_mode_ != INCREMENTAL_NONE);
  // An update link cannot be turned into a full one, so the caller gets false and the mode is left
  // unchanged.
  if (this->incremental_mode_ == INCREMENTAL_UPDATE)
    return false;
  this->incremental_mode_ = INCREMENTAL_FULL;
  return true;
}

Link_parameters::Target_size_endianness
Link_parameters::size_and_endianness() const
{
  bool big = this->target_big_endian();
  // Only 32- and 64-bit targets exist, so the four size and byte-order pairs cover every case.
  switch (this->target_size())
    {
    case 32:
      return big ? TARGET_32_BIG : TARGET_32_LITTLE;
    case 64:
      return big ? TARGET_64_BIG : TARGET_64_LITTLE;
    default:
      quarn_unreachable();
    }
}

const char*
Link_parameters::entry_symbol_name() const
{
  const General_options& opts = this->options();
  // An entry given with -e wins; otherwise the target's default is used, and null is returned
  // while no target is loaded yet.
  if (opts.user_set_entry())
    return opts.entry();
  if (this->loaded_target() == nullptr)
    return nullptr;
  return this->target_facts_.default_entry_symbol;
}

namespace
{

// The record of the process. Its fields are all zero before main runs, so
// a read before the setters is caught by the readers' checks.
Link_parameters static_parameters;

} // namespace

// Other code reads the record only through this const pointer, while the setters below write the
// static record directly.
const Link_parameters* link_parameters = &static_parameters;

void
set_link_errors(Diagnostics* errors)
{
  static_parameters.set_errors(errors);
}

void
set_link_timer(Phase_timer* timer)
{
  static_parameters.set_timer(timer);
}

void
set_link_options(const General_options* options)
{
  static_parameters.set_options(options);
}

void
set_link_static(bool doing_static_link)
{
  static_parameters.set_doing_static_link(doing_static_link);
}

// Returns whether TARGET became the link's target, as set_target decides.
bool
set_link_target(Target* target)
{
  return static_parameters.set_target(target);
}

bool
switch_to_full_incremental()
{
  return static_parameters.set_incremental_full();
}

} // namespace quarn
