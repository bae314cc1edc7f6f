#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <utility>

// Gives the named environment variables back their values (or unsets them) when it ends. A test
// that points HOME or XDG_RUNTIME_DIR at a throw-away folder would otherwise leave the process
// pointing at a folder that is gone, which Qt makes again (empty) on the next lookup.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            m_before.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
    }

    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : std::as_const(m_before)) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> m_before;
};
