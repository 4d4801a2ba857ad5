#include "shell/gtk/navigation_guard.hpp"

#include "shell/gtk/own_address.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

bool allowed(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri && is_page_address(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  bool allow = true;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Links, drops, location changes, form posts and each hop of a redirect alike, in the
      // main frame or a frame: the page has no frames, so none may show anything else either.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      allow = allowed(webkit_navigation_action_get_request(action));
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      allow = false;
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response))
        allow = allowed(webkit_response_policy_decision_get_request(response));
      break;
    }
    default:
      break;
  }
  if (allow)
    return FALSE;  // WebKit's own decision follows
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace veldrin_desktop::shell::gtk
