// Lock annotations for clang's thread-safety analysis (-Wthread-safety), in
// the style of LevelDB's: GUARDED_BY(mu) on a member that mu guards,
// REQUIRES(mu) on a function that must be called with mu held, EXCLUDES(mu)
// on one that takes mu itself. Under GCC they expand to nothing.
// The mutexes of the server and their order are listed in zel/lock_order.h.
#pragma once

#if defined(__clang__)
#define ZEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZEL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ZEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ZEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ZEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ZEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ZEL_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) ZEL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ZEL_THREAD_ANNOTATION(no_thread_safety_analysis)
