/*
 * Picks the modules a subcommand acts on: each target is parsed as a MAC or IPv4 address, a
 * network search runs, and each target must match exactly one reply, with a directed search as
 * fallback for an IP no one answered for. The model and name filters then narrow the selection,
 * and it is sorted by address. A module's state is read by attaching, calling readModuleState and
 * detaching. When states are wanted and every found module may be selected, ReadAhead reads each
 * reply on a thread pool from the search callback, so reads overlap the listening window;
 * otherwise readStates reads afterwards in parallel, skipping members that already hold a state.
 */
#include "targets.h"

#include "address_rules.h"
#include "parallel.h"
#include "text_util.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qxcli {

using qxrules::parseDotted;

namespace {

// On failure readStatus and readStep say where it stopped ("attach", or the step readModuleState
// reports) and state stays empty; detach follows every successful attach.
void readMember(Member &m)
{
    uint32_t handle = 0;
    m.readStatus = dsc_Attach(&m.reply, &handle);
    if (m.readStatus != QXCI_OK) {
        m.readStep = "attach";
        return;
    }
    ModuleState state;
    m.readStatus = readModuleState(handle, m.reply, state, m.readStep);
    dsc_Detach(handle);
    if (m.readStatus == QXCI_OK)
        m.state = std::move(state);
}

// Reads modules while the search still listens: the search's callback hands
// each new module to a pool of readers.
class ReadAhead final
{
public:
    // Workers start at once and sleep on ready_ until a reply is queued or finish is called.
    explicit ReadAhead(size_t threads)
    {
        for (size_t i = 0; i < threads; ++i)
            pool_.emplace_back([this] { work(); });
    }
    ~ReadAhead() { finish(); }

    // Members are only appended, so the queued index stays valid after later adds.
    void add(const SearchReply &reply)
    {
        std::lock_guard lock(mutex_);
        members_.emplace_back();
        members_.back().reply = reply;
        queue_.push_back(members_.size() - 1);
        ready_.notify_one();
    }

    // Waits for every read; the members in the order they were added.
    std::vector<Member> finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_all();
        pool_.clear();
        return std::move(members_);
    }

private:
    // Takes the oldest queued index, reads without holding the lock so adds and other reads go on,
    // then stores the result back by index.
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return done_ || !queue_.empty(); });
            // Workers return only when the queue is empty, so entries queued before done_ are
            // still read.
            if (queue_.empty())
                return;
            size_t index = queue_.front();
            queue_.erase(queue_.begin());
            // A copy, not a reference: add may grow members_ and move its elements while the lock
            // is released.
            Member m = members_[index];
            lock.unlock();
            readMember(m);
            lock.lock();
            members_[index] = std::move(m);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Member> members_; // std::vector: only moved under the lock
    std::vector<size_t> queue_;
    bool done_ = false;
    std::vector<std::jthread> pool_;
};

bool sameMac(const SearchReply &r, const MacAddress &mac)
{
    return macOf(r) == mac;
}

} // namespace

// The window is checked to 100..60000 ms, default 1000; the footer appears only for subcommands
// that need targets.
void addTargetOptions(CLI::App &app, TargetOptions &o, bool targetsRequired)
{
    app.add_option("TARGETS", o.targets,
                   "modules by MAC address (02:51:58:00:00:01) or IP address");
    app.add_flag("--all", o.all, "every module found");
    app.add_option("--model", o.model, "only modules of this model (name or id)");
    app.add_option("--name", o.nameGlob, "only modules whose name matches (wildcards * ? [])");
    app.add_option("--window", o.windowMs, "listening window of the search in ms")
        ->check(CLI::Range(100, 60000))
        ->default_val(1000);
    if (targetsRequired)
        app.footer("Give TARGETS, --all, or a filter (--model, --name).");
}

// fnmatch without flags: '*' also matches '/' and a leading dot; zero means a match.
bool nameMatches(const std::string &pattern, const std::string &name)
{
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

void readStates(std::vector<Member> &members, size_t threads)
{
    parallelFor(members.size(), threads, [&](size_t i) {
        if (!members[i].state)
            readMember(members[i]);
    });
}

std::vector<Member> selectTargets(const TargetOptions &o, bool wantStates)
{
    // implicitAll lets an empty command line mean every module instead of a usage error.
    if (!o.implicitAll && o.targets.empty() && !o.all && o.model.empty() && o.nameGlob.empty())
        throw UsageError("no targets: give MAC or IP addresses, --all, --model or --name");
    const ModelRow *model = nullptr;
    if (!o.model.empty() && !(model = findModel(std::string_view(o.model))))
        throw UsageError("unknown model '" + o.model + "'");
    struct Wanted
    {
        std::string text;
        std::optional<MacAddress> mac;
        uint32_t ip = 0;
    };
    std::vector<Wanted> wanted;
    for (const auto &t : o.targets) {
        // MAC is tried first, then dotted IPv4; anything else fails before any search is sent.
        Wanted w{t, parseMac(t), 0};
        if (!w.mac) {
            auto ip = parseDotted(t);
            if (!ip)
                throw UsageError("'" + t + "' is neither a MAC address nor an IP address");
            w.ip = *ip;
        }
        wanted.push_back(w);
    }
    // Without explicit targets every reply is a candidate and only the filters narrow it.
    const bool everyFound = wanted.empty();

    // Read while the search listens when every module found may be selected.
    std::optional<ReadAhead> readAhead;
    // Read-ahead only when every reply may be selected; with explicit targets it would read
    // modules that are not chosen.
    if (wantStates && everyFound)
        readAhead.emplace(size_t(o.readThreads));
    SearchResult found = searchNetwork(o.windowMs, o.retries, [&](const SearchReply &r) {
        if (readAhead)
            readAhead->add(r);
    });
    std::vector<Member> members;
    // With read-ahead, members come back in arrival order, some already holding a state.
    if (readAhead) {
        members = readAhead->finish();
    } else {
        for (const auto &r : found.modules)
            members.push_back(Member{r, std::nullopt, QXCI_OK, {}});
    }
    // Only a socket failure aborts; any other status keeps the replies that were heard.
    if (found.status == QXCI_E_SOCKET)
        throw std::runtime_error(std::string("search failed: ") + qxci_strerror(found.status));

    std::vector<Member> chosen;
    if (everyFound) {
        chosen = std::move(members);
    } else {
        // Each target must match exactly one reply: an IP answered by two modules raises an error
        // listing both MACs.
        for (const auto &w : wanted) {
            std::vector<size_t> hits;
            for (size_t i = 0; i < members.size(); ++i)
                if (w.mac ? sameMac(members[i].reply, *w.mac) : members[i].reply.ip == w.ip)
                    hits.push_back(i);
            // A directed search only for IP targets; the found reply joins members, so a later
            // target can match it too.
            if (hits.empty() && !w.mac) {
                // Perhaps behind a router: ask the address itself.
                if (auto r = searchAddress(w.ip, o.windowMs)) {
                    members.push_back(Member{*r, std::nullopt, QXCI_OK, {}});
                    hits.push_back(members.size() - 1);
                }
            }
            if (hits.empty())
                throw UsageError("target " + w.text + ": no module found");
            if (hits.size() > 1) {
                std::string macs;
                for (size_t i : hits)
                    macs += " " + formatMac(members[i].reply.mac);
                throw UsageError("target " + w.text + " is ambiguous: " +
                                 std::to_string(hits.size()) + " modules answer there:" + macs);
            }
            const Member &m = members[hits.front()];
            // A module named twice, e.g. by MAC and by IP, is kept once.
            bool twice = std::any_of(chosen.begin(), chosen.end(), [&](const Member &c) {
                return macOf(c.reply) == macOf(m.reply);
            });
            if (!twice)
                chosen.push_back(m);
        }
    }
    if (model)
        std::erase_if(chosen, [&](const Member &m) { return m.reply.modelId != model->id; });
    // The name filter needs names, so states are read here even without wantStates; members whose
    // read failed are dropped.
    if (!o.nameGlob.empty()) {
        readStates(chosen, size_t(o.readThreads));
        std::erase_if(chosen, [&](const Member &m) {
            return !m.state || !nameMatches(o.nameGlob, m.state->name);
        });
    }
    // "no module matches the filters" only when filters alone emptied the full search result
    // without --all.
    if (chosen.empty() && !o.implicitAll)
        throw UsageError(everyFound && !o.all ? "no module matches the filters"
                                              : "no module found");
    // Members read for the name filter are skipped here.
    if (wantStates)
        readStates(chosen, size_t(o.readThreads));
    std::sort(chosen.begin(), chosen.end(), [](const Member &a, const Member &b) {
        return ntohl(a.reply.ip) != ntohl(b.reply.ip) ? ntohl(a.reply.ip) < ntohl(b.reply.ip)
                                                      : macOf(a.reply) < macOf(b.reply);
    });
    return chosen;
}

} // namespace qxcli
