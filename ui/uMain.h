// The program's one window, TFormMain: three pages ("Auswahl Datenbanken", "Bild Browser",
// "Bilddaten"), the status bar, the menus and the dialogs. Controls carry the names of
// the window's design; event handlers are plain public methods named after control and
// event, so they can be driven without a screen.
#pragma once

#include "DatabaseList.h"
#include "DatabaseOpening.h"
#include "Dialogs.h"
#include "SaveTargets.h"
#include "Settings.h"
#include "TImageBrowser.h"
#include "TInstanceMutex.h"
#include "TLongJob.h"
#include "TTileList.h"
#include "UpdateActions.h"
#include "VclControls.h"

#include "VLThumbsDB.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QMainWindow>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace orv::report {
struct TFileReport;
struct TInput;
struct TSearchIndexUse;
} // namespace orv::report

namespace orv {

class TFormMain;
class TImageCatalog;
class TRecordsModel;
class TRecordsView;
struct TRecordsTask;
struct TDetailField;
class TSearchIndexState;

// Private start-up message that the first showing posts to the window (WM_USER + 378).
inline constexpr int WM_STARTUP_MESSAGE = 0x057A;
inline const QEvent::Type StartupMessageEvent = QEvent::Type(QEvent::User + WM_STARTUP_MESSAGE);

// Raised by SaveSettings when the settings file exists but cannot be written.
class ESettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFormMainOptions {
    QString ExeName; // full name of the executable; empty: this process's
    QString InstanceName = QString::fromUtf8(InstanceMutexName);
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    using TOptions = TFormMainOptions;

    explicit TFormMain(QWidget* parent = nullptr) : TFormMain(TOptions{}, parent) {}
    explicit TFormMain(TOptions options, QWidget* parent = nullptr);
    ~TFormMain() override;

    // ---- controls ------------------------------------------------------------------
    QToolButton* btnMenu = nullptr; // caption-bar button "Menü", drops down pmMain
    QTabWidget* PageControl1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    // page 0
    QWidget* TabSheet1 = nullptr;
    TDesignPanel* pnlToolbar = nullptr;
    QLabel* NGHTMLLabel1 = nullptr;
    TListView* lvThumbDBs = nullptr;
    TButton* Button1 = nullptr;
    QLabel* lblLoad = nullptr;
    QProgressBar* pbLoad = nullptr;
    TButton* btnCancel2 = nullptr;
    // page 1
    QWidget* tsBildbrowser = nullptr;
    TDesignPanel* Panel1 = nullptr;
    TButton* btnSaveAll2 = nullptr;
    TWrapCheckBox* cbNoAutoload = nullptr;
    QLabel* Label2 = nullptr;
    QSlider* tbColumns = nullptr;
    TButton* btnRefresh = nullptr;
    TImageBrowser* AdvSmoothImageListBox1 = nullptr;
    // page 2
    QWidget* TabSheet2 = nullptr;
    TDesignPanel* pnlImageToolbar = nullptr;
    TButton* btnSaveAll = nullptr;
    QLabel* lblProgress = nullptr;
    // The tile page's header line: the search index in use; hidden while there is none.
    QLabel* lblSearchIndex = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TButton* btnCancel = nullptr;
    TButton* btnBack = nullptr;
    TButton* btnForward = nullptr;
    TTileList* AdvSmoothTileList1 = nullptr;
    QLineEdit* edtPathToStore = nullptr;
    TStatusBar* StatusBar2 = nullptr;
    // page 3: every record of the open cache
    QWidget* tsRecords = nullptr;
    QLineEdit* edtRecordFilter = nullptr;
    QLabel* lblRecords = nullptr;
    QTableView* tvRecords = nullptr;
    // the details pane beside the pages of a database
    QDockWidget* dwDetails = nullptr;
    QTableWidget* tvDetails = nullptr;
    // menus and actions
    TPopupMenu* PopupMenu1 = nullptr;
    QAction* miSaveImage = nullptr;
    QMenu* pmMain = nullptr;
    QAction* miOpenImage = nullptr;  // "Abbild öffnen...": a disk image's caches in the list
    QAction* miSaveReport = nullptr; // "Bericht speichern...": the open database's HTML report
    // "Suchindex wählen...": a Windows Search index for the open database's folder. None where
    // the index readers are not built.
    QAction* miSearchIndex = nullptr;
    QAction* acCallHelp = nullptr;   // ActionList1
    QAction* OnlineHilfe1 = nullptr; // pmMain's entry bound to acCallHelp
    QAction* miUpdateCheck = nullptr;
    QAction* miDetails = nullptr; // "Details anzeigen"
    // Save all names each file after its record and writes a manifest; off: random names.
    QAction* miEntryNames = nullptr;
    QAction* N1 = nullptr;
    QAction* ber1 = nullptr;
    // non-visual
    TOpenDialog Open;
    TFileOpenDialog FileOpenDialog1;
    QList<QIcon> VirtualImageList1; // the eight pictures of the image collection, 32 x 32
    TPictureContainer GDIPPictureContainer1;
    TWebUpdate WebUpdate;                     // the control-file address of the design until InitSettings
    std::unique_ptr<TWebUpdateWizard> wizard; // made when first needed
    TWebUpdateWizardGerman WebUpdateWizardGerman1;

    // ---- state ---------------------------------------------------------------------
    bool FbAnwendungStartet = false;
    bool FbIsAdmin = false;
    bool FbIsMobile = false;
    bool FCancel = false;
    std::int32_t FComeBackTo = 0;
    std::int32_t FCurrentTileIndex = 0;
    std::int32_t FCurrentImageListIndex = 0;
    QString FElevationCommand;
    QString FThumbCacheDirectory;
    QString FUserDataPath;
    QString myvalue;

    // The open database, or none. Only OpenThumbDB replaces it; closing releases it.
    std::unique_ptr<TVLThumbsDB> CurrentThumbsDB;
    // The file CurrentThumbsDB was opened from (not its temporary copy): the report reads it.
    QString FCurrentThumbDBFile;
    TInstanceMutex InstanceMutex;

    // ---- creation, settings, closing ------------------------------------------------
    void FormCreate();
    bool InitSettings();
    void FormShow();
    void SaveSettings();
    // The controls' settings, and the settings put onto the controls.
    TWindowSettings CurrentSettings() const;
    void ShowSettings(const TWindowSettings& settings);
    void FormClose();
    // This process found another instance running: it asked that one to come forward
    // and ends without showing a window.
    bool IsSecondInstance() const { return FbSecondInstance; }
    int RaiseRequests() const { return FRaiseRequests; }

    // ---- database list and opening ----------------------------------------------------
    void FillThumbDBList();
    void OpenThumbDB(const QString& FileName);
    void lvThumbDBsDblClick();
    void lvThumbDBsDblClickAt(const QPoint& clientPos);
    void lvThumbDBsEnter(); // opens the selected row, as a double click on it does
    void openThumbDBRow(int row);
    void Button1Click();
    // `orvanta FILE`: opens FILE as the button above would; a missing file is named unreadable.
    void OpenCommandLineFile();
    // A file named by path (the command line's, or one a second start sends): opened as
    // the picker would, with a box when it is missing or a folder.
    void OpenNamedFile(const QString& given);
    void btnCancelClick();
    // The status bar's first two panels show texts the layer made.
    void ShowStatus(const TStatusTexts& status);
    void StatusBar1Resize();
    static void FitStatusPanel(TStatusBar* Bar, int Index);
    static int GetTextWidth(const QFont& Font, const QString& Text);
    // Empties both views and disables paging, save-all and refresh: the state for a
    // database without entries.
    void ClearViews();
    bool LoopRunning() const { return FLoopDepth > 0; }
    // A long loop (tile page, browser fill, save all) starts; it runs until the job
    // ends. A request to open a database or to close the window that arrives meanwhile
    // (the loops let the window handle clicks) cancels the loop and is carried out once
    // it has ended, so the database the loop reads from stays valid.
    TLongJob StartLongJob(TLongJob::TOptions options);

    // ---- views, saving, update, help (their pages fill these in) ----------------------
    void SetupTileList();
    void ShowTilePage(bool Forward);
    void FillImageBrowser();
    void btnSaveAllClick(TButton* Sender);
    // Save all with entry names and a manifest ("Alle Bilder nach Datensatz benennen").
    void SaveAllNamed(const std::filesystem::path& folder);
    void tbColumnsChange();
    void btnRefreshClick();
    void AdvSmoothImageListBox1ContextPopup(const QPoint& MousePos, bool& Handled, bool ByKeyboard = false);
    void AdvSmoothTileList1ContextPopup(const QPoint& MousePos, bool& Handled, bool ByKeyboard = false);
    void btnBackClick();
    void btnForwardClick();
    void edtPathToStoreClick();
    void ChooseStorePath();
    void miSaveImageClick();
    // False when the folder is open to other users and the examiner, asked, does not
    // want to save there; asked once per folder and session.
    bool ConfirmSaveFolder(const QString& folder);
    // Where the pickers of save-all and the report start.
    QString SavePickerStart() const;
    void miSaveReportClick();
    // "Bericht speichern..." acts only on an open database and not during a long loop.
    void UpdateReportAction();
    // ---- Windows Search index ------------------------------------------------------------
    // An index serves the databases of one folder: the Windows.db or Windows.edb found there
    // when a database of that folder is opened, or the one picked for it. Opening a
    // database of another folder changes to that folder's own index, or to none.
    void miSearchIndexClick();
    // "Suchindex wählen..." acts only on an open database and not during a long loop.
    void UpdateSearchIndexAction();
    // OpenThumbDB's step: the index for the new database's folder, joined with the database.
    void PrepareSearchPaths();
    // The index file in use; empty: none.
    QString SearchIndexFile() const;
    // The index in use as a report names it; none while none is in use.
    std::optional<report::TSearchIndexUse> SearchIndexUse() const;
    // The index in use and how many pictures it resolved, in the tile page's header line.
    void ShowSearchIndexStatus();
    // The original path of an entry of the open database; empty when it does not resolve.
    QString TilePath(std::int32_t entry) const;
    // Fills the path fields of a report of the open database from the index in use; safe on
    // any thread. Empty when no index is in use.
    std::function<void(report::TFileReport&)> ReportPathResolver() const;
    // Hashes an index file for a report; empty where the index readers are not built.
    std::function<std::string(const std::filesystem::path&)> ReportFileSha256() const;

    // ---- disk images ----------------------------------------------------------------------
    void miOpenImageClick();
    // Reads the image's profiles beside the window and lists their caches; a row opens by
    // its address (IMAGE#pN:/path).
    void OpenImage(const QString& file);
    // The open database as a report input: read through the image when it lies in one.
    report::TInput CurrentInput() const;

    // ---- records page and details pane -----------------------------------------------------
    // Reads the open cache's records beside the window (after OpenThumbDB; again when the
    // index in use changes); the page and the pane fill when it is done.
    void StartRecords();
    // Stops a read of the records and empties the page and the pane: another database comes.
    void StopRecords();
    bool RecordsReady() const;
    // The fields of an entry's record in the pane; -1: no picture selected.
    void ShowDetails(std::int32_t entry);
    std::int32_t DetailsEntry() const { return FDetailsEntry; }
    const std::vector<TDetailField>& DetailFields() const { return FDetails; }
    // Ctrl+C on the pane: the selected values, or every field with its label.
    void CopyDetails();
    // A row of the page selected: its picture, if it has one, is selected in the browser.
    void tvRecordsSelect(int shownRow);
    // Shows the pane where it belongs: on the pages of a database, while "Details anzeigen" is on.
    void UpdateDetailsPane();

    void miUpdateCheckClick();
    void ber1Click();
    void acCallHelpExecute();
    // Handler of the start-up message: resumes a command handed over by a restart.
    void WMStartupMessage();
    void CheckForUpdate();
    bool RestartElevated();
    void UpdateAfterElevation();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls();
    void CreatePage0();
    void CreatePage1();
    void CreatePage2();
    void CreateMenus();
    void CreateRecordsPage();
    void CreateImageAction();
    void ShowImageRows();
    std::optional<report::TInput> ImageInput(const QString& address) const;
    void CreateDetailsPane();
    void PollRecords();
    void ShowRecordsCount();
    void ShowDetailFields(std::vector<TDetailField> fields);
    bool DetailsKey(QObject* watched, QEvent* e);
    void CreateSearchIndexAction();
    // Shows the index's paths on the tiles of the current page.
    void RefreshTilePaths();
    void ApplyStyleColors();
    void StartInstanceChannel();
    void SignalFirstInstance();
    void BringToFront();
    void RunPendingRequests();
    void UpdateMinimumSize();
    TUpdateHost UpdateHost();

    TOptions FOptions;
    TSaveTargets FSaveTargets; // the last target and the folders the examiner accepted
    bool FbSecondInstance = false;
    bool FbClosed = false;
    int FRaiseRequests = 0;
    // What each connection to the instance channel has sent so far.
    QHash<QObject*, QByteArray> FInstanceCommands;
    int FLoopDepth = 0;
    std::optional<QString> FPendingOpen;
    bool FbCloseRequested = false;
    std::unique_ptr<QLocalServer> FInstanceChannel;

    // Which index serves the open database; none where the index readers are not built.
    std::shared_ptr<TSearchIndexState> FSearchIndexState;
    std::unordered_map<std::int32_t, QString> FEntryPaths;
    // Index reads the user stopped waiting for: they cannot be interrupted, so they end here.
    std::vector<std::future<void>> FAbandonedSearchTasks;

    // What the records page and the pane show; the layer's (made first in uMain.cpp, as the
    // format headers must come before Qt's).
    std::unique_ptr<TRecordsView> FRecords;
    TRecordsModel* FRecordsModel = nullptr;
    std::shared_ptr<TRecordsTask> FRecordsTask; // while the records are read
    std::future<void> FRecordsRun;
    QTimer* FRecordsTimer = nullptr;
    std::shared_ptr<report::TFileReport> FRecordsReport;
    std::string FRecordsWhy;
    std::vector<TDetailField> FDetails;
    std::int32_t FDetailsEntry = -1;
    bool FDetailsInFile = false; // the settings file names the pane's state
    // The image listed on the first page (and read by its open database), and each row's
    // address; no addresses while a folder is listed.
    std::shared_ptr<TImageCatalog> FImageCatalog;
    std::vector<QString> FListAddresses;
    TCaseDetails FCaseDetails; // of the last report, for the session
};

// Name of the local channel through which a second instance reaches the first.
QString InstanceChannelName(const QString& instanceName);

} // namespace orv
