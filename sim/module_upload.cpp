// Uploads: begin with a header check, windowed signed blocks with signed
// acknowledgements, end with the whole-image checks, then the timed flash
// write.
#include "module.h"

#include <cstring>

namespace qxsim {

using namespace qxci::proto;

Module::Answer Module::uploadBegin(const Frame &f, Session &s)
{
    auto r = decode<UploadBeginRequest>(f.payload);
    if (!r)
        return Answer::dropped();
    ImageHeader h;
    int rc = parseImageHeader(r->imageHeader, h);
    if (rc != kImageOk)
        return Answer::failure(int16_t(rc));
    if (h.type != imageTypeFor(r->kind))
        return Answer::failure(kImageWrongType);
    if (r->totalSize != kImageHeaderSize + uint64_t(h.bodyLength))
        return Answer::failure(kImageDamaged);
    if (r->kind == UploadKind::AP && ap_.running)
        return Answer::failure(-1);
    if (settings_.hasPrivateKey && h.carriesAp() && !h.isBound())
        return Answer::failure(kImageKeyMismatch);
    // A web kernel is only written against the file system it was checked for.
    if (r->kind == UploadKind::WebKernel && r->fsInfo.bytes != fsInfo())
        return Answer::failure(-1);

    // A transfer of the same image that broke (or is still open, or was
    // being written) goes on from the blocks it holds; any other is replaced.
    // Nothing of it is installed before UploadEnd has checked the whole image.
    const uint32_t blockSize = std::clamp(r->blockSize, kMinBlockSize, kMaxBlockSize);
    uint32_t oldId = upload_ ? upload_->id : 0;
    std::unique_ptr<Transfer> t;
    if (upload_ && upload_->buffer && upload_->phase != Transfer::Phase::Done &&
        upload_->phase != Transfer::Phase::Failed && upload_->kind == r->kind &&
        upload_->totalSize == r->totalSize && upload_->header == r->imageHeader &&
        now() - upload_->lastUsedMs < kKeepBrokenUploadMs) {
        t = std::move(upload_);
        t->keepRun(std::min(blockSize, t->blockSize));
        t->lastIndex = int64_t(t->contiguous) - 1;
        t->phase = Transfer::Phase::Receiving;
        t->kept = false;
    } else {
        t = std::make_unique<Transfer>();
        t->kind = r->kind;
        t->totalSize = r->totalSize;
        t->header = r->imageHeader;
        t->blockSize = blockSize;
        t->blockCount = (t->totalSize + t->blockSize - 1) / t->blockSize;
        t->allocate();
        t->have.assign(t->blockCount, false);
    }
    do {
        t->id = randomU32();
    } while (t->id == 0 || t->id == oldId);
    t->sessionId = s.id;
    t->lastUsedMs = now();
    UploadBeginAnswer a;
    randomBytes(a.nonceModule);
    t->key = uploadKey(s.key, t->id, r->nonceClient, a.nonceModule);
    a.transferId = t->id;
    a.blockSize = t->blockSize;
    a.windowBytes = t->blockSize * kWindowBlocks;
    a.heldBlocks = t->contiguous;
    upload_ = std::move(t);
    expireBrokenUpload();
    applied(Op::UploadBegin);
    return Answer::ok(a);
}

void Module::keepBrokenUpload(const Session &s)
{
    Transfer *t = upload_.get();
    if (!t || t->sessionId != s.id || t->phase != Transfer::Phase::Receiving)
        return;
    t->kept = true;
    t->lastUsedMs = now();
}

void Module::expireBrokenUpload()
{
    if (uploadExpiryArmed_)
        return;
    uploadExpiryArmed_ = true;
    int64_t idle = upload_ ? now() - upload_->lastUsedMs : 0;
    int64_t wait = std::max<int64_t>(kKeepBrokenUploadMs - idle, 1000);
    uint32_t epoch = epoch_;
    host_.schedule(uint32_t(wait), [this, epoch] {
        if (epoch_ != epoch)
            return;
        uploadExpiryArmed_ = false;
        if (!upload_ || upload_->phase == Transfer::Phase::Writing)
            return;
        if (now() - upload_->lastUsedMs >= kKeepBrokenUploadMs)
            upload_.reset();
        else
            expireBrokenUpload();
    });
}

void Module::uploadData(const Frame &f, const Peer &from)
{
    Transfer *t = upload_.get();
    if (!t || t->kept || t->id != f.header.requestId || t->sessionId != f.header.sessionId ||
        !(f.header.flags & kFlagAuth))
        return;
    Session *s = findSession(f.header.sessionId);
    if (!s || s->closed)
        return;
    ByteReader r(f.payload);
    UploadDataHeader dh;
    dh.read(r);
    auto data = r.rest();
    if (!r.ok() || (dh.flags & ~kDataAckRequested) || dh.blockIndex >= t->blockCount ||
        data.size() != t->blockLength(dh.blockIndex))
        return;
    // Every block is signed by the client: a forged one is dropped unseen.
    std::array<uint8_t, kTagSize> tag;
    blockTag(t->key, dh.blockIndex, dh.flags, f.signedPart, {}, tag);
    if (!constantTimeEqual(tag, f.tag))
        return;
    s->lastUsedMs = t->lastUsedMs = now();
    // A block past the next one expected shows that blocks went missing:
    // acknowledged at once, asked or not, so that the client sends them again
    // without waiting for its next ask (one answer per hole, to a block whose
    // tag was checked).
    bool hole = dh.blockIndex > t->contiguous && int64_t(dh.blockIndex) > t->lastIndex + 1;
    t->lastIndex = dh.blockIndex;
    if (t->phase == Transfer::Phase::Receiving)
        t->store(dh.blockIndex, data.data());
    if (!(dh.flags & kDataAckRequested) && !hole)
        return;
    UploadAck ack;
    ack.contiguous = t->contiguous;
    ack.bitmap = t->bitmapAfterGap();
    ack.received = t->received;
    send(f, from, Answer::ok(ack), &s->key);
}

Module::Answer Module::uploadEnd(const Frame &f, Session &s)
{
    auto r = decode<UploadEndRequest>(f.payload);
    if (!r)
        return Answer::dropped();
    Transfer *t = upload_.get();
    if (!t || t->kept || t->id != r->transferId || t->sessionId != s.id)
        return Answer::failure(-1);
    t->lastUsedMs = now();
    switch (t->phase) {
    case Transfer::Phase::Failed:
        return Answer::failure(t->result);
    case Transfer::Phase::Writing:
        if (now() - t->writeStartMs >= t->writeMs)
            finishWrite();
        return writingAnswer();
    case Transfer::Phase::Done:
        return writingAnswer();
    case Transfer::Phase::Receiving:
        break;
    }
    // Nothing is replaced unless every check passes; the outcome stays with
    // the transfer so that asking again gives it again.
    int16_t rc = t->received != t->blockCount ? int16_t(kImageDamaged) : checkFinishedUpload(*t);
    if (rc != 1) {
        t->phase = Transfer::Phase::Failed;
        t->result = rc;
        t->release();
        return Answer::failure(rc);
    }
    t->phase = Transfer::Phase::Writing;
    t->writeStartMs = now();
    uint64_t rate = host_.flashRate();
    t->writeMs = rate ? int64_t(uint64_t(t->totalSize) * 1000 / rate) : 0;
    if (t->writeMs == 0) {
        finishWrite();
    } else {
        uint32_t epoch = epoch_, id = t->id;
        host_.schedule(uint32_t(t->writeMs), [this, epoch, id] {
            if (epoch_ == epoch && upload_ && upload_->id == id &&
                upload_->phase == Transfer::Phase::Writing)
                finishWrite();
        });
    }
    return writingAnswer();
}

int16_t Module::checkFinishedUpload(Transfer &t)
{
    ImageHeader h;
    int rc = checkImage(t.image(), h, &t.bodyCrc);
    if (rc != kImageOk)
        return int16_t(rc);
    if (h.type != imageTypeFor(t.kind))
        return kImageWrongType;
    rc =
        checkBinding(t.image(), h, settings_.hasPrivateKey ? &settings_.privateKeyDigest : nullptr);
    if (rc != kImageOk)
        return int16_t(rc);
    if (t.kind == UploadKind::AP && ap_.running)
        return -1;
    return 1;
}

Module::Answer Module::writingAnswer()
{
    const Transfer &t = *upload_;
    UploadEndAnswer a;
    if (t.phase == Transfer::Phase::Done) {
        a.state = kUploadDone;
        a.percent = 100;
        return Answer::ok(a);
    }
    int64_t elapsed = now() - t.writeStartMs;
    a.state = kUploadWriting;
    a.percent = uint8_t(std::clamp<int64_t>(t.writeMs ? elapsed * 100 / t.writeMs : 0, 0, 99));
    Answer out = Answer::ok(a);
    out.status = 0;
    return out;
}

void Module::finishWrite()
{
    Transfer &t = *upload_;
    install(t);
    t.phase = Transfer::Phase::Done;
    t.release();
    applied(Op::UploadEnd);
    if (t.kind != UploadKind::AP) {
        // A new kernel runs after a restart: at logout, or after the grace time.
        restartOnLogout_ = t.sessionId;
        restartAfterGrace();
    }
}

void Module::install(const Transfer &t)
{
    ImageHeader h;
    if (parseImageHeader(t.image(), h) != kImageOk)
        return;
    auto takeAp = [&] {
        ap_.id = h.apId;
        std::memcpy(ap_.name, h.apName, sizeof ap_.name);
        ap_.version = h.apVersion;
        ap_.size = h.bodyLength;
        ap_.running = true;
    };
    switch (t.kind) {
    case UploadKind::AP:
        takeAp();
        break;
    case UploadKind::Kernel:
    case UploadKind::WebKernel:
        kernel_ = h.kernelVersion;
        break;
    case UploadKind::Firmware:
        kernel_ = h.kernelVersion;
        if (h.carriesAp())
            takeAp();
        break;
    }
}

Module::Answer Module::uploadAbort(const Frame &f, Session &s)
{
    auto r = decode<UploadAbortRequest>(f.payload);
    if (!r)
        return Answer::dropped();
    Transfer *t = upload_.get();
    if (!t || t->kept || t->id != r->transferId || t->sessionId != s.id)
        return Answer::failure(-1);
    // A flash write under way stops and installs nothing (the timer that
    // would end it finds the transfer no longer writing). The blocks stay
    // for a while, for an upload of the same image that goes on from them.
    if (t->buffer && (t->phase == Transfer::Phase::Receiving ||
                      t->phase == Transfer::Phase::Writing)) {
        t->phase = Transfer::Phase::Receiving;
        t->kept = true;
        t->lastUsedMs = now();
    } else {
        upload_.reset();
    }
    applied(Op::UploadAbort);
    return Answer{};
}

} // namespace qxsim
