#pragma once
#include <QString>
#include <initializer_list>

// A text of UTF-16 units, lone surrogates allowed.
inline QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t c : list)
        s.append(QChar(c));
    return s;
}
