#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

// Test classes register themselves by name so one executable per area can run any one of them.
namespace TestRegistry {

using Factory = std::function<std::unique_ptr<QObject>()>;

std::map<std::string, Factory>& factories();

struct Registrar {
    Registrar(const char* name, Factory factory) { factories().emplace(name, std::move(factory)); }
};

} // namespace TestRegistry

#define TALLYDAY_TEST(Class)                                                                                           \
    static const TestRegistry::Registrar Class##Registrar_ { #Class,                                                   \
        [] { return std::unique_ptr<QObject>(new Class); } };
