// MainWindow: the program's only primary window. It owns the scan's records,
// the settings and the scan controller for the whole run, shows the results
// grid, the filter bar, the redirect-chain pane and the status bar, carries
// the main menu's commands, and presents the scan: it takes the controller's
// ScanEvents and decides what the grid, status bar, menus and messages show.
// Start-up (creation, first show) and shutdown (close question, saving the
// settings, ending the process) happen here too.
#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QMainWindow>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/scan_data.h"
#include "reports/chain_recheck.h"
#include "views/grid_menu.h"
#include "scan/scan_progress.h"
#include "scan/scan_events.h"
#include "scan/sitemap_loader.h"
#include "settings/settings.h"

class AboutDialog;
class CompareDialog;
class FilterBar;
class GridMenu;
class QAction;
class QDockWidget;
class QProgressBar;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class RawHeaderWindow;
class ResultsGrid;
class ResultsModel;
class ScanController;
class ScanJournalWriter;
class SummaryPanel;
enum class SummaryChart;
class UserPrompts;
class OptionsDialog;
class ConnectionsDialog;
class ProxyPasswords;
struct ScanOptions;

class MainWindow : public QMainWindow, public ScanEvents, private SitemapLoaderEvents {
  Q_OBJECT

 public:
  // Runs the whole start-up: the window with its grids and placeholder
  // lines, the take-over of a hand-off file, the settings, the slot clients
  // and the Raw Header window. prompts must outlive the window. programFolder
  // holds the settings and hand-off files; empty means the executable's own
  // folder (tests pass a temporary one). Either is used while it is writable,
  // else the user's settings folder (settings/settings_folder.h).
  explicit MainWindow(UserPrompts& prompts, const QString& programFolder = {});
  ~MainWindow() override;

  // The folder of the program's own files, ending in a separator.
  const QString& ProgramFolder() const { return m_programFolder; }
  ScanData& data() { return m_data; }
  Settings& settings() { return m_settings; }
  ScanController& controller() { return *m_controller; }
  UserPrompts& prompts() { return m_prompts; }
  FilterBar* filterBar() const { return m_filterBar; }
  ResultsGrid* resultsGrid() const { return m_results; }
  ResultsGrid* chainGrid() const { return m_chain; }
  GridMenu* gridMenu() const { return m_menu; }
  RawHeaderWindow* rawHeaderWindow() const { return m_rawHeader; }
  AboutDialog* aboutDialog() const { return m_about; }
  OptionsDialog* optionsDialog() const { return m_options; }
  ConnectionsDialog* connectionsDialog() const { return m_connections; }
  ProxyPasswords& proxyPasswords() { return *m_proxyPasswords; }
  // The options a scan starting now takes: the settings, with the proxy's
  // password filled in when it is at hand.
  ScanOptions scanOptions() const;
  // The status bar's progress bar: shown while a scan runs or a list or
  // report loads.
  QProgressBar* progressBar() const { return m_progressBar; }
  // The bar between the results grid and the chain pane.
  QSplitter* splitter() const { return m_splitter; }
  // The day scans start on, for the file names the save dialogs offer; tests
  // set a fixed one.
  void setToday(std::function<QDate()> today) { m_today = std::move(today); }
  // The name a save dialog offers: the list's name (the URL file's or the
  // report's, "urls" for the clipboard), the day its scan started, the suffix.
  QString suggestedFileName(const QString& suffix, const QString& part = {}) const;
  // The Summary dock ("View" -> "Summary") and the panel in it.
  QDockWidget* summaryDock() const { return m_summaryDock; }
  SummaryPanel* summaryPanel() const { return m_summary; }

  // A long load's progress in the status bar: share 0 to 1 of the work done
  // (negative: unknown), text with %p for the percentage. hideLoadProgress
  // hides the bar again.
  void showLoadProgress(double share, const QString& text);
  void hideLoadProgress();
  // Recomputes the Summary panel from the visible lines now, if it is shown.
  void refreshSummary();

  // Copies what the window itself holds of the settings (the Raw Header
  // window's place and visibility) into settings(); call before SaveSettings.
  void storeWindowSettings();

  // The scan journal's file: in the state folder ($XDG_STATE_HOME/trelvo/,
  // ~/.local/state/trelvo/ by default) for a program that keeps its
  // settings in the user's folder, beside the settings in a portable copy.
  QString journalFile() const { return m_journalFile; }
  // Offers to go on with the scan the journal holds, if there is one: yes
  // restores its rows and checks the rest; no shows its rows as an opened
  // report (the journal stays until the next scan). The window does it once
  // it shows.
  void offerResume();

  // Starting a new instance of the program after a hand-off; tests replace it.
  void setInstanceStarter(std::function<void()> starter) { m_startInstance = std::move(starter); }
  // Ending the process once the settings are saved at close (exit code 0 at
  // once); tests replace it.
  void setProcessEnder(std::function<void()> ender) { m_endProcess = std::move(ender); }
  // How often a long command (loading, reading, saving) lets the window
  // repaint and shows its progress: every 50 ms, and the status bar's
  // progress bar every fourth time at most; a test sets 0 to see every step
  // however fast the machine.
  void setRepaintInterval(int ms) { m_repaintIntervalMs = ms; }
  int repaintInterval() const { return m_repaintIntervalMs; }

  // The program-wide error handler: every menu command, button, timer and
  // handler of the window runs its work through guarded, so what the work
  // throws is shown in a message box (without a nested event loop) and both
  // grids leave any bulk update, instead of unwinding through Qt.
  template <typename Work>
  void guarded(Work&& work) {
    try {
      work();
    } catch (const std::exception& error) {
      ApplicationEvents1Exception(error.what());
    }
  }
  void ApplicationEvents1Exception(const std::string& message);

  // The main menu's commands.
  // "Load URLs from file" and "Open report" on a file named already (a
  // command-line argument, a file manager's double-click): no file dialog.
  void loadUrlFile(const QString& fileName);
  void openReportFile(const QString& fileName);

  void LoadURLsfromclipboard1Click();
  void LoadURLsfromfile1Click();
  void LoadURLsfromsavedreport1Click();
  // Asks for a sitemap's URL and reads it (and the sitemaps an index names)
  // on the event loop, the status bar showing how far; the scan of the page
  // URLs found starts once all are read. "Abort Scan" stops the reading.
  void LoadURLsfromsitemapURL1Click();
  // The loader of that command, for tests (its limits, whether it runs).
  SitemapLoader& sitemapLoader() { return *m_sitemapLoader; }
  void OpenReport1Click();
  void SaveReport1Click();
  void Saveascsvfile1Click();
  void SaveRedirectsasCSVfile1Click();
  void SaveasHTMLreport1Click();
  void HTTPSettings1Click();
  void Connections1Click();
  void Howtoguide1Click();
  void Contact1Click();
  void About2Click();

  // Checking URLs again and comparing with a report, once a scan has ended
  // or a report is open (main_window_recheck.cpp). The re-check commands run
  // a scan of those origin URLs alone; when it ends, each new chain takes
  // its old chain's place and every other row stays.
  void Recheckfailed1Click();
  void RecheckRateLimited1Click();
  void RecheckSelected1Click();
  void CompareWithReport1Click();
  // The last comparison shown; null before the first.
  CompareDialog* compareDialog() const { return m_compareDialog; }

  // The grids' context menu, on the grid it was opened on.
  void CopyAllURLs1Click();
  void CopyURL1Click();
  void CopyCellcontent1Click();
  void Runallinanewinstance1Click();
  void Runselectedinnweinstance1Click();

  // Lists the rows of one redirect chain in the chain pane, origin first;
  // append keeps the lines already there (the caller holds one bulk update).
  void ShowChain(int chainId, bool append);
  // Sets every results-grid line visible or hidden by the filter bar's
  // state (whatever window is active) and refreshes the two counts.
  void ApplyFilter();

  // Disables (false) or re-enables the menus that load, save, export or
  // change settings.
  void EnableScanMenus(bool enabled);
  // The three status-bar panels ("URLs: ...", "Finished: ...", "Status: ...")
  // and the "Total rows:" / "Filtered rows:" counters, written once the
  // current event has run.
  void setStatusBar(const std::string& urls, const std::string& finished, const std::string& status);
  // The diagnostics view (Ctrl+Alt+F9) is on: it shows the client states.
  bool DiagnosticsOn() const { return m_diagnosticsOn; }

 signals:
  // The end of a scan has been shown (message, menus, progress bar).
  void scanEndShown(ScanOutcome outcome);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ScanEvents: the scan as the window shows it.
  void scanStarted() override;
  void rowRecorded(int row, bool isOrigin) override;
  void chainEnded(int chainId) override;
  void originRowChanged(int row) override;
  void countsChanged(const ScanCounts& counts) override;
  void scanEnded(ScanOutcome outcome) override;
  void error(const std::string& message) override;
  bool wantsClientStates() const override { return m_diagnosticsOn; }
  void clientStatesChanged(const std::string& text) override;

  void createMenus();
  // The re-check and compare items, added at the end of the URL and report menus.
  void createRecheckCommands(QMenu* urls, QMenu* reports);
  // Takes the rows aside and starts the scan of the origin rows' URLs;
  // noneText is the message when there is none.
  void startRecheck(const std::vector<int>& originRows, const char* noneText);
  // At a scan's end: joins a re-check's chains into the rows taken aside and
  // shows all lines again.
  void finishRecheck();
  // The keys of the menu commands, and the window's commands without a menu
  // item (Quit, Find, Esc for Abort, F10 for the menu bar).
  void createShortcuts();
  QWidget* createToolPanel();
  QWidget* createDiagnosticsPanel();
  QWidget* createChainArea();
  void createStatusBar();
  void createSummaryDock();
  // The scan's progress bar: shown at its start, refreshed by a timer,
  // hidden at its end.
  void startScanProgress();
  void updateScanProgress();
  void endScanProgress();
  // Shows or hides the progress bar; the settings line gives it its place.
  void setProgressShown(bool shown);
  // The settings line in the status bar, whole in its hint too.
  void showSettingsLine();
  // Gives the results grid its share of the splitter's height, the chain
  // pane the rest.
  void keepSplitterShare();
  // The list name the save dialogs offer, from the file the rows come from
  // (without a date it ends in); empty for the clipboard.
  void setListName(const QString& fileName);
  // The Summary panel is recomputed once the current event has run, if shown.
  void scheduleSummary();
  void summaryBarClicked(SummaryChart chart, int index);
  // The docks' places and visibility, in view.dat in the program folder.
  void loadViewState();
  void saveViewState();
  // The menu item `name` with caption, running handler through guarded.
  void addCommand(QMenu* menu, const char* name, const char* caption, void (MainWindow::*handler)());
  // The action runs handler through guarded.
  void connectCommand(QAction* action, void (MainWindow::*handler)());
  void loadSettings();
  // The common ending of the loading commands: the scan starts, or the
  // message says what was expected.
  void finishLoading(bool refreshStatusBar);
  // Empties the URL queue on a thread of its own while the window keeps
  // repainting: a scan aborted early leaves up to millions of URLs in it.
  void emptyQueueAside();
  // Reads a report into the rows and the results grid (one line per origin
  // row); the chain pane and the Raw Header text are emptied with the rows.
  // Returns the origin rows in file order.
  std::vector<int> readReport(const QString& fileName);
  void toggleDiagnostics();
  void connectGrid(ResultsGrid* grid);
  // A results-grid header click: sorts by that column, the same column
  // again in the other direction.
  void VSTHeaderClick(int column);
  // A line picked in the results grid: its header and its chain.
  void VSTChange();
  // A line picked in the chain pane: that step's header.
  void VST2Change();
  void handOff(bool onlySelected);
  // Writes the status texts and row counts at most once per event-loop turn.
  void scheduleStatusRefresh();
  void refreshStatus();
  // Before a scan starts: the password of the chosen proxy at hand, asked
  // for when no secret store has it. Throws Error, before anything of the
  // scan has changed, when the user cancels.
  void requireProxyPassword();
  // SitemapLoaderEvents.
  void sitemapProgress(int read, int known) override;
  void sitemapsLoaded(const SitemapResult& result) override;

  UserPrompts& m_prompts;
  QString m_programFolder;
  QString m_settingsProblem;  // why settings cannot be kept, reported at start
  ScanData m_data;
  Settings m_settings;
  // The settings line of the rows shown: the scan's, as it started, or
  // the word that an opened report does not record them. Empty before any
  // rows: the settings of now then stand in.
  std::string m_rowsSettings;
  std::unique_ptr<ScanController> m_controller;
  std::unique_ptr<SitemapLoader> m_sitemapLoader;
  std::vector<std::string> m_sitemapUrls;  // those asked for last
  QString m_lastSitemapUrl;                 // the dialog's text the next time
  // Starts a scan over the loaded queue (in the scan's order already) with a
  // new journal; resumed: the rows restored from the journal stay.
  void runScan(bool resumed = false);
  // Writes the journal's buffer; to the disk with sync. A journal that
  // cannot be written stops the scan with its message.
  void flushJournal(bool sync);
  QString m_journalFile;
  std::unique_ptr<ScanJournalWriter> m_journal;
  QTimer* m_journalTimer = nullptr;
  int m_journalTicks = 0;
  bool m_resuming = false;  // scanStarted shows the restored rows
  bool m_resumeOffered = false;
  std::function<void()> m_startInstance;
  std::function<void()> m_endProcess;
  int m_repaintIntervalMs = 50;
  bool m_handoffPending = false;
  bool m_diagnosticsOn = false;
  int LastSortColumn = 0;
  bool SortAscending = false;
  GridHit LastHit;  // its line follows a sort; forgotten when its grid's lines are cleared
  std::string m_statusTexts[3];
  QString m_listName;
  QDate m_scanDate;  // the day the rows' scan started; none for an opened report
  std::function<QDate()> m_today = [] { return QDate::currentDate(); };
  bool m_splitterMoved = false;  // by the user, now or in an earlier session
  // The results grid's share of the height it shares with the chain pane:
  // most of it, for the chain pane's handful of hops, until the user moves
  // the bar.
  double m_resultsShare = 0.7;
  QAction* m_abortAction = nullptr;

  QList<QMenu*> m_scanMenus;  // the first three menus, greyed during a scan
  QPushButton* m_abortButton = nullptr;
  QPushButton* m_headerButton = nullptr;
  FilterBar* m_filterBar = nullptr;
  std::unique_ptr<ResultsModel> m_resultsModel;
  std::unique_ptr<ResultsModel> m_chainModel;
  ResultsGrid* m_results = nullptr;
  ResultsGrid* m_chain = nullptr;
  GridMenu* m_menu = nullptr;
  QTimer* m_statusTimer = nullptr;
  QSplitter* m_splitter = nullptr;
  QWidget* m_diagnostics = nullptr;
  QPlainTextEdit* m_clientStates = nullptr;
  QPlainTextEdit* m_activeUrls = nullptr;
  QLabel* m_panels[4] = {};
  QProgressBar* m_progressBar = nullptr;
  QTimer* m_progressTimer = nullptr;
  ScanProgress m_progress;
  QElapsedTimer m_progressClock;
  QMenu* m_viewMenu = nullptr;
  QDockWidget* m_summaryDock = nullptr;
  SummaryPanel* m_summary = nullptr;
  QTimer* m_summaryTimer = nullptr;    // while a scan runs and the panel shows
  QTimer* m_summaryPending = nullptr;  // one recompute after the current event
  RawHeaderWindow* m_rawHeader = nullptr;
  AboutDialog* m_about = nullptr;
  OptionsDialog* m_options = nullptr;
  ConnectionsDialog* m_connections = nullptr;
  std::unique_ptr<ProxyPasswords> m_proxyPasswords;
  ChainRecheck m_recheck;
  CompareDialog* m_compareDialog = nullptr;
};
