// Frames and every payload layout, as a module or the library receives them.
#include "proto/frame.h"
#include "proto/known_answers.h"
#include "proto/payloads.h"

#include <cstddef>
#include <cstdint>

using namespace qxci::proto;

namespace {

// Round trip for one payload type: any input that decode<T> accepts must encode again, into a
// buffer of kMaxSettingsRecord bytes, to exactly as many bytes as it was given, so a decoder that
// ignores trailing bytes or an encoder that writes a field at another width ends the run.
template <typename T>
void tryDecode(std::span<const uint8_t> bytes)
{
    if (auto v = decode<T>(bytes)) {
        // What decodes must encode again to the same size.
        std::array<uint8_t, kMaxSettingsRecord> out;
        auto n = encode(*v, out);
        if (!n || *n != bytes.size())
            __builtin_trap();
    }
}

} // namespace

// Each input is read once as a frame and then, as payload, by every decoder in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    // A frame that parses hands only its payload to the decoders below; otherwise they see the raw
    // input.
    if (auto f = parseFrame(bytes)) {
        Key key{};
        (void)verifyTag(*f, key);
        if (f->header.kind == Kind::Data) {
            // Data frames also have their upload block header read and the rest taken, without
            // using the result.
            ByteReader r(f->payload);
            UploadDataHeader d;
            d.read(r);
            (void)r.rest();
        }
        bytes = f->payload;
    }
    tryDecode<SearchRequest>(bytes);
    // The search query carries an optional known part, passed on as a null pointer when absent, so
    // it gets its own round trip with a buffer of 16 + kMaxFilterBytes.
    if (auto q = decodeSearchQuery(bytes)) {
        std::array<uint8_t, 16 + kMaxFilterBytes> out;
        auto n = encodeSearchQuery(q->request, q->known ? &*q->known : nullptr, out);
        if (!n || *n != bytes.size())
            __builtin_trap();
    }
    tryDecode<SearchAnswer>(bytes);
    tryDecode<ApInfoValue>(bytes);
    tryDecode<KernelInfoValue>(bytes);
    tryDecode<NameValue>(bytes);
    tryDecode<IfConfigList>(bytes);
    tryDecode<IpLocationValue>(bytes);
    tryDecode<SerialIoctlList>(bytes);
    tryDecode<ByteList>(bytes);
    tryDecode<FsInfoValue>(bytes);
    tryDecode<SettingsRecord>(bytes);
    tryDecode<LoginChallenge>(bytes);
    tryDecode<LoginRequest>(bytes);
    tryDecode<LoginAccept>(bytes);
    tryDecode<SealedSecret>(bytes);
    tryDecode<IfAddrValue>(bytes);
    tryDecode<IfCodeValue>(bytes);
    tryDecode<IfLocationValue>(bytes);
    tryDecode<SerialIoctlSet>(bytes);
    tryDecode<SerialByteSet>(bytes);
    tryDecode<UploadBeginRequest>(bytes);
    tryDecode<UploadBeginAnswer>(bytes);
    tryDecode<UploadAck>(bytes);
    tryDecode<UploadEndRequest>(bytes);
    tryDecode<UploadEndAnswer>(bytes);
    return 0;
}
