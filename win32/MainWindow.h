// The program's one window on Windows: the pages "Auswahl Datenbanken", "Bild Browser" and
// "Bilddaten", the status bar and the menu "Menü". It draws and forwards: what it shows
// and decides comes from window/ (rows, messages, paging, flows, settings).
#pragma once

#include "Controls.h"
#include "Dialogs.h"
#include "ImageGrid.h"
#include "Text.h"
#include "TileView.h"
#include "WinUpdate.h"

#include "WindowTexts.h"

#include "Job.h"
#include "SaveTargets.h"
#include "Settings.h"
#include "VLThumbsDB.h"

#include "CacheReport.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orv {
class TImageCatalog;
class TSearchIndexState;
class TRecordsView;
struct TRecordsTask;
struct TDetailField;
} // namespace orv

namespace orv::win {

// Private start-up message that the first showing posts to the window (WM_USER + 378).
inline constexpr UINT WM_STARTUP_MESSAGE = WM_USER + 378;
// A job beside the window ended.
inline constexpr UINT WM_JOB_ENDED = WM_APP + 1;
// A file a second start handed over, opened once its message has been answered.
inline constexpr UINT WM_OPEN_HANDED = WM_APP + 2;
// The records of the open cache have been read (or their read has ended).
inline constexpr UINT WM_RECORDS_READ = WM_APP + 3;
inline constexpr UINT_PTR RecordsTimer = 2; // the records page's count while they are read
// WM_COPYDATA from a second start: come forward, and open the file it names (UTF-16).
inline constexpr ULONG_PTR CopyDataRaise = 0x4F525631;
inline constexpr ULONG_PTR CopyDataOpen = 0x4F525632;

// For the program block: with "-elev=upd" on the command line the elevated update runs
// alone (no main window) and its exit code comes back; otherwise nothing.
std::optional<int> RunElevatedCommand();

class TMainWindow {
public:
    static constexpr const wchar_t* ClassName = L"OrvantaMainWindow";

    TMainWindow();
    ~TMainWindow();
    // False when another instance runs: it was asked to come forward (and open the file
    // of the command line), and this process ends.
    bool Create(int show);
    int Run();

private:
    // ---- controls ------------------------------------------------------------------
    HWND Hwnd = nullptr;
    TButtonCtrl btnMenu; // "Menü", drops down pmMain
    TTabsCtrl PageControl1;
    TStatusBarCtrl StatusBar1;
    // page 0
    TListViewCtrl lvThumbDBs;
    TButtonCtrl Button1;
    TLabelCtrl lblLoad;
    TProgressCtrl pbLoad;
    TButtonCtrl btnCancel2;
    // page 1
    TButtonCtrl btnSaveAll2;
    TCheckBoxCtrl cbNoAutoload;
    TLabelCtrl Label2;
    TTrackBarCtrl tbColumns;
    TButtonCtrl btnRefresh;
    TImageGrid AdvSmoothImageListBox1;
    // page 2
    TButtonCtrl btnSaveAll;
    TLabelCtrl lblProgress;
    TProgressCtrl ProgressBar1;
    TButtonCtrl btnCancel;
    TButtonCtrl btnBack;
    TButtonCtrl btnForward;
    TLabelCtrl lblSearchIndex;
    TTileView AdvSmoothTileList1;
    TEditCtrl edtPathToStore;
    TStatusBarCtrl StatusBar2;
    // page 3: every record of the open cache
    TEditCtrl edtRecordFilter;
    TLabelCtrl lblRecords;
    TListViewCtrl tvRecords;
    // the details pane beside the pages of a database
    TListViewCtrl lvDetails;
    HMENU pmMain = nullptr;
    HMENU PopupMenu1 = nullptr;
    TToolTips FHints;
    HACCEL FAccelerators = nullptr;
    std::vector<HWND> FPages[4];

    // ---- state ---------------------------------------------------------------------
    std::wstring FExeName;
    bool FbAnwendungStartet = true;
    bool FbIsMobile = false;
    std::int32_t FComeBackTo = 0;
    std::int32_t FCurrentTileIndex = 0;
    std::int32_t FCurrentImageListIndex = 0;
    int FPopupTag = -1; // PopupMenu1.Tag: the picture the menu acts on
    std::wstring FThumbCacheDirectory;
    std::wstring FUserDataPath;
    std::wstring FPickerTitle = Tx(texts::TargetForPictures);
    bool FDetailsShown = false; // "Details anzeigen"
    bool FDetailsInFile = false;
    std::unique_ptr<TVLThumbsDB> CurrentThumbsDB;
    std::wstring FCurrentThumbDBFile;
    HANDLE InstanceMutex = nullptr;
    TSaveTargets FSaveTargets;
    std::shared_ptr<TSearchIndexState> FSearchIndexState;
    std::unordered_map<std::int32_t, std::wstring> FEntryPaths;
    bool FSaving = false; // save all runs: its progress shows on page 2
    bool FEntryNames = false;
    TCaseDetails
        FCaseDetails; // of the last report, for the session // "Alle Bilder nach Datensatz benennen (mit Manifest)"

    // ---- a job beside the window -------------------------------------------------------
    struct TRunning {
        std::thread Thread;
        std::shared_ptr<TJob> Job;
        std::function<void()> OnTick;     // on the window's thread, while it runs
        std::function<void(TJob&)> OnEnd; // on the window's thread, after it ended
    };
    std::unique_ptr<TRunning> FRunning;
    std::array<bool, 5> FBlockedStates{}; // of the controls a job blocks, from before it
    std::optional<std::wstring> FPendingOpen;
    bool FbCloseRequested = false;
    bool FRecordsAfterFill = false; // the records are read once the fill has ended
    // The fill's pictures, handed from its thread to the window's.
    std::mutex FFillMutex;
    std::vector<TGridItem> FFillBatch;
    std::atomic<std::int32_t> FFillIndex{0};

    // ---- records page ------------------------------------------------------------------
    std::unique_ptr<TRecordsView> FRecords;
    std::shared_ptr<TRecordsTask> FRecordsTask; // while the records are read
    std::thread FRecordsThread;
    std::string FRecordsWhy;
    std::wstring FRecordCell; // the text handed to the list for the cell it asked for
    std::size_t FRecordSortColumn = static_cast<std::size_t>(-1);
    bool FRecordSortAscending = true;
    void CreateRecordsPage();
    void LayoutRecordsPage(const RECT& page);
    void StartRecords();
    void StopRecords();
    void RecordsRead();
    void ShowRecordsCount();
    void RecordFilterChanged();
    bool OnRecordsNotify(NMHDR* n);
    // The fields of a picture's record in the pane.
    void ShowDetails(std::int32_t entry);
    void CopyDetails();
    void ShowDetailFields();
    void tvRecordsSelect(int shownRow);
    std::int32_t FDetailsEntry = -1;
    std::vector<TDetailField> FDetails;

    // ---- creation, layout, messages ---------------------------------------------------
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void CreateControls();
    void CreateMenus();
    void Layout();
    void ShowPage(int page);
    void ApplyDarkStyle();
    bool OnCommand(int id, int code, HWND from);
    bool OnNotify(NMHDR* n, LRESULT& result);
    void DrawButton(const DRAWITEMSTRUCT& d);
    void DrawTab(const DRAWITEMSTRUCT& d);
    void PaintInfo(HDC dc);
    RECT PageRect() const;
    void ShowMainMenu();
    void FitStatusBar();

    // ---- start, settings, instance, close ----------------------------------------------
    bool InitSettings();
    TWindowSettings CurrentSettings() const;
    void ShowSettings(const TWindowSettings& settings);
    void SaveSettings();
    void SignalFirstInstance(HWND first);
    void BringToFront();
    void OnCopyData(const COPYDATASTRUCT& data);
    void FormClose();
    void WMStartupMessage();

    // ---- database list and opening -------------------------------------------------------
    void FillThumbDBList();
    void openThumbDBRow(int row);
    void Button1Click();
    void OpenNamedFile(const std::wstring& given);
    void OpenThumbDB(const std::wstring& fileName);
    void ShowStatus(const std::string& database, const std::string& count);
    void ClearViews();
    void PrepareSearchPaths(std::function<void()> then);
    void miSearchIndexClick();
    // ---- disk images: each user's caches of an image in the list, opened in place ------
    std::shared_ptr<TImageCatalog> FImageCatalog;
    std::vector<std::wstring> FListAddresses; // per row while an image is listed
    void miOpenImageClick();
    void ShowImageRows();
    std::optional<report::TInput> ImageInput(const std::wstring& address) const;
    // The open database as a report input: read through the image when it lies in one.
    report::TInput CurrentInput() const;
    void ShowSearchIndexStatus();
    std::wstring TilePath(std::int32_t entry) const;

    // ---- views and saving ---------------------------------------------------------------
    bool LoopRunning() const { return FRunning != nullptr; }
    void StartJob(std::function<void(TJob&)> work, std::function<void()> onTick, std::function<void(TJob&)> onEnd);
    void JobEnded();
    void SetBlocked(bool running);
    void ShowTilePage(bool Forward);
    void FillImageBrowser();
    void btnSaveAllClick(int tag);
    void SaveAllNamed(const std::filesystem::path& folder);
    void miSaveImageClick();
    void ChooseStorePath();
    bool ConfirmSaveFolder(const std::wstring& folder);
    std::wstring SavePickerStart() const;
    void ContextMenuAt(int row, POINT screen);
    void miSaveReportClick();
    void CallHelp();
    void ShowAbout();

    // ---- update and the restart with administrator rights ---------------------------------
    bool FbIsAdmin = false;
    std::string FElevationCommand;
    TWinUpdate FUpdate;
    void InitUpdate();
    void EnableUpdateCommand();
    void miUpdateCheckClick();
    void ElevationOffer();
    // Runs "<program> -elev=<command>" with the rights and waits for it; true when the
    // window was told to close (the new version runs).
    bool RestartElevated();
    void ReleaseInstanceMutex();
    void CheckForUpdate(bool reportUpToDate);
    void RunUpdateWizard();
    void UpdateAfterElevation();
};

} // namespace orv::win
