// SPDX-License-Identifier: MIT
// The store's Windows side: the default file under %LOCALAPPDATA%, the user from the system,
// and a PostgreSQL address refused with a message rather than tried.
#include "StoreLocation.h"
#include "StorePlatform.h"

#include <QDir>
#include <QTest>

class TestStorePlatformWindows : public QObject {
    Q_OBJECT
private slots:
    void defaultFileUnderLocalAppData();
    void userFromTheSystem();
    void postgresqlRefused_data();
    void postgresqlRefused();
};

// LOCALAPPDATA comes with backslashes, so it is turned to forward slashes before being compared
// with filePath. Both sides are lowered because Windows paths ignore case.
void TestStorePlatformWindows::defaultFileUnderLocalAppData() {
    const QString localAppData = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    // With the variable unset, the expected path would shrink to "/trellane/results.sqlite", so
    // the test stops here.
    QVERIFY(!localAppData.isEmpty());
    const std::optional<StoreLocation> location = StoreLocation::parse(QString());
    QVERIFY(location);
    QCOMPARE(location->kind, StoreLocation::Kind::Sqlite);
    QCOMPARE(location->filePath.toLower(),
             (localAppData + QStringLiteral("/trellane/results.sqlite")).toLower());
}

void TestStorePlatformWindows::userFromTheSystem() {
    const QString name = StorePlatform::loginName();
    QVERIFY(!name.isEmpty());
    QCOMPARE(name.toLower(), qEnvironmentVariable("USERNAME").toLower());
}

// Qt Test pairs this with postgresqlRefused() through the _data suffix and runs that test once per
// row. The second row covers the short scheme and an address without a port.
void TestStorePlatformWindows::postgresqlRefused_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("postgresql") << QStringLiteral("postgresql://bench@db.lab:5432/results");
    QTest::newRow("postgres") << QStringLiteral("postgres://bench@db.lab/results");
}

// A refusal takes two things: parse() returns no location, and error is filled with text naming
// the default file in native backslash form.
void TestStorePlatformWindows::postgresqlRefused() {
    QFETCH(QString, address);
    QVERIFY(!StorePlatform::postgresqlAvailable());
    QString error;
    QVERIFY(!StoreLocation::parse(address, &error));
    QVERIFY2(error.contains(QStringLiteral("not available on Windows")), qPrintable(error));
    // It says where the results go instead.
    QVERIFY2(error.contains(QDir::toNativeSeparators(StoreLocation::defaultSqlitePath())),
             qPrintable(error));
}

// No test opens a window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestStorePlatformWindows)
#include "tst_storeplatform_win.moc"
