// tools/musl_check.sh's self-test: pthread_cond_clockwait is glibc's (2.30 on), which
// musl lacks, so this file must fail the check.
#include <pthread.h>
#include <time.h>

int wait_on_the_monotonic_clock(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* until) {
  return pthread_cond_clockwait(cond, mutex, CLOCK_MONOTONIC, until);
}
