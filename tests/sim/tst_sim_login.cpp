// Login by challenge and response, sessions and sealed password changes.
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

    bool waitUntilRunning(int index)
    {
        return QTest::qWaitFor(
            [&] { return !sim_.control().module(index).value("restarting").toBool(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cryptoInit());
        const uint16_t port = freeUdpPort();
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

        auto info = link.get(Op::GetKernelInfo);
        QVERIFY(info);
        QCOMPARE(info->as<KernelInfoValue>()->flags & 1u, module == 1 ? 1u : 0u);
        // Only a session the module accepted works.
        auto r = link.call(Op::SetSDKDevFlag, U8Value{0});
        QCOMPARE(ModuleLink::status(r), status == 1 ? 1 : -12);
        QCOMPARE(r->tagged, status == 1);
    }

    void challengeIsTakenOnce()
    {
        ModuleLink link(*client_, 2);
        const uint32_t beginId = link.nextId();
        auto begin =
            client_->call(client_->request(Op::LoginBegin, beginId, link.mac()), {}, link.ip());
        QVERIFY(begin);
        auto challenge = begin->as<LoginChallenge>();
        QVERIFY(challenge);
        // A retransmitted LoginBegin gets the same challenge.
        auto again =
            client_->call(client_->request(Op::LoginBegin, beginId, link.mac()), {}, link.ip());
        QVERIFY(again);
        QCOMPARE(again->as<LoginChallenge>()->nonceModule, challenge->nonceModule);

        Key k;
        QVERIFY(derivePasswordKey("", challenge->salt, challenge->params, k));
        LoginRequest req;
        req.nonceModule = challenge->nonceModule;
        randomBytes(req.nonceClient);
        loginProof(k, req.nonceModule, req.nonceClient, link.mac(), req.proof);
        const uint32_t loginId = link.nextId();
        auto first = client_->call(client_->request(Op::Login, loginId, link.mac()), bytesOf(req),
                                   link.ip());
        QVERIFY(first);
        QCOMPARE(first->header.status, int16_t(1));

        // A retransmission gets the same session; any other use of the
        // challenge is refused, a new client nonce too.
        auto repeat = client_->call(client_->request(Op::Login, loginId, link.mac()), bytesOf(req),
                                    link.ip());
        QVERIFY(repeat);
        QCOMPARE(repeat->payload, first->payload);
        auto reuse = client_->call(client_->request(Op::Login, link.nextId(), link.mac()),
                                   bytesOf(req), link.ip());
        QCOMPARE(ModuleLink::status(reuse), -12);
        randomBytes(req.nonceClient);
        loginProof(k, req.nonceModule, req.nonceClient, link.mac(), req.proof);
        auto fresh = client_->call(client_->request(Op::Login, link.nextId(), link.mac()),
                                   bytesOf(req), link.ip());
        QCOMPARE(ModuleLink::status(fresh), -12);

        auto m = sim_.control().module(2);
        QCOMPARE(m.value("applied").toObject().value("Login").toInt(), 1);
    }

    void leastRecentlyUsedSessionGivesWay()
    {
        sim_.control().resetCounters();
        std::vector<std::unique_ptr<ModuleLink>> links;
        for (int i = 0; i < 5; ++i) {
            links.push_back(std::make_unique<ModuleLink>(*client_, 3, 1000 + i * 100));
            QCOMPARE(links.back()->login(""), 1);
            if (i == 0) // keeps the first in use, so the second is the oldest
                continue;
            QCOMPARE(ModuleLink::status(links[0]->call(Op::SetSDKDevFlag, U8Value{0})), 1);
        }
        QCOMPARE(ModuleLink::status(links[1]->call(Op::SetSDKDevFlag, U8Value{0})), -12);
        for (int i : {0, 2, 3, 4})
            QCOMPARE(ModuleLink::status(links[size_t(i)]->call(Op::SetSDKDevFlag, U8Value{0})), 1);
        QCOMPARE(sim_.control().module(3).value("sessions").toInt(), 4);
    }

    void passwordChangesAtSave()
    {
        ModuleLink link(*client_, 2, 5000);
        QCOMPARE(link.login(""), 1);
        SealedSecret wrongKey;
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
        QVERIFY(waitUntilRunning(2));

        ModuleLink after(*client_, 2, 7000);
        QCOMPARE(after.login(""), -5);
        QCOMPARE(after.login("n3w"), 1);
        QCOMPARE(after.get(Op::GetKernelInfo)->as<KernelInfoValue>()->flags & 1u, 1u);
        // The restart ended the earlier sessions.
        QCOMPARE(ModuleLink::status(before.call(Op::SetSDKDevFlag, U8Value{0})), -12);
    }

    void cleanupTestCase() { sim_.stop(); }
};

QTEST_GUILESS_MAIN(TestSimLogin)
#include "tst_sim_login.moc"
