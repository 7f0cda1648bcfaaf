// Creation, first showing and closing of the window; the settings file; single instance.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "RecordsView.h"

#include "uMain.h"

#include "TIniFile.h"
#include "TStyleManager.h"
#include "UiPaths.h"
#include "UpdateConfig.h"

#include "UCheckPrivileges.h"
#include "UDirectories.h"
#include "VLBaseUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QLocalSocket>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace orv {

namespace {

const QString RaiseCommand = QStringLiteral("raise\n");
// "open\n" + the file's absolute path (UTF-8) + "\n": come forward and open the file.
const QByteArray OpenCommand = QByteArrayLiteral("open\n");
constexpr qint64 MaxCommandSize = 64 * 1024;

} // namespace

QString InstanceChannelName(const QString& instanceName) {
#ifdef _WIN32
    // Pipe names are machine-wide while the mutex is per session: the user keeps them apart.
    return instanceName + u'-' + qEnvironmentVariable("USERNAME") + QStringLiteral("-channel");
#else
    // Beside the lock file, in the user's own runtime folder.
    return TInstanceMutex::RuntimeFolder() + instanceName + QStringLiteral(".sock");
#endif
}

// ---- long loops --------------------------------------------------------------------------

TLongJob TFormMain::StartLongJob(TLongJob::TOptions options) {
    options.Cancel = &FCancel;
    // Each of these starts a loop of its own, and one loop runs at a time: while one
    // runs, a click on them could not act.
    options.Blocked = {btnRefresh, btnBack, btnForward, btnSaveAll, btnSaveAll2};
    options.OnEnd = [this, callerEnd = std::move(options.OnEnd)] {
        if (callerEnd)
            callerEnd();
        if (--FLoopDepth == 0 && (FPendingOpen || FbCloseRequested)) {
            // Run after the loop's caller has finished with the database, not inside it.
            QMetaObject::invokeMethod(
                this, [this] { RunPendingRequests(); }, Qt::QueuedConnection);
        }
    };
    ++FLoopDepth;
    return TLongJob(std::move(options));
}

void TFormMain::RunPendingRequests() {
    if (FLoopDepth > 0)
        return;
    if (FbCloseRequested) {
        FbCloseRequested = false;
        FPendingOpen.reset();
        close();
        return;
    }
    if (FPendingOpen) {
        const QString name = *FPendingOpen;
        FPendingOpen.reset();
        OpenThumbDB(name);
    }
}

// ---- creation -------------------------------------------------------------------------

TFormMain::TFormMain(TOptions options, QWidget* parent) : QMainWindow(parent), FOptions(std::move(options)) {
    if (FOptions.ExeName.isEmpty())
        FOptions.ExeName = QCoreApplication::applicationFilePath();
    CreateControls();
    FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::FormCreate() {
    FCancel = false;
    btnRefresh->setEnabled(false);
    FbIsAdmin = IsAdministrator();
    FElevationCommand.clear();
    FbAnwendungStartet = true;
    try {
        if (!InitSettings()) {
            if (FbSecondInstance) {
                SignalFirstInstance();
                return;
            }
        }
        ApplyStyleColors();
        // Updates come from the program itself, except in portable use and where a package
        // manager owns the installation.
        miUpdateCheck->setEnabled(!FbIsMobile && UpdateConfig().SelfUpdate);
        PageControl1->setCurrentIndex(0);
        SetupTileList();
        FillThumbDBList();
    } catch (const EDirectoryError& e) {
        // The window still opens, with an empty list.
        ShowException(this, ToQString(e.Text()));
    } catch (const std::exception& e) {
        ShowException(this, e);
    }
}

bool TFormMain::InitSettings() {
    // 1. single instance
    const bool lockTaken = InstanceMutex.Create(FOptions.InstanceName);
    if (!IsFirstInstance(lockTaken, !lockTaken && TInstanceMutex::IsHeldElsewhere(FOptions.InstanceName))) {
        FbSecondInstance = true;
        return false;
    }
    StartInstanceChannel();

    // 2. the Explorer cache folder, or the folder named on the command line
    const std::filesystem::path start = StartCacheFolderOfThisProcess();
    FThumbCacheDirectory =
        start.empty() ? QString() : IncludeTrailingPathDelimiter(QDir::toNativeSeparators(ToQString(start)));

    // 3. the update control file's address
    WebUpdate.URL = UpdateConfig().ControlUrl(ControlPathFirstInstance);

    // 4. portable mode
    const TSettingsPlace place = SettingsPlace(GetExeFolder(ToPath(FOptions.ExeName)), [this] {
        return GetUserDataFolder(ToPath(FOptions.ExeName), std::filesystem::path(UserDataSubFolder));
    });
    FbIsMobile = place.Portable;
    FUserDataPath = IncludeTrailingPathDelimiter(ToQString(place.Folder));

    // 5. settings
    const QString iniName = FUserDataPath + QString::fromUtf8(SettingsFileName);
    if (isExistingFile(iniName)) {
        const TIniFile ini(iniName);
        const QString section = QString::fromUtf8(SettingsSection);
        ShowSettings(ApplySettings(CurrentSettings(), [&](const std::string& key) -> std::optional<std::string> {
            const QString k = QString::fromStdString(key);
            if (!ini.ValueExists(section, k))
                return std::nullopt;
            return ini.ReadString(section, k, {}).toStdString();
        }));
    }

    // 6. title
    setWindowTitle(QString::fromUtf8(MainWindowTitle));
    return true;
}

void TFormMain::ApplyStyleColors() {
    const TVisualStyle& style = TStyleManager::ActiveStyle();
    const QColor base = style.Color(QStringLiteral("scToolBarGradientBase"));
    const QColor end = style.Color(QStringLiteral("scToolBarGradientEnd"));
    auto gradient = [&] {
        QLinearGradient g(0, 0, 0, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, base);
        g.setColorAt(1, end);
        return QBrush(g);
    };
    QPalette browser = AdvSmoothImageListBox1->palette();
    browser.setBrush(QPalette::Base, gradient());
    AdvSmoothImageListBox1->setPalette(browser);
    QWidget* footer = AdvSmoothImageListBox1->Footer();
    QPalette pal = footer->palette();
    pal.setBrush(QPalette::Window, gradient());
    footer->setPalette(pal);
    QWidget* navigator = AdvSmoothImageListBox1->Navigator();
    pal = navigator->palette();
    pal.setColor(QPalette::Button, style.Color(QStringLiteral("scButtonNormal")));
    navigator->setPalette(pal);
}

// ---- single instance ----------------------------------------------------------------------

void TFormMain::StartInstanceChannel() {
    FInstanceChannel = std::make_unique<QLocalServer>();
    // Only this user's processes may connect; the socket lies in the user's own folder.
    FInstanceChannel->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = InstanceChannelName(FOptions.InstanceName);
    QLocalServer::removeServer(name); // left over by a holder that crashed; we hold the mutex now
    if (!FInstanceChannel->listen(name)) {
        FInstanceChannel.reset();
        return;
    }
    connect(FInstanceChannel.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = FInstanceChannel->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // One command; anything else (or anything longer) is ignored.
                QByteArray& cmd = FInstanceCommands[s];
                cmd += s->read(MaxCommandSize + 1 - cmd.size());
                const QByteArray raiseText = RaiseCommand.toLatin1();
                const bool raise = cmd == raiseText;
                const bool opening = cmd.startsWith(OpenCommand);
                const bool open =
                    opening && cmd.endsWith('\n') && cmd.count('\n') == 2 && cmd.size() > OpenCommand.size() + 1;
                const bool partial =
                    !raise && !open && cmd.size() <= MaxCommandSize &&
                    ((opening && !cmd.endsWith('\n')) || raiseText.startsWith(cmd) || OpenCommand.startsWith(cmd));
                if (partial)
                    return; // the rest comes with the next read
                const QString file = open ? QString::fromUtf8(cmd.mid(OpenCommand.size()).chopped(1)) : QString();
                FInstanceCommands.remove(s);
                s->disconnectFromServer();
                if (!raise && !open)
                    return;
                BringToFront();
                // Opened from the event loop, as a started program opens its file; never
                // under a dialog the examiner has open.
                if (open && !QApplication::activeModalWidget())
                    QTimer::singleShot(0, this, [this, file] { OpenNamedFile(file); });
            });
            connect(s, &QObject::destroyed, this, [this, s] { FInstanceCommands.remove(s); });
        }
    });
}

void TFormMain::SignalFirstInstance() {
    QLocalSocket s;
    s.connectToServer(InstanceChannelName(FOptions.InstanceName));
    if (!s.waitForConnected(1000))
        return;
    // A file named on the command line opens in the running window.
    std::u16string arg;
    if (GetCmdLineFileArg(arg))
        s.write(OpenCommand + QFileInfo(ToQString(arg)).absoluteFilePath().toUtf8() + '\n');
    else
        s.write(RaiseCommand.toLatin1());
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
}

void TFormMain::BringToFront() {
    ++FRaiseRequests;
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();
}

// ---- showing ----------------------------------------------------------------------------

void TFormMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    FormShow();
}

void TFormMain::FormShow() {
    UpdateMinimumSize();
    if (!FbAnwendungStartet)
        return;
    FbAnwendungStartet = false;
    // The settings asked for the details pane before there was a window to make room in.
    if (dwDetails->isVisible() && !isMaximized())
        resize(width() + dwDetails->minimumWidth(), height());
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
    // Posted, so it runs once the window is on the screen.
    QCoreApplication::postEvent(this, new QEvent(StartupMessageEvent));
}

void TFormMain::customEvent(QEvent* e) {
    if (e->type() == StartupMessageEvent) {
        WMStartupMessage();
        return;
    }
    QMainWindow::customEvent(e);
}

void TFormMain::UpdateMinimumSize() {
    // The minimum is for the window with its frame; Qt's minimum is the inner size.
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize(QSize(600, 470) - frame.expandedTo(QSize(0, 0)));
}

// ---- settings and closing -------------------------------------------------------------

TWindowSettings TFormMain::CurrentSettings() const {
    return {edtPathToStore->text().toStdString(), cbNoAutoload->isChecked(), tbColumns->value(), miDetails->isChecked(),
            FDetailsInFile};
}

void TFormMain::ShowSettings(const TWindowSettings& settings) {
    edtPathToStore->setText(QString::fromStdString(settings.StandardPath));
    cbNoAutoload->setChecked(settings.NoAutoload);
    tbColumns->setValue(settings.Columns);
    AdvSmoothImageListBox1->SetColumns(tbColumns->value());
    miDetails->setChecked(settings.Details);
    FDetailsInFile = settings.DetailsInFile;
}

void TFormMain::SaveSettings() {
    if (FUserDataPath.isEmpty())
        return;
    TIniFile ini(FUserDataPath + QString::fromUtf8(SettingsFileName));
    if (!ini.Exists())
        return; // never created here
    // A write that fails must not pass unnoticed: a restart would drop the settings. Each
    // value is tried, so one refused value does not cost the others.
    bool written = true;
    bool pathHadLineBreak = false;
    for (const auto& [key, value] : SettingsToWrite(CurrentSettings())) {
        const QString v = QString::fromStdString(value);
        if (ini.WriteString(QString::fromUtf8(SettingsSection), QString::fromStdString(key), v))
            continue;
        written = false;
        pathHadLineBreak = pathHadLineBreak || (key == "Standardpath" && TIniFile::HasLineBreak(v));
    }
    if (!written)
        throw ESettingsError(SettingsWriteError(ini.FileName().toStdString(), pathHadLineBreak));
}

void TFormMain::closeEvent(QCloseEvent* e) {
    if (LoopRunning()) {
        // The loop still reads the database: stop it, close when it has ended.
        FCancel = true;
        FbCloseRequested = true;
        e->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(e);
}

void TFormMain::FormClose() {
    if (FbClosed)
        return;
    FbClosed = true;
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        ShowException(this, e);
    }
    CurrentThumbsDB.reset(); // wipes a temporary copy
    FInstanceChannel.reset();
    InstanceMutex.Close();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edtPathToStore && e->type() == QEvent::MouseButtonRelease)
        edtPathToStoreClick();
    if (DetailsKey(watched, e))
        return true;
    return QMainWindow::eventFilter(watched, e);
}

} // namespace orv
