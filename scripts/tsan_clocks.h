// Included first into every file of the ThreadSanitizer build (make test-tsan). Its runtime
// (gcc 12's, as clang 14's) does not intercept pthread_mutex_clocklock and
// pthread_rwlock_clock*lock, with which libstdc++'s timed mutexes wait on the steady clock: it
// would see their unlocks but not their locks, and report every timed lock as an unlock of an
// unlocked mutex. In this build they wait with the timed calls it does see.
#ifdef __cplusplus
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif
