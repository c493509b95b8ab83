#pragma once

#include <string>
#include <vector>

namespace kovora::server {

// The kovora-server command line: "serve" and the operator's subcommands. Returns the exit code.
int runCli(const std::vector<std::string>& args);

} // namespace kovora::server
