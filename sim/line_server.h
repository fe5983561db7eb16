// A listening stream socket whose clients send lines and get text back:
// non-blocking, bounded in clients, line length and unread output. What a
// new client is greeted with and how each line is answered is the owner's.
// The control socket and the modules' debug consoles are built on it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim {

class LineServer
{
public:
    struct Limits
    {
        size_t maxClients;
        size_t maxLine;          // a longer line ends the connection
        size_t maxUnread;        // more output left unread ends the connection
        const char *lineTooLong; // sent before that end
    };

    struct Client
    {
        int fd;
        uint32_t tag; // the owner's, e.g. a module index
        std::string in;
        std::string out;
        bool closing = false;
    };

    // A new connection: its tag and greeting, or nullopt to refuse it.
    struct Admission
    {
        uint32_t tag = 0;
        std::string greeting;
    };
    using Admit = std::function<std::optional<Admission>(int fd)>;
    // The answer to one line (without its line end); `close` ends the
    // connection once the answer is sent.
    using Answer = std::function<std::string(const Client &c, std::string_view line, bool &close)>;

    explicit LineServer(const Limits &limits) : limits_(limits) {}
    ~LineServer();
    LineServer(const LineServer &) = delete;
    LineServer &operator=(const LineServer &) = delete;

    // Takes over a bound, listening, non-blocking socket.
    void adopt(int listenFd) { listenFd_ = listenFd; }
    bool isOpen() const { return listenFd_ >= 0; }
    const std::vector<Client> &clients() const { return clients_; }

    void addPollFds(std::vector<pollfd> &fds) const;
    void onPoll(const std::vector<pollfd> &fds, const Admit &admit, const Answer &answer);
    // Closes every connection and the listening socket.
    void close();

private:
    void accept(const Admit &admit);
    void readFrom(Client &c, const Answer &answer);
    void writeTo(Client &c);

    Limits limits_;
    int listenFd_ = -1;
    std::vector<Client> clients_;
};

} // namespace qxsim
