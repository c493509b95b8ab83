#pragma once

// The console's pages as Mustache templates: every {{value}} is HTML-escaped; only {{{body}}} of
// the layout and the server-drawn charts are inserted as they are.

#include <kainjow/mustache.hpp>

#include <string>

namespace kovora::server::console {

// Renders the template `name` with `data`; throws std::logic_error for an unknown or broken template.
std::string render(const std::string& name, const kainjow::mustache::data& data);
// The console's script: confirmations and the goods import in pieces.
const std::string& script();

} // namespace kovora::server::console
