// Uploads: header checks at begin, signed blocks and acknowledgements, image
// checks at end, key binding, the timed flash write, and what gets installed.
#include "image_maker.h"
#include "raw_client.h"
#include "sim_process.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <thread>

using namespace simtest;
using namespace qxci::proto;

namespace {

// Module roles in the simulator this test starts.
constexpr uint32_t kApModule = 0;      // AP stopped, no private key
// Uploads of an unbound AP are refused here, and APs bound to another key fail at end.
constexpr uint32_t kKeyedApModule = 1; // AP stopped, private key "k1"
constexpr uint32_t kKernelModule = 2;  // no private key
// Used for both kernel and firmware+ap rows, to show a kernel needs no key binding.
constexpr uint32_t kKeyedModule = 3;   // private key "k1"
// Started with its AP running, so an AP upload is refused at begin.
constexpr uint32_t kRunningApModule = 4;
// Bytes per block. The begin request asks for it and the answer must echo it back.
constexpr uint32_t kBlockSize = 1024;

// How upload() damages a transfer. ExtraByte grows the image before begin. Body flips its last
// byte after begin. ForgedBlocks sends a forged copy ahead of every block. StaleFsRecord alters
// the file-system record sent at begin.
enum class Tamper { None, ForgedBlocks, Body, ExtraByte, StaleFsRecord };

// Filled from the begin answer and used to send blocks and to end or abort the transfer.
struct Transfer
{
    uint32_t id = 0;
    uint32_t blockSize = 0;
    uint32_t windowBytes = 0;
    Key key{}; // the upload key, for block tags
};

// 2 marks a step that never ran, since every status a step returns in these tests is 1, 0 or
// negative.
struct Outcome
{
    // Left at 2 only when begin gets no answer at all. A refused begin stores its status here.
    int begin = 2;
    // Stays 2 when begin fails or the blocks never all arrive.
    int end = 2;
};

} // namespace

// Registers Tamper so it can be a QTest data column.
Q_DECLARE_METATYPE(Tamper)

class TestSimUpload : public QObject
{
    Q_OBJECT

private:
    qxtest::SimProcess sim_;
    std::unique_ptr<RawClient> client_;
    // Holds the generated images. QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir dir_;

    // Returns the image's bytes. When building or opening fails it logs the error and returns an
    // empty array, which callers check.
    QByteArray image(qxtest::ImageOptions o)
    {
        QString error;
        QString path = qxtest::makeImage(dir_, o, &error);
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            qWarning("image: %s", qPrintable(error));
        return f.readAll();
    }

    // A data frame header: kind Data plus the session id. Blocks are sent as raw frames, not as
    // session calls.
    FrameHeader dataHeader(const ModuleLink &link, uint32_t transferId)
    {
        FrameHeader h = client_->request(Op::UploadData, transferId, link.mac());
        h.kind = Kind::Data;
        h.sessionId = link.sessionId();
        return h;
    }

    // One block, signed under the upload key; with forge, other bytes under
    // a key of its own, as a forger without the session key would send it.
    void sendBlock(const ModuleLink &link, const Transfer &t, const QByteArray &img, uint32_t index,
                   bool ack, bool forge = false)
    {
        // Space for the frame header and the data header. The block and tag are appended later.
        std::vector<uint8_t> frame(kHeaderSize + kDataHeaderSize);
        // The last block may be short. For example, with 20300 bytes block 19 holds 20300 - 19456
        // = 844 bytes.
        auto block = img.mid(qsizetype(index * kBlockSize), kBlockSize);
        FrameHeader h = dataHeader(link, t.id);
        h.flags = kFlagAuth;
        // The length given covers the data header and block but not the tag added later.
        encodeHeader(h, kDataHeaderSize + size_t(block.size()), frame);
        ByteWriter w(std::span<uint8_t>(frame).subspan(kHeaderSize));
        // Only the block that ends a burst asks for an acknowledgement.
        const uint8_t flags = ack ? kDataAckRequested : 0;
        UploadDataHeader{index, flags}.write(w);
        frame.insert(frame.end(), block.begin(), block.end());
        // The forged copy differs in its last block byte and is tagged under a random key, so its
        // tag cannot match the upload key.
        if (forge)
            frame.back() ^= 1;
        Key key = t.key;
        if (forge)
            randomBytes(key);
        std::array<uint8_t, kTagSize> tag;
        // The tag covers the whole frame built so far and binds in the block index and flags.
        blockTag(key, index, flags, frame, {}, tag);
        frame.insert(frame.end(), tag.begin(), tag.end());
        client_->sendRaw(frame, link.ip());
    }

    // Waits 500 ms for a tagged UploadData answer to this transfer, checked against the session
    // key, and returns its acknowledgement.
    std::optional<UploadAck> awaitAck(const ModuleLink &link, uint32_t transferId)
    {
        auto r = client_->await(
            [&](const Reply &a) {
                return a.header.op == uint16_t(Op::UploadData) &&
                       a.header.requestId == transferId && a.tagged;
            },
            500, &link.sessionKey());
        return r ? r->as<UploadAck>() : std::nullopt;
    }

    // status receives the begin answer's status even when no Transfer is returned.
    std::optional<Transfer> begin(ModuleLink &link, UploadKind kind, const QByteArray &img,
                                  int &status, Tamper tamper = Tamper::None)
    {
        UploadBeginRequest req;
        req.kind = kind;
        req.totalSize = uint32_t(img.size());
        req.blockSize = kBlockSize;
        randomBytes(req.nonceClient);
        // Sends the image's leading header bytes, or the whole image if it is shorter than
        // kImageHeaderSize.
        std::memcpy(req.imageHeader.data(), img.constData(),
                    std::min<size_t>(kImageHeaderSize, size_t(img.size())));
        // A web-kernel upload sends back the module's current file-system record, read just
        // before.
        if (kind == UploadKind::WebKernel) {
            auto fs = link.get(Op::GetFsInfo);
            if (fs)
                req.fsInfo = *fs->as<FsInfoValue>();
            if (tamper == Tamper::StaleFsRecord)
                req.fsInfo.bytes[20] ^= 1; // in the boot token
        }
        auto r = link.call(Op::UploadBegin, req);
        status = ModuleLink::status(r);
        // The answer is parsed only when the status is 1. Any other status returns no transfer.
        auto a = status == 1 ? r->as<UploadBeginAnswer>() : std::nullopt;
        if (!a)
            return std::nullopt;
        // Both sides can derive the upload key from the session key, the transfer id and both
        // nonces, so block tags prove the session.
        return Transfer{
            a->transferId, a->blockSize, a->windowBytes,
            uploadKey(link.sessionKey(), a->transferId, req.nonceClient, a->nonceModule)};
    }

    // Every block, 16 to an acknowledgement, gaps sent again (bounded).
    // With forge, a forged copy of every block goes ahead of it.
    bool sendAll(const ModuleLink &link, const Transfer &t, const QByteArray &img,
                 bool forge = false)
    {
        // Rounds up. For example, 20100 bytes give 20 blocks, the last one 644 bytes long.
        const uint32_t count = uint32_t((img.size() + kBlockSize - 1) / kBlockSize);
        uint32_t next = 0;
        // Bounded at 4 × count + 8 rounds. The loop stops early once every block is acknowledged
        // as contiguous.
        for (int round = 0; round < 4 * int(count) + 8 && next < count; ++round) {
            // A burst of at most 16 blocks starting at next. Its last block asks for the
            // acknowledgement.
            uint32_t last = std::min(next + 16, count) - 1;
            for (uint32_t i = next; i <= last; ++i) {
                if (forge)
                    sendBlock(link, t, img, i, i == last, true);
                sendBlock(link, t, img, i, i == last);
            }
            if (auto ack = awaitAck(link, t.id))
                next = ack->contiguous;
        }
        return next == count;
    }

    int end(ModuleLink &link, uint32_t transferId)
    {
        // Polled while the module writes its flash (bounded).
        for (int i = 0; i < 200; ++i) {
            // Status 0 means the module is still writing flash. Any other status is the result.
            int s = ModuleLink::status(link.call(Op::UploadEnd, UploadEndRequest{transferId}));
            if (s != 0)
                return s;
            // At most 200 polls 20 ms apart, about 4 s. 0 is returned if writing never finishes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    Outcome upload(ModuleLink &link, UploadKind kind, QByteArray img, Tamper tamper)
    {
        Outcome o;
        // Appended before begin, so the announced total size is larger than the image header
        // states.
        if (tamper == Tamper::ExtraByte)
            img.append('x');
        auto t = begin(link, kind, img, o.begin, tamper);
        if (!t)
            return o;
        if (tamper == Tamper::Body)
            img[img.size() - 1] = char(img[img.size() - 1] ^ 1);
        if (!sendAll(link, *t, img, tamper == Tamper::ForgedBlocks))
            return o;
        o.end = end(link, t->id);
        return o;
    }

    QJsonObject module(uint32_t i) { return sim_.control().module(int(i)); }

private slots:
    void initTestCase()
    {
        QVERIFY(cryptoInit());
        QVERIFY(dir_.isValid());
        const uint16_t port = freeUdpPort();
        // Five modules, all with the AP stopped except module 4. Modules 1 and 3 hold the key
        // "k1". At 2000000 per second, flashing 600000 bytes takes 300 ms.
        QVERIFY2(sim_.start({"--count", "5", "--port", QString::number(port), "--ap-stopped",
                             "--restart-delay-ms", "100", "--flash-rate", "2000000", "--module",
                             "1:private-key=k1", "--module", "3:private-key=k1", "--module",
                             "4:ap-stopped=0"}),
                 qPrintable(sim_.error()));
        client_ = std::make_unique<RawClient>(port);
        QVERIFY(client_->isOpen());
    }

    void upload_data()
    {
        QTest::addColumn<uint32_t>("target");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("lowerCase");
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<int>("beginStatus");
        QTest::addColumn<int>("endStatus");

        // Kinds go into the column as ints. The type string names which image to build, with "+ap"
        // adding an AP.
        const int ap = int(UploadKind::AP), kernel = int(UploadKind::Kernel),
                  web = int(UploadKind::WebKernel), firmware = int(UploadKind::Firmware);
        QTest::newRow("ap") << kApModule << ap << "ap"
                            << "" << false << Tamper::None << 1 << 1;
        QTest::newRow("ap, lower-case magic") << kApModule << ap << "ap"
                                              << "" << true << Tamper::None << 1 << 1;
        QTest::newRow("kernel image as ap") << kApModule << ap << "kernel"
                                            << "" << false << Tamper::None << -7 << 2;
        QTest::newRow("ap image as kernel") << kKernelModule << kernel << "ap"
                                            << "" << false << Tamper::None << -7 << 2;
        QTest::newRow("length past the header's") << kApModule << ap << "ap"
                                                  << "" << false << Tamper::ExtraByte << -9 << 2;
        // Begin passes, but the image check at end finds the damaged byte: -9.
        QTest::newRow("damaged body") << kApModule << ap << "ap"
                                      << "" << false << Tamper::Body << 1 << -9;
        QTest::newRow("forged blocks ahead of each")
            << kApModule << ap << "ap"
            << "" << false << Tamper::ForgedBlocks << 1 << 1;
        QTest::newRow("ap while the ap runs") << kRunningApModule << ap << "ap"
                                              << "" << false << Tamper::None << -1 << 2;
        QTest::newRow("unbound ap, keyed module") << kKeyedApModule << ap << "ap"
                                                  << "" << false << Tamper::None << -5 << 2;
        QTest::newRow("ap bound to another key") << kKeyedApModule << ap << "ap"
                                                 << "other" << false << Tamper::None << 1 << -5;
        QTest::newRow("ap bound to the module's key") << kKeyedApModule << ap << "ap"
                                                      << "k1" << false << Tamper::None << 1 << 1;
        QTest::newRow("kernel") << kKernelModule << kernel << "kernel"
                                << "" << false << Tamper::None << 1 << 1;
        QTest::newRow("kernel, keyed module needs no binding")
            << kKeyedModule << kernel << "kernel"
            << "" << false << Tamper::None << 1 << 1;
        // A web kernel is sent as a firmware image.
        QTest::newRow("web kernel") << kKernelModule << web << "firmware"
                                    << "" << false << Tamper::None << 1 << 1;
        QTest::newRow("web kernel, stale file-system record")
            << kKernelModule << web << "firmware"
            << "" << false << Tamper::StaleFsRecord << -1 << 2;
        QTest::newRow("firmware with unbound ap, keyed module")
            << kKeyedModule << firmware << "firmware+ap"
            << "" << false << Tamper::None << -5 << 2;
        QTest::newRow("firmware with bound ap, keyed module")
            << kKeyedModule << firmware << "firmware+ap"
            << "k1" << false << Tamper::None << 1 << 1;
    }

    void upload()
    {
        QFETCH(uint32_t, target);
        QFETCH(int, kind);
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(bool, lowerCase);
        QFETCH(Tamper, tamper);
        QFETCH(int, beginStatus);
        QFETCH(int, endStatus);

        // Counts rows, so each gets its own size, names, kernel version, seed and link argument.
        static int serial = 0;
        ++serial;
        qxtest::ImageOptions o;
        o.type = type.section('+', 0, 0);
        o.withAp = type.endsWith("+ap");
        // For example, row 1 gives 20100 bytes: 19 full blocks plus 644 bytes.
        o.size = 20000 + serial * 100; // not a whole number of blocks
        o.apName = QString("ap-%1").arg(serial);
        o.apVersion = "3.4";
        o.kernel = QString("4.%1.1").arg(serial);
        o.key = key;
        o.lowerCase = lowerCase;
        o.seed = quint32(serial);
        const QByteArray img = image(o);
        QVERIFY(!img.isEmpty());

        // Snapshot taken before the upload, so refused rows can be checked for having changed
        // nothing.
        const auto before = module(target);
        ModuleLink link(*client_, target, 1000 * uint32_t(serial));
        QCOMPARE(link.login(""), 1);
        if (target != kRunningApModule) // an AP installed by an earlier row runs
            link.call(Op::RunOrStopUserAp, U8Value{0});
        Outcome out = upload(link, UploadKind(kind), img, tamper);
        QCOMPARE(out.begin, beginStatus);
        QCOMPARE(out.end, endStatus);
        // A kernel runs after the restart that logging out brings.
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        // Waits out any restart the logout brought.
        QTRY_COMPARE_WITH_TIMEOUT(module(target).value("restarting").toBool(), false, 5000);

        const auto after = module(target);
        const bool installed = endStatus == 1;
        // The AP changes only when the upload was installed and it was an AP image or a firmware
        // image carrying an AP.
        const bool apChanged = installed && (kind == int(UploadKind::AP) || o.withAp);
        // Any installed kind other than AP replaces the kernel.
        const bool kernelChanged = installed && kind != int(UploadKind::AP);
        QCOMPARE(after.value("ap").toObject().value("name").toString(),
                 apChanged ? o.apName : before.value("ap").toObject().value("name").toString());
        QCOMPARE(after.value("kernel").toInt(), kernelChanged
                                                    ? ((4 << 24) | (serial << 16) | (1 << 8))
                                                    : before.value("kernel").toInt());
        QCOMPARE(after.value("restarts").toInt() - before.value("restarts").toInt(),
                 kernelChanged ? 1 : 0);
        if (apChanged)
            QCOMPARE(after.value("ap").toObject().value("version").toInt(), 0x03040000);
    }

    // The acknowledgement tells which blocks came, asked or at a hole; an
    // abort keeps the old image.
    void acknowledgementsAndAbort()
    {
        ModuleLink link(*client_, kApModule, 900000);
        QCOMPARE(link.login(""), 1);
        // An AP installed by an earlier row may be running. Stopping it lets the AP upload begin.
        link.call(Op::RunOrStopUserAp, U8Value{0});
        qxtest::ImageOptions o;
        // Exactly 20 whole blocks.
        o.size = 20 * kBlockSize;
        o.apName = "never";
        const QByteArray img = image(o);
        int status = 0;
        auto a = begin(link, UploadKind::AP, img, status);
        QVERIFY(a);
        QCOMPARE(a->blockSize, kBlockSize);
        QVERIFY(a->windowBytes >= 16 * kBlockSize);

        // Block 2 is skipped, and only block 5 asks for an acknowledgement.
        for (uint32_t i : {0u, 1u, 3u, 5u})
            sendBlock(link, *a, img, i, i == 5);
        // Block 3 opens a hole and is acknowledged unasked, at once; block 5
        // opens another and asks: one answer.
        auto hole = awaitAck(link, a->id);
        QVERIFY(hole);
        // Blocks 0 and 1 are contiguous. Bit k of the bitmap stands for block contiguous + 1 + k,
        // so bit 0 is block 3.
        QCOMPARE(hole->contiguous, 2u);
        QCOMPARE(hole->bitmap, uint64_t(0b1));
        QCOMPARE(hole->received, 3u);
        auto ack = awaitAck(link, a->id);
        QVERIFY(ack);
        QCOMPARE(ack->contiguous, 2u);
        // Bits 0 and 2 are blocks 3 and 5, with block 2 still missing.
        QCOMPARE(ack->bitmap, uint64_t(0b101)); // blocks 3 and 5
        QCOMPARE(ack->received, 4u);
        // Block 3 is sent again, this time asking for an acknowledgement.
        sendBlock(link, *a, img, 3, true); // a repeat counts once
        QCOMPARE(awaitAck(link, a->id)->received, 4u);

        const QString apBefore = module(kApModule).value("ap").toObject().value("name").toString();
        QCOMPARE(ModuleLink::status(link.call(Op::UploadAbort, UploadAbortRequest{a->id})), 1);
        // After an abort, ending the transfer is refused.
        QCOMPARE(ModuleLink::status(link.call(Op::UploadEnd, UploadEndRequest{a->id})), -1);
        QCOMPARE(module(kApModule).value("ap").toObject().value("name").toString(), apBefore);
    }

    // Writing takes total size / flash rate; the new AP is in only after it.
    void flashWriteReportsProgress()
    {
        ModuleLink link(*client_, kApModule, 950000);
        QCOMPARE(link.login(""), 1);
        link.call(Op::RunOrStopUserAp, U8Value{0});
        qxtest::ImageOptions o;
        // 600000 bytes at 2000000 per second take 300 ms.
        o.size = 600000; // 300 ms at 2 MB/s
        o.apName = "slow";
        const QByteArray img = image(o);
        int status = 0;
        auto a = begin(link, UploadKind::AP, img, status);
        QVERIFY(a);
        QVERIFY(sendAll(link, *a, img));

        auto first = link.call(Op::UploadEnd, UploadEndRequest{a->id});
        // The first end, right after the last block, finds the write still running.
        QCOMPARE(ModuleLink::status(first), 0);
        QCOMPARE(first->as<UploadEndAnswer>()->state, kUploadWriting);
        QVERIFY(first->as<UploadEndAnswer>()->percent < 100);
        // The old AP stays in place until the write has finished.
        QVERIFY(module(kApModule).value("ap").toObject().value("name").toString() != "slow");
        QCOMPARE(end(link, a->id), 1);
        QCOMPARE(module(kApModule).value("ap").toObject().value("name").toString(),
                 QString("slow"));
        // The new AP is running once installed.
        QCOMPARE(module(kApModule).value("ap").toObject().value("running").toBool(), true);
        // The result stays with the transfer.
        auto again = link.call(Op::UploadEnd, UploadEndRequest{a->id});
        QCOMPARE(ModuleLink::status(again), 1);
        // A later end on the same transfer repeats the final result at 100 percent.
        QCOMPARE(again->as<UploadEndAnswer>()->percent, uint8_t(100));
    }

    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimUpload)
#include "tst_sim_upload.moc"
