// The descriptor cache.
#include "linker/core/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

Descriptor_cache descriptor_cache;

Descriptor_cache::Descriptor_cache()
  : lock_(nullptr), initialize_lock_(&this->lock_), records_(), stack_top_(-1), open_count_(0),
    limit_(default_limit)
{
  this->records_.reserve(128);
}

// Closes nothing: the process is ending, and the system closes the rest.
Descriptor_cache::~Descriptor_cache() {}

bool
Descriptor_cache::tracing()
{
  return link_parameters->is_debugging_enabled(DEBUG_FILES);
}

bool
Descriptor_cache::is_open(int descriptor) const
{
  Hold_optional_lock hold(this->lock_);
  return (descriptor >= 0 && static_cast<size_t>(descriptor) < this->records_.size()
          && this->records_[descriptor].is_open);
}

void
Descriptor_cache::close_descriptor(int descriptor, Descriptor_record* record)
{
  if (::close(descriptor) < 0)
    report_warning(_("while closing %s: %s"), record->name.c_str(), strerror(errno));
  record->is_open = false;
  --this->open_count_;
}

int
Descriptor_cache::open(int previous, const char* name, int flags, int mode)
{
  // Until the options are known there is one thread and no lock; files read
  // then are always opened anew.
  this->initialize_lock_.ensure_lock();
  if (this->lock_ == nullptr)
    quarn_assert(previous < 0);

  if (tracing())
    {
      Hold_optional_lock hold(this->lock_);
      this->limit_ = debug_limit;
    }

  if (previous >= 0)
    {
      Hold_optional_lock hold(this->lock_);
      quarn_assert(static_cast<size_t>(previous) < this->records_.size());
      Descriptor_record& rec = this->records_[previous];
      // A record of the same name that is in use belongs to another reader
      // of the same path, which got this number after ours was closed; we
      // open the file again instead of sharing its descriptor.
      if (rec.is_open && !rec.in_use && rec.name == name)
        {
          rec.in_use = true;
          if (this->stack_top_ == previous)
            {
              this->stack_top_ = rec.stack_next;
              rec.stack_next = -1;
              rec.on_stack = false;
            }
          if (tracing())
            link_parameters->errors()->emit_debug("Reused existing descriptor %d for \"%s\"",
                                                  previous, name);
          return previous;
        }
    }

  while (true)
    {
      // Outside the lock, so that opens of different files overlap.
      int new_descriptor = ::open64(name, flags | O_CLOEXEC, mode);
      if (new_descriptor >= 0)
        {
          {
            Hold_optional_lock hold(this->lock_);
            if (static_cast<size_t>(new_descriptor) >= this->records_.size())
              this->records_.resize(new_descriptor + 64);
            Descriptor_record& rec = this->records_[new_descriptor];
            // The system may hand out a number we still think released but
            // that was closed behind our back; that record is stale now.
            quarn_assert(!rec.is_open);
            rec.name.assign(name);
            rec.is_open = true;
            rec.stack_next = -1;
            rec.in_use = true;
            rec.is_writable = (flags & O_ACCMODE) != O_RDONLY;
            rec.on_stack = false;
            ++this->open_count_;
            if (this->open_count_ >= this->limit_)
              this->close_some_descriptor();
          }
          if (tracing())
            link_parameters->errors()->emit_debug("Opened new descriptor %d for \"%s\"",
                                                  new_descriptor, name);
          return new_descriptor;
        }

      if (errno == ENFILE || errno == EMFILE)
        {
          Hold_optional_lock hold(this->lock_);
          this->limit_ = this->open_count_ - 16;
          if (this->limit_ < debug_limit)
            this->limit_ = debug_limit;
          if (!this->close_some_descriptor())
            report_fatal(_("out of file descriptors and couldn't close any"));
          continue;
        }

      if (previous >= 0 && errno == ENOENT)
        {
          Hold_optional_lock hold(this->lock_);
          report_error(_("file %s was removed during the link"), name);
          errno = ENOENT;
        }
      if (tracing())
        {
          int saved_errno = errno;
          link_parameters->errors()->emit_debug("Opened new descriptor %d for \"%s\"",
                                                new_descriptor, name);
          errno = saved_errno;
        }
      return new_descriptor;
    }
}

void
Descriptor_cache::release(int descriptor, bool permanently)
{
  Hold_optional_lock hold(this->lock_);
  quarn_assert(descriptor >= 0 && static_cast<size_t>(descriptor) < this->records_.size());
  Descriptor_record& rec = this->records_[descriptor];
  quarn_assert(rec.is_open);

  if (permanently || (this->open_count_ > this->limit_ && !rec.is_writable))
    {
      // A record closed here may still sit on the release stack (reused
      // while below the top); take it off so the stack never holds a
      // closed descriptor whose number the system may hand out again.
      if (rec.on_stack)
        this->unlink_from_stack(descriptor);
      rec.in_use = false;
      this->close_descriptor(descriptor, &rec);
    }
  else
    {
      rec.in_use = false;
      if (!rec.is_writable && !rec.on_stack)
        {
          rec.stack_next = this->stack_top_;
          this->stack_top_ = descriptor;
          rec.on_stack = true;
        }
    }

  if (tracing())
    link_parameters->errors()->emit_debug("Released descriptor %d for \"%s\"", descriptor,
                                          rec.name.c_str());
}

void
Descriptor_cache::unlink_from_stack(int descriptor)
{
  int previous = -1;
  int current = this->stack_top_;
  while (current >= 0)
    {
      quarn_assert(static_cast<size_t>(current) < this->records_.size());
      Descriptor_record& rec = this->records_[current];
      if (current == descriptor)
        {
          if (previous < 0)
            this->stack_top_ = rec.stack_next;
          else
            this->records_[previous].stack_next = rec.stack_next;
          rec.stack_next = -1;
          rec.on_stack = false;
          return;
        }
      previous = current;
      current = rec.stack_next;
    }
  quarn_unreachable();
}

bool
Descriptor_cache::close_some_descriptor()
{
  int previous = -1;
  int current = this->stack_top_;
  while (current >= 0)
    {
      quarn_assert(static_cast<size_t>(current) < this->records_.size());
      Descriptor_record& rec = this->records_[current];
      if (!rec.in_use && !rec.is_writable)
        {
          this->close_descriptor(current, &rec);
          if (tracing())
            link_parameters->errors()->emit_debug("Closed descriptor %d for \"%s\"", current,
                                                  rec.name.c_str());
          if (previous < 0)
            this->stack_top_ = rec.stack_next;
          else
            this->records_[previous].stack_next = rec.stack_next;
          rec.stack_next = -1;
          rec.on_stack = false;
          return true;
        }
      previous = current;
      current = rec.stack_next;
    }
  return false;
}

void
Descriptor_cache::close_every_descriptor()
{
  Hold_optional_lock hold(this->lock_);
  for (size_t i = 0; i < this->records_.size(); ++i)
    {
      Descriptor_record& rec = this->records_[i];
      if (rec.is_open && !rec.in_use && !rec.is_writable)
        {
          int descriptor = static_cast<int>(i);
          this->close_descriptor(descriptor, &rec);
          if (tracing())
            link_parameters->errors()->emit_debug("Closed descriptor %d for \"%s\" (close_all)",
                                                  descriptor, rec.name.c_str());
          rec.on_stack = false;
          rec.stack_next = -1;
        }
    }
  // Records still in use drop off the stack too; they are pushed again when
  // released.
  for (size_t i = 0; i < this->records_.size(); ++i)
    {
      if (this->records_[i].on_stack)
        {
          this->records_[i].on_stack = false;
          this->records_[i].stack_next = -1;
        }
    }
  this->stack_top_ = -1;
}

} // namespace quarn
