// The toolkit's floor for bench/closed-window-memory.sh: the least a Qt Widgets tray program keeps
// after it showed one window of Korean text and closed it. It sits in the tray, opens at OPEN
// seconds a 960x700 window of labels, buttons, fields and a text box (the kinds of widget the pages
// are made of, in the desktop's font with the Korean fallback the program uses), closes and deletes
// it at CLOSE seconds, then gives back what the program's own release gives back (the pixmap cache,
// the font engines, the allocator's free pages, with the allocator set up as the program's). It
// never pages out its own code.
//
// Usage: tallyday_bench_window_floor OPEN CLOSE
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <malloc.h>

int main(int argc, char** argv)
{
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const int openAt = std::atoi(argv[1]);
    const int closeAt = std::atoi(argv[2]);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap square(22, 22);
    square.fill(Qt::darkGreen);
    QSystemTrayIcon tray { QIcon(square) };
    tray.show();

    QPointer<QMainWindow> window;
    QTimer::singleShot(openAt * 1000, [&window] {
        window = new QMainWindow;
        auto* rows = new QWidget;
        auto* layout = new QVBoxLayout(rows);
        for (int i = 0; i < 60; ++i) {
            layout->addWidget(new QLabel(QStringLiteral("%1. 오늘 3시간 12분 기록 · 주간보고 초안 다듬기").arg(i + 1)));
            layout->addWidget(new QPushButton(QStringLiteral("다듬기")));
            layout->addWidget(new QLineEdit(QStringLiteral("쇼핑앱 결제 화면 디자인 검토 및 피드백 반영")));
        }
        auto* text = new QTextEdit;
        text->setPlainText(
            QStringLiteral("업무일지: 디자인시스템 버튼 정리, 4분기 로드맵 회의, 결제 오류 수정 커밋 세 건.\n")
                .repeated(40));
        layout->addWidget(text);
        auto* scroll = new QScrollArea;
        scroll->setWidget(rows);
        scroll->setWidgetResizable(true);
        window->setCentralWidget(scroll);
        window->resize(960, 700);
        window->show();
    });
    QTimer::singleShot(closeAt * 1000, [&window] {
        if (!window)
            return;
        window->close();
        QObject::connect(window, &QObject::destroyed, [] {
            QPixmapCache::clear();
            QFont::cleanup();
            malloc_trim(0);
        });
        window->deleteLater();
    });
    return application.exec();
}
