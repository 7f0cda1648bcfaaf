#include "OrvantaCli.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    // Image format plugins (JPEG) are found through the application object.
    QCoreApplication app(argc, argv);
    // Decoder warnings about damaged thumbnails would drown the output; the counts say it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtFatalMsg || type == QtCriticalMsg)
            std::cerr << msg.toStdString() << '\n';
    });
    std::vector<std::string> args(argv + 1, argv + argc);
    return orv::cli::Run(args, std::cout, std::cerr);
}
