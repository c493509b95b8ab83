// The fault-injecting proxy on its own, for trying a fault by hand against a running server:
//
//   fault_proxy UPSTREAM_PORT ENDPOINT OCCURRENCE FAULT
//
// FAULT is one of refuse, drop-before, drop-after, late, slow, cut-body, http500, no-status,
// server-error.
// Prints the proxy's base URL, then one line per request it saw; ends on end of input.

#include "tests/support/FaultProxy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using testing_support::Fault;

int main(int argc, char** argv)
{
    const std::pair<const char*, Fault> names[] = {{"refuse", Fault::Refuse},
                                                   {"drop-before", Fault::DropBefore},
                                                   {"drop-after", Fault::DropAfter},
                                                   {"late", Fault::Late},
                                                   {"slow", Fault::Slow},
                                                   {"cut-body", Fault::CutBody},
                                                   {"http500", Fault::Http500},
                                                   {"no-status", Fault::NoStatus},
                                                   {"server-error", Fault::ServerError},
                                                   {"pass", Fault::Pass}};
    if (argc != 5) {
        std::fprintf(stderr, "usage: fault_proxy UPSTREAM_PORT ENDPOINT OCCURRENCE FAULT\n");
        return 2;
    }
    Fault fault = Fault::Pass;
    bool known = false;
    for (const auto& [name, value] : names) {
        if (std::strcmp(argv[4], name) == 0) {
            fault = value;
            known = true;
        }
    }
    if (!known) {
        std::fprintf(stderr, "unknown fault %s\n", argv[4]);
        return 2;
    }
    testing_support::FaultProxy proxy("127.0.0.1", std::atoi(argv[1]));
    proxy.injectAt(argv[2], std::atoi(argv[3]), fault);
    std::printf("%s\n", proxy.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    std::string line;
    size_t shown = 0;
    while (std::getline(std::cin, line)) {
        const auto seen = proxy.seen();
        for (; shown < seen.size(); ++shown)
            std::printf("%s %s\n", testing_support::FaultName(seen[shown].fault), seen[shown].target.c_str());
        std::fflush(stdout);
    }
    return 0;
}
