/*
 * Ends the process at start-up when a state type is managed twice or requested without ever being
 * managed, naming the type as C++ source spells it.
 */
#include "backend/texts.hpp"
#include "platform/fill.hpp"
#include "shell/fatal.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop::shell {

void Builder::already_managed(const std::type_info& type) {
  fatal_exit(veldrin_desktop::fill(texts::FATAL_STATE_TWICE, readable_type_name(type)));
}

void missing_state(const std::type_info& type) {
  fatal_exit(veldrin_desktop::fill(texts::FATAL_STATE_MISSING, readable_type_name(type)));
}

}  // namespace veldrin_desktop::shell
