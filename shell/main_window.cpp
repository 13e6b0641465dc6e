#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/cell_text.h"
#include "base/errors.h"
#include "base/safe_write.h"
#include "base/status_panels.h"
#include "reports/report_status.h"
#include "reports/scan_journal.h"
#include "reports/scan_summary.h"
#include "results/summary_filter.h"
#include "intake/handoff.h"
#include "intake/sitemap_document.h"
#include "intake/url_intake.h"
#include "scan/scan_controller.h"
#include "settings/settings_files.h"
#include "settings/settings_folder.h"
#include "shell/about_dialog.h"
#include "shell/connections_dialog.h"
#include "shell/options_dialog.h"
#include "shell/proxy_password.h"
#include "shell/tool_bar_layout.h"
#include "shell/user_prompts.h"
#include "results/results_model.h"
#include "views/filter_bar.h"
#include "views/raw_header_window.h"
#include "views/results_grid.h"
#include "views/screens_present.h"
#include "views/summary_panel.h"

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

QString ExecutableFolder() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

// The settings are written already; nothing else may run (no destructors,
// no further saving), and running requests are simply dropped.
void EndProcessAtOnce() {
  std::fflush(nullptr);
  std::_Exit(0);
}

constexpr int kPlaceholderLines = 1001;
// How often the scan's progress bar takes new figures, and the Summary panel
// at the most while a scan runs (longer when recomputing it takes long).
constexpr int kProgressPeriodMs = 500;
constexpr int kSummaryPeriodMs = 1000;
// The file of the docks' places: its first line names the format.
const QString kViewFile = QStringLiteral("view.dat");
const QByteArray kViewFormat = QByteArrayLiteral("Trelvo view 1");
// Its optional lines: the splitter's place once the user has moved it, and
// the folder of the last file picked in a file dialog.
const QByteArray kSplitterKey = QByteArrayLiteral("splitter");
const QByteArray kFolderKey = QByteArrayLiteral("folder");
constexpr quint32 kSwitchToConsole9 = 0x1008FE09;  // XF86XK_Switch_VT_9

// The scan journal of a program whose settings are in settingsFolder: the
// user's state folder when that is the user's settings folder, else beside
// the settings (a portable copy keeps all it writes together).
QString journalFileFor(const QString& settingsFolder) {
  if (settingsFolder != userSettingsFolder()) return settingsFolder + QStringLiteral("scan.journal");
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
  const QString folder = state + QStringLiteral("/trelvo/");
  QDir().mkpath(folder);
  return folder + QStringLiteral("scan.journal");
}

}  // namespace

MainWindow::MainWindow(UserPrompts& prompts, const QString& programFolder)
    : m_prompts(prompts),
      m_programFolder(programFolder.isEmpty() ? ExecutableFolder() : programFolder),
      m_endProcess(EndProcessAtOnce) {
  // Installed, the executable's folder is read-only: the user's folder then.
  const SettingsFolder settingsFolder = chooseSettingsFolder(m_programFolder);
  m_programFolder = settingsFolder.path;
  m_settingsProblem = settingsFolder.problem;
  m_journalFile = journalFileFor(m_programFolder);
  if (!m_settingsProblem.isEmpty()) m_prompts.showMessage(this, m_settingsProblem);
  m_startInstance = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };

  setObjectName(QStringLiteral("HttpAsyForm"));
  setWindowTitle(QStringLiteral("Trelvo"));
  setMinimumSize(200, 200);
  // The design size, no larger than the screen: it is the size the window
  // takes when it is no longer maximised (and where nothing maximises it).
  // The platform window first, so that its frame counts.
  create();
  const WindowPlace onScreen = placeOnScreensPresent(*this, {x(), y(), 1116, 756});
  if (onScreen.left != x() || onScreen.top != y()) move(onScreen.left, onScreen.top);
  resize(onScreen.width, onScreen.height);
  setWindowState(Qt::WindowMaximized);

  createMenus();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(createToolPanel());
  layout->addWidget(createDiagnosticsPanel());
  m_splitter = new QSplitter(Qt::Vertical, central);
  m_splitter->setObjectName(QStringLiteral("Splitter1"));
  m_splitter->setHandleWidth(5);
  m_splitter->setChildrenCollapsible(false);
  m_resultsModel = std::make_unique<ResultsModel>(m_data.resultRows, GridKind::Results);
  m_chainModel = std::make_unique<ResultsModel>(m_data.resultRows, GridKind::Chain);
  m_results = new ResultsGrid(*m_resultsModel, m_splitter);
  m_results->setObjectName(QStringLiteral("VST"));
  m_splitter->addWidget(m_results);
  m_splitter->addWidget(createChainArea());
  // The results grid takes most of the height at every screen size, the
  // chain pane (a handful of hops) the rest, until the user moves the bar.
  // The share is kept whatever the window's size (the splitter's own stretch
  // would keep only the pixels gained or lost apart).
  connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
    m_splitterMoved = true;
    const QList<int> sizes = m_splitter->sizes();
    if (sizes[0] + sizes[1] > 0) m_resultsShare = double(sizes[0]) / (sizes[0] + sizes[1]);
  });
  layout->addWidget(m_splitter, 1);
  setCentralWidget(central);
  createStatusBar();
  createSummaryDock();
  createShortcuts();
  qApp->installEventFilter(this);
  m_statusTimer = new QTimer(this);
  m_statusTimer->setSingleShot(true);
  m_statusTimer->setInterval(0);
  connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::refreshStatus);
  // The journal goes to the file once a second, to the disk every third.
  m_journalTimer = new QTimer(this);
  m_journalTimer->setInterval(1000);
  connect(m_journalTimer, &QTimer::timeout, this, [this] { guarded([this] { flushJournal(++m_journalTicks % 3 == 0); }); });

  m_menu = new GridMenu(this);
  connectCommand(m_menu->CopyAllURLs1, &MainWindow::CopyAllURLs1Click);
  connectCommand(m_menu->CopyURL1, &MainWindow::CopyURL1Click);
  connectCommand(m_menu->CopyCellcontent1, &MainWindow::CopyCellcontent1Click);
  connectCommand(m_menu->Runallinanewinstance1, &MainWindow::Runallinanewinstance1Click);
  connectCommand(m_menu->Runselectedinnweinstance1, &MainWindow::Runselectedinnweinstance1Click);
  connectCommand(m_menu->RecheckSelected1, &MainWindow::RecheckSelected1Click);
  connectGrid(m_results);
  connectGrid(m_chain);
  connect(m_results, &ResultsGrid::copyRequested, this, [this] {
    if (!m_resultsModel->placeholder()) guarded([this] { CopyUrls(*m_results, false); });
  });
  connect(m_chain, &ResultsGrid::copyRequested, this, [this] { guarded([this] { CopyUrls(*m_chain, false); }); });
  connect(m_results->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { guarded([this, column] { VSTHeaderClick(column); }); });
  connect(m_results, &ResultsGrid::picked, this, [this] { guarded([this] { VSTChange(); }); });
  connect(m_chain, &ResultsGrid::picked, this, [this] { guarded([this] { VST2Change(); }); });
  connect(m_filterBar, &FilterBar::applyRequested, this, [this] { guarded([this] { ApplyFilter(); }); });
  // The filter-by list holds FilterColumnChoice: the Options dialog and the
  // close save what it shows.
  // A TLS or page column's choice is offered only with its rows, and not
  // remembered.
  connect(m_filterBar, &FilterBar::choicePicked, this, [this](int choice) {
    if (!setting::FilterColumnChoice.allows(choice)) return;
    m_settings.FilterColumnChoice = choice;
    m_settings.FilterColumn = filterColumnFor(choice);
  });

  // The filter-by list: "Don't Filter" and the grid's captions without
  // "Chain ID"; the TLS and page columns' too while the grid shows them.
  const auto offerFilterChoices = [this] {
    std::vector<std::string> choices{"Don't Filter"};
    const ExtraColumns extras = m_resultsModel->extraColumns();
    for (int position = 0; position < m_resultsModel->columnCount(); ++position)
      if (position != Column::ChainId)
        choices.push_back(gridCaption(GridKind::Results, columnAtPosition(extras, position)));
    m_filterBar->setChoices(choices, extras);
  };
  offerFilterChoices();
  connect(m_resultsModel.get(), &QAbstractItemModel::columnsInserted, this, offerFilterChoices);
  connect(m_resultsModel.get(), &QAbstractItemModel::columnsRemoved, this, offerFilterChoices);
  connect(m_resultsModel.get(), &QAbstractItemModel::modelReset, this, offerFilterChoices);

  // A hand-off file left by another instance: its URLs are scanned as soon
  // as the window shows.
  guarded([this] { m_handoffPending = takeOverHandoffFile(m_programFolder, m_data.urlQueue); });
  // An empty ruled table until the first scan or report replaces it.
  m_resultsModel->fillPlaceholder(kPlaceholderLines);

  // The dialogs after the window, the Options dialog loading the settings
  // before the slot clients exist.
  m_about = new AboutDialog(this);
  m_about->setSettingsFolder(m_programFolder);
  m_options = new OptionsDialog(m_settings, m_programFolder, this);
  m_options->setCommandRunner([this](const std::function<void()>& work) { guarded(work); });
  m_options->setFilterChoiceHandler([this](int choice) { m_filterBar->pickChoice(choice); });
  // Loading the settings reads connections.dat too: the Connections dialog
  // shows what it read.
  connect(m_options, &OptionsDialog::settingsLoaded, this, [this] {
    showSettingsLine();
    m_connections->showSettings();
  });
  connect(m_options, &OptionsDialog::aboutToSave, this, &MainWindow::storeWindowSettings);
  // Its settings are read with the others; the dialog only shows them.
  m_connections = new ConnectionsDialog(m_settings, m_programFolder, this);
  m_connections->setCommandRunner([this](const std::function<void()>& work) { guarded(work); });
  m_proxyPasswords = std::make_unique<ProxyPasswords>(m_prompts, this);
  m_connections->setProxyPasswords(m_proxyPasswords.get());
  connect(m_connections, &ConnectionsDialog::settingsLoaded, this, [this] { showSettingsLine(); });
  loadSettings();
  m_controller = std::make_unique<ScanController>(
      m_data, [this] { return scanOptions(); }, *this, this);
  m_sitemapLoader = std::make_unique<SitemapLoader>(m_controller->sslContext(), readSitemapDocument,
                                                    static_cast<SitemapLoaderEvents&>(*this));

  m_rawHeader = new RawHeaderWindow(this);
  guarded([this] {
    // A bad line ends the reading, but the lines before it still place the
    // window; then the fault is shown.
    std::exception_ptr fault;
    try {
      loadRawHeaderPlace(m_settings, m_programFolder);
    } catch (...) {
      fault = std::current_exception();
    }
    m_rawHeader->restorePlace(m_settings.rawHeader);
    if (fault) std::rethrow_exception(fault);
  });
  loadViewState();
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // The grids go before the models they show.
  delete m_results;
  delete m_chain;
}

void MainWindow::connectGrid(ResultsGrid* grid) {
  connect(grid, &ResultsGrid::pressedAt, this, [this, grid](int line, int column) { LastHit = {grid, line, column}; });
  // The menu key opens the menu without a press: the remembered hit must
  // still name the line that was pressed, after a sort too, and nothing once
  // the grid's lines are gone (a new scan, a report, the chain pane filled
  // with another chain).
  const ResultsModel* model = &grid->resultsModel();
  connect(model, &ResultsModel::linesMoved, this, [this, grid](const std::vector<int>& newLineOf) {
    if (LastHit.grid == grid && LastHit.line >= 0) LastHit.line = newLineOf[size_t(LastHit.line)];
  });
  connect(model, &ResultsModel::linesCleared, this, [this, grid] {
    if (LastHit.grid == grid) LastHit = {};
  });
  connect(grid, &QAbstractItemView::doubleClicked, this, [this, grid](const QModelIndex& index) {
    if (LastHit.line >= 0 && columnCaption(grid->kind(), index.column()) == "Header") m_rawHeader->show();
  });
  connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
    guarded([&] {
      if (m_menu->PopupMenu1Popup(*grid)) m_menu->popup(grid->viewport()->mapToGlobal(pos));
    });
  });
}

void MainWindow::loadSettings() {
  // The dialog's controls hold the settings; it shows what was reached also
  // when a line fails, and the saved filter-by choice is picked as a user
  // would pick it, which fills the filter box with its remembered text.
  guarded([this] { m_options->loadSettings(); });
}

void MainWindow::connectCommand(QAction* action, void (MainWindow::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
}

void MainWindow::addCommand(QMenu* menu, const char* name, const char* caption, void (MainWindow::*handler)()) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(QString::fromUtf8(name));
  connectCommand(action, handler);
}

void MainWindow::createMenus() {
  QMenu* urls = menuBar()->addMenu(QStringLiteral("&Load and Check URLs"));
  urls->setObjectName(QStringLiteral("URL1"));
  addCommand(urls, "LoadURLsfromclipboard1", "Load URLs from &clipboard (URLs line by line)",
             &MainWindow::LoadURLsfromclipboard1Click);
  addCommand(urls, "LoadURLsfromfile1", "Load URLs from &file (txt,html,csv,xml)", &MainWindow::LoadURLsfromfile1Click);
  addCommand(urls, "LoadURLsfromsavedreport1", "Load URLs from saved &report",
             &MainWindow::LoadURLsfromsavedreport1Click);
  addCommand(urls, "LoadURLsfromsitemapURL1", "Load URLs from site&map URL...",
             &MainWindow::LoadURLsfromsitemapURL1Click);

  QMenu* reports = menuBar()->addMenu(QStringLiteral("&Save/Load Report"));
  reports->setObjectName(QStringLiteral("Save1"));
  addCommand(reports, "OpenReport1", "&Open Report", &MainWindow::OpenReport1Click);
  addCommand(reports, "SaveReport1", "&Save Report", &MainWindow::SaveReport1Click);
  reports->addSeparator();
  addCommand(reports, "Saveascsvfile1", "Save as &CSV file", &MainWindow::Saveascsvfile1Click);
  addCommand(reports, "SaveRedirectsasCSVfile1", "Save Re&directs as CSV file",
             &MainWindow::SaveRedirectsasCSVfile1Click);
  addCommand(reports, "SaveasHTMLreport1", "Save as &HTML report...", &MainWindow::SaveasHTMLreport1Click);

  QMenu* options = menuBar()->addMenu(QStringLiteral("Se&ttings"));
  options->setObjectName(QStringLiteral("Options1"));
  addCommand(options, "HTTPSettings1", "Set Various &Options", &MainWindow::HTTPSettings1Click);
  addCommand(options, "Connections1", "&Connections", &MainWindow::Connections1Click);

  // Filled once the docks exist (createSummaryDock).
  m_viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  m_viewMenu->setObjectName(QStringLiteral("View1"));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("About1"));
  addCommand(help, "Howtoguide1", "&How to guide", &MainWindow::Howtoguide1Click);
  addCommand(help, "Contact1", "&Contact", &MainWindow::Contact1Click);
  help->addSeparator();
  addCommand(help, "About2", "&About", &MainWindow::About2Click);

  createRecheckCommands(urls, reports);
  m_scanMenus = {urls, reports, options};
}

namespace {

// The platform's keys for a standard command, or ours where its keyboard
// scheme has none (Windows' scheme, the fallback of a bare platform, has no
// Quit key).
QList<QKeySequence> StandardOr(QKeySequence::StandardKey key, const QKeySequence& ours) {
  const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
  return keys.isEmpty() ? QList<QKeySequence>{ours} : keys;
}

}  // namespace

void MainWindow::createShortcuts() {
  const auto keys = [this](const char* name, const QList<QKeySequence>& sequences) {
    findChild<QAction*>(QString::fromUtf8(name))->setShortcuts(sequences);
  };
  keys("LoadURLsfromclipboard1", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)});
  keys("LoadURLsfromfile1", {QKeySequence(Qt::CTRL | Qt::Key_L)});
  keys("OpenReport1", StandardOr(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
  keys("SaveReport1", StandardOr(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
  keys("Summary1", {QKeySequence(Qt::CTRL | Qt::Key_I)});
  keys("Howtoguide1", StandardOr(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1)));

  // Commands of the window that no menu lists.
  const auto windowCommand = [this](const char* name, const QList<QKeySequence>& sequences,
                                    const std::function<void()>& work) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromUtf8(name));
    action->setShortcuts(sequences);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, work] { guarded(work); });
    return action;
  };
  windowCommand("Quit1", StandardOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)), [this] { close(); });
  windowCommand("Find1", StandardOr(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)),
                [this] { m_filterBar->focusText(); });
  // Esc reaches the controls when no scan runs (a dialog's own Esc is the
  // dialog's: window shortcuts never fire while it is open).
  m_abortAction = windowCommand("AbortScan1", {QKeySequence(Qt::Key_Escape)}, [this] { m_controller->AbortScan(); });
  m_abortAction->setEnabled(false);
  m_abortButton->setToolTip(QStringLiteral("Esc"));
  // As in GTK programs: F10 opens the first menu; Alt alone is Qt's own.
  windowCommand("MenuBar1", {QKeySequence(Qt::Key_F10)},
                [this] { menuBar()->setActiveAction(menuBar()->actions().constFirst()); });
}

QWidget* MainWindow::createToolPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("Panel1"));
  // One row where the window is wide enough; narrower (a small screen, the
  // Summary dock open) the row wraps rather than running under the window's
  // edge, where the counts lost their digits and the button its reach.
  auto* layout = new ToolBarLayout(panel);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(7);
  m_abortButton = new QPushButton(QStringLiteral("Abort Scan"), panel);
  m_abortButton->setObjectName(QStringLiteral("Button1"));
  m_abortButton->setFixedSize(91, 46);
  m_abortButton->setEnabled(false);
  connect(m_abortButton, &QPushButton::clicked, this, [this] {
    guarded([this] {
      if (m_sitemapLoader->running())
        m_sitemapLoader->cancel();
      else
        m_controller->AbortScan();
    });
  });
  m_filterBar = new FilterBar(m_settings.FilterTexts, panel);
  m_headerButton = new QPushButton(QStringLiteral("Show Received Header"), panel);
  m_headerButton->setObjectName(QStringLiteral("Button7"));
  m_headerButton->setMinimumSize(135, 46);
  m_headerButton->setMaximumHeight(46);
  connect(m_headerButton, &QPushButton::clicked, this, [this] { guarded([this] { m_rawHeader->toggle(); }); });
  layout->addWidget(m_abortButton);
  layout->addWidget(m_filterBar);
  // The counts wrap on their own: the filter controls stay together.
  layout->addWidget(m_filterBar->countsPanel());
  layout->addWidget(m_headerButton);
  panel->setMinimumHeight(53);
  return panel;
}

QWidget* MainWindow::createDiagnosticsPanel() {
  m_diagnostics = new QWidget;
  m_diagnostics->setObjectName(QStringLiteral("Diagnostics"));
  auto* layout = new QHBoxLayout(m_diagnostics);
  layout->setContentsMargins(4, 2, 4, 2);
  m_clientStates = new QPlainTextEdit(m_diagnostics);
  m_clientStates->setObjectName(QStringLiteral("Memo1"));
  m_clientStates->setReadOnly(true);
  m_activeUrls = new QPlainTextEdit(m_diagnostics);
  m_activeUrls->setObjectName(QStringLiteral("Memo2"));
  m_activeUrls->setReadOnly(true);
  m_activeUrls->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* activeButton = new QPushButton(QStringLiteral("Active URLs"), m_diagnostics);
  activeButton->setObjectName(QStringLiteral("Button8"));
  connect(activeButton, &QPushButton::clicked, this,
          [this] { guarded([this] { m_activeUrls->setPlainText(Local(m_controller->activeUrlsText())); }); });
  layout->addWidget(m_clientStates, 1);
  layout->addWidget(m_activeUrls, 2);
  layout->addWidget(activeButton, 0, Qt::AlignTop);
  m_diagnostics->setFixedHeight(160);
  m_diagnostics->hide();
  return m_diagnostics;
}

QWidget* MainWindow::createChainArea() {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("Panel3"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* caption = new QLabel(QStringLiteral("Redirection Chain"), area);
  caption->setObjectName(QStringLiteral("Panel6"));
  caption->setContentsMargins(4, 0, 0, 0);
  caption->setMinimumHeight(17);
  caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_chain = new ResultsGrid(*m_chainModel, area);
  m_chain->setObjectName(QStringLiteral("VST2"));
  layout->addWidget(caption);
  layout->addWidget(m_chain, 1);
  return area;
}

void MainWindow::createStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  const char* texts[] = {"URLs:", "Finished:", "Status:", ""};
  const int widths[] = {220, 130, 200, 0};
  for (int i = 0; i < 4; ++i) {
    m_panels[i] = new QLabel(QString::fromUtf8(texts[i]), bar);
    m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
    // A label of fixed size takes new text without a relayout of the bar:
    // the first three change with every finished request.
    if (widths[i]) m_panels[i]->setFixedSize(widths[i], m_panels[i]->sizeHint().height());
    bar->addWidget(m_panels[i], widths[i] ? 0 : 1);
  }
  // After the four panels, of fixed width for the same reason; its text
  // changes with its figures only a few times a second.
  m_progressBar = new QProgressBar(bar);
  m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
  m_progressBar->setFixedSize(m_progressBar->fontMetrics().horizontalAdvance(
                                  QStringLiteral("000000 / 000000 \u00b7 00000 req/s \u00b7 00 min 00 s left")) + 24,
                              m_panels[0]->height());
  m_progressBar->setTextVisible(true);
  m_progressBar->setAlignment(Qt::AlignCenter);
  bar->addWidget(m_progressBar, 0);
  setProgressShown(false);
  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(kProgressPeriodMs);
  connect(m_progressTimer, &QTimer::timeout, this, &MainWindow::updateScanProgress);
}

void MainWindow::createSummaryDock() {
  m_summaryDock = new QDockWidget(QStringLiteral("Summary"), this);
  m_summaryDock->setObjectName(QStringLiteral("SummaryDock"));
  m_summary = new SummaryPanel;
  auto* scroll = new QScrollArea(m_summaryDock);
  scroll->setWidget(m_summary);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumWidth(m_summary->minimumWidth() + scroll->verticalScrollBar()->sizeHint().width() + 4);
  m_summaryDock->setWidget(scroll);
  addDockWidget(Qt::RightDockWidgetArea, m_summaryDock);
  m_summaryDock->hide();
  QAction* toggle = m_summaryDock->toggleViewAction();
  toggle->setObjectName(QStringLiteral("Summary1"));
  toggle->setText(QStringLiteral("&Summary"));
  m_viewMenu->addAction(toggle);

  m_summary->charts()->setClickable([](SummaryChart chart, int index) {
    if (chart == SummaryChart::StatusClass) return filterForStatusClass(static_cast<StatusClass>(index)).has_value();
    if (chart == SummaryChart::ChainLength) return filterForChainLength(index).has_value();
    return false;
  });
  connect(m_summary->charts(), &SummaryCharts::barClicked, this,
          [this](SummaryChart chart, int index) { guarded([&] { summaryBarClicked(chart, index); }); });
  m_summaryTimer = new QTimer(this);
  m_summaryTimer->setInterval(kSummaryPeriodMs);
  connect(m_summaryTimer, &QTimer::timeout, this, &MainWindow::refreshSummary);
  m_summaryPending = new QTimer(this);
  m_summaryPending->setSingleShot(true);
  m_summaryPending->setInterval(0);
  connect(m_summaryPending, &QTimer::timeout, this, &MainWindow::refreshSummary);
  connect(m_summaryDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (!visible) {
      m_summaryTimer->stop();
      return;
    }
    scheduleSummary();
    if (m_controller && m_controller->running()) m_summaryTimer->start();
  });
}

void MainWindow::scheduleSummary() {
  if (m_summaryDock->isVisible() && !m_summaryPending->isActive()) m_summaryPending->start();
}

void MainWindow::refreshSummary() {
  if (!m_summaryDock->isVisible()) return;
  QElapsedTimer clock;
  clock.start();
  m_summary->setSummary(m_resultsModel->placeholder() ? ScanSummary{}
                                                      : summarize(m_resultsModel->lines(), m_data.resultRows, true));
  // A big list's summary may take a while: it never takes more than a
  // twentieth of the scan's time.
  m_summaryTimer->setInterval(std::max<int>(kSummaryPeriodMs, int(clock.elapsed()) * 20));
}

void MainWindow::summaryBarClicked(SummaryChart chart, int index) {
  std::optional<BarFilter> filter;
  if (chart == SummaryChart::StatusClass) filter = filterForStatusClass(static_cast<StatusClass>(index));
  if (chart == SummaryChart::ChainLength) filter = filterForChainLength(index);
  if (filter) m_filterBar->showOnly(filter->choice, filter->text, filter->statusClass);
}

void MainWindow::startScanProgress() {
  m_progress.start(0, m_data.TotalUrls);
  m_progressClock.start();
  m_progressBar->setRange(0, std::max(1, m_data.TotalUrls));
  m_progressBar->setValue(0);
  m_progressBar->setFormat(Local(m_progress.text()));
  setProgressShown(true);
  m_progressTimer->start();
  if (m_summaryDock->isVisible()) m_summaryTimer->start();
}

void MainWindow::updateScanProgress() {
  m_progress.sample(double(m_progressClock.elapsed()) / 1000, m_data.checkedUrls.count(), m_data.resultRows.RowCount());
  m_progressBar->setValue(std::min(m_progress.finished(), m_progressBar->maximum()));
  m_progressBar->setFormat(Local(m_progress.text()));
}

void MainWindow::endScanProgress() {
  m_progressTimer->stop();
  m_summaryTimer->stop();
  setProgressShown(false);
  scheduleSummary();
}

void MainWindow::showLoadProgress(double share, const QString& text) {
  if (share < 0) {
    m_progressBar->setRange(0, 0);
  } else {
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(int(std::clamp(share, 0.0, 1.0) * 1000));
  }
  m_progressBar->setFormat(text);
  setProgressShown(true);
}

void MainWindow::hideLoadProgress() {
  if (!m_controller || !m_controller->running()) setProgressShown(false);
}

void MainWindow::setProgressShown(bool shown) {
  // The bar takes the settings line's place: the line would be cut short
  // beside it on all but the widest screens, so it waits in the bar's hint.
  m_progressBar->setVisible(shown);
  m_panels[3]->setVisible(!shown);
}

void MainWindow::showSettingsLine() {
  const QString line = Local(m_settings.SettingsSummary);
  m_panels[3]->setText(line);
  m_panels[3]->setToolTip(line);
  m_progressBar->setToolTip(line);
}

void MainWindow::loadViewState() {
  QFile file(m_programFolder + kViewFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QList<QByteArray> lines = file.readAll().split('\n');
  // A file of another format or a damaged one leaves the docks as built.
  if (lines.size() < 2 || lines[0].trimmed() != kViewFormat) return;
  restoreState(QByteArray::fromBase64(lines[1].trimmed()));
  // Then "key=value" lines, each only when it differs from what a new
  // window has; a line this version does not know is passed over.
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals);
    const QByteArray value = line.mid(equals + 1);
    if (key == kSplitterKey) {
      const QList<QByteArray> parts = value.split(' ');
      bool ok1 = false;
      bool ok2 = false;
      const int results = parts.size() == 2 ? parts[0].toInt(&ok1) : 0;
      const int chain = parts.size() == 2 ? parts[1].toInt(&ok2) : 0;
      if (ok1 && ok2 && results > 0 && chain > 0) {
        m_resultsShare = double(results) / (results + chain);
        m_splitterMoved = true;
      }
    } else if (key == kFolderKey) {
      const QString folder = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
      if (QDir(folder).exists()) m_prompts.setLastFolder(folder);
    }
  }
}

void MainWindow::keepSplitterShare() {
  const int height = m_splitter->height() - m_splitter->handleWidth();
  const int results = int(height * m_resultsShare + 0.5);
  m_splitter->setSizes({results, height - results});
}

void MainWindow::saveViewState() {
  QByteArray text = kViewFormat + '\n' + saveState().toBase64() + '\n';
  if (m_splitterMoved) {
    const QList<int> sizes = m_splitter->sizes();
    text += kSplitterKey + '=' + QByteArray::number(sizes[0]) + ' ' + QByteArray::number(sizes[1]) + '\n';
  }
  if (!m_prompts.lastFolder().isEmpty())
    text += kFolderKey + '=' + m_prompts.lastFolder().toUtf8().toPercentEncoding("/") + '\n';
  writeFileSafely(m_programFolder + kViewFile, std::string_view(text.constData(), size_t(text.size())));
}

void MainWindow::ApplicationEvents1Exception(const std::string& message) {
  m_prompts.showMessage(this, Local(message));
  m_results->endBulkUpdate();
  m_chain->endBulkUpdate();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!m_handoffPending) {
    // Asked once the window is up, from the event loop (the question waits).
    if (!m_resumeOffered) {
      m_resumeOffered = true;
      QTimer::singleShot(0, this, [this] { guarded([this] { offerResume(); }); });
    }
    return;
  }
  m_handoffPending = false;
  m_resumeOffered = true;
  guarded([this] {
    if (handoffStartsScan(m_data.urlQueue, m_data.TotalUrls)) {
      requireProxyPassword();
      ScanController::OrderForScan(m_data.urlQueue);
      runScan();
    }
  });
}

void MainWindow::runScan(bool resumed) {
  m_journal.reset();
  m_journalTicks = 0;
  if (resumed) {
    m_resuming = true;
  } else {
    JournalStart start{m_settings.SettingsSummary, m_settings.tlsFacts,
                       m_settings.pageSignals || m_settings.followRefresh, {}, {}, {}};
    start.urls.reserve(m_data.urlQueue.size());
    for (const auto& entry : m_data.urlQueue.entries()) start.urls.push_back(entry.url);
    // A scan without its journal still runs: the message says what is at stake.
    try {
      m_journal = ScanJournalWriter::create(m_journalFile.toLocal8Bit().toStdString(), start);
    } catch (const Error& error) {
      m_prompts.showMessage(this, Local(std::string(error.what()) + "\nThe scan runs without its journal."));
    }
  }
  if (m_journal) m_journalTimer->start();
  m_controller->RunScan(true, resumed);
}

void MainWindow::flushJournal(bool sync) {
  if (!m_journal || m_journal->flush(sync)) return;
  const std::string message = m_journal->error();
  if (m_controller->running()) m_controller->AbortScan("Stopped: the scan journal could not be written");
  m_prompts.showMessage(this, Local(message + "\nWhat was recorded is kept; free some space, then restart Trelvo to resume the scan."));
}

void MainWindow::offerResume() {
  if (!QFile::exists(m_journalFile) || (m_controller && m_controller->running())) return;
  ResultRows rows;
  JournalContents contents;
  try {
    contents = readJournal(m_journalFile.toLocal8Bit().toStdString(), rows);
  } catch (const Error&) {
    return;  // nothing a scan could go on with (its start was never written whole)
  }
  CheckedUrls done;
  for (int row = 0; row < rows.RowCount(); ++row)
    if (!rows[row].isRedirect) done.add(rows[row].url);
  const bool resume = m_prompts.ask(this, QStringLiteral("Resume the interrupted scan (%1 of %2 URLs done)?")
                                              .arg(done.count())
                                              .arg(contents.start.urls.size()));
  m_results->beginBulkUpdate();
  m_resultsModel->clearPlaceholder();
  m_resultsModel->clearLines();
  m_chainModel->clearLines();
  m_rawHeader->clear();
  m_data.resultRows = std::move(rows);
  m_rowsSettings = contents.start.settingsSummary;
  if (!resume) {
    // Its rows as an opened report, to read and save.
    for (int row = 0; row < m_data.resultRows.RowCount(); ++row)
      if (!m_data.resultRows[row].isRedirect) m_resultsModel->appendLine(row, true);
    m_results->endBulkUpdate();
    m_filterBar->setCounts(m_resultsModel->lineCount(), m_resultsModel->visibleLineCount());
    const StatusPanels panels = showReportCounts(m_data, m_resultsModel->lineCount());
    setStatusBar(panels.urls, panels.finished, panels.status);
    refreshSummary();
    return;
  }
  m_results->endBulkUpdate();
  m_data.urlQueue.clear();
  m_data.urlQueue.setSorted(false);
  for (const std::string& url : contents.start.urls)
    if (!done.contains(url)) m_data.urlQueue.pushBack({url, 0, false});
  m_journal = ScanJournalWriter::resume(m_journalFile.toLocal8Bit().toStdString(), contents.validBytes);
  m_journalTicks = 0;
  m_journalTimer->start();
  m_resuming = true;
  requireProxyPassword();
  ScanController::OrderForScan(m_data.urlQueue);
  m_controller->RunScan(true, true);
}

ScanOptions MainWindow::scanOptions() const {
  ScanOptions options = scanOptionsFrom(m_settings);
  if (options.proxyMode == kThisProxy) options.proxyUrl = m_proxyPasswords->withPassword(options.proxyUrl);
  return options;
}

void MainWindow::requireProxyPassword() {
  if (m_settings.proxyMode == kThisProxy && !m_proxyPasswords->prepare(m_settings.proxyUrl))
    throw Error("The scan did not start: no password was given for the proxy " + m_settings.proxyUrl);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_abortButton->isEnabled() && !m_prompts.ask(this, QStringLiteral("Abort current scan and close application?"))) {
    event->ignore();
    return;
  }
  storeWindowSettings();
  try {
    // A folder that cannot be written was reported at start already.
    if (m_settingsProblem.isEmpty()) {
      ::SaveSettings(m_settings, m_programFolder);
      saveViewState();
    }
  } catch (const std::exception& error) {
    // The process ends next: a box that returned at once would never show.
    m_prompts.showMessageAndWait(this, Local(error.what()));
  }
  // The process ends at once: what the journal holds goes to the disk first.
  if (m_journal) m_journal->flush(true);
  event->accept();
  m_endProcess();
}

void MainWindow::storeWindowSettings() { m_settings.rawHeader = m_rawHeader->place(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_splitter && event->type() == QEvent::Resize) keepSplitterShare();
  // The window sees key releases before its controls do.
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers held = key->modifiers();
    // X keymaps turn Ctrl+Alt+F9 into the "switch to console 9" key; where no
    // console switch takes it first (Xvfb, nested X servers) it arrives as that.
    const bool f9 = key->key() == Qt::Key_F9 || key->nativeVirtualKey() == kSwitchToConsole9;
    if (f9 && (held & Qt::ControlModifier) && (held & Qt::AltModifier) && !key->isAutoRepeat() &&
        watched == static_cast<QObject*>(windowHandle())) {
      toggleDiagnostics();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::toggleDiagnostics() {
  m_diagnosticsOn = !m_diagnosticsOn;
  m_diagnostics->setVisible(!m_diagnostics->isVisible());
}

void MainWindow::LoadURLsfromclipboard1Click() {
  setListName({});
  const QByteArray text = QGuiApplication::clipboard()->text().toLocal8Bit();
  emptyQueueAside();
  loadUrlsFromText(std::string_view(text.constData(), size_t(text.size())), m_data.urlQueue);
  finishLoading(true);
}

void MainWindow::LoadURLsfromsitemapURL1Click() {
  if (m_sitemapLoader->running()) return;
  const std::optional<QString> answer = m_prompts.askLine(
      this, QStringLiteral("The URL of a sitemap or sitemap index (.xml or .xml.gz):"), m_lastSitemapUrl);
  if (!answer || answer->trimmed().isEmpty()) return;
  m_lastSitemapUrl = answer->trimmed();
  requireProxyPassword();
  m_sitemapUrls = {m_lastSitemapUrl.toLocal8Bit().toStdString()};
  EnableScanMenus(false);
  m_abortButton->setEnabled(true);
  showLoadProgress(-1, Local(sitemapProgressText(0, 1)));
  m_sitemapLoader->start(m_sitemapUrls, scanOptions());
}

void MainWindow::sitemapProgress(int read, int known) {
  showLoadProgress(known > 0 ? double(read) / known : -1, Local(sitemapProgressText(read, known)));
}

void MainWindow::sitemapsLoaded(const SitemapResult& result) {
  m_abortButton->setEnabled(false);
  EnableScanMenus(true);
  m_progressBar->hide();
  guarded([&] {
    if (result.cancelled) return;
    // What could not be read is told while the scan of the rest starts; the
    // box returns at once. A bomb of a thousand failures is told in part.
    constexpr size_t kShown = 20;
    std::string told;
    for (size_t i = 0; i < result.problems.size() && i < kShown; ++i)
      told += result.problems[i].url + ": " + result.problems[i].reason + "\n";
    if (result.problems.size() > kShown)
      told += "... and " + std::to_string(result.problems.size() - kShown) + " more\n";
    emptyQueueAside();
    loadUrlsFromList(result.urls, m_data.urlQueue);
    if (m_data.urlQueue.empty()) {
      std::string message = noSitemapUrlsMessage(m_sitemapUrls);
      if (!told.empty()) message += "\n\n" + told;
      m_prompts.showMessage(this, Local(message));
      return;
    }
    if (!told.empty())
      m_prompts.showMessage(this, Local("Some sitemaps could not be read, or only in part:\n\n" + told));
    finishLoading(true);
  });
}

// ScanEvents.

void MainWindow::scanStarted() {
  m_rowsSettings = m_settings.SettingsSummary;
  EnableScanMenus(false);
  m_resultsModel->clearPlaceholder();
  m_filterBar->ResetFilter();
  m_abortButton->setEnabled(true);
  m_abortAction->setEnabled(true);
  m_scanDate = m_today();
  m_rawHeader->clear();
  m_resultsModel->clearLines();
  m_chainModel->clearLines();
  if (std::exchange(m_resuming, false)) {
    // The rows an interrupted scan recorded, before the new ones.
    m_results->beginBulkUpdate();
    for (int row = 0; row < m_data.resultRows.RowCount(); ++row)
      if (!m_data.resultRows[row].isRedirect) m_resultsModel->appendLine(row, true);
    m_results->endBulkUpdate();
  }
  scheduleSummary();
  startScanProgress();
}

void MainWindow::chainEnded(int chainId) {
  if (m_journal) m_journal->addChain(m_data.resultRows, chainId);
}

void MainWindow::rowRecorded(int row, bool isOrigin) {
  if (!isOrigin) return;
  // The line is there, hidden, also when the filter cannot judge the row (a
  // numeric filter text that is no number): then the error is shown.
  m_resultsModel->appendLine(row, false);
  const int line = m_resultsModel->lineCount() - 1;
  guarded([&] { m_resultsModel->setLineVisible(line, ::RowPassesFilter(m_data.resultRows[row], m_filterBar->state())); });
}

// Repaints just the changed line.
void MainWindow::originRowChanged(int row) { m_resultsModel->rowChanged(row); }

void MainWindow::countsChanged(const ScanCounts& counts) {
  const StatusPanels panels = makeStatusPanels(counts.totalUrls, counts.redirects, counts.finished, counts.statusText);
  setStatusBar(panels.urls, panels.finished, panels.status);
}

void MainWindow::scanEnded(ScanOutcome outcome) {
  finishRecheck();
  m_journalTimer->stop();
  if (m_journal) {
    // A completed scan needs no journal; an aborted one keeps it, to go on
    // with at the next start.
    if (outcome == ScanOutcome::Completed && m_journal->error().empty())
      m_journal->remove();
    else
      flushJournal(true);
    m_journal.reset();
  }
  EnableScanMenus(true);
  m_abortButton->setEnabled(false);
  m_abortAction->setEnabled(false);
  m_prompts.showMessage(this, Local(scanEndMessage(outcome)));
  endScanProgress();
  emit scanEndShown(outcome);
}

void MainWindow::error(const std::string& message) { ApplicationEvents1Exception(message); }

void MainWindow::clientStatesChanged(const std::string& text) { m_clientStates->setPlainText(Local(text)); }

void MainWindow::EnableScanMenus(bool enabled) {
  for (QMenu* menu : m_scanMenus)
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) action->setEnabled(enabled);
}

void MainWindow::setStatusBar(const std::string& urls, const std::string& finished, const std::string& status) {
  m_statusTexts[0] = urls;
  m_statusTexts[1] = finished;
  m_statusTexts[2] = status;
  scheduleStatusRefresh();
}

// Hundreds of requests end per second in a big scan; the labels take only
// the last texts of each event-loop turn.
void MainWindow::scheduleStatusRefresh() {
  if (!m_statusTimer->isActive()) m_statusTimer->start();
}

void MainWindow::refreshStatus() {
  for (int i = 0; i < 3; ++i)
    if (!m_statusTexts[i].empty()) m_panels[i]->setText(Local(m_statusTexts[i]));
  m_filterBar->setCounts(m_resultsModel->lineCount(), m_resultsModel->visibleLineCount());
}

// Results grid, chain pane and filter.

void MainWindow::VSTHeaderClick(int column) {
  if (m_resultsModel->placeholder()) return;
  SortAscending = column == LastSortColumn ? !SortAscending : true;
  LastSortColumn = column;
  m_resultsModel->sortLines(column, SortAscending);
}

void MainWindow::VSTChange() {
  if (m_resultsModel->placeholder()) return;
  const int row = m_results->focusedRow();
  if (row < 0) return;
  const trow& r = m_data.resultRows[row];
  m_rawHeader->ShowRowHeader(r.header, "Received Header from:  " + r.url);
  ShowChain(r.chainId, false);
}

void MainWindow::VST2Change() {
  const int row = m_chain->focusedRow();
  if (row < 0) return;
  const trow& r = m_data.resultRows[row];
  m_rawHeader->ShowRowHeader(r.header, r.url);
}

void MainWindow::ShowChain(int chainId, bool append) {
  if (!append) {
    m_chain->beginBulkUpdate();
    m_chainModel->clearLines();
  }
  for (const int row : m_data.resultRows.chainRows(chainId)) m_chainModel->appendLine(row, true);
  if (!append) m_chain->endBulkUpdate();
}

void MainWindow::ApplyFilter() {
  if (m_resultsModel->placeholder()) return;
  m_filterBar->rememberText();
  // Applied whatever window is active: a filter applied while a dialog is
  // open must not leave every line shown under ticked boxes.
  m_results->beginBulkUpdate();
  m_resultsModel->ApplyFilter(m_filterBar->state());
  m_results->endBulkUpdate();
  m_filterBar->setCounts(m_resultsModel->lineCount(), m_resultsModel->visibleLineCount());
  scheduleSummary();
}

// Context menu.

void MainWindow::CopyAllURLs1Click() { CopyUrls(*m_menu->grid(), true); }

void MainWindow::CopyURL1Click() { CopyUrls(*m_menu->grid(), false); }

void MainWindow::CopyCellcontent1Click() { copyCellContent(LastHit); }

void MainWindow::Runallinanewinstance1Click() { handOff(false); }

void MainWindow::Runselectedinnweinstance1Click() { handOff(true); }

void MainWindow::handOff(bool onlySelected) {
  const ResultsModel& model = m_menu->grid()->resultsModel();
  handOffGridUrls(model.lines(), model.rows(), onlySelected, m_programFolder);
  m_startInstance();
}
