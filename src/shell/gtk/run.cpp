/*
 * Provides the generic shell run entry by handing everything to the GTK shell.
 */
#include "shell/gtk/gtk_shell.hpp"

namespace veldrin_desktop::shell {

Outcome<void> run(Builder builder, AppContext context) {
  return gtk::run_gtk_shell(std::move(builder), std::move(context), {});
}

}  // namespace veldrin_desktop::shell
