/*
 * Thin wrappers over inet_ntop and inet_pton for AF_INET. Both keep s_addr in network byte order,
 * so neither direction swaps bytes.
 */
#include "ipv4_text.h"

#include <arpa/inet.h>

QString ipToText(uint32_t networkOrder)
{
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return {};
    return QString::fromLatin1(text);
}

std::optional<uint32_t> textToIp(const QString &text)
{
    in_addr address{};
    // toLatin1 turns characters outside Latin-1 into '?', so such text fails to parse.
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}
