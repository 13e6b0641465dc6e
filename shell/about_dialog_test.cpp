// The About dialog: the keys that close it, its link and the program's icon.
#include "shell/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include "shell/help_links.h"
#include "shell/program_icon.h"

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

  void showsTheProgramsIcon() {
    AboutDialog dialog;
    const QImage ours = programIcon().pixmap(32, 32).toImage();
    QVERIFY(!ours.isNull());
    const QImage stock = dialog.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32).toImage();
    const QImage shown = dialog.findChild<QLabel*>(QStringLiteral("ProgramIcon"))->pixmap().toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), ours.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(shown.convertToFormat(QImage::Format_ARGB32) != stock.convertToFormat(QImage::Format_ARGB32));

  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
