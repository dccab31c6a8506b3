// Qt comes from the distribution, built without ThreadSanitizer: its own memory accesses are
// invisible, but the allocations and copies it makes through intercepted calls (malloc, free,
// memmove) are seen without the synchronisation around them, and reported as races inside Qt.
// Those interceptors are told to stay quiet when Qt calls them; every access of our code is
// still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
