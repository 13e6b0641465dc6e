// The About dialog: the keys that close it, its link, the program's icon and
// the settings folder it names.
#include "shell/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include "shell/help_links.h"
#include "shell/program_icon.h"

// Qt Test runs the private slots as tests, and the slot ending in _data supplies the rows for the
// test of the same name. Every test builds its own dialog, so none depends on what another left in
// the window.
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
    // QApplication::focusWidget() is null while no window of the program is active, so the test
    // waits before asking for it.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    // The key goes to the focused control, as a real one would, so a dialog that checked only its
    // own keyPressEvent could miss it.
    QTest::keyClick(focused, Qt::Key(key));
    QCOMPARE(dialog.isVisible(), !closes);
    // A key that should be ignored must also leave the dialog usable: OK still closes it.
    if (!closes) {
      QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
      QVERIFY(!dialog.isVisible());
    }
  }

  void linkTurnsRedUnderTheMouseAndOpensTheProductPage() {
    QList<QUrl> opened;
    // Records the URLs instead of opening a browser.
    setPageOpener([&](const QUrl& url) { opened << url; });
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* link = dialog.linkLabel();
    QCOMPARE(link->text(), QStringLiteral("https://trelvo.example"));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    const auto color = [link] { return link->palette().color(QPalette::WindowText); };
    QCOMPARE(color(), QColor(Qt::blue));
    // Enter and leave are sent by hand, so the result does not depend on moving the real pointer.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(color(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(color(), QColor(Qt::blue));

    // The click is a press followed by a release; the exact list comparison also proves that the
    // pair opens the page once, not twice.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{productPageUrl()});
    QVERIFY(productPageUrl().toString().startsWith(QStringLiteral("https://trelvo.example/")));
    // The lambda refers to the local list, so it is replaced before the list goes out of scope.
    setPageOpener({});
  }

  void showsTheProgramsIconAndWhereTheSettingsAre() {
    AboutDialog dialog;
    const QImage ours = programIcon().pixmap(32, 32).toImage();
    QVERIFY(!ours.isNull());
    const QImage stock = dialog.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32).toImage();
    const QImage shown = dialog.findChild<QLabel*>(QStringLiteral("ProgramIcon"))->pixmap().toImage();
    // QImage equality also compares the pixel format, so both sides are converted to the same one
    // first.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), ours.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(shown.convertToFormat(QImage::Format_ARGB32) != stock.convertToFormat(QImage::Format_ARGB32));

    // A long folder keeps its start and end in view and is whole in the tip.
    const QString folder = QStringLiteral("/home/") + QString(60, QLatin1Char('u')) + QStringLiteral("/.config/trelvo/");
    // The folder has 6 + 60 + 16 = 82 characters, meant to be too wide for the 305-pixel label.
    dialog.setSettingsFolder(folder);
    const QString text = dialog.settingsLabel()->text();
    QVERIFY2(text.startsWith(QStringLiteral("Settings: /home/")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(".config/trelvo/")), qPrintable(text));
    QVERIFY(dialog.settingsLabel()->fontMetrics().horizontalAdvance(text) <= dialog.settingsLabel()->width());
    QCOMPARE(dialog.settingsLabel()->toolTip(), QStringLiteral("Settings: ") + folder);
    // A short folder must appear whole, and must replace the elided text of the first call.
    dialog.setSettingsFolder(QStringLiteral("/opt/trelvo/"));
    QCOMPARE(dialog.settingsLabel()->text(), QStringLiteral("Settings: /opt/trelvo/"));
  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
