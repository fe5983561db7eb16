// One virtual module: its settings, login sessions, uploads and counters, and
// how it answers each request. Runs on the simulator's event loop only.
#pragma once

#include "faults.h"
#include "host.h"
#include "login_state.h"
#include "module_setup.h"
#include "settings.h"
#include "transfer.h"

#include "proto/frame.h"
#include "proto/handshake.h"
#include "proto/ops.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim {

inline constexpr size_t kLogEntries = 32;
// After a save, or a kernel or firmware upload, the module restarts when the
// session logs out, or this long after when no logout comes: longer than a
// client resends a request, so that every repeat of the save is answered.
inline constexpr uint32_t kRestartGraceMs = 3500;
inline constexpr uint32_t kFlashSize = 16u << 20;
// Longest delay the module adds before it answers a broadcast search, and
// most such answers it holds at once; anything beyond is not answered (the
// search repeats its request).
inline constexpr uint32_t kMaxSearchSpreadMs = 1000;
inline constexpr size_t kMaxDelayedAnswers = 8;

class Module
{
public:
    Module(ModuleHost &host, uint32_t index, const ModuleSetup &setup);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // One frame addressed to this module (by address, or by broadcast).
    void handle(const qxci::proto::Frame &frame, const Peer &from);

    uint32_t index() const { return index_; }
    const qxci::proto::Mac &mac() const { return mac_; }
    // The address and netmask the module answers under until its next restart.
    uint32_t netIp() const { return netIp_; }
    uint32_t netMask() const { return netMask_; }
    uint32_t netGateway() const { return netGateway_; }

    // Control socket.
    void applyChange(const SetupChange &change);
    void setFault(const Fault &fault);
    void clearFault(uint8_t opIndex);
    void resetCounters();
    void appendJson(std::string &out);

    // Debug console (module_console.cpp): the greeting of a new connection
    // and the answer to one command line, each ending with the prompt;
    // `close` is set when the session ends there.
    std::string consoleGreeting() const;
    std::string consoleAnswer(std::string_view line, bool &close) const;

private:
    enum class State : uint8_t { Running, Lingering, Restarting };
    enum class After : uint8_t { Nothing, Linger, Restart };

    // What an op handler decided.
    struct Answer
    {
        bool drop = false;
        int16_t status = 1;
        uint16_t length = 0;
        std::array<uint8_t, qxci::proto::kMaxSettingsRecord> payload{};

        static Answer dropped()
        {
            Answer a;
            a.drop = true;
            return a;
        }
        static Answer failure(int16_t s)
        {
            Answer a;
            a.status = s;
            return a;
        }
        template <typename T>
        static Answer ok(const T &value);
    };

    // module.cpp: gate, caches, replies, restarts, counters
    void handleSessionOp(const qxci::proto::OpInfo &info, const qxci::proto::Frame &f,
                         const Peer &from);
    void handleLingering(const qxci::proto::OpInfo &info, const qxci::proto::Frame &f,
                         const Peer &from);
    void answerFault(const qxci::proto::OpInfo &info, const qxci::proto::Frame &f, const Peer &from,
                     const Fault &fault);
    const Fault *findFault(size_t opIndex) const;
    void send(const qxci::proto::Frame &request, const Peer &to, int16_t status,
              std::span<const uint8_t> payload, const qxci::proto::Key *key);
    void send(const qxci::proto::Frame &request, const Peer &to, const Answer &a,
              const qxci::proto::Key *key);
    void record(size_t opIndex, int16_t status);
    void applied(qxci::proto::Op op);
    void runAfterAnswer();
    void startLinger();
    void restartAfterGrace();
    void restart();
    void boot();
    int64_t now() const { return host_.nowMs(); }

    // module_reads.cpp: searches, reads, Locate
    Answer executeOpen(qxci::proto::Op op, const qxci::proto::Frame &f, const Peer &from);
    Answer search(const qxci::proto::Frame &f, const Peer &from);
    void noteSearchAdapter(uint32_t adapter);
    Answer searchAnswer() const;
    Answer settingsRecord() const;
    void answerSearchLater(const qxci::proto::Frame &f, const Peer &from, uint32_t delayMs);
    bool validInterface(uint16_t ifIndex) const;
    uint8_t portCount() const;
    std::array<uint8_t, qxci::proto::kFsInfoSize> fsInfo() const;

    // module_sets.cpp: staged settings and AP control
    Answer executeSessionOp(qxci::proto::Op op, const qxci::proto::Frame &f, Session &s);
    Answer setSecret(qxci::proto::Op op, const qxci::proto::Frame &f, Session &s);
    Settings &staged(Session &s);

    // module_login.cpp: challenges and sessions
    LoginState &loginState();
    std::array<uint8_t, qxci::proto::kModuleRecordSize> moduleRecord() const;
    Answer loginBegin(const qxci::proto::Frame &f, const Peer &from);
    bool cookieValid(const Nonce &cookie, const Peer &from) const;
    Answer login(const qxci::proto::Frame &f, const Peer &from);
    PendingLogin &pendingSlot(uint32_t source);
    // False when source started too many logins lately.
    bool spendLoginBudget(uint32_t source);
    uint32_t newSessionId() const;
    Answer logout(Session &s);
    Session *findSession(uint32_t id);
    // The session of a session request: a known one, or a waiting login
    // that the request's tag confirms.
    Session *sessionFor(const qxci::proto::Frame &f);
    // A free session slot (the least recently used gives way); the caller fills it in.
    Session &newSession();
    void dropSession(Session &s);
    size_t activeSessions();

    // module_upload.cpp
    Answer uploadBegin(const qxci::proto::Frame &f, Session &s);
    Answer uploadEnd(const qxci::proto::Frame &f, Session &s);
    Answer uploadAbort(const qxci::proto::Frame &f, Session &s);
    void uploadData(const qxci::proto::Frame &f, const Peer &from);
    int16_t checkFinishedUpload(Transfer &t);
    Answer writingAnswer();
    void finishWrite();
    void install(const Transfer &t);
    // The open transfer of a session that ends is kept for a while, so that
    // the same image uploads on from its blocks; see expireBrokenUpload.
    void keepBrokenUpload(const Session &s);
    // Drops a transfer that has had nothing for kKeepBrokenUploadMs.
    void expireBrokenUpload();

    ModuleHost &host_;
    uint32_t index_;
    qxci::proto::Mac mac_;
    uint32_t serial_;
    uint8_t model_;
    State state_ = State::Running;
    After after_ = After::Nothing;
    bool locating_ = false;
    uint32_t epoch_ = 0; // counts restarts; timers of an earlier life do nothing
    uint32_t kernel_;
    uint32_t netIp_, netMask_, netGateway_;
    uint32_t restartOnLogout_ = 0; // session whose logout restarts: after a save or kernel upload
    ApState ap_;
    Settings settings_;
    Settings factory_;
    std::array<uint8_t, 16> bootToken_{};

    std::unique_ptr<LoginState> login_;
    std::unique_ptr<Transfer> upload_;
    bool uploadExpiryArmed_ = false;
    std::vector<Fault> faults_;

    std::array<uint32_t, qxci::proto::kOpCount> received_{};
    std::array<uint32_t, qxci::proto::kOpCount> applied_{};
    std::array<uint32_t, qxci::proto::kOpCount> answered_{}; // answer datagrams sent
    // The distinct client adapters (network order) whose searches reached
    // the module since the counters were reset, the first few of them.
    static constexpr size_t kSearchAdapters = 4;
    std::array<uint32_t, kSearchAdapters> searchAdapters_{};
    uint8_t searchAdapterCount_ = 0;
    // Broadcast searches answered after a delay, not yet answered.
    struct DelayedSearch
    {
        uint32_t requestId;
        uint32_t adapter;
        Peer peer;
    };
    std::vector<DelayedSearch> delayedSearches_;
    uint32_t restarts_ = 0;
    struct LogEntry
    {
        uint8_t opIndex;
        int16_t status;
    };
    std::array<LogEntry, kLogEntries> log_{};
    uint8_t logHead_ = 0;
    uint8_t logCount_ = 0;
};

template <typename T>
Module::Answer Module::Answer::ok(const T &value)
{
    Answer a;
    auto n = qxci::proto::encode(value, a.payload);
    if (!n)
        return failure(-1);
    a.length = uint16_t(*n);
    return a;
}

} // namespace qxsim
