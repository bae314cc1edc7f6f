#include "devmodes/DeveloperModes.h"
#include "shell/CommandLine.h"
#include "shell/TallydayApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The command line is answered before anything starts: --help, --version and a mistake need no
    // settings, journal, display or running copy, and make none.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine asked = CommandLine::read(arguments, DeveloperModes::accepted());
    switch (asked.action) {
    case CommandLine::Action::help:
        std::fputs(
            CommandLine::usage(DeveloperModes::words(), DeveloperModes::experiments()).toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Action::version:
        std::fputs(CommandLine::version().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Action::refuse:
        std::fputs(asked.message.toUtf8().constData(), stderr);
        return CommandLine::refusedStatus;
    case CommandLine::Action::run:
        break;
    }
    return TallydayApp::main(argc, argv, &DeveloperModes::run);
}
