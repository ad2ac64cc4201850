// Under AddressSanitizer an allocation that cannot succeed aborts the
// process by default. The tests check the engine's own handling of a failed
// allocation (a message and exit status 1), so the sanitizer is asked to
// return null instead, as the plain allocator does. Without the sanitizer
// this function is never called.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
