#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

// A desktop of its own for one test: a virtual screen of the size asked for with openbox on it, and
// on demand a 44-pixel panel along the bottom edge (trayer, which also holds the system tray and
// reserves its strip of the screen). Programs started on it see only this screen.
class SmallDesktop {
public:
    SmallDesktop() = default;
    SmallDesktop(const SmallDesktop&) = delete;
    ~SmallDesktop()
    {
        for (QProcess* process : { &m_panel, &m_windowManager, &m_server }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    // Starts the screen and its window manager; false with why() when either did not come up. A
    // machine running the suite with builds beside it is given as long as the program's own steps.
    bool start(const QString& size)
    {
        // Nothing reads what the server and the window manager say while a test runs: it goes
        // nowhere rather than filling a pipe one of them would then wait on.
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!m_server.waitForStarted(startWaitMs))
            return failed(QStringLiteral("Xvfb did not start: ") + m_server.errorString());
        QDeadlineTimer deadline(startWaitMs);
        while (!m_server.canReadLine() && !deadline.hasExpired() && m_server.state() == QProcess::Running)
            m_server.waitForReadyRead(200);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (number.isEmpty())
            return failed(
                QStringLiteral("Xvfb named no display (%1)")
                    .arg(m_server.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended")));
        m_display = QLatin1Char(':') + number;
        m_width = size.section(u'x', 0, 0).toInt();
        m_height = size.section(u'x', 1).toInt();
        m_windowManager.setProcessEnvironment(environment());
        m_windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        const bool managed = waitFor(
            [this] {
                return run(
                    QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                    .value_or(QString())
                    .contains(QStringLiteral("window id #"));
            },
            startWaitMs);
        if (!managed)
            return failed(QStringLiteral("openbox did not take %1 (%2)")
                              .arg(m_display,
                                  m_windowManager.state() == QProcess::Running ? QStringLiteral("running")
                                                                               : QStringLiteral("ended")));
        return true;
    }

    // Why start() failed.
    const QString& why() const { return m_why; }

    bool startPanel()
    {
        // trayer now and then comes up without its strut reaching the window manager (seen about
        // once in three runs of the live tests, with the same panel fine when started again): a
        // panel that has not taken its strip within the wait is started once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_panel.state() != QProcess::NotRunning) {
                m_panel.terminate();
                m_panel.waitForFinished(3000);
            }
            m_panel.setProcessEnvironment(environment());
            m_panel.setStandardOutputFile(QProcess::nullDevice());
            m_panel.setStandardErrorFile(QProcess::nullDevice());
            m_panel.start(QStringLiteral("trayer"),
                { "--edge", "bottom", "--align", "center", "--widthtype", "percent", "--width", "100", "--height",
                    QString::number(panelHeight), "--SetDockType", "true", "--SetPartialStrut", "true" });
            // The window manager has taken the panel's strip off the work area.
            if (waitFor([this] {
                    const QString area
                        = run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA") })
                              .value_or(QString());
                    const int height = area.section(u',', 3, 3).trimmed().toInt();
                    return height > 0 && height < m_height;
                }))
                return true;
        }
        return false;
    }

    // Ends the panel, as one that quits or crashes does: the tray goes with it.
    bool stopPanel()
    {
        if (m_panel.state() == QProcess::NotRunning)
            return false;
        m_panel.kill();
        return m_panel.waitForFinished(3000);
    }

    // The screen less the panel's strip along its bottom edge.
    QRect besidePanel() const { return QRect(0, 0, m_width, m_height - panelHeight); }
    static constexpr int panelHeight = 44;

    QString display() const { return m_display; }

    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("DISPLAY"), m_display);
        return base;
    }

    // What a tool printed on this desktop; none when it failed.
    std::optional<QString> run(const QString& tool, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The visible windows of a process that the window manager manages (the tray icon, embedded in
    // the panel, is not one), each with the frame the window manager put around it.
    QList<QRect> framesOf(qint64 pid) const
    {
        QList<QRect> frames;
        const QString ids = run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(pid) })
                                .value_or(QString());
        for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
            const QStringList extents
                = run(QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS") })
                      .value_or(QString())
                      .section(u'=', 1)
                      .split(u',');
            if (extents.size() != 4)
                continue;
            QRect content;
            const QString info = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id }).value_or(QString());
            for (const QString& line : info.split(u'\n')) {
                const QString key = line.section(u':', 0, 0).trimmed();
                const int value = line.section(u':', 1).trimmed().toInt();
                if (key == QLatin1String("Absolute upper-left X"))
                    content.moveLeft(value);
                else if (key == QLatin1String("Absolute upper-left Y"))
                    content.moveTop(value);
                else if (key == QLatin1String("Width"))
                    content.setWidth(value);
                else if (key == QLatin1String("Height"))
                    content.setHeight(value);
            }
            frames.append(content.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                extents[1].trimmed().toInt(), extents[3].trimmed().toInt()));
        }
        return frames;
    }

    template <typename Condition> static bool waitFor(Condition condition, int milliseconds = 10000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            if (condition())
                return true;
            QThread::msleep(100);
        }
        return condition();
    }

private:
    static constexpr int startWaitMs = 60000;

    bool failed(const QString& why)
    {
        m_why = why;
        return false;
    }

    QString m_why;
    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_panel;
    QString m_display;
    int m_width = 0;
    int m_height = 0;
};
