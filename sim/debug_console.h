// The modules' debug consoles: one TCP listening socket (port 8000 by
// default) serves every module; a connection belongs to the module whose
// address it was made to. A line-based text console (module_console.cpp),
// bounded in connections, line length and unread output.
#pragma once

#include "line_server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qxsim {

class Module;

class DebugConsole
{
public:
    // `modules` outlives the console.
    explicit DebugConsole(const std::vector<std::unique_ptr<Module>> &modules);
    DebugConsole(const DebugConsole &) = delete;
    DebugConsole &operator=(const DebugConsole &) = delete;

    // Listens on bindAddr (network order):port.
    bool open(uint32_t bindAddr, uint16_t port, std::string &error);
    bool isOpen() const { return lines_.isOpen(); }
    void addPollFds(std::vector<pollfd> &fds) const { lines_.addPollFds(fds); }
    void onPoll(const std::vector<pollfd> &fds);
    void close() { lines_.close(); }

private:
    std::optional<LineServer::Admission> admit(int fd) const;

    const std::vector<std::unique_ptr<Module>> &modules_;
    LineServer lines_;
};

} // namespace qxsim
