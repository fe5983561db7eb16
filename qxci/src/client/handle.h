// One attached module: where it is, how to reach it, and its session.
#pragma once

#include "qxci_sdk.h"
#include "retransmit.h"
#include "udp_socket.h"

#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/payloads.h"

#include <memory>
#include <mutex>
#include <optional>

namespace qxci::client {

struct ModuleLink
{
    proto::Mac mac{};
    uint32_t ip = 0;             // network order
    uint32_t adapter = 0;        // local adapter address, network order
    unsigned interfaceIndex = 0; // 0 when the adapter is gone
    unsigned mtu = 1500;
    bool direct = true; // unicast; otherwise broadcast out of the adapter
};

class Session final
{
public:
    Session(uint32_t id, const proto::Key &key) : id_(id), key_(key) {}
    ~Session() { proto::wipe(key_.data(), key_.size()); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    uint32_t id() const { return id_; }
    const proto::Key &key() const { return key_; }

    // After a save the module takes nothing more of the session but its
    // logout; after a save or a kernel upload it restarts at the logout.
    bool saved() const { return saved_; }
    bool restartsAtLogout() const { return restartsAtLogout_; }
    void markSaved() { saved_ = restartsAtLogout_ = true; }
    void markRestartsAtLogout() { restartsAtLogout_ = true; }

private:
    uint32_t id_;
    proto::Key key_;
    bool saved_ = false;
    bool restartsAtLogout_ = false;
};

// The settings record of a module as fetched (settings_record.h).
struct CachedRecord
{
    proto::SettingsRecord value;
    std::chrono::steady_clock::time_point fetched;
};

struct Handle
{
    std::mutex mutex; // held for the whole of each call on the handle
    uint32_t value = 0;
    ModuleLink link;
    UdpSocket socket;
    uint32_t nextRequestId = 0;
    RttEstimator rtt;
    std::optional<CachedRecord> record;
    std::unique_ptr<Session> session;
    dsc_ProgressCallback progress = nullptr;
    uint32_t progressUser = 0;
    int32_t uploadTimeoutMs = 60000;
};

// Creates a handle for the module of reply; writes its value.
int32_t attachHandle(const SearchReply &reply, uint32_t &value);
// Forgets a handle; waits for a call in progress on it.
int32_t detachHandle(uint32_t value);
// The handle with this value, or null.
std::shared_ptr<Handle> findHandle(uint32_t value);

} // namespace qxci::client
