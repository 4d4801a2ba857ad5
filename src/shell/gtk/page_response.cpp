/*
 * Works out the page scheme's answer to one request. The address must be one of our own page
 * addresses; its path is mapped to an asset path and looked up in the embedded assets, and the
 * file's extension picks the content type. Every answer, 404s included, carries a content-security
 * policy. `page_policy` builds it by splicing the assets' script and style hashes into the app's
 * policy text and appending those shell directives the policy lacks. The directive helpers treat
 * the policy as plain text, splitting it on ';' and comparing names without regard to letter case.
 */
#include "shell/gtk/page_response.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "shell/gtk/own_address.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

std::string_view content_type_of(std::string_view path) {
  struct Known {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Known known[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".ico", "image/x-icon"},      {".webp", "image/webp"},
      {".woff2", "font/woff2"}, {".txt", "text/plain"},
  };
  // The first matching suffix wins, and case counts: "app.JS", or a path with no listed extension,
  // gets application/octet-stream.
  for (const Known& k : known) {
    if (path.ends_with(k.extension))
      return k.type;
  }
  return "application/octet-stream";
}

// The page has no base element, no form and is never framed, so these take nothing from it.
constexpr std::string_view shell_directives[] = {"base-uri 'none'", "form-action 'none'",
                                                 "frame-ancestors 'none'"};

constexpr std::string_view blanks = " \t\n\f\r";

// One directive of a policy: where its text ends in the policy, its name and its sources.
struct Directive {
  // Just past the directive's last non-blank character, which is where `add_sources` inserts new
  // sources.
  std::size_t end;
  std::string_view name;
  std::string_view sources;  // with the blank before the first one
};

std::vector<Directive> directives_of(std::string_view policy) {
  std::vector<Directive> found;
  std::size_t at = 0;
  // For "default-src 'self'; script-src a" this yields default-src with sources " 'self'" and end
  // 18, then script-src with sources " a" and end 32 (19 + 1 blank + 12).
  while (at < policy.size()) {
    std::size_t end = policy.find(';', at);
    if (end == std::string_view::npos)
      end = policy.size();
    std::string_view text = policy.substr(at, end - at);
    std::size_t first = text.find_first_not_of(blanks);
    // An empty or all-blank piece, such as between ";;" or after a trailing ';', yields no
    // directive.
    if (first != std::string_view::npos) {
      std::size_t last = text.find_last_not_of(blanks);
      text = text.substr(first, last - first + 1);
      std::size_t name_end = std::min(text.find_first_of(blanks), text.size());
      found.push_back({at + first + text.size(), text.substr(0, name_end), text.substr(name_end)});
    }
    at = end + 1;
  }
  return found;
}

bool same_name(std::string_view a, std::string_view b) {
  // "Script-Src" matches "script-src"; names of different lengths never match.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<Directive> find_directive(std::string_view policy, std::string_view name) {
  for (const Directive& directive : directives_of(policy)) {
    // Only the first directive of a name is found, so a later duplicate is never changed.
    if (same_name(directive.name, name))
      return directive;
  }
  return std::nullopt;
}

// Appends `directive` after the last one of `policy`, whatever separators `policy` ends with.
void append_directive(std::string& policy, std::string_view directive) {
  std::vector<Directive> present = directives_of(policy);
  // Cutting at the last directive's end drops trailing blanks and semicolons: "a; ;" plus "b"
  // gives "a; b".
  policy.resize(present.empty() ? 0 : present.back().end);
  if (!policy.empty())
    policy += "; ";
  policy += directive;
}

void add_sources(std::string& policy, std::string_view name, const std::string& sources) {
  // With no hashes of this kind the policy stays as it is, even if the directive is missing.
  if (sources.empty())
    return;
  if (auto directive = find_directive(policy, name)) {
    // The sources go in right after the directive's last source: "script-src 'self'" with " h"
    // becomes "script-src 'self' h".
    policy.insert(directive->end, sources);
    return;
  }
  // Without the directive its kind follows default-src; a hash alone in its place would take the
  // page's own files away from it.
  auto fallback = find_directive(policy, "default-src");
  // With "default-src 'self'" and no script-src this appends "script-src 'self' h"; with neither
  // directive it appends "script-src h".
  std::string added(name);
  added.append(fallback ? fallback->sources : std::string_view()).append(sources);
  append_directive(policy, added);
}

}  // namespace

std::string asset_path_for(std::string_view request_path) {
  if (request_path.empty() || request_path == "/")
    return "/index.html";
  return std::string(request_path);
}

std::string page_policy(std::string_view policy, const std::vector<CspHash>& hashes) {
  std::string scripts, styles;
  for (const CspHash& hash : hashes) {
    (hash.kind == CspHash::Kind::Script ? scripts : styles).append(" ").append(hash.source);
  }
  std::string combined(policy);
  add_sources(combined, "script-src", scripts);
  add_sources(combined, "style-src", styles);
  // A shell directive is added only when the policy has none of that name; the policy's own value
  // always wins.
  for (std::string_view directive : shell_directives) {
    std::string_view name = directive.substr(0, directive.find(' '));
    if (!find_directive(combined, name))
      append_directive(combined, directive);
  }
  return combined;
}

PageResponse answer_page_request(const EmbeddedAssets& assets, std::string_view policy,
                                 std::string_view uri) {
  PageResponse response;
  std::optional<std::string> path;
  // Only our own page addresses get a path. Any other address has none, so it gets a 404 "not
  // found" and the hashes asked for with an empty path.
  if (is_page_address(uri)) {
    // `G_URI_FLAGS_ENCODED` keeps percent escapes in the path, so the assets are looked up with
    // the path exactly as sent.
    GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
    path = asset_path_for(g_uri_get_path(parsed));
    g_uri_unref(parsed);
  }
  auto bytes = path ? assets.get_file(*path) : std::nullopt;
  response.headers.emplace_back("Content-Security-Policy",
                                page_policy(policy, assets.policy_hashes(path.value_or(""))));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  if (!bytes) {
    response.status = 404;
    response.content_type = "text/plain";
    // The 404 body names the asset path when one was worked out.
    std::string text = path ? "not found: " + *path : "not found";
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.content_type = content_type_of(*path);
  response.body = std::move(*bytes);
  return response;
}

}  // namespace veldrin_desktop::shell::gtk
