/*
 * Ends the process with a readable message when state of one type is managed twice, or is looked
 * up without being managed.
 */
#include "shell/fatal.hpp"
#include "shell/shell.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::shell {

void Builder::already_managed(const std::type_info& type) {
  fatal_exit(format_text(texts::FATAL_STATE_TWICE, readable_type_name(type)));
}

void missing_state(const std::type_info& type) {
  fatal_exit(format_text(texts::FATAL_STATE_MISSING, readable_type_name(type)));
}

}  // namespace veldrin_desktop::shell
