#include "shell/gtk/dialog_provider.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <memory>

#include "shell/gtk/ui_thread.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

using Answer = std::optional<std::string>;

using Promise = std::promise<Answer>;

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  std::unique_ptr<Promise> promise(static_cast<Promise*>(data));
  Answer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
      answer = std::string(name);
      g_free(name);
    }
  }
  g_object_unref(native);
  promise->set_value(std::move(answer));
}

// On the UI thread: shows the dialog without owner window, title or starting folder; the answer
// comes with its response.
void show(std::unique_ptr<Promise> promise, const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);  // takes the filter
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), promise.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::atomic<bool> installed{false};

}  // namespace

std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void install_dialog_provider() {
  installed = true;
  set_dialog_provider([](const std::vector<FileFilter>& filters) -> Answer {
    // The UI thread must never wait for itself.
    if (!installed || g_main_context_is_owner(g_main_context_default()))
      return std::nullopt;
    auto promise = std::make_shared<Promise>();
    std::future<Answer> answer = promise->get_future();
    run_on_ui_thread(
        [promise, filters] { show(std::make_unique<Promise>(std::move(*promise)), filters); });
    // A dialog that is never shown breaks its promise, which the blocking pool reports as an
    // abnormal end: the pick then answers none.
    return answer.get();
  });
}

void uninstall_dialog_provider() {
  installed = false;
  set_dialog_provider({});
}

}  // namespace veldrin_desktop::shell::gtk
