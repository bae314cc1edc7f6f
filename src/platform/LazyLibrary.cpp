#include "platform/LazyLibrary.h"

#include <dlfcn.h>

LazyLibrary::LazyLibrary(const char* soname)
    : m_soname(QString::fromUtf8(soname))
{
    // RTLD_LOCAL keeps its symbols out of the program's global scope: nothing else binds to them.
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = ::dlerror();
        m_error = QStringLiteral("%1 라이브러리를 열지 못했습니다: %2")
                      .arg(m_soname, QString::fromLocal8Bit(reason ? reason : "알 수 없는 오류"));
    }
}

void* LazyLibrary::symbol(const char* name)
{
    if (!m_handle)
        return nullptr;
    ::dlerror();
    void* found = ::dlsym(m_handle, name);
    if (!found && m_error.isEmpty())
        m_error = QStringLiteral("%1 라이브러리에 %2 함수가 없습니다").arg(m_soname, QString::fromLatin1(name));
    return found;
}
