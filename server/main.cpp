/*
 * Hands the arguments after the program name to runCli; its result becomes the exit code.
 */
#include "server/Cli.h"

int main(int argc, char** argv)
{
    return kovora::server::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
