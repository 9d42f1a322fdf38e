#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    return cellspot::cli::runCli(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
