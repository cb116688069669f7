// The link's settled parameters: the diagnostics record, the phase timer,
// the options, the target, the static-link decision, the debug flags and the
// incremental mode. Each is set once; reading one before it is set is an
// internal error.
#ifndef QUARN_LINKER_CORE_PARAMETERS_H
#define QUARN_LINKER_CORE_PARAMETERS_H

#include <atomic>
#include <type_traits>

#include "linker/core/quarn.h"

namespace quarn
{

class Diagnostics;
class Phase_timer;
class General_options;
class Target;
template<int size, bool big_endian>
class Sized_target;
class Set_parameters_target_once;

// What the runtime layer reads of the link's target without its interface.
// The target layer fills it in from the target it sets.
struct Target_facts
{
  int size;
  bool big_endian;
  bool separate_code_segment;
  const char* default_entry_symbol;
  // Run once, by the caller whose target wins, before the target is checked
  // against the options.
  void (*select)(Target* target);
};

// Bits of the --debug flags.
enum Debug_flag
{
  DEBUG_TASK = 0x1,
  DEBUG_SCRIPT = 0x2,
  DEBUG_FILES = 0x4,
  DEBUG_RELAXATION = 0x8,
  DEBUG_INCREMENTAL = 0x10,
  DEBUG_LOCATION = 0x20,
  DEBUG_TARGET = 0x40,
  DEBUG_PLUGIN = 0x80,
  DEBUG_ALL = 0xff
};

// The debug bits named in a --debug value. A name counts wherever it occurs
// in the value, so no separator is needed and nothing is rejected.
int debug_flags_from_string(const char* value);

class Link_parameters
{
 public:
  // How an incremental link is asked for.
  enum Incremental_mode
  {
    INCREMENTAL_NONE = 0,
    INCREMENTAL_UPDATE = 1,
    INCREMENTAL_FULL = 2,
    INCREMENTAL_AUTO = 3
  };

  // Which of the four ELF classes the target writes.
  enum Target_size_endianness
  {
    TARGET_32_LITTLE = 0,
    TARGET_32_BIG = 1,
    TARGET_64_LITTLE = 2,
    TARGET_64_BIG = 3
  };

  Link_parameters();
  ~Link_parameters();

  Link_parameters(const Link_parameters&) = delete;
  Link_parameters& operator=(const Link_parameters&) = delete;

  void set_errors(Diagnostics* errors);
  void set_timer(Phase_timer* timer);
  void set_options(const General_options* options);
  void set_doing_static_link(bool doing_static_link);

  // Makes TARGET the link's target unless a target is already set. True when
  // the link's target is TARGET afterwards; false when another target got
  // there first (inputs of two machines read at the same time), which the
  // caller reports. Defined with the target interface
  // (linker/reloc/target-select.cc), which passes the target's facts on.
  bool set_target(Target* target);

  // The same with the facts about TARGET given.
  bool set_target(Target* target, const Target_facts& facts);

  // Turns "auto" (or "full") into "full" and returns true; refuses "update"
  // with false.
  bool set_incremental_full();

  Diagnostics* errors() const { return this->errors_; }
  Phase_timer* timer() const { return this->timer_; }

  bool options_valid() const { return this->options_ != nullptr; }

  const General_options& options() const
  {
    quarn_assert(this->options_ != nullptr);
    return *this->options_;
  }

  bool target_valid() const { return this->loaded_target() != nullptr; }

  Target& target() const
  {
    Target* target = this->loaded_target();
    quarn_assert(target != nullptr);
    return *target;
  }

  // The target's address size in bits and byte order. Read through
  // target() so that a read before the target is set names "target".
  int target_size() const
  {
    this->target();
    return this->target_facts_.size;
  }
  bool target_big_endian() const
  {
    this->target();
    return this->target_facts_.big_endian;
  }

  // The target as the Sized_target of the link's address size and byte
  // order; the caller includes the target interface.
  template<int size, bool big_endian>
  Sized_target<size, big_endian>* sized_target() const;

  bool doing_static_link() const
  {
    quarn_assert(this->is_doing_static_link_valid_);
    return this->doing_static_link_;
  }

  // The Debug_flag bits; 0 until the options are set.
  int debug() const { return this->debug_; }

  // Whether the options are set and ask for the debug bits FLAG.
  bool is_debugging_enabled(int flag) const
  {
    return this->options_valid() && (this->debug_ & flag) != 0;
  }

  bool incremental_requested() const { return this->incremental_mode_ != INCREMENTAL_NONE; }
  bool incremental_full_requested() const { return this->incremental_mode_ == INCREMENTAL_FULL; }
  bool incremental_update_requested() const
  {
    return this->incremental_mode_ == INCREMENTAL_UPDATE
           || this->incremental_mode_ == INCREMENTAL_AUTO;
  }

  // Whether a linker script's output format may name TARGET.
  bool accepts_target(const Target* target) const
  {
    const Target* current = this->loaded_target();
    return current == nullptr || current == target;
  }

  Target_size_endianness size_and_endianness() const;

  // The --entry value when given, else the target's default entry symbol,
  // else null.
  const char* entry_symbol_name() const;

  // Compares the byte order of the target with -EB or -EL.
  void check_target_endianness();

 private:
  friend class Set_parameters_target_once;

  // Run exactly once per record through the target guard.
  void set_target_once(Target* target, const Target_facts& facts);

  // -Trodata-segment needs --rosegment unless the target separates code.
  void check_rodata_segment();

  // Tasks on any thread ask for the target while the first object read
  // sets it: the facts are written before the target is published with
  // release, and a reader that sees the target sees them (acquire).
  Target* loaded_target() const { return this->target_.load(std::memory_order_acquire); }

  Diagnostics* errors_;
  Phase_timer* timer_;
  const General_options* options_;
  std::atomic<Target*> target_;
  Target_facts target_facts_;
  bool is_doing_static_link_valid_;
  bool doing_static_link_;
  int debug_;
  int incremental_mode_;
  Set_parameters_target_once* target_once_;
};

template<int size, bool big_endian>
Sized_target<size, big_endian>*
Link_parameters::sized_target() const
{
  Target* target = this->loaded_target();
  quarn_assert(target != nullptr);
  // The dependent cast is checked where the caller instantiates it.
  return static_cast<Sized_target<size, big_endian>*>(target);
}

// Calls FUNCTION with the link's address size and byte order as compile-time
// constants: FUNCTION(std::integral_constant<int, size>,
// std::bool_constant<big_endian>). The one place that turns the run-time
// class of the output into a template instance.
template<typename Function>
void
for_link_size_and_endianness(const Link_parameters& parameters, Function&& function)
{
  switch (parameters.size_and_endianness())
    {
    case Link_parameters::TARGET_32_LITTLE:
      function(std::integral_constant<int, 32>(), std::false_type());
      break;
    case Link_parameters::TARGET_32_BIG:
      function(std::integral_constant<int, 32>(), std::true_type());
      break;
    case Link_parameters::TARGET_64_LITTLE:
      function(std::integral_constant<int, 64>(), std::false_type());
      break;
    case Link_parameters::TARGET_64_BIG:
      function(std::integral_constant<int, 64>(), std::true_type());
      break;
    }
}

// The one record of the process; never null.
extern const Link_parameters* link_parameters;

// The process-wide setters, called by main and the link's phases.
void set_link_errors(Diagnostics* errors);
void set_link_timer(Phase_timer* timer);
void set_link_options(const General_options* options);
void set_link_static(bool doing_static_link);
bool set_link_target(Target* target);
bool switch_to_full_incremental();

} // namespace quarn

#endif // QUARN_LINKER_CORE_PARAMETERS_H
