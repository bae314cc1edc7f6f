#include "core/AppIdentity.h"
#include "core/EventStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::identifier());
    QCoreApplication::setApplicationName(QStringLiteral("Tallyday"));
    try {
        EventStore::open();
    } catch (const JournalError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(QStringLiteral("저장소를 열지 못했습니다: ") + error.description()));
        return 1;
    }
    std::printf("%s\n", qPrintable(QStringLiteral("저장소를 열었습니다: ") + EventStore::databasePath()));
    return 0;
}
