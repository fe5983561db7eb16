// The wire codecs, image checks and crypto helpers against hostile input.
#include "proto/crc32c.h"
#include "proto/crypto.h"
#include "proto/frame.h"
#include "proto/image.h"
#include "proto/known_answers.h"
#include "proto/ops.h"
#include "proto/payloads.h"

#include <QtTest>

#include <vector>

using namespace qxci::proto;

namespace {

// Builds one encoded GetName frame with a fixed request id and MAC address. A tagged frame passes
// the key to encodeFrame and an untagged one passes nullptr. The buffer starts at kMaxFrame bytes
// and is cut to the count encodeFrame returns, so the result holds one whole frame and no slack.
// The "extra byte" and "payload cut short" rows depend on that exact length.
std::vector<uint8_t> validFrame(bool tagged, const Key &key,
                                std::vector<uint8_t> payload = {1, 2, 3})
{
    FrameHeader h;
    h.op = uint16_t(Op::GetName);
    h.requestId = 0x01020304;
    h.mac = {2, 0, 0, 0, 0, 9};
    std::vector<uint8_t> out(kMaxFrame);
    size_t n = encodeFrame(h, payload, tagged ? &key : nullptr, out);
    out.resize(n);
    return out;
}

// Each byte value gives a distinct key, so keyOf(7) and keyOf(8) make a matching key and a
// mismatched one with no extra setup.
Key keyOf(uint8_t b)
{
    Key k;
    k.fill(b);
    return k;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies named rows to the slot
// of the same name, and QFETCH reads the current row.
class TestProto : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once, before any other slot. Crypto setup must succeed first, because the
    // sealing, key derivation, handshake and tag tests all call into the crypto helpers.
    void initTestCase() { QVERIFY(cryptoInit()); }

    void crcKnownVector()
    {
        const char *text = "123456789";
        // "123456789" is the standard CRC-32C check input, and 0xE3069283 is its published check
        // value. A seed of 0 therefore has to mean a fresh CRC.
        QCOMPARE(crc32c(0, {reinterpret_cast<const uint8_t *>(text), 9}), 0xE3069283u);
        // Continuing over two halves gives the same as one pass.
        uint32_t half = crc32c(0, {reinterpret_cast<const uint8_t *>(text), 4});
        QCOMPARE(crc32c(half, {reinterpret_cast<const uint8_t *>(text) + 4, 5}), 0xE3069283u);
    }

    void frameRoundTrip()
    {
        Key key = keyOf(7);
        // The same checks run on an untagged frame and on a tagged one. The auth flag must be set
        // exactly when a key was given. The tag is checked only on the tagged frame: the right key
        // passes and keyOf(8) fails.
        for (bool tagged : {false, true}) {
            auto bytes = validFrame(tagged, key);
            auto f = parseFrame(bytes);
            QVERIFY(f);
            // The request id and the three-byte default payload {1, 2, 3} come back unchanged from
            // validFrame.
            QCOMPARE(f->header.requestId, 0x01020304u);
            QCOMPARE(f->payload.size(), size_t(3));
            QCOMPARE(bool(f->header.flags & kFlagAuth), tagged);
            if (tagged) {
                QVERIFY(verifyTag(*f, key));
                QVERIFY(!verifyTag(*f, keyOf(8)));
            }
        }
    }

    void malformedFramesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto base = validFrame(false, keyOf(0));
        // The lambda copies base each time it is called, so every row carries only its own change.
        // It then wraps the bytes in a QByteArray for the data column.
        auto mutate = [&](auto fn) {
            auto b = base;
            fn(b);
            return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
        };
        QTest::newRow("empty") << QByteArray();
        // The test treats 31 bytes as less than a full header, so parsing must stop before it
        // reads any field.
        QTest::newRow("header cut short") << mutate([](auto &b) { b.resize(31); });
        // The declared length must match the bytes present exactly. One byte short here and one
        // byte over in the next row are both refused.
        QTest::newRow("payload cut short") << mutate([](auto &b) { b.pop_back(); });
        QTest::newRow("extra byte") << mutate([](auto &b) { b.push_back(0); });
        QTest::newRow("wrong magic") << mutate([](auto &b) { b[0] = 'X'; });
        // The rows address header fields by fixed offsets: byte 4 is the version, byte 5 the kind,
        // byte 29 part of the length, byte 30 the flags and byte 31 reserved. A change to the
        // header layout must be mirrored in these offsets.
        QTest::newRow("earlier version") << mutate([](auto &b) { b[4] = 1; });
        QTest::newRow("kind 0") << mutate([](auto &b) { b[5] = 0; });
        // Kind values 0 and 4 are both refused.
        QTest::newRow("kind 4") << mutate([](auto &b) { b[5] = 4; });
        QTest::newRow("unknown flag") << mutate([](auto &b) { b[30] = 0x02; });
        QTest::newRow("reserved byte set") << mutate([](auto &b) { b[31] = 1; });
        // The auth flag is set but no tag follows, so the frame is shorter than its flags say it
        // must be.
        QTest::newRow("tag flag without tag") << mutate([](auto &b) { b[30] = kFlagAuth; });
        // Writing 200 into the length claims far more payload than the three bytes present.
        QTest::newRow("length says more") << mutate([](auto &b) { b[29] = 200; });
        // An input one byte past kMaxFrame is refused.
        QTest::newRow("oversized") << QByteArray(int(kMaxFrame + 1), 'Q');
    }
    void malformedFramesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        // parseFrame gets a pointer and length over the QByteArray's bytes. A falsy result means
        // the input was dropped.
        QVERIFY(!parseFrame(
            {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())}));
    }

    void tamperedTagFails()
    {
        Key key = keyOf(3);
        auto bytes = validFrame(true, key);
        // This flips the first payload byte, which sits right after the header. Lengths and flags
        // are untouched, so the frame still parses and only the tag check can catch the change.
        bytes[kHeaderSize] ^= 1; // payload
        auto f = parseFrame(bytes);
        QVERIFY(f);
        QVERIFY(!verifyTag(*f, key));
    }

    void payloadsMustFitExactly()
    {
        // A name field of exactly kNameField bytes with no NUL is refused. Putting a NUL at index
        // 5 makes it valid. Appending one more byte makes the size wrong again.
        std::vector<uint8_t> name(kNameField, 'a');
        QVERIFY(!decode<NameValue>(name)); // no NUL in the field
        name[5] = 0;
        QVERIFY(decode<NameValue>(name));
        name.push_back(0);
        QVERIFY(!decode<NameValue>(name)); // one byte too many
        // An 11-byte input is refused as a KernelInfoValue.
        QVERIFY(!decode<KernelInfoValue>(std::vector<uint8_t>(11)));

        // The count byte is kMaxInterfaces + 1 and the buffer holds that many 16-byte entries. The
        // length agrees with the count, so the count alone is what must be refused.
        std::vector<uint8_t> tooMany{uint8_t(kMaxInterfaces + 1)};
        tooMany.resize(1 + 16 * (kMaxInterfaces + 1));
        QVERIFY(!decode<IfConfigList>(tooMany));
        // The count says 2 but only one 16-byte entry follows.
        std::vector<uint8_t> countLies{2};
        countLies.resize(1 + 16);
        QVERIFY(!decode<IfConfigList>(countLies));
        // A ByteList whose first byte is 9, followed by nine bytes, is refused.
        QVERIFY(!decode<ByteList>(std::vector<uint8_t>{9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QVERIFY(!decode<UploadBeginRequest>(std::vector<uint8_t>(201, 0))); // kind 0
    }

    // A settings record round-trips at its largest; counts past the arrays
    // and short records are refused.
    void settingsRecordCodec()
    {
        // Both counts are set to their maxima so the record encodes at its largest size. Entry 7
        // of each array gets a non-default value so the round trip shows array contents survive.
        SettingsRecord r;
        r.interfaceCount = kMaxInterfaces;
        r.portCount = kMaxPorts;
        r.interfaces[7].location.port = 4321;
        r.ports[7].fifo = 1;
        // The buffer is one byte larger than needed, so comparing *n with kMaxSettingsRecord
        // proves encode reports the bytes it wrote, not the buffer size.
        std::vector<uint8_t> out(kMaxSettingsRecord + 1);
        auto n = encode(r, out);
        QVERIFY(n);
        QCOMPARE(*n, kMaxSettingsRecord);
        out.resize(*n);
        auto back = decode<SettingsRecord>(out);
        QVERIFY(back);
        QCOMPARE(back->interfaces[7].location.port, uint16_t(4321));
        QCOMPARE(back->ports[7].fifo, uint8_t(1));
        // A record one byte short is refused.
        out.pop_back();
        QVERIFY(!decode<SettingsRecord>(out));
        out.push_back(0);
        // The length is restored first. A count over kMaxInterfaces is then written where the test
        // places the interface count: after 44, 12 and 4 bytes and the name field. The record must
        // now fail on that count alone.
        out[44 + 12 + 4 + kNameField] = uint8_t(kMaxInterfaces + 1);
        QVERIFY(!decode<SettingsRecord>(out));
    }

    // Every address added is found, whatever the salt; few others are; a
    // filter that lies about its size or hash count is refused.
    void knownAnswerFilter()
    {
        // All the addresses share one fixed prefix and differ in their low three bytes. Each i
        // below 2^24 therefore gives a distinct address.
        auto mac = [](uint32_t i) {
            return Mac{2, 0x51, 0x58, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        };
        const uint32_t n = 300;
        int falseMatches = 0;
        // Three salts are used, so the all-found and false-match checks cannot pass by the luck of
        // a single hash choice.
        for (uint8_t salt : {0, 1, 7}) {
            auto f = KnownAnswerFilter::sizedFor(n, salt);
            for (uint32_t i = 0; i < n; ++i)
                f.add(mac(i));
            for (uint32_t i = 0; i < n; ++i)
                QVERIFY(f.mayContain(mac(i)));
            // These 1000 addresses were never added, so any match is false. Matches are summed
            // over all three salts, 3000 probes in total.
            for (uint32_t i = n; i < n + 1000; ++i)
                falseMatches += f.mayContain(mac(i));
            std::vector<uint8_t> out(16 + kMaxFilterBytes);
            // The query is encoded with spread 250 and the filter, cut to the encoded length, and
            // decoded again. Both the spread and an added address must come back.
            out.resize(*encodeSearchQuery({0, 250}, &f, out));
            auto q = decodeSearchQuery(out);
            QVERIFY(q && q->known && q->request.spreadMs == 250);
            QVERIFY(q->known->mayContain(mac(5)));
        }
        // The bound is 3 * 1000 * 3 / 100 = 90, which means fewer than 3% of the 3000 probes may
        // match falsely.
        QVERIFY2(falseMatches < 3 * 1000 * 3 / 100, qPrintable(QString::number(falseMatches)));

        // Six zero bytes with nothing after them decode as a plain query that has no filter.
        std::vector<uint8_t> plain(6);
        QVERIFY(decodeSearchQuery(plain) && !decodeSearchQuery(plain)->known);
        // Each row is the six-byte plain request, then a 1, a hash count, a two-byte big-endian
        // filter length and the filter bytes. For example, 0x04 0x01 reads as 1025, which the
        // "longer than allowed" row uses. The rows vary one of these fields at a time.
        const std::vector<std::vector<uint8_t>> bad = {
            {0, 0, 0, 0, 0, 0, 1},                   // filter cut short
            {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0xFF},    // no hashes
            {0, 0, 0, 0, 0, 0, 1, 17, 0, 1, 0xFF},   // too many hashes
            {0, 0, 0, 0, 0, 0, 1, 3, 0, 0},          // empty filter
            {0, 0, 0, 0, 0, 0, 1, 3, 0x04, 0x01, 0}, // longer than allowed
            {0, 0, 0, 0, 0, 0, 1, 3, 0, 2, 0xFF},    // shorter than it says
            {0, 0, 0, 0, 0, 0, 1, 3, 0, 1, 0xFF, 0}, // a byte too many
        };
        for (const auto &payload : bad)
            QVERIFY(!decodeSearchQuery(payload));
    }

    void textFieldsRefuseOverlongText()
    {
        // Every byte of the name is 'x' and there is no terminator. encode must refuse it rather
        // than write a name with no end.
        NameValue v;
        std::memset(v.name, 'x', sizeof v.name); // no terminator
        std::array<uint8_t, 64> out;
        QVERIFY(!encode(v, out));
    }

    void sealedSecrets()
    {
        Key key = keyOf(5);
        std::array<uint8_t, kSealedSize> sealed;
        // Sealing into kSealedSize bytes and opening with the same key gives the text back. A
        // different key fails, and one flipped byte at offset 30 fails. A 32-character secret
        // cannot be sealed at all.
        QVERIFY(sealSecret(key, "s3cret", sealed));
        std::array<char, kSecretField> text;
        QVERIFY(openSecret(key, sealed, text));
        QCOMPARE(QByteArray(text.data()), QByteArray("s3cret"));
        QVERIFY(!openSecret(keyOf(6), sealed, text));
        sealed[30] ^= 1;
        QVERIFY(!openSecret(key, sealed, text));
        QVERIFY(!sealSecret(key, std::string(32, 'a'), sealed));
        // The password does not appear in what goes on the wire.
        QVERIFY(std::search(sealed.begin(), sealed.end(), "s3cret", "s3cret" + 6) == sealed.end());
    }

    void passwordKeys()
    {
        // Both derivations use the same salt and the same default cost, so only the password
        // differs between k1 and k2.
        std::array<uint8_t, kSaltSize> salt{};
        Key k1, k2;
        QVERIFY(derivePasswordKey("right", salt, kDefaultPwhash, k1));
        QVERIFY(derivePasswordKey("wrong", salt, kDefaultPwhash, k2));
        QVERIFY(k1 != k2);
        QVERIFY(!derivePasswordKey("x", salt, {1000, 1 << 20}, k2)); // cost over the limit
    }

    // Both sides reach one key only with the same password key and
    // transcript; a reflected, identity or malformed share gets no key.
    void handshake_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("same password key") << 0 << true;
        QTest::newRow("other password key") << 1 << false;
        QTest::newRow("other module record") << 2 << false;
        QTest::newRow("other client nonce") << 3 << false;
    }
    // Client and module each keep their own copy of the transcript. Row 1 changes the module's
    // password key, row 2 one byte of its record, and row 3 one byte of its client nonce. Keys,
    // and proofs made from them with 42, match only when nothing differs. The true and false
    // passed to finish select the two roles.
    void handshake()
    {
        QFETCH(int, change);
        QFETCH(bool, same);
        HandshakeTranscript t;
        t.mac = {2, 0, 0, 0, 0, 1};
        t.nonceModule[0] = 7;
        t.nonceClient[0] = 9;
        HandshakeTranscript moduleView = t;
        Key moduleKey = keyOf(1);
        if (change == 1)
            moduleKey = keyOf(2);
        if (change == 2)
            moduleView.record[4] = 1;
        if (change == 3)
            moduleView.nonceClient[1] = 1;
        HandshakeShare client, module;
        QVERIFY(client.start(keyOf(1), t));
        QVERIFY(module.start(moduleKey, moduleView));
        Key kc, km;
        QVERIFY(client.finish(t, module.share(), true, kc));
        QVERIFY(module.finish(moduleView, client.share(), false, km));
        QCOMPARE(kc == km, same);
        std::array<uint8_t, kProofSize> pc, pm;
        acceptProof(kc, 42, pc);
        acceptProof(km, 42, pm);
        QCOMPARE(pc == pm, same);

        // After a normal finish, the module still refuses three shares: its own share sent back to
        // it, an all-zero point, and a point of all 0xFF bytes.
        Point identity{}, garbage;
        garbage.fill(0xFF);
        QVERIFY(!module.finish(moduleView, module.share(), false, km)); // reflected
        QVERIFY(!module.finish(moduleView, identity, false, km));
        QVERIFY(!module.finish(moduleView, garbage, false, km));
    }

    void blockTagsDependOnEverything()
    {
        // The frame is split into 37 head bytes of 1 and 100 data bytes of 2. The tag must not
        // depend on where that split falls, and it must change with the key, with either number
        // argument, or with the last data byte.
        std::vector<uint8_t> head(37, 1), data(100, 2);
        std::array<uint8_t, kTagSize> base, t;
        blockTag(keyOf(1), 5, 1, head, data, base);
        // The same frame given in one part signs alike.
        std::vector<uint8_t> whole = head;
        whole.insert(whole.end(), data.begin(), data.end());
        // Here the head and data are joined into one part with empty data. The tag must match the
        // split form.
        blockTag(keyOf(1), 5, 1, whole, {}, t);
        QCOMPARE(t, base);
        blockTag(keyOf(2), 5, 1, head, data, t);
        QVERIFY(t != base);
        blockTag(keyOf(1), 6, 1, head, data, t);
        QVERIFY(t != base);
        blockTag(keyOf(1), 5, 0, head, data, t);
        QVERIFY(t != base);
        data[99] ^= 1;
        blockTag(keyOf(1), 5, 1, head, data, t);
        QVERIFY(t != base);
    }

    // The mutation number picks a case in the switch in imageChecks. The expected value is a
    // kImage result code.
    void imageChecks_data()
    {
        QTest::addColumn<int>("mutation");
        QTest::addColumn<int>("expected");
        QTest::newRow("intact") << 0 << kImageOk;
        QTest::newRow("body byte flipped") << 1 << kImageDamaged;
        QTest::newRow("last byte cut") << 2 << kImageDamaged;
        QTest::newRow("byte appended") << 3 << kImageDamaged;
        QTest::newRow("header byte flipped") << 4 << kImageDamaged;
        QTest::newRow("unknown magic") << 5 << kImageWrongType;
        QTest::newRow("mixed-case magic Ap01") << 6 << kImageWrongType;
        QTest::newRow("shorter than a magic") << 7 << kImageWrongType;
        QTest::newRow("header only half there") << 8 << kImageDamaged;
    }
    void imageChecks()
    {
        QFETCH(int, mutation);
        QFETCH(int, expected);
        std::vector<uint8_t> body(1000, 0x5A);
        // This builds an AP image named "demo.exe" over 1000 body bytes of 0x5A, with no key
        // binding.
        auto image = buildImage({ImageType::AP, false, 0, 7, 0x01020000, "demo.exe", false}, body);
        switch (mutation) {
        case 1:
            // The row treats offset 500 as inside the body and offset 30 below as inside the
            // header. Both flips must be caught as damage.
            image[500] ^= 1;
            break;
        case 2:
            image.pop_back();
            break;
        case 3:
            image.push_back(0);
            break;
        case 4:
            image[30] ^= 1;
            break;
        case 5:
            image[0] = 'Z';
            break;
        case 6:
            // The magic is compared case-sensitively. "Ap01" is reported as the wrong type, not as
            // a damaged image.
            image[1] = 'p';
            break;
        case 7:
            // Three bytes cannot hold a magic, so the result is the wrong type.
            image.resize(3);
            break;
        case 8:
            // At 60 bytes the magic is intact but the header is incomplete. Such an image counts
            // as damaged, not as the wrong type.
            image.resize(60);
            break;
        }
        ImageHeader header;
        QCOMPARE(checkImage(image, header), expected);
        // The header is read only on success. The AP name that went into buildImage must come
        // back.
        if (expected == kImageOk)
            QCOMPARE(QByteArray(header.apName), QByteArray("demo.exe"));
    }

    void imageBinding()
    {
        std::vector<uint8_t> body(300, 1);
        // Only the bound AP image is built against "key-A". The unbound image and the kernel image
        // carry no binding.
        auto bound = buildImage({ImageType::AP, true, 0, 1, 0, "a", false}, body, "key-A");
        auto unbound = buildImage({ImageType::AP, false, 0, 1, 0, "a", false}, body);
        auto kernel = buildImage({ImageType::Kernel, false, 0x02020000, 0, 0, "", false}, body);
        Key a = privateKeyDigest("key-A"), b = privateKeyDigest("key-B");
        ImageHeader hb, hu, hk;
        QCOMPARE(checkImage(bound, hb), kImageOk);
        QCOMPARE(checkImage(unbound, hu), kImageOk);
        QCOMPARE(checkImage(kernel, hk), kImageOk);
        // A bound image passes only with the digest of its own key. An unbound image fails when
        // any key is given and passes with nullptr. A kernel image passes even with a key.
        QCOMPARE(checkBinding(bound, hb, &a), kImageOk);
        QCOMPARE(checkBinding(bound, hb, &b), kImageKeyMismatch);
        QCOMPARE(checkBinding(unbound, hu, &a), kImageKeyMismatch);
        QCOMPARE(checkBinding(unbound, hu, nullptr), kImageOk);
        QCOMPARE(checkBinding(kernel, hk, &a), kImageOk); // no AP in it
    }
};

// This runs the slots as a test program with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestProto)
#include "tst_proto.moc"
