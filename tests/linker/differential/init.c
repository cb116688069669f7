/* Start-up and exit order: .preinit_array, constructors with priorities
   and without, an entry put into .init_array by hand, destructors, and an
   atexit handler. The library's constructors and destructor carry the
   lowest priorities, so they run in the same order whether the library is
   linked in or loaded as a shared object. */
#include <stdio.h>
#include <stdlib.h>

extern int lib_started;
static int step;

static void say(const char* what) { printf("%d %s\n", ++step, what); }

static void early(void) { say("preinit"); }
__attribute__((section(".preinit_array"), used)) static void (*const preinit)(void) = early;

__attribute__((constructor(300))) static void late(void) { say("constructor 300"); }
__attribute__((constructor(200))) static void sooner(void) { say("constructor 200"); }
__attribute__((constructor)) static void plain(void) { say("constructor"); }
static void by_hand(void) { say("init_array entry"); }
__attribute__((section(".init_array"), used)) static void (*const init_entry)(void) = by_hand;

__attribute__((destructor(200))) static void undo_sooner(void) { say("destructor 200"); }
__attribute__((destructor)) static void undo_plain(void) { say("destructor"); }
static void at_exit(void) { say("atexit"); }

int main(void)
{
  atexit(at_exit);
  printf("main, library started %d\n", lib_started);
  return 5;
}
