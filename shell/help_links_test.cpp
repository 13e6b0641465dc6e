// "How to guide": the guide beside the executable in a build folder or a
// portable copy, the installed one for a packaged program.
#include "shell/help_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class HelpLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void guideBesideTheExecutableElseTheInstalledOne_data() {
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("build folder") << true << false << "usr/bin/guide.html";
    QTest::newRow("installed package") << false << true << "usr/share/doc/trelvo/guide.html";
    QTest::newRow("a copy beside the executable wins") << true << true << "usr/bin/guide.html";
    QTest::newRow("neither: the place beside the executable") << false << false << "usr/bin/guide.html";
  }
  void guideBesideTheExecutableElseTheInstalledOne() {
    QFETCH(bool, beside);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("usr/bin"));
    QDir(root.path()).mkpath(QStringLiteral("usr/share/doc/trelvo"));
    const auto touch = [&](const char* name) {
      QFile file(root.filePath(QString::fromUtf8(name)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    };
    if (beside) touch("usr/bin/guide.html");
    if (installed) touch("usr/share/doc/trelvo/guide.html");

    const QUrl url = guidePageUrl(root.filePath(QStringLiteral("usr/bin")));
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), root.filePath(expected));
  }
};

QTEST_MAIN(HelpLinksTest)
#include "help_links_test.moc"
