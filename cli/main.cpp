#include "OrvantaCli.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    // Image format plugins (JPEG) are found through the application object.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    return orv::cli::Run(args, std::cout, std::cerr);
}
