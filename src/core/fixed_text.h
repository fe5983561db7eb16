// Text of a fixed-size, NUL-terminated field that came from a module: never
// reads past the field, even when the terminator is missing. Latin-1 keeps
// every byte, so comparing the texts orders them as unsigned bytes.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstring>

inline QString fixedText(const char *field, size_t size)
{
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, size)));
}

template <size_t N>
QString fixedText(const char (&field)[N])
{
    return fixedText(field, N);
}

template <size_t N>
QString fixedText(const std::array<char, N> &field)
{
    return fixedText(field.data(), N);
}

// Copies `text` into a field of `size` bytes, cut to fit and always
// terminated; the rest of the field is zeroed.
inline void setFixedText(char *field, size_t size, const char *text)
{
    const size_t length = strnlen(text, size - 1);
    std::memcpy(field, text, length);
    std::memset(field + length, 0, size - length);
}

template <size_t N>
void setFixedText(char (&field)[N], const char *text)
{
    setFixedText(field, N, text);
}

template <size_t N>
void setFixedText(std::array<char, N> &field, const char *text)
{
    setFixedText(field.data(), N, text);
}
