// The About dialog: the keys that close it, and its link.
#include "shell/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "shell/help_links.h"

class AboutDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void closesOnCharacterKeysOnly_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    QTest::newRow("space") << int(Qt::Key_Space) << true;
    QTest::newRow("letter") << int(Qt::Key_Q) << true;
    QTest::newRow("Shift") << int(Qt::Key_Shift) << false;
    QTest::newRow("arrow") << int(Qt::Key_Left) << false;
    QTest::newRow("function key") << int(Qt::Key_F5) << false;
  }
  void closesOnCharacterKeysOnly() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    AboutDialog dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, Qt::Key(key));
    QCOMPARE(dialog.isVisible(), !closes);
    if (!closes) {
      QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
      QVERIFY(!dialog.isVisible());
    }
  }

  void linkTurnsRedUnderTheMouseAndOpensTheProductPage() {
    QList<QUrl> opened;
    setPageOpener([&](const QUrl& url) { opened << url; });
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* link = dialog.linkLabel();
    QCOMPARE(link->text(), QStringLiteral("https://trelvo.example"));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    const auto color = [link] { return link->palette().color(QPalette::WindowText); };
    QCOMPARE(color(), QColor(Qt::blue));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(color(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(color(), QColor(Qt::blue));

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{productPageUrl()});
    QVERIFY(productPageUrl().toString().startsWith(QStringLiteral("https://trelvo.example/")));
    setPageOpener({});
  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
