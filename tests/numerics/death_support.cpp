// Linked into the death tests only: their children end through exit() in the
// middle of a routine, with its work arrays still allocated by design, and a
// leak report at that exit would only follow the expected output.
extern "C" int __lsan_is_turned_off() { return 1; }
