// The control socket: a unix stream socket that takes one command per line
// and answers one line per command.
#pragma once

#include "line_server.h"

#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim {

class ControlServer
{
public:
    using Handler = std::function<std::string(std::string_view line)>;

    ControlServer();
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    bool open(const std::string &path, std::string &error);
    bool isOpen() const { return lines_.isOpen(); }
    // Appends the descriptors to poll.
    void addPollFds(std::vector<pollfd> &fds) const;
    // Serves what the poll reported for this server's descriptors.
    void onPoll(const std::vector<pollfd> &fds, const Handler &handler);
    // Closes every connection and removes the socket file.
    void close();

private:
    LineServer lines_;
    std::string path_;
};

} // namespace qxsim
