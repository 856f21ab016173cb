/*
 * Passes every word after the program name to run, with the standard streams.
 */
#include "velarium/cli/commands.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vlr::cli::run(args, std::cout, std::cerr);
}
