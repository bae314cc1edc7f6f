#pragma once

#include <QString>

#include <chrono>

class QSettings;
class LanguageModel;
class TokenStore;
class NetworkGate;

// What an AI request reaches outside itself: the user's settings, the on-device model, the token
// store, the request gate, and the limits of a command-line run. The objects are owned by the
// caller and must outlive every request started with them.
struct AIContext {
    QSettings* settings = nullptr;
    LanguageModel* model = nullptr;
    TokenStore* tokens = nullptr;
    NetworkGate* gate = nullptr;

    std::chrono::milliseconds toolLimit { std::chrono::seconds(90) };
    std::chrono::milliseconds probeLimit { std::chrono::seconds(10) };
    // How long a stopped tool may take to end after SIGTERM before its process group is killed.
    std::chrono::milliseconds killGrace { std::chrono::seconds(3) };
    std::chrono::milliseconds chatLimit { std::chrono::seconds(60) };
    // The login shell of the command-line tools; empty picks the account's shell, else /bin/zsh,
    // else $SHELL, else /bin/sh.
    QString shell;
};
