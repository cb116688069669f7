/* Thread-local data, initialised and zeroed, written and read back; a new
   thread must see the initial images. The library's variables are reached
   from here, in the same link or across the shared object. */
#include <pthread.h>
#include <stdio.h>

__thread int tls_data[3] = { 10, 20, 30 };
static __thread long tls_zero[5];

extern __thread int lib_tls;
extern __thread char lib_tls_text[8];
int lib_tls_sum(void);
int* lib_tls_address(void);

static void show(const char* who)
{
  printf("%s data %d %d %d\n", who, tls_data[0], tls_data[1], tls_data[2]);
  printf("%s zero %ld %ld %ld %ld %ld\n", who, tls_zero[0], tls_zero[1], tls_zero[2],
         tls_zero[3], tls_zero[4]);
  printf("%s lib %d [%s] sum %d same %d\n", who, lib_tls, lib_tls_text, lib_tls_sum(),
         lib_tls_address() == &lib_tls);
}

static void* thread_main(void* arg)
{
  show((const char*)arg);
  return 0;
}

int main(void)
{
  for (int i = 0; i < 5; ++i)
    tls_zero[i] = 100 * (i + 1);
  tls_data[1] += 5;
  lib_tls += 1;
  lib_tls_text[0] = 'm';
  show("main");
  pthread_t thread;
  if (pthread_create(&thread, 0, thread_main, (void*)"thread") != 0)
    return 1;
  pthread_join(thread, 0);
  show("again");
  return 0;
}
