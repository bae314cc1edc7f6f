#pragma once

#include "Form.h"
#include "SettingsEnvironment.h"
#include "ai/AIEngine.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

class QProgressBar;
class QPushButton;
class QSettings;

// The engine that polishes daily-log lines and translates commit messages: the on-device model, a
// subscription command-line tool or a chat-completions service with its address, model and key.
// Work-log lines leave this computer only after the user confirmed a dialog that names who
// receives them; that holds for choosing an outside engine and for pointing the service at a new
// outside address.
class AIEngineSection : public Form::Section {
    Q_OBJECT
public:
    // What waits for the confirmation: the engine to put in force with the service settings it
    // will use, and whether a connection test follows.
    struct Pending {
        AIEngine engine;
        APIConfig config;
        bool thenTest = false;
    };

    AIEngineSection(QSettings& settings, SettingsEnvironment environment, QWidget* parent = nullptr);

    const AIEngine& engine() const { return m_engine; }
    const std::optional<Pending>& pending() const { return m_pending; }
    const APIConfig& config() const { return m_config; }
    // The tools found, each with the program's path.
    const QHash<QString, QString>& installed() const { return m_installed; }
    bool checking() const { return m_checking; }
    const std::optional<QString>& result() const { return m_result; }

    // A choice in the engine picker.
    void choose(const AIEngine& engine);
    // The service picker: a preset id (the empty text is "직접 입력" and changes nothing).
    void choosePreset(const QString& id);
    // Return in "주소" or "모델".
    void submitAddress();
    // Return in "API 키".
    void submitKey();
    // "연결 확인".
    void test();
    // The dialog's action and its cancel.
    void confirm();
    void cancel();
    void setInstalled(const QHash<QString, QString>& found);
    // Where a found tool's program is, the home folder written as "~": what its row says.
    static QString shownLocation(const QString& path, const QString& home);

    // Who receives the lines for an engine with these service settings; none while they stay here.
    // Addresses are shown without user name, password, query or fragment.
    static std::optional<QString> destination(const AIEngine& engine, const APIConfig& config);
    static QString shownAddress(const QString& address);
    static bool isLocal(const APIConfig& config);
    // Whether polishing and translation can run: an outside engine is chosen, or the on-device
    // model is there. Where the on-device engine does not exist, the engine read from a fresh home
    // (or stored as on-device) is no choice at all, and the page says "고르지 않음".
    static bool canWork(const AIEngine& engine, const LanguageModel* model);
    bool onDeviceExists() const;

    QComboBox* enginePicker() const { return m_picker; }
    QWidget* serviceRows() const { return m_serviceRows; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* keyField() const { return m_key; }
    QPushButton* testButton() const { return m_test; }
    QMessageBox* confirmation() const { return m_dialog; }
    QString footerText() const;

Q_SIGNALS:
    // The engine in force or its stored service settings changed.
    void engineChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(const Pending& pending);
    void storeConfig(const APIConfig& config);
    // Whether storing `config` now would send lines to a new outside destination.
    bool needsConfirmation(const APIConfig& config) const;
    void ask(const Pending& pending);
    QCoro::Task<> storeKey();
    QCoro::Task<> readKeyStored();
    void refresh();
    void fillPicker();
    QCoro::Task<> probe();
    QCoro::Task<> runTest();

    QSettings& m_settings;
    SettingsEnvironment m_environment;
    AIEngine m_engine;
    QHash<QString, QString> m_installed;
    std::optional<Pending> m_pending;
    APIConfig m_config;
    bool m_checking = false;
    bool m_keyStored = false;
    std::optional<QString> m_result;

    QComboBox* m_picker;
    QWidget* m_onDeviceRow;
    QLabel* m_onDeviceValue;
    QLabel* m_setup;
    QWidget* m_serviceRows;
    QComboBox* m_service;
    QLineEdit* m_address;
    QLineEdit* m_model;
    QLineEdit* m_key;
    QWidget* m_testRow;
    QPushButton* m_test;
    QProgressBar* m_progress;
    QLabel* m_resultLabel;
    QPointer<QMessageBox> m_dialog;
};
