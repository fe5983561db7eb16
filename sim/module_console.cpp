// A module's debug console: what a debug program connected to port 8000
// sees. Plain text lines ending in CR LF, then the prompt "> ".
#include "module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <netinet/in.h>

namespace qxsim {

namespace {

constexpr std::string_view kPrompt = "> ";
constexpr std::string_view kEnd = "\r\n";
constexpr std::string_view kHelp = "commands: status, ap, name, echo TEXT, help, quit";

// Text from a fixed-size field the module stores, printable ASCII only, so
// that a name set over the wire cannot break the console's lines.
std::string printable(const char *field, size_t size)
{
    // Stops at the first NUL or after size bytes, then turns each control or non-ASCII byte into
    // '?'. Where char is signed, bytes above 0x7F are negative and so are replaced as well.
    std::string text(field, strnlen(field, size));
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7e; }, '?');
    return text;
}

std::string dotted(uint32_t networkOrder)
{
    // Converted to host order first, so the top byte is the first octet.
    const uint32_t a = ntohl(networkOrder);
    return std::to_string(a >> 24) + '.' + std::to_string((a >> 16) & 0xFF) + '.' +
           std::to_string((a >> 8) & 0xFF) + '.' + std::to_string(a & 0xFF);
}

std::string_view trimmed(std::string_view s)
{
    // Casts to unsigned char because isspace is undefined for negative values other than EOF.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string Module::consoleGreeting() const
{
    std::string out = std::string(kModels[model_].name) + " \"" +
                      printable(settings_.name, sizeof settings_.name) + "\" debug console";
    out += kEnd;
    bool close = false;
    // Ends with the answer to "ap", which already carries the prompt.
    return out + consoleAnswer("ap", close);
}

std::string Module::consoleAnswer(std::string_view line, bool &close) const
{
    line = trimmed(line);
    // The command is the text before the first space and rest is everything after it, trimmed. For
    // example, "echo  hi " gives command echo and rest hi.
    const size_t space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view{} : trimmed(line.substr(space));

    const std::string name = printable(settings_.name, sizeof settings_.name);
    std::string ap = "AP none";
    // The version prints as major.minor from its top two bytes, so 0x01020000 shows as 1.2.
    if (ap_.installed())
        ap = "AP " + printable(ap_.name, sizeof ap_.name) + ' ' +
             std::to_string(ap_.version >> 24) + '.' + std::to_string((ap_.version >> 16) & 0xFF) +
             (ap_.running ? " running" : " stopped");

    std::string out;
    if (command == "help")
        out = kHelp;
    else if (command == "ap")
        out = ap;
    else if (command == "name")
        out = name;
    else if (command == "status")
        out = "name \"" + name + "\", model " + std::string(kModels[model_].name) + ", address " +
              dotted(netIp_) + ", " + ap;
    else if (command == "echo")
        out = printable(rest.data(), rest.size());
    else if (command == "quit" || command == "exit") {
        // quit and exit answer without a prompt and set close.
        close = true;
        return "bye" + std::string(kEnd);
    } else if (!command.empty())
        out = "unknown command \"" + printable(command.data(), command.size()) + "\"; try help";
    if (!out.empty())
        out += kEnd;
    return out + std::string(kPrompt);
}

} // namespace qxsim
