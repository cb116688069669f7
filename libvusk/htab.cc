// Hash tables of pointers with open addressing and tombstones, sized to
// powers of two and grown at three quarters full.
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "libvusk/internal.h"

// A slot holds null (empty), deleted_entry (a tombstone) or an element. elements counts live
// entries and deleted counts tombstones.
struct htab
{
  htab_hash hash;
  htab_eq eq;
  htab_del del;
  void** slots;
  size_t size;
  size_t elements;
  size_t deleted;
};

namespace
{

// Address 1 marks tombstones, so an element can never be this pointer.
void* const deleted_entry = reinterpret_cast<void*>(1);

// Gives the smallest power of two that is at least 16 and at least N. The mask in find needs a
// power of two.
size_t
round_up(size_t n)
{
  size_t s = 16;
  while (s < n)
    s <<= 1;
  return s;
}

void** find(htab_t t, const void* key, hashval_t hash, bool insert);

void
grow(htab_t t)
{
  void** old = t->slots;
  size_t old_size = t->size;
  // The new size depends only on live entries, so growing also drops every tombstone. For example,
  // 11 live entries give round_up(24) = 32. del is not called for moved entries.
  t->size = round_up((t->elements + 1) * 2);
  t->slots = static_cast<void**>(xcalloc(t->size, sizeof(void*)));
  t->deleted = 0;
  for (size_t i = 0; i < old_size; ++i)
    if (old[i] != nullptr && old[i] != deleted_entry)
      {
        void** s = find(t, old[i], t->hash(old[i]), true);
        *s = old[i];
      }
  free(old);
}

// Probes i, i+1, i+3, i+6 and so on. With a power-of-two size this visits every slot, so the loop
// ends while any slot is null; the load check in htab_find_slot_with_hash keeps one free. A lookup
// passes over tombstones, and an insert reuses the first tombstone it saw once a null ends the
// chain.
void**
find(htab_t t, const void* key, hashval_t hash, bool insert)
{
  size_t mask = t->size - 1;
  size_t i = hash & mask;
  void** tomb = nullptr;
  for (size_t step = 1;; ++step)
    {
      void** s = &t->slots[i];
      if (*s == nullptr)
        {
          if (!insert)
            return nullptr;
          return tomb != nullptr ? tomb : s;
        }
      if (*s == deleted_entry)
        {
          if (tomb == nullptr)
            tomb = s;
        }
      else if (t->eq(*s, key))
        return s;
      i = (i + step) & mask;
    }
}

}  // namespace

htab_t
htab_create(size_t size, htab_hash hash, htab_eq eq, htab_del del)
{
  htab_t t = static_cast<htab_t>(xcalloc(1, sizeof(htab)));
  t->hash = hash;
  t->eq = eq;
  t->del = del;
  // For a requested size of 12, 12*4/3+1 = 17 rounds up to 32 slots.
  t->size = round_up(size * 4 / 3 + 1);
  t->slots = static_cast<void**>(xcalloc(t->size, sizeof(void*)));
  return t;
}

void
htab_empty(htab_t t)
{
  for (size_t i = 0; i < t->size; ++i)
    if (t->slots[i] != nullptr && t->slots[i] != deleted_entry && t->del != nullptr)
      t->del(t->slots[i]);
  memset(t->slots, 0, t->size * sizeof(void*));
  t->elements = 0;
  t->deleted = 0;
}

void
htab_delete(htab_t t)
{
  if (t == nullptr)
    return;
  htab_empty(t);
  free(t->slots);
  free(t);
}

void*
htab_find_with_hash(htab_t t, const void* key, hashval_t hash)
{
  void** s = find(t, key, hash, false);
  return s != nullptr ? *s : nullptr;
}

void*
htab_find(htab_t t, const void* key)
{
  return htab_find_with_hash(t, key, t->hash(key));
}

void**
htab_find_slot_with_hash(htab_t t, const void* key, hashval_t hash, insert_option insert)
{
  // Tombstones count toward the load. A 16-slot table grows before an insert once 12 slots are
  // live or tombstoned.
  if (insert == INSERT && (t->elements + t->deleted + 1) * 4 > t->size * 3)
    grow(t);
  void** s = find(t, key, hash, insert == INSERT);
  if (s == nullptr)
    return nullptr;
  // A new slot is returned cleared and already counted as an element, so the caller fills it.
  // NO_INSERT returns only an existing slot or null.
  if (*s == nullptr || *s == deleted_entry)
    {
      if (*s == deleted_entry)
        --t->deleted;
      *s = nullptr;
      ++t->elements;
    }
  return s;
}

void**
htab_find_slot(htab_t t, const void* key, insert_option insert)
{
  return htab_find_slot_with_hash(t, key, t->hash(key), insert);
}

// Calls del and leaves a tombstone rather than null, so probe chains that pass through this slot
// still reach later entries.
void
htab_clear_slot(htab_t t, void** slot)
{
  if (*slot == nullptr || *slot == deleted_entry)
    return;
  if (t->del != nullptr)
    t->del(*slot);
  *slot = deleted_entry;
  --t->elements;
  ++t->deleted;
}

void
htab_remove_elt(htab_t t, const void* key)
{
  void** s = find(t, key, t->hash(key), false);
  if (s != nullptr)
    htab_clear_slot(t, s);
}

// The callback gets the slot itself and stops the walk by returning false.
void
htab_traverse(htab_t t, htab_trav callback, void* arg)
{
  for (size_t i = 0; i < t->size; ++i)
    if (t->slots[i] != nullptr && t->slots[i] != deleted_entry)
      if (!callback(&t->slots[i], arg))
        break;
}

size_t
htab_elements(htab_t t)
{
  return t->elements;
}

size_t
htab_size(htab_t t)
{
  return t->size;
}

// Mixes each byte up to the terminating NUL as h*67 + byte - 113.
hashval_t
htab_hash_string(const void* p)
{
  const unsigned char* s = static_cast<const unsigned char*>(p);
  hashval_t h = 0;
  while (*s != 0)
    h = h * 67 + *s++ - 113;
  return h;
}
