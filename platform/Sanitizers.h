// Happens-before marks for ThreadSanitizer where the synchronisation is done by a library it
// cannot see (Qt's event queue locks with futexes in an uninstrumented library). A post marks
// the object before queueing it; the receiving side marks it again before reading it. Nothing
// in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QB_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QB_TSAN 1
#endif
#endif

#ifdef QB_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define QB_HAPPENS_BEFORE(addr) __tsan_release((void *)(addr))
#define QB_HAPPENS_AFTER(addr) __tsan_acquire((void *)(addr))
#else
#define QB_HAPPENS_BEFORE(addr) ((void)(addr))
#define QB_HAPPENS_AFTER(addr) ((void)(addr))
#endif
