// Sanitizer settings compiled into every test program, so that they hold however the
// test is started (CTest, a debugger, by hand).
extern "C" {
const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
const char* __lsan_default_options() {
  return "suppressions=" TESK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
}
