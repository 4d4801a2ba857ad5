/*
 * Calls ignore_write_signals first, then returns app_main's exit code as the process's own.
 */
#include "main/app_main.hpp"
#include "platform/write_signals.hpp"

int main() {
  veldrin_desktop::ignore_write_signals();
  return veldrin_desktop::app_main();
}
