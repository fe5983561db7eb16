// Commands of the control socket.
#include "simulator.h"

#include "values.h"

namespace qxsim {

namespace {

// Splits off the next space-separated word.
std::string_view nextWord(std::string_view &rest)
{
    // Leading spaces are skipped, the word ends at the next space, and the spaces after it are
    // eaten, so an empty rest means nothing followed. For example, "  set 3 name=a b" gives "set"
    // and leaves "3 name=a b".
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return word;
}

} // namespace

bool Simulator::forModules(std::string_view which, const std::function<void(Module &)> &fn,
                           std::string &error)
{
    // "*" applies fn to every module. Any other text must parse as an index bounded by the last
    // module. Otherwise error is set and fn is never called.
    if (which == "*") {
        for (auto &m : modules_)
            fn(*m);
        return true;
    }
    auto i = parseUnsigned(which, modules_.size() - 1);
    if (!i) {
        error = "no module '" + std::string(which) + "'";
        return false;
    }
    fn(*modules_[*i]);
    return true;
}

std::string Simulator::command(std::string_view line)
{
    std::string_view rest = line;
    std::string_view verb = nextWord(rest);
    std::string error;
    // dump and reset-counters take no arguments. Given any, they fall through to the
    // unknown-command answer.
    if (verb == "dump" && rest.empty())
        return dump();
    if (verb == "reset-counters" && rest.empty()) {
        for (auto &m : modules_)
            m->resetCounters();
        // The impairment counts are cleared along with every module's counters.
        impairer_.resetCounts();
        return "ok";
    }
    if (verb == "fault") {
        std::string_view which = nextWord(rest);
        std::string_view op = nextWord(rest);
        std::string_view action = nextWord(rest);
        // Exactly three words must follow the verb, and a fourth gives the usage line.
        if (which.empty() || op.empty() || action.empty() || !rest.empty())
            return "error: usage: fault <I|*> <OP> <CODE|silent|off>";
        auto r = parseFault(op, action, true, error);
        if (!r)
            return "error: " + error;
        if (!forModules(
                which,
                [&](Module &m) {
                    // When the parsed fault is off, that op's fault is cleared instead of set.
                    if (r->off)
                        m.clearFault(r->fault.opIndex);
                    else
                        m.setFault(r->fault);
                },
                error))
            return "error: " + error;
        return "ok";
    }
    if (verb == "set") {
        std::string_view which = nextWord(rest);
        if (which.empty() || rest.empty())
            return "error: usage: set <I|*> KEY=VALUE";
        // The value may hold spaces (a module name).
        auto change = parseSetupChange(rest, true, error);
        if (!change)
            return "error: " + error;
        // The change is parsed once, then applied to each module chosen.
        if (!forModules(
                which, [&](Module &m) { m.applyChange(*change); }, error))
            return "error: " + error;
        return "ok";
    }
    if (verb.empty())
        return "error: empty command";
    return "error: unknown command '" + std::string(verb) + "'";
}

std::string Simulator::dump()
{
    // The JSON is built by hand: each module appends its own object, then the impairment counts
    // close the document. 1 KiB per module is only a size guess.
    std::string out = "{\"modules\":[";
    out.reserve(1024 * modules_.size());
    for (size_t i = 0; i < modules_.size(); ++i) {
        if (i)
            out += ',';
        modules_[i]->appendJson(out);
    }
    const auto &c = impairer_.counts();
    out += "],\"impairment\":{\"lost\":" + std::to_string(c.lost) +
           ",\"duplicated\":" + std::to_string(c.duplicated) +
           ",\"delayed\":" + std::to_string(c.delayed) + "}}";
    return out;
}

} // namespace qxsim
