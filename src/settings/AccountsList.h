#pragma once

#include "Form.h"
#include "SettingsEnvironment.h"
#include "accounts/AtlassianSignInState.h"

#include <QPointer>

#include <functional>
#include <optional>

class Capture;
class QLabel;
class QProgressBar;
class QPushButton;

// One web sign-in (Google Drive, Slack): not available, not connected, connecting or connected,
// with this row's last failure in place of its detail line.
class WebAccountRow : public Form::Row {
    Q_OBJECT
public:
    WebAccountRow(SettingsEnvironment::WebAccount account, std::function<void()> connected, QWidget* parent = nullptr);

    const std::optional<QString>& connectedName() const { return m_connectedName; }
    bool connecting() const { return m_connecting; }
    const std::optional<QString>& error() const { return m_error; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* errorLabel() const { return m_errorLine; }

    QCoro::Task<> startConnecting();

private:
    void refresh();
    QCoro::Task<> readConnectedName();

    SettingsEnvironment::WebAccount m_account;
    std::function<void()> m_connected;
    bool m_available;
    std::optional<QString> m_connectedName;
    bool m_reading = false; // the stored connection is being read: neither state is shown yet
    bool m_connecting = false;
    std::optional<QString> m_error;
    QLabel* m_detail;
    QLabel* m_errorLine;
    QLabel* m_unavailable;
    QWidget* m_check;
    QLabel* m_checkText;
    QPushButton* m_disconnect;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_connect;
};

// The online work services: Jira and Confluence through the Atlassian sign-in that the capture
// controller runs, Google Drive and Slack through their web sign-ins, and Figma, which needs none.
class AccountsList : public QWidget {
    Q_OBJECT
public:
    AccountsList(Capture* capture, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    QPushButton* atlassianConnect() const { return m_atlassianConnect; }
    QPushButton* atlassianDisconnect() const { return m_atlassianDisconnect; }
    QLabel* errorLabel() const { return m_error; }

private:
    void refresh();

    QPointer<Capture> m_capture;
    QPointer<AtlassianSignInState> m_atlassian;
    std::function<void()> m_cancelAtlassian;
    std::function<void()> m_forgetAtlassian;
    QWidget* m_atlassianSite;
    QLabel* m_atlassianSiteText;
    QPushButton* m_atlassianDisconnect;
    QWidget* m_atlassianWaiting;
    QPushButton* m_atlassianCancel;
    QPushButton* m_atlassianConnect;
    QList<WebAccountRow*> m_webRows;
    QLabel* m_error;
};
