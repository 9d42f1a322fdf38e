/*
 * Hands the arguments to runCli as strings, then exits with what closeStandardOutput returns for
 * its status.
 */
#include <iostream>

#include "cli/cli_app.h"
#include "cli/output_check.h"

int main(int argc, char** argv) {
    const int status =
        cellspot::cli::runCli(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
    return cellspot::cli::closeStandardOutput(status, std::cerr);
}
