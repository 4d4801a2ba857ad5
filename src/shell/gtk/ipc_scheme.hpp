#pragma once

// The command scheme: the page's command bridge posts each call to it, and it hands the call to
// the shell's core and answers the request with the core's reply.

#include <webkit2/webkit2.h>

namespace veldrin_desktop::shell::gtk {

// The handler of the command scheme; `data` is the shell's `Shell` record.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data);

}  // namespace veldrin_desktop::shell::gtk
