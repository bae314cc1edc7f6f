#pragma once

#include <QString>

// A system library opened on its first use instead of linked. The paths that need the desktop's
// secret store, the update's signature check or the calendar's parser are rare, while every library
// the loader maps before main() delays the tray icon (and makes every later symbol lookup walk one
// more library). A library that cannot be opened, or lacks a function, fails only the caller that
// needed it, with a message, instead of stopping the program at its start.
//
// Functions are looked up with the type their header declares, so a call through them is checked as
// a direct call would be:
//     LazyLibrary library("libsecret-1.so.0");
//     auto* valueNew = TALLYDAY_LAZY_FUNCTION(library, secret_value_new);
class LazyLibrary {
public:
    // `soname`: the name the loader knows the library by (CMake reads it from the library it found).
    explicit LazyLibrary(const char* soname);
    // Never closed: the functions handed out stay callable for the program's life.
    ~LazyLibrary() = default;
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // True when the library opened and had every function asked of it so far.
    bool usable() const { return m_handle && m_error.isEmpty(); }
    // Why it is not usable, in Korean for the log and the user; empty while it is.
    QString error() const { return m_error; }

    // The function `name` of the library, or nullptr (and error() says why).
    void* symbol(const char* name);

private:
    QString m_soname;
    void* m_handle = nullptr;
    QString m_error;
};

// `function` names the library's function as its header declares it at global scope, so a member of
// the same name may hold it.
#define TALLYDAY_LAZY_FUNCTION(library, function) reinterpret_cast<decltype(&::function)>((library).symbol(#function))
