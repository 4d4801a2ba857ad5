/*
 * Turns a request path into a command name and reads the request body up to a size cap, reporting
 * each failure as text for the page.
 */
#include "shell/gtk/command_request.hpp"

namespace veldrin_desktop::shell::gtk {

Outcome<std::string> command_name_from_path(const char* path) {
  auto invalid = [] { return fail("the command name is not valid percent-encoded text"); };
  if (!path || *path != '/')
    return invalid();
  // Null for an escaped NUL, which no text may hold.
  gchar* unescaped = g_uri_unescape_string(path + 1, nullptr);
  if (!unescaped)
    return invalid();
  std::string name(unescaped);
  g_free(unescaped);
  // Percent escapes can decode to bytes that are not UTF-8, such as %FF.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return invalid();
  return name;
}

Outcome<std::string> read_command_body(GInputStream* body, std::size_t limit) {
  std::string text;
  if (!body)
    return text;
  char chunk[64 * 1024];
  for (;;) {
    GError* error = nullptr;
    gssize got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, &error);
    if (got < 0) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail("the command body could not be read: " + message);
    }
    if (got == 0)
      return text;
    // The size is checked before appending, so the text never grows past limit, and a body of
    // exactly limit bytes is accepted.
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      // The division rounds down: with MAX_COMMAND_BODY the message says 4 MiB.
      return fail("the command body is larger than " + std::to_string(limit / (1024 * 1024)) +
                  " MiB");
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace veldrin_desktop::shell::gtk
