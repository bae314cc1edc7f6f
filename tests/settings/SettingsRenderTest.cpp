#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QtTest>

namespace {

// Every widget of the page lies inside it and gets at least the width it asks for.
void verifyFits(QWidget* page)
{
    for (auto* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<QScrollArea*>(widget->parentWidget()))
            continue;
        if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        QVERIFY2(widget->width() >= std::min(widget->minimumSizeHint().width(), widget->maximumWidth()),
            qPrintable(QStringLiteral("%1 %2").arg(widget->metaObject()->className(), widget->objectName())));
    }
}

} // namespace

class SettingsRenderTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void settingsTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (int tab = 0; tab < 4; ++tab) {
            const QString name = SettingsView::rawValue(SettingsView::Tab(tab));
            QTest::newRow(qPrintable(name + "-light")) << tab << false << QSize(960 - 211, 700);
            QTest::newRow(qPrintable(name + "-dark")) << tab << true << QSize(960 - 211, 700);
            QTest::newRow(qPrintable(name + "-1366x768")) << tab << false << QSize(1366 - 211, 768 - 90);
            QTest::newRow(qPrintable(name + "-1366x768-dark")) << tab << true << QSize(1366 - 211, 768 - 90);
        }
    }

    void settingsTabs()
    {
        QFETCH(int, tab);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        SettingsFixture fixture;
        fixture.settings->setValue("settingsTab", SettingsView::rawValue(SettingsView::Tab(tab)));
        fixture.settings->setValue("aiEngine", "api");
        fixture.settings->setValue("aiSentBytes", 18432);
        fixture.environment.version = QStringLiteral("0.1.0");
        fixture.environment.installedName = [](const QString& id) -> std::optional<QString> {
            if (id == QLatin1String("com.tinyspeck.slackmacgap"))
                return QStringLiteral("Slack");
            if (id == QLatin1String("com.kakao.KakaoTalkMac"))
                return QStringLiteral("KakaoTalk");
            return std::nullopt;
        };
        fixture.environment.webAccounts = {
            { QStringLiteral("Google Drive"), QStringLiteral("내가 만들고·편집하고·댓글 단 문서"), [] { return false; },
                {}, {}, {}, {} },
            { QStringLiteral("Slack"), QStringLiteral("내가 메시지를 보낸 채널(본문은 읽지 않음)"), [] { return true; },
                [] { return std::optional<QString>(QStringLiteral("tallyday 워크스페이스")); },
                []() -> QCoro::Task<QString> { co_return QString(); }, [] {}, {} },
        };
        QDir(fixture.home.path()).mkpath(QStringLiteral("Projects"));
        QDir(fixture.home.path()).mkpath(QStringLiteral(".claude"));
        Capture& capture = fixture.start();
        capture.setWorkFolders({ { fixture.home.filePath(QStringLiteral("work/사내 포털")) },
            { fixture.home.filePath(QStringLiteral("Projects/tallyday")) }, {} });
        // A dark desktop gives the whole application its palette, also to rows made later.
        const QPalette saved = QApplication::palette();
        if (dark)
            QApplication::setPalette(ViewSetup::darkPalette());
        const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
        SettingsView view(&capture, &*capture.store(), *fixture.settings, fixture.environment);
        view.resize(size);
        view.show();
        QTest::qWait(50);
        verifyFits(view.tabPage(SettingsView::Tab(tab)));
        QString what = SettingsView::rawValue(SettingsView::Tab(tab));
        if (size.width() == 1366 - 211)
            what += QStringLiteral("-1366x768");
        QVERIFY(RenderOutput::save(view.grab().toImage(), this, what, dark));
        auto* scroll = view.tabPage(SettingsView::Tab(tab))->findChild<QScrollArea*>();
        QVERIFY(RenderOutput::save(scroll->widget()->grab().toImage(), this, what + QStringLiteral("-whole"), dark));
    }

    void onboarding_data() { lightAndDarkRows(); }

    void onboarding()
    {
        QFETCH(bool, dark);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // A dark desktop gives the whole application its palette, also to rows made later.
        const QPalette saved = QApplication::palette();
        if (dark)
            QApplication::setPalette(ViewSetup::darkPalette());
        const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        view.resize(620, 760);
        view.show();
        QTest::qWait(50);
        verifyFits(&view);
        QVERIFY(RenderOutput::save(view.grab().toImage(), this, QStringLiteral("onboarding"), dark));
        auto* scroll = view.findChild<QScrollArea*>();
        QVERIFY(RenderOutput::save(scroll->widget()->grab().toImage(), this, QStringLiteral("onboarding-whole"), dark));
    }
};

TALLYDAY_TEST(SettingsRenderTest)
#include "SettingsRenderTest.moc"
