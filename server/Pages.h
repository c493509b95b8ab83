#pragma once

#include <string>
#include <string_view>

namespace kovora::server {

// The small Chinese pages the server shows in a browser.
std::string aboutPage();    // site/xz.html: about Kovora and where to get it
std::string alliancePage(); // alliance/index.html: the business alliance
std::string indexPage();    // "/": links to the two pages above

// The phone sign-in page that the login QR code opens; `message` (may be empty) is shown above the form.
std::string signInPage(std::string_view token, std::string_view message);
// The page after a sign-in attempt that ends the flow (success or a dead token).
std::string signInResultPage(std::string_view title, std::string_view message);

std::string htmlEscape(std::string_view text);

} // namespace kovora::server
