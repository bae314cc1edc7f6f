#include "TestRegistry.h"

#include <QtTest>
#ifdef TALLYDAY_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TALLYDAY_TEST_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdio>
#include <vector>

std::map<std::string, TestRegistry::Factory>& TestRegistry::factories()
{
    static std::map<std::string, Factory> all;
    return all;
}

// Usage: tallyday_tests_<area> [TestClass] [Qt Test options]. Without a class name every class runs.
int main(int argc, char** argv)
{
    // Desktop test classes start on the xcb platform, which aborts without any display; with none
    // there is nothing live to test, so start offscreen and let them skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    std::vector<char*> rest { argv[0] };
    std::string only;
    int i = 1;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        i = 2;
    }
    for (; i < argc; ++i)
        rest.push_back(argv[i]);

    int failures = 0;
    bool ran = false;
    for (auto& [name, make] : TestRegistry::factories()) {
        if (!only.empty() && name != only)
            continue;
        ran = true;
        auto test = make();
        failures += QTest::qExec(test.get(), int(rest.size()), rest.data());
    }
    if (!ran) {
        std::fprintf(stderr, "no test class named %s\n", only.c_str());
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
