#include "shell/gtk/page_response.hpp"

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
  for (const Known& k : known) {
    if (path.ends_with(k.extension))
      return k.type;
  }
  return "application/octet-stream";
}

// Adds `sources` to the directive `name` of `policy`; a directive that is missing is appended.
std::string add_sources(std::string policy, std::string_view name, const std::string& sources) {
  if (sources.empty())
    return policy;
  std::size_t at = 0;
  while (at < policy.size()) {
    std::size_t end = policy.find(';', at);
    if (end == std::string::npos)
      end = policy.size();
    std::size_t begin = policy.find_first_not_of(' ', at);
    std::string_view directive(policy.data() + begin, end - begin);
    if (directive == name || directive.starts_with(std::string(name) + " ")) {
      policy.insert(end, sources);
      return policy;
    }
    at = end + 1;
  }
  return policy + "; " + std::string(name) + sources;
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
  std::string combined = add_sources(std::string(policy), "script-src", scripts);
  return add_sources(std::move(combined), "style-src", styles);
}

PageResponse serve_page_file(const EmbeddedAssets& assets, std::string_view policy,
                             std::string_view request_path) {
  PageResponse response;
  std::string path = asset_path_for(request_path);
  auto bytes = assets.get_file(path);
  if (!bytes) {
    response.status = 404;
    response.content_type = "text/plain";
    std::string text = "not found: " + path;
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.content_type = content_type_of(path);
  response.body = std::move(*bytes);
  response.headers.emplace_back("Content-Security-Policy",
                                page_policy(policy, assets.policy_hashes(path)));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

}  // namespace veldrin_desktop::shell::gtk
