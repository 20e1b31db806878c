// Linked into every numerics test: allocations that cannot succeed must come
// back as null so that the allocators' own failure reports can be tested under
// AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
