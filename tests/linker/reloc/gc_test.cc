// The collector's closure over the reference graph: what roots reach, what
// cycles without a root lose, and the sections kept by name.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "linker/reloc/gc.h"

namespace
{

using quarn::Section_gc;
using quarn::Section_ref;

// The closure never looks into objects, so any distinct addresses do.
char storage[2];
quarn::Object* const a = reinterpret_cast<quarn::Object*>(&storage[0]);
quarn::Object* const b = reinterpret_cast<quarn::Object*>(&storage[1]);

TEST(Section_gc, RootsReachTheirReferencesTransitively)
{
  Section_gc gc;
  gc.record_reference(Section_ref(a, 1), Section_ref(b, 2));
  gc.record_reference(Section_ref(b, 2), Section_ref(b, 3));
  gc.record_reference(Section_ref(b, 4), Section_ref(a, 5));
  gc.add_root(a, 1);
  EXPECT_FALSE(gc.closure_done());
  gc.mark_reachable_sections();
  EXPECT_TRUE(gc.closure_done());
  EXPECT_TRUE(gc.is_reachable(a, 1));
  EXPECT_TRUE(gc.is_reachable(b, 2));
  EXPECT_TRUE(gc.is_reachable(b, 3));
  // Referring to a reached section does not make a section reached.
  EXPECT_FALSE(gc.is_reachable(b, 4));
  EXPECT_FALSE(gc.is_reachable(a, 5));
  EXPECT_EQ(3u, gc.reachable_count());
}

TEST(Section_gc, CyclesEndAndUnrootedCyclesGoAsAWhole)
{
  Section_gc gc;
  // A rooted cycle through a self-reference, and a cycle nobody reaches.
  for (unsigned int i = 1; i <= 50; ++i)
    {
      gc.record_reference(Section_ref(a, i), Section_ref(a, i % 50 + 1));
      gc.record_reference(Section_ref(a, i), Section_ref(a, i));
      gc.record_reference(Section_ref(b, i), Section_ref(b, i % 50 + 1));
    }
  gc.add_root(a, 7);
  gc.add_root(a, 7);
  gc.mark_reachable_sections();
  for (unsigned int i = 1; i <= 50; ++i)
    {
      EXPECT_TRUE(gc.is_reachable(a, i)) << i;
      EXPECT_FALSE(gc.is_reachable(b, i)) << i;
    }
  EXPECT_EQ(50u, gc.reachable_count());
}

TEST(Section_gc, NamedSectionGroupsAreKeptWhole)
{
  Section_gc gc;
  gc.register_identifier_section("my_items", a, 3);
  gc.register_identifier_section("my_items", b, 4);
  gc.register_identifier_section("other", b, 5);
  ASSERT_NE(nullptr, gc.identifier_sections("my_items"));
  EXPECT_EQ(2u, gc.identifier_sections("my_items")->size());
  EXPECT_EQ(nullptr, gc.identifier_sections("missing"));
  gc.references_of(Section_ref(a, 1)).add_group(gc.identifier_sections("my_items"));
  // Items refer onwards like any section.
  gc.record_reference(Section_ref(b, 4), Section_ref(b, 6));
  gc.add_root(a, 1);
  gc.mark_reachable_sections();
  EXPECT_TRUE(gc.is_reachable(a, 3));
  EXPECT_TRUE(gc.is_reachable(b, 4));
  EXPECT_TRUE(gc.is_reachable(b, 6));
  EXPECT_FALSE(gc.is_reachable(b, 5));
}

TEST(Section_gc, WithoutRootsNothingIsReached)
{
  Section_gc gc;
  gc.record_reference(Section_ref(a, 1), Section_ref(a, 2));
  gc.mark_reachable_sections();
  EXPECT_TRUE(gc.closure_done());
  EXPECT_EQ(0u, gc.reachable_count());
}

TEST(Section_gc, ReferencesRecordedInSeveralRunsAllCount)
{
  // A section's references may come in pieces with other sections' between
  // them (unwind tables are added after the relocations), and sections may
  // have high indexes while lower ones have none.
  Section_gc gc;
  gc.register_identifier_section("items", b, 9);
  gc.record_reference(Section_ref(a, 3), Section_ref(a, 4));
  gc.record_reference(Section_ref(a, 1000), Section_ref(b, 5));
  gc.record_reference(Section_ref(a, 3), Section_ref(b, 6));
  gc.references_of(Section_ref(a, 1000)).add_group(gc.identifier_sections("items"));
  gc.record_reference(Section_ref(a, 4), Section_ref(a, 1000));
  gc.record_reference(Section_ref(a, 2), Section_ref(b, 7));
  gc.add_root(a, 3);
  gc.mark_reachable_sections(3);
  for (unsigned int i : { 3u, 4u, 1000u })
    EXPECT_TRUE(gc.is_reachable(a, i)) << i;
  for (unsigned int i : { 5u, 6u, 9u })
    EXPECT_TRUE(gc.is_reachable(b, i)) << i;
  EXPECT_FALSE(gc.is_reachable(a, 2));
  EXPECT_FALSE(gc.is_reachable(b, 7));
  EXPECT_EQ(6u, gc.reachable_count());
}

TEST(Section_gc, RelocationRecordersInAnyOrderWithRepeatedTargets)
{
  // Relocation sections mostly come in the order of their sections, but not
  // always, and one section's relocations name the same few targets again
  // and again: repeats may be dropped, no target may be lost. Sections 10
  // and 18 share a slot of the recorder's memory of recent targets.
  Section_gc gc;
  gc.reserve_references(a, 4, 1);
  {
    Section_gc::References refs = gc.references_of(Section_ref(a, 7));
    for (unsigned int target : { 10u, 18u, 10u, 18u, 10u, 26u })
      refs.add(Section_ref(a, target));
  }
  {
    Section_gc::References refs = gc.references_of(Section_ref(a, 3));
    refs.reserve(3);
    for (int i = 0; i < 3; ++i)
      refs.add(Section_ref(b, 4));
    refs.add(Section_ref(a, 7));
  }
  {
    // The same section again, after another: a second run.
    Section_gc::References refs = gc.references_of(Section_ref(a, 7));
    refs.add(Section_ref(a, 10));
    refs.add(Section_ref(b, 11));
  }
  gc.record_reference(Section_ref(a, 18), Section_ref(b, 12));
  gc.references_of(Section_ref(a, 30)).add(Section_ref(b, 13));
  gc.add_root(a, 3);
  gc.mark_reachable_sections();
  size_t count = 0;
  const unsigned char* marks = gc.reached_marks(a, &count);
  for (unsigned int i : { 3u, 7u, 10u, 18u, 26u })
    {
      EXPECT_TRUE(gc.is_reachable(a, i)) << i;
      EXPECT_TRUE(i < count && marks[i] != 0) << i;
    }
  for (unsigned int i : { 4u, 11u, 12u })
    EXPECT_TRUE(gc.is_reachable(b, i)) << i;
  EXPECT_FALSE(gc.is_reachable(a, 30));
  EXPECT_FALSE(gc.is_reachable(b, 13));
  EXPECT_EQ(8u, gc.reachable_count());
  static char unknown_storage;
  quarn::Object* const unknown = reinterpret_cast<quarn::Object*>(&unknown_storage);
  EXPECT_EQ(nullptr, gc.reached_marks(unknown, &count));
  EXPECT_EQ(0u, count);
}

TEST(Section_gc, ObjectsRecordedOnTheirOwnThreadsGiveTheSerialClosure)
{
  // Objects whose tables add_object made take their references on several
  // threads at once, each object on one, and are finished there; the
  // closure is the one recorded in turn. Object I's section J refers to section J + 1 of object I + 1,
  // and the last object's back to the first: a ring that one root reaches.
  const unsigned int count = 16;
  const unsigned int sections = 2000;
  static char objects_storage[count];
  auto object = [](unsigned int i) {
    return reinterpret_cast<quarn::Object*>(&objects_storage[i % count]);
  };
  auto record = [&](Section_gc& gc, unsigned int i) {
    for (unsigned int j = 1; j < sections; ++j)
      {
        Section_gc::References refs = gc.references_of(Section_ref(object(i), j));
        refs.reserve(1);
        refs.add(Section_ref(object(i + 1), j + 1 < sections ? j + 1 : 1));
      }
  };
  Section_gc serial;
  for (unsigned int i = 0; i < count; ++i)
    record(serial, i);
  Section_gc parallel;
  for (unsigned int i = 0; i < count; ++i)
    parallel.add_object(object(i));
  std::vector<std::thread> threads;
  for (unsigned int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      record(parallel, i);
      // Each object's references are ordered on its own thread once in.
      parallel.finish_object(object(i));
    });
  for (std::thread& t : threads)
    t.join();
  serial.add_root(object(0), 1);
  parallel.add_root(object(0), 1);
  serial.mark_reachable_sections();
  parallel.mark_reachable_sections(4);
  EXPECT_EQ(serial.reachable_count(), parallel.reachable_count());
  EXPECT_LT(count, parallel.reachable_count());
  for (unsigned int i = 0; i < count; ++i)
    for (unsigned int j = 1; j < sections; ++j)
      ASSERT_EQ(serial.is_reachable(object(i), j), parallel.is_reachable(object(i), j))
        << i << " " << j;
}

TEST(Section_gc, WalksOnSeveralThreadsReachWhatOneThreadReaches)
{
  // A random graph with long chains, fan-out, cycles and named groups over
  // objects whose section counts are known ahead (so that threads mark in
  // place), known only from their references, or not known at all (only
  // referred to): every thread count reaches the same sections.
  const unsigned int count = 24;
  const unsigned int sections = 3000;
  static char objects_storage[count];
  auto object = [](unsigned int i) {
    return reinterpret_cast<quarn::Object*>(&objects_storage[i]);
  };
  auto build = [&](Section_gc& gc) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t limit) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % limit;
    };
    for (unsigned int i = 0; i < count; i += 3)
      gc.add_object(object(i), sections);
    // Objects 20 and up are only referred to.
    for (unsigned int i = 0; i < 20; ++i)
      for (unsigned int j = 1; j < sections; ++j)
        {
          Section_gc::References refs = gc.references_of(Section_ref(object(i), j));
          const unsigned int fan = next(4);
          for (unsigned int k = 0; k < fan; ++k)
            refs.add(Section_ref(object(next(count)), 1 + next(sections - 1)));
        }
    gc.register_identifier_section("ring", object(21), sections - 1);
    gc.register_identifier_section("ring", object(5), 17);
    gc.references_of(Section_ref(object(22), 2)).add_group(gc.identifier_sections("ring"));
    gc.record_reference(Section_ref(object(4), 9), Section_ref(object(22), 2));
    for (unsigned int r = 0; r < 3; ++r)
      gc.add_root(object(r), 1 + r);
  };
  Section_gc serial;
  build(serial);
  serial.mark_reachable_sections(1);
  // Neither none nor all: the walk had something to decide.
  EXPECT_LT(100u, serial.reachable_count());
  EXPECT_GT(count * sections / 2, serial.reachable_count());
  for (int threads : { 2, 3, 8 })
    {
      Section_gc parallel;
      build(parallel);
      parallel.mark_reachable_sections(threads);
      EXPECT_EQ(serial.reachable_count(), parallel.reachable_count()) << threads;
      for (unsigned int i = 0; i < count; ++i)
        for (unsigned int j = 0; j < sections + 2; ++j)
          ASSERT_EQ(serial.is_reachable(object(i), j), parallel.is_reachable(object(i), j))
            << threads << " " << i << " " << j;
    }
}

TEST(Section_gc, ReferencesToObjectsNeverAddedAreFollowed)
{
  // Once objects are added ahead, a reference to one never added is kept
  // apart by name; the closure must still follow it, there and back, on
  // one thread or several. Sources come out of order, and one section
  // records in two separate runs.
  static char storage_c;
  quarn::Object* const c = reinterpret_cast<quarn::Object*>(&storage_c);
  for (int threads : { 1, 4 })
    {
      Section_gc gc;
      gc.add_object(a, 8);
      gc.references_of(Section_ref(a, 5)).add(Section_ref(a, 6));
      gc.references_of(Section_ref(a, 1)).add(Section_ref(c, 2));
      gc.record_reference(Section_ref(c, 2), Section_ref(a, 3));
      gc.record_reference(Section_ref(a, 3), Section_ref(c, 4));
      gc.references_of(Section_ref(a, 1)).add(Section_ref(a, 7));
      gc.record_reference(Section_ref(c, 5), Section_ref(a, 5));
      gc.finish_object(a);
      gc.add_root(a, 1);
      gc.mark_reachable_sections(threads);
      const bool expected[8] = { false, true, false, true, false, false, false, true };
      for (unsigned int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], gc.is_reachable(a, i)) << threads << " " << i;
      EXPECT_TRUE(gc.is_reachable(c, 2)) << threads;
      EXPECT_TRUE(gc.is_reachable(c, 4)) << threads;
      EXPECT_FALSE(gc.is_reachable(c, 5)) << threads;
      EXPECT_EQ(5u, gc.reachable_count()) << threads;
    }
}

} // namespace
