#include "upload.h"

#include "request.h"
#include "retransmit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace qxci::client {
namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxBlock = 61440;
constexpr size_t kMinBlock = 512;
constexpr size_t kIpUdpOverhead = 28;
constexpr uint32_t kAckEvery = 16;
// The acknowledgement timer's floor: lower than a request's, as an ask sent
// too early costs one block and nothing else.
constexpr Micros kMinAckWait{2000};
constexpr int kSilentAsks = 6;
constexpr milliseconds kEndPoll{100};
// An abort is answered within a round trip; it is not waited for longer, so
// that a stopped upload ends at once.
constexpr milliseconds kAbortWait{80};

// Reads the whole file; -6 when it cannot be read, -9 when it is too large to
// be an image.
// An image file's bytes; not zeroed first, as the read fills them all.
struct FileBytes
{
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    std::span<const uint8_t> bytes() const { return {data.get(), size}; }
};

int32_t readImageFile(const char *path, FileBytes &out)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QXCI_E_FILE_NOT_FOUND;
    struct stat st
    {};
    int32_t rc = QXCI_OK;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        rc = QXCI_E_FILE_NOT_FOUND;
    } else if (size_t(st.st_size) > proto::kImageHeaderSize + proto::kMaxImageBody) {
        rc = QXCI_E_FILE_CORRUPT;
    } else {
        out.size = size_t(st.st_size);
        out.data = std::make_unique_for_overwrite<uint8_t[]>(out.size);
        size_t got = 0;
        while (got < out.size) {
            ssize_t n = read(fd, out.data.get() + got, out.size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got != out.size)
            rc = QXCI_E_FILE_NOT_FOUND; // changed or failed while we read it
    }
    close(fd);
    return rc;
}

int32_t checkFile(std::span<const uint8_t> image, proto::UploadKind kind)
{
    proto::ImageHeader header;
    int rc = proto::parseImageHeader(image, header);
    if (rc != proto::kImageOk)
        return rc;
    if (header.type != proto::imageTypeFor(kind))
        return QXCI_E_FILE_FORMAT;
    if (image.size() != proto::kImageHeaderSize + size_t(header.bodyLength))
        return QXCI_E_FILE_CORRUPT;
    return QXCI_OK;
}

class Transfer final
{
public:
    Transfer(Handle &h, std::span<const uint8_t> image, Clock::time_point deadline)
        : h_(h), image_(image), deadline_(deadline),
          ackRtt_(h.rtt.measured() ? h.rtt : pathEstimate(h.link.adapter))
    {}

    ~Transfer() { proto::wipe(key_.data(), key_.size()); }

    int32_t run(proto::UploadKind kind, const FsInfo *fsInfo)
    {
        int32_t rc = begin(kind, fsInfo);
        if (rc != QXCI_OK)
            return rc;
        key_ = proto::uploadKey(h_.session->key(), transferId_, nonceClient_, nonceModule_);
        // The module goes on from blocks of an image with this header: this
        // file must be that image, body CRC included, or what it holds would
        // stand in for a damaged file's.
        proto::ImageHeader header;
        if (contiguous_ > 0 && proto::checkImage(image_, header) != proto::kImageOk) {
            abort();
            return QXCI_E_FILE_CORRUPT;
        }
        rc = sendBlocks();
        if (rc == QXCI_OK)
            rc = finish();
        if (rc == QXCI_E_USER_BREAK || rc == QXCI_E_NETWORK)
            abort();
        return rc;
    }

    // Calls the progress callback with the bytes acknowledged; false when it
    // says stop.
    bool report()
    {
        lastReport_ = Clock::now();
        if (!h_.progress)
            return true;
        auto done = uint32_t(std::min(size_t(contiguous_) * blockSize_, image_.size()));
        return h_.progress(h_.value, done, uint32_t(image_.size()), h_.progressUser) != 0;
    }

    // Every wait of the upload asks the callback at least every kPollEvery.
    bool keepGoing() { return Clock::now() < lastReport_ + kPollEvery || report(); }

private:
    int32_t begin(proto::UploadKind kind, const FsInfo *fsInfo)
    {
        proto::UploadBeginRequest request;
        request.kind = kind;
        request.totalSize = uint32_t(image_.size());
        size_t fit =
            h_.link.mtu > kIpUdpOverhead + proto::kHeaderSize + proto::kDataHeaderSize
                ? h_.link.mtu - kIpUdpOverhead - proto::kHeaderSize - proto::kDataHeaderSize
                : kMinBlock;
        request.blockSize = uint32_t(std::clamp(fit, kMinBlock, kMaxBlock));
        proto::randomBytes(request.nonceClient);
        nonceClient_ = request.nonceClient;
        std::copy_n(image_.begin(), proto::kImageHeaderSize, request.imageHeader.begin());
        if (fsInfo)
            std::memcpy(request.fsInfo.bytes.data(), fsInfo->bytes, sizeof fsInfo->bytes);

        proto::UploadBeginAnswer answer;
        KeepGoing poll = [this] { return keepGoing(); };
        int32_t rc = call(h_, proto::Op::UploadBegin, request, Auth::Session, answer, deadline_,
                          &poll, 3);
        if (rc != QXCI_OK)
            return rc;
        if (answer.blockSize < kMinBlock || answer.blockSize > request.blockSize)
            return QXCI_E_FIRMWARE;
        transferId_ = answer.transferId;
        nonceModule_ = answer.nonceModule;
        blockSize_ = answer.blockSize;
        window_ = std::max<size_t>(answer.windowBytes, blockSize_);
        blocks_ = uint32_t((image_.size() + blockSize_ - 1) / blockSize_);
        if (answer.heldBlocks > blocks_)
            return QXCI_E_FIRMWARE;
        // What the module kept of an earlier transfer of this image is not
        // sent again; the module checks the whole image at the end.
        received_.assign(blocks_, false);
        sentAt_.assign(blocks_, Clock::time_point{});
        std::fill_n(received_.begin(), answer.heldBlocks, true);
        next_ = contiguous_ = highestKnown_ = answer.heldBlocks;
        return QXCI_OK;
    }

    std::span<const uint8_t> block(uint32_t index) const
    {
        size_t offset = size_t(index) * blockSize_;
        return image_.subspan(offset, std::min(blockSize_, image_.size() - offset));
    }

    bool sendBlock(uint32_t index, bool askAck)
    {
        proto::FrameHeader header;
        header.kind = proto::Kind::Data;
        header.op = uint16_t(proto::Op::UploadData);
        header.requestId = transferId_;
        header.mac = h_.link.mac;
        header.adapter = h_.link.adapter;
        header.sessionId = h_.session->id();
        header.flags = proto::kFlagAuth;
        auto data = block(index);
        // Header and block header here; the block goes out of the image as it
        // is, and its tag behind it.
        std::array<uint8_t, proto::kHeaderSize + proto::kDataHeaderSize> head;
        if (proto::encodeHeader(header, proto::kDataHeaderSize + data.size(), head) == 0)
            return false;
        uint8_t flags = askAck ? proto::kDataAckRequested : 0;
        proto::ByteWriter w(std::span<uint8_t>(head).subspan(proto::kHeaderSize));
        proto::UploadDataHeader{index, flags}.write(w);
        std::array<uint8_t, proto::kTagSize> tag;
        proto::blockTag(key_, index, flags, head, data, tag);
        sentAt_[index] = Clock::now();
        return sendToModule(h_, Datagram(head, data, tag));
    }

    // Applies an acknowledgement; false when it is not one of ours.
    bool takeAck(std::span<const uint8_t> datagram)
    {
        auto frame = proto::parseFrame(datagram);
        if (!frame)
            return false;
        const auto &rh = frame->header;
        if (rh.kind != proto::Kind::Reply || rh.op != uint16_t(proto::Op::UploadData) ||
            rh.requestId != transferId_ || rh.mac != h_.link.mac || rh.status != QXCI_OK ||
            !(rh.flags & proto::kFlagAuth) || !proto::verifyTag(*frame, h_.session->key()))
            return false;
        // The module cannot have more than was sent.
        auto ack = proto::decode<proto::UploadAck>(frame->payload);
        if (!ack || ack->contiguous > next_)
            return false;
        for (uint32_t i = contiguous_; i < ack->contiguous; ++i)
            received_[i] = true;
        highestKnown_ = std::max(highestKnown_, ack->contiguous);
        for (uint32_t bit = 0; bit < 64; ++bit) {
            uint64_t index = uint64_t(ack->contiguous) + 1 + bit;
            if (index < next_ && (ack->bitmap >> bit & 1)) {
                received_[index] = true;
                highestKnown_ = std::max(highestKnown_, uint32_t(index + 1));
            }
        }
        while (contiguous_ < blocks_ && received_[contiguous_])
            ++contiguous_;
        return true;
    }

    // The acknowledgement timer: the measured round trip of acknowledgements,
    // doubled per silent ask, within kMinAckWait..kMaxResendWait.
    Clock::duration ackWait(int silent) const
    {
        // Twice the deviation, not four times as for a request: an ask sent
        // too early costs one block, a late one stops the flow.
        Micros wait = ackRtt_.measured()
                          ? ackRtt_.smoothed() + std::max(Micros{1000}, 2 * ackRtt_.deviation())
                          : ackRtt_.timeout();
        return backedOff(wait, silent);
    }

    // While nothing new can go (the window is full, or every block is out)
    // and blocks were sent again, only those are on their way: their
    // acknowledgement comes within the shortest round trip seen, not one
    // behind a window of blocks.
    Clock::duration stallWait(int silent) const
    {
        return backedOff(2 * minAckRtt_, silent);
    }

    static Clock::duration backedOff(Micros wait, int silent)
    {
        for (int i = 0; i < silent && wait < kMaxResendWait; ++i)
            wait *= 2;
        return std::clamp(wait, kMinAckWait, kMaxResendWait);
    }

    bool sendNew(uint32_t index, bool ask)
    {
        if (ask && !timedAsk_) {
            timedAsk_ = true;
            timedIndex_ = index;
            timedSentAt_ = Clock::now();
        }
        return sendBlock(index, ask);
    }

    // A block sent again no longer tells the round trip (whose answer it was
    // is unknown). One that asks goes twice: it is what the flow waits for.
    bool resend(uint32_t index, bool ask)
    {
        if (timedAsk_ && timedIndex_ == index)
            timedAsk_ = false;
        resentAt_ = Clock::now();
        return sendBlock(index, ask) && (!ask || sendBlock(index, ask));
    }

    // Sends again the gaps below the highest block the module has seen (they
    // were lost), but not one sent again less than `settle` ago, which may
    // still be on its way; the last asks. The number sent, -1 on a socket
    // failure.
    int resendGaps(Clock::duration settle)
    {
        auto now = Clock::now();
        uint32_t lastDue = 0;
        int due = 0;
        for (uint32_t i = contiguous_; i < highestKnown_ && i < next_; ++i)
            if (!received_[i] && now - sentAt_[i] >= settle)
                lastDue = i, ++due;
        for (uint32_t i = contiguous_; due > 0 && i <= lastDue; ++i)
            if (!received_[i] && now - sentAt_[i] >= settle && !resend(i, i == lastDue))
                return -1;
        return due;
    }

    int32_t sendBlocks()
    {
        auto buffer = receiveBuffer();
        int silent = 0;
        uint32_t &next = next_;
        auto ackDue = Clock::now() + ackWait(0);
        auto lastAck = Clock::now();
        while (contiguous_ < blocks_) {
            if (Clock::now() >= deadline_)
                return QXCI_E_NETWORK;
            // New blocks, as far as the module's window allows.
            bool sent = false;
            while (next < blocks_ && size_t(next - contiguous_) * blockSize_ < window_) {
                bool windowFull = size_t(next + 1 - contiguous_) * blockSize_ >= window_;
                // The last two blocks ask, so that the end does not wait
                // for a timer when one acknowledgement is lost.
                bool ask = (next + 1) % kAckEvery == 0 || next + 2 >= blocks_ || windowFull;
                if (!sendNew(next, ask))
                    return QXCI_E_SOCKET;
                ++next;
                sent = true;
            }
            if (sent)
                ackDue = std::max(ackDue, Clock::now() + ackWait(silent));
            bool stalled = !sent && (next == blocks_ ||
                                     size_t(next - contiguous_) * blockSize_ >= window_);
            if (stalled && ackRtt_.measured() && resentAt_ >= lastAck)
                ackDue = std::min(ackDue, resentAt_ + stallWait(silent));
            auto until = std::min({deadline_, ackDue, lastReport_ + kPollEvery});
            long n = h_.socket.receive(buffer, until);
            if (n < 0)
                return QXCI_E_SOCKET;
            if (n > 0 && takeAck(buffer.first(size_t(n)))) {
                silent = 0;
                lastAck = Clock::now();
                if (timedAsk_ && received_[timedIndex_]) {
                    auto rtt = std::chrono::duration_cast<Micros>(Clock::now() - timedSentAt_);
                    ackRtt_.sample(rtt);
                    minAckRtt_ = std::min(minAckRtt_, rtt);
                    timedAsk_ = false;
                }
                ackDue = Clock::now() + ackWait(0);
                if (!report())
                    return QXCI_E_USER_BREAK;
                if (resendGaps(ackWait(0)) < 0)
                    return QXCI_E_SOCKET;
                continue;
            }
            if (!keepGoing())
                return QXCI_E_USER_BREAK;
            if (Clock::now() < ackDue)
                continue;
            // Silent: six asks and as long as a request waits for an answer.
            if (++silent >= kSilentAsks && Clock::now() - lastAck >= kGiveUpAfter)
                return QXCI_E_NETWORK;
            ackDue = Clock::now() + ackWait(silent);
            // Ask again with the gaps the module is known to miss, or else
            // with the first block it lacks.
            int gaps = resendGaps(stallWait(0));
            if (gaps < 0 || (gaps == 0 && contiguous_ < next && !resend(contiguous_, true)))
                return QXCI_E_SOCKET;
        }
        return QXCI_OK;
    }

    int32_t finish()
    {
        std::array<uint8_t, 8> payload;
        auto size = proto::encode(proto::UploadEndRequest{transferId_}, payload);
        bool writing = false;
        KeepGoing poll = [this] { return keepGoing(); };
        for (;;) {
            Reply reply;
            int32_t rc = exchange(h_, proto::Op::UploadEnd, {payload.data(), *size}, Auth::Session,
                                  reply, deadline_, &poll, 3);
            if (rc != QXCI_OK)
                return rc;
            if (reply.status == QXCI_OK) {
                auto answer = proto::decode<proto::UploadEndAnswer>(reply.bytes());
                return answer && answer->state == proto::kUploadDone ? QXCI_OK : QXCI_E_FIRMWARE;
            }
            // A module that forgot the session while it wrote has restarted
            // or gone: the upload's outcome is unknown.
            if (writing && reply.status == QXCI_E_NOT_LOGGED_IN)
                return QXCI_E_NETWORK;
            if (reply.status != 0)
                return moduleStatus(reply.status);
            writing = true;
            // Still writing its flash: ask again, within the upload time-out,
            // and ask the callback meanwhile.
            auto again = Clock::now() + kEndPoll;
            if (again >= deadline_)
                return QXCI_E_NETWORK;
            while (Clock::now() < again) {
                if (!keepGoing())
                    return QXCI_E_USER_BREAK;
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(again - Clock::now(), kPollWake));
            }
        }
    }

    // Tells the module to drop the transfer (it stops a flash write and
    // installs nothing); waits for the answer a round trip at most.
    void abort()
    {
        if (!h_.session || transferId_ == 0)
            return;
        std::array<uint8_t, 8> payload;
        auto size = proto::encode(proto::UploadAbortRequest{transferId_}, payload);
        Reply reply;
        exchange(h_, proto::Op::UploadAbort, {payload.data(), *size}, Auth::Session, reply,
                 Clock::now() + kAbortWait);
    }

    Handle &h_;
    std::span<const uint8_t> image_;
    Clock::time_point deadline_;
    uint32_t transferId_ = 0;
    std::array<uint8_t, proto::kUploadNonceSize> nonceClient_{};
    std::array<uint8_t, proto::kUploadNonceSize> nonceModule_{};
    size_t blockSize_ = kMinBlock;
    size_t window_ = kMinBlock;
    proto::Key key_{}; // the upload key, for block tags
    uint32_t blocks_ = 0;
    uint32_t next_ = 0;       // blocks 0..next_-1 were sent
    uint32_t contiguous_ = 0; // blocks 0..contiguous_-1 are in; never past next_
    uint32_t highestKnown_ = 0;
    std::vector<bool> received_;
    std::vector<Clock::time_point> sentAt_; // each block's last send
    Clock::time_point lastReport_ = Clock::now();
    // The round trip of acknowledgements: from the first send of a block
    // that asked for one to the acknowledgement that shows it. One is timed
    // at a time.
    RttEstimator ackRtt_;
    Micros minAckRtt_ = kMaxResendWait;
    Clock::time_point resentAt_{};
    bool timedAsk_ = false;
    uint32_t timedIndex_ = 0;
    Clock::time_point timedSentAt_{};
};

} // namespace

int32_t upload(Handle &h, proto::UploadKind kind, const char *path, const FsInfo *fsInfo)
{
    if (!path)
        return QXCI_E_INVALID_ARG;
    if (!h.session)
        return QXCI_E_NOT_LOGGED_IN;
    const auto deadline = Clock::now() + milliseconds(h.uploadTimeoutMs);
    FileBytes image;
    int32_t rc = readImageFile(path, image);
    if (rc == QXCI_OK)
        rc = checkFile(image.bytes(), kind);
    if (rc != QXCI_OK)
        return rc;
    rc = Transfer(h, image.bytes(), deadline).run(kind, fsInfo);
    // A new kernel runs after a restart, which the logout starts.
    if (rc == QXCI_OK && kind != proto::UploadKind::AP && h.session)
        h.session->markRestartsAtLogout();
    return rc;
}

int32_t readImageInfo(const char *path, proto::ImageHeader &header, size_t &size)
{
    FileBytes image;
    int32_t rc = readImageFile(path, image);
    if (rc != QXCI_OK)
        return rc;
    size = image.size;
    return proto::checkImage(image.bytes(), header);
}

} // namespace qxci::client
