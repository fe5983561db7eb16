// The login exchange, sessions and sealed password changes.
#include "raw_client.h"
#include "sim_process.h"

#include <QJsonObject>
#include <QTest>

using namespace simtest;
using namespace qxci::proto;

class TestSimLogin : public QObject
{
    Q_OBJECT

private:
    qxtest::SimProcess sim_;
    std::unique_ptr<RawClient> client_;
    // Kept so a second RawClient can reach the same simulator from another source port.
    uint16_t port_ = 0;

    // Polls the control view's restarting flag for up to 5 s; false on timeout.
    bool waitUntilRunning(int index)
    {
        return QTest::qWaitFor(
            [&] { return !sim_.control().module(index).value("restarting").toBool(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cryptoInit());
        const uint16_t port = port_ = freeUdpPort();
        // Four modules, only module 1 with a password; the 100 ms restart delay keeps
        // waitUntilRunning short.
        QVERIFY2(sim_.start({"--count", "4", "--port", QString::number(port), "--module",
                             "1:password=secret", "--restart-delay-ms", "100"}),
                 qPrintable(sim_.error()));
        client_ = std::make_unique<RawClient>(port);
        QVERIFY(client_->isOpen());
    }

    void login_data()
    {
        QTest::addColumn<uint32_t>("module");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("no password, empty text") << 0u << "" << 1;
        QTest::newRow("no password, some text") << 0u << "secret" << -5;
        QTest::newRow("right password") << 1u << "secret" << 1;
        QTest::newRow("wrong case") << 1u << "Secret" << -5;
        QTest::newRow("empty text on a protected module") << 1u << "" << -5;
    }

    void login()
    {
        QFETCH(uint32_t, module);
        QFETCH(QString, password);
        QFETCH(int, status);
        ModuleLink link(*client_, module);
        QCOMPARE(link.login(password.toStdString()), status);

        // Reads work even after a refused login; bit 0 of the flags is set only on the module with
        // a password.
        auto info = link.get(Op::GetKernelInfo);
        QVERIFY(info);
        QCOMPARE(info->as<KernelInfoValue>()->flags & 1u, module == 1 ? 1u : 0u);
        // Only a session the module accepted works.
        auto r = link.call(Op::SetSDKDevFlag, U8Value{0});
        // Status 1 and a tagged reply come only from an accepted session; any other session gets
        // -12 untagged.
        QCOMPARE(ModuleLink::status(r), status == 1 ? 1 : -12);
        QCOMPARE(r->tagged, status == 1);
    }

    void challengeIsTheModulesOwnAndTakenOnce()
    {
        // Module 2 has no password, so the attempt uses empty text.
        ModuleLink link(*client_, 2);
        auto begin = link.get(Op::LoginBegin);
        QVERIFY(begin);
        auto challenge = begin->as<LoginChallenge>();
        QVERIFY(challenge);
        LoginAttempt attempt;
        QVERIFY(attempt.start(link.mac(), *challenge, ""));
        auto loginFrom = [&](RawClient &c, const LoginRequest &req, uint32_t id) {
            return c.call(c.request(Op::Login, id, link.mac()), bytesOf(req), link.ip());
        };

        // A challenge the module did not make, or that was made for another
        // source, is refused.
        LoginRequest forged = attempt.request;
        // A single flipped bit in the module nonce is enough for refusal.
        forged.nonceModule[3] ^= 1;
        QCOMPARE(ModuleLink::status(loginFrom(*client_, forged, link.nextId())), -12);
        // The genuine request from a second socket, a different source, is refused as well.
        RawClient other(port_);
        QCOMPARE(ModuleLink::status(loginFrom(other, attempt.request, link.nextId())), -12);

        // Kept so the exact same request can be resent below.
        const uint32_t loginId = link.nextId();
        auto first = loginFrom(*client_, attempt.request, loginId);
        QCOMPARE(ModuleLink::status(first), 1);
        Key key;
        QVERIFY(attempt.finish(*first->as<LoginAccept>(), key));

        // A retransmission gets the same answer; any other use of the
        // challenge is refused, with a new client nonce too.
        auto repeat = loginFrom(*client_, attempt.request, loginId);
        QVERIFY(repeat);
        QCOMPARE(repeat->payload, first->payload);
        // The same request under a new id is refused, as is a fresh attempt with a new client
        // nonce on the same challenge.
        QCOMPARE(ModuleLink::status(loginFrom(*client_, attempt.request, link.nextId())), -12);
        LoginAttempt again;
        QVERIFY(again.start(link.mac(), *challenge, ""));
        QCOMPARE(ModuleLink::status(loginFrom(*client_, again.request, link.nextId())), -12);

        auto m = sim_.control().module(2);
        // Retransmission and refusals leave exactly one applied Login.
        QCOMPARE(m.value("applied").toObject().value("Login").toInt(), 1);
    }

    void leastRecentlyUsedSessionGivesWay()
    {
        sim_.control().resetCounters();
        std::vector<std::unique_ptr<ModuleLink>> links;
        for (int i = 0; i < 5; ++i) {
            links.push_back(std::make_unique<ModuleLink>(*client_, 3, 1000 + i * 100));
            QCOMPARE(links.back()->login(""), 1);
            // A login takes a session's place at its first request.
            QCOMPARE(ModuleLink::status(links.back()->call(Op::SetSDKDevFlag, U8Value{0})), 1);
            // Keeps the first in use, so the second is the oldest.
            QCOMPARE(ModuleLink::status(links[0]->call(Op::SetSDKDevFlag, U8Value{0})), 1);
        }
        // Five sessions were made on module 3, but touching links[0] after each one left links[1]
        // the least recently used, so it was the one pushed out.
        QCOMPARE(ModuleLink::status(links[1]->call(Op::SetSDKDevFlag, U8Value{0})), -12);
        for (int i : {0, 2, 3, 4})
            QCOMPARE(ModuleLink::status(links[size_t(i)]->call(Op::SetSDKDevFlag, U8Value{0})), 1);
        // The module holds four sessions, the four links still answering above.
        QCOMPARE(sim_.control().module(3).value("sessions").toInt(), 4);

        // Logins that never show the session key push no session out.
        for (int i = 0; i < 12; ++i) {
            ModuleLink idle(*client_, 3, 3000 + i * 10);
            QCOMPARE(idle.login(""), 1);
        }
        // Twelve logins that never sent a tagged request pushed none of the four sessions out.
        for (int i : {0, 2, 3, 4})
            QCOMPARE(ModuleLink::status(links[size_t(i)]->call(Op::SetSDKDevFlag, U8Value{0})), 1);
    }

    void passwordChangesAtSave()
    {
        ModuleLink link(*client_, 2, 5000);
        QCOMPARE(link.login(""), 1);
        SealedSecret wrongKey;
        // Sealed under a key other than the session key, the change is refused with -1.
        QVERIFY(sealSecret(Key{}, "n3w", wrongKey.sealed));
        QCOMPARE(ModuleLink::status(link.call(Op::SetPassword, wrongKey)), -1);
        SealedSecret secret;
        QVERIFY(sealSecret(link.sessionKey(), "n3w", secret.sealed));
        QCOMPARE(ModuleLink::status(link.call(Op::SetPassword, secret)), 1);

        // Staged only: the old password still logs in until the save.
        ModuleLink before(*client_, 2, 6000);
        QCOMPARE(before.login(""), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::SaveAndRestart)), 1);
        QCOMPARE(ModuleLink::status(link.call(Op::Logout)), 1);
        // Waits for module 2's restart so the new password is in effect before the next login.
        QVERIFY(waitUntilRunning(2));

        ModuleLink after(*client_, 2, 7000);
        // After the save the old empty password gets -5 and only the new one is accepted.
        QCOMPARE(after.login(""), -5);
        QCOMPARE(after.login("n3w"), 1);
        // Module 2 now reports the password bit like module 1 did.
        QCOMPARE(after.get(Op::GetKernelInfo)->as<KernelInfoValue>()->flags & 1u, 1u);
        // The restart ended the earlier sessions.
        QCOMPARE(ModuleLink::status(before.call(Op::SetSDKDevFlag, U8Value{0})), -12);
    }

    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimLogin)
#include "tst_sim_login.moc"
