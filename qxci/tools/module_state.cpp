/*
 * Reads a module's whole state through its handle into a ModuleState: versions, environment mode,
 * name, interfaces with their IP settings, and the serial settings of each port. The reads run as
 * one chain in the Reads helper. Reads stops at the first failing call and records that step's
 * name in failedStep, so the returned status is the first failure's. The model row, found by the
 * reply's model id, sizes the buffers and must be known before any read.
 */
#include "module_state.h"

namespace qxcli {
namespace {

// Runs each read in turn; the first failure ends the chain.
class Reads final
{
public:
    explicit Reads(std::string &failedStep) : failedStep_(failedStep) {}

    // fn runs only while every earlier step has succeeded, so after a failure later steps are
    // skipped and failedStep keeps the first failure's name.
    template <typename Fn>
    Reads &then(const char *step, Fn &&fn)
    {
        if (status_ == QXCI_OK) {
            status_ = fn();
            if (status_ != QXCI_OK)
                failedStep_ = step;
        }
        return *this;
    }
    int32_t status() const { return status_; }

private:
    std::string &failedStep_;
    // Starts as QXCI_OK so the first step always runs.
    int32_t status_ = QXCI_OK;
};

} // namespace

int32_t readVersions(uint32_t handle, KernelInfo &kernel, ApInfo &ap, std::string &failedStep)
{
    return Reads(failedStep)
        .then("kernel information", [&] { return dsc_GetKernelInfo(handle, &kernel); })
        .then("AP information", [&] { return dsc_GetAPInfo(handle, &ap); })
        .status();
}

int32_t readModuleState(uint32_t handle, const SearchReply &reply, ModuleState &out,
                        std::string &failedStep)
{
    out.reply = reply;
    out.model = findModel(reply.modelId);
    if (!out.model) {
        // An unknown model id fails before any library call, with QXCI_E_FIRMWARE and the step
        // "model".
        failedStep = "model";
        return QXCI_E_FIRMWARE;
    }
    char name[QXCI_NAME_SIZE] = {};
    // The buffers are sized from the model table: ifCount interface records, and portCount entries
    // in each serial array.
    std::vector<IfConfigRecord> records(static_cast<size_t>(out.model->ifCount));
    int32_t ifRead = 0;
    const int ports = out.model->portCount;
    const auto portSlots = static_cast<size_t>(ports);
    std::vector<SerialIoctl> ioctls(portSlots);
    std::vector<uint8_t> fifos(portSlots), interfaces(portSlots);

    Reads reads(failedStep);
    // Each serial read starts at port 1 and covers all ports, one entry per port.
    reads.then("kernel information", [&] { return dsc_GetKernelInfo(handle, &out.kernel); })
        .then("AP information", [&] { return dsc_GetAPInfo(handle, &out.ap); })
        .then("environment mode", [&] { return dsc_GetEnvironmentMode(handle, &out.envMode); })
        .then("name", [&] { return dsc_GetName(handle, name); })
        .then("interfaces",
              [&] {
                  // ifRead receives how many records the library filled in; the buffer holds
                  // records.size() of them.
                  return dsc_GetIfConfig(handle, int32_t(records.size()), &ifRead, records.data());
              })
        .then("serial settings",
              [&] { return dsc_GetSerialIOCtl(handle, 1, ports, ioctls.data()); })
        .then("serial FIFO", [&] { return dsc_GetSerialFIFO(handle, 1, ports, fifos.data()); })
        .then("serial interface",
              [&] { return dsc_GetSerialInterface(handle, 1, ports, interfaces.data()); });
    if (reads.status() != QXCI_OK)
        return reads.status();
    // The name is terminated by hand in case the library filled the whole buffer.
    name[sizeof name - 1] = 0;
    out.name = name;

    out.interfaces.clear();
    out.shown = 0;
    bool shownFound = false;
    // Takes only records that were both read and fit in the buffer, whichever count is smaller.
    for (int32_t i = 0; i < ifRead && i < int32_t(records.size()); ++i) {
        InterfaceState s;
        s.ifNumber = records[size_t(i)].ifNumber;
        // shown is the index of the first record with a nonzero flag, else 0; for example, flags
        // 0, 1, 1 give shown 1.
        if (!shownFound && records[size_t(i)].flag != 0) {
            out.shown = out.interfaces.size();
            shownFound = true;
        }
        out.interfaces.push_back(s);
    }
    // With no records, one default-constructed interface is kept, so the IP reads below still run
    // once.
    if (out.interfaces.empty())
        out.interfaces.push_back(InterfaceState{});
    for (auto &s : out.interfaces) {
        const int32_t n = s.ifNumber;
        // The same reads object carries the chain on, so a failure on one interface skips the IP
        // reads of every later interface.
        reads.then("IP address", [&] { return dsc_GetIP(handle, n, &s.ip); })
            .then("netmask", [&] { return dsc_GetNetmask(handle, n, &s.netmask); })
            .then("gateway", [&] { return dsc_GetGateway(handle, n, &s.gateway); })
            .then("IP configuration", [&] { return dsc_GetIPConfig(handle, n, &s.ipConfig); })
            .then("IP location", [&] { return dsc_GetIPLocation(handle, n, &s.location); });
        // Terminated even after a failed or skipped read, so host stays a C string.
        s.location.host[sizeof s.location.host - 1] = 0;
    }
    if (reads.status() != QXCI_OK)
        return reads.status();

    // Each port takes its baud, line format and flow control from its ioctl entry, and its FIFO
    // and interface from their arrays, index for index.
    out.ports.assign(size_t(ports), PortState{});
    for (size_t p = 0; p < out.ports.size(); ++p)
        out.ports[p] = {ioctls[p].baud, ioctls[p].lineFormat, ioctls[p].flowControl, fifos[p],
                        interfaces[p]};
    // The AP name is terminated for the same reason as the module name.
    out.ap.name[sizeof out.ap.name - 1] = 0;
    return QXCI_OK;
}

} // namespace qxcli
