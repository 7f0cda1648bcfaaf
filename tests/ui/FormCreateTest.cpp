// Creation of the window: its start state, the order of the creation steps, the
// settings file in installed and portable use, and closing.
#include "FormTestEnv.h"

#include "TStyleManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <ostream>

namespace orv::test {
namespace {

using FormCreate = FormTest;

// Compares the freshly created window with literal values, so a changed caption, default or menu
// order fails here. Later tests build on some of these values, such as 5 columns as the default.
TEST_F(FormCreate, StartStateMatchesTheDesign) {
    auto form = makeForm();
    TFormMain& f = *form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Velmora Orvanta"));
    EXPECT_EQ(f.PageControl1->count(), 4);
    EXPECT_EQ(f.PageControl1->tabText(0), QStringLiteral("Auswahl Datenbanken"));
    EXPECT_EQ(f.PageControl1->tabText(1), QStringLiteral("Bild Browser"));
    EXPECT_EQ(f.PageControl1->tabText(2), QStringLiteral("Bilddaten"));
    EXPECT_EQ(f.PageControl1->tabText(3), QStringLiteral("Datensätze"));
    // isHidden() reports the widget's own hidden state. isVisible() would also be false merely
    // because the window has not been shown, and so would prove nothing here.
    EXPECT_TRUE(f.dwDetails->isHidden()) << "the details pane belongs to the pages of a database";
    EXPECT_FALSE(f.miDetails->isChecked()) << "off until asked for: the pages keep their room";
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);
    EXPECT_EQ(f.StatusBar1->PanelText(0), QStringLiteral("Keine Datenbank geladen"));
    EXPECT_EQ(f.StatusBar1->PanelText(1), QStringLiteral("keine Bilder"));
    EXPECT_EQ(f.StatusBar1->Panels[1].Width, 200);

    for (QWidget* w : {static_cast<QWidget*>(f.lblLoad), static_cast<QWidget*>(f.pbLoad),
                       static_cast<QWidget*>(f.btnCancel2), static_cast<QWidget*>(f.lblProgress),
                       static_cast<QWidget*>(f.ProgressBar1), static_cast<QWidget*>(f.btnCancel)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    for (QWidget* w : {f.btnSaveAll, f.btnSaveAll2, f.btnBack, f.btnForward, f.btnRefresh})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_EQ(f.btnSaveAll2->Tag, 1);
    EXPECT_EQ(f.btnSaveAll->Tag, 2);
    EXPECT_EQ(f.tbColumns->minimum(), 3);
    EXPECT_EQ(f.tbColumns->maximum(), 10);
    EXPECT_EQ(f.tbColumns->value(), 5);
    // The image list must start with the same column count as the slider, not just with a valid
    // one.
    EXPECT_EQ(f.AdvSmoothImageListBox1->Columns(), 5);
    EXPECT_FALSE(f.cbNoAutoload->isChecked());
    EXPECT_TRUE(f.edtPathToStore->text().isEmpty());
    EXPECT_EQ(f.edtPathToStore->placeholderText(), QStringLiteral("Standardpfad für Sicherung"));
    EXPECT_EQ(f.AdvSmoothTileList1->TileCount(), 0);

    // Hints: shown where the design says so, the list's hint is kept but never shown.
    EXPECT_EQ(f.Button1->toolTip(), QStringLiteral("Wählen Sie eine Miniaturansicht-Datenbank aus"));
    EXPECT_EQ(f.btnRefresh->toolTip(), QStringLiteral("Einlesen"));
    EXPECT_EQ(f.btnForward->toolTip(), QStringLiteral("nächste Bilder"));
    EXPECT_EQ(f.lvThumbDBs->Hint, QStringLiteral("Doppelklick um Datenbank zu öffnen"));
    EXPECT_TRUE(f.lvThumbDBs->toolTip().isEmpty());

    // Collected into one list, so a missing, extra or moved column fails in a single comparison
    // that prints all the captions.
    QStringList headers;
    for (int c = 0; c < f.lvThumbDBs->columnCount(); ++c)
        headers << f.lvThumbDBs->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"#", "DB Name", "Beschreibung", QStringLiteral("Größe DB")}));
    EXPECT_EQ(f.lvThumbDBs->columnWidth(0), 30);

    // Menus: "Menü" drops down pmMain; the shared context menu has its one entry.
    EXPECT_EQ(f.btnMenu->text(), QStringLiteral("Menü"));
    EXPECT_EQ(f.btnMenu->menu(), f.pmMain);
    // Separators are recorded as "-", so their position is compared along with the entries.
    QStringList entries;
    for (QAction* a : f.pmMain->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QStringList expected{QStringLiteral("Abbild öffnen..."),
                         "Bericht speichern...",
                         "Details anzeigen",
                         QStringLiteral("Alle Bilder nach Datensatz benennen (mit Manifest)"),
                         "Online-Hilfe",
                         "Update Check...",
                         "-",
                         QStringLiteral("Über...")};
    // The pointer is null in builds without the search index. Inserting at 2 puts the entry
    // between "Bericht speichern..." and "Details anzeigen"; a new entry above that place would
    // shift this index.
    if (f.miSearchIndex) { // where the search index readers are built
        expected.insert(2, QStringLiteral("Suchindex wählen..."));
        EXPECT_FALSE(f.miSearchIndex->isEnabled()) << "no database is open";
    }
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(f.miSaveReport->isEnabled()) << "no database is open";
    EXPECT_EQ(f.acCallHelp->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(f.miUpdateCheck->isEnabled()) << "installed use offers the update check";
    // ASSERT rather than EXPECT, because the next line takes the first action and must not run on
    // an empty menu.
    ASSERT_EQ(f.PopupMenu1->actions().size(), 1);
    EXPECT_EQ(f.PopupMenu1->actions()[0]->text(), QStringLiteral("Bild speichern..."));
}

TEST_F(FormCreate, F1RunsTheHelpActionAndTheWindowKeepsItsMinimumSize) {
    auto form = makeForm();
    QSignalSpy help(form->acCallHelp, &QAction::triggered);
    form->show();
    // Qt delivers shortcuts only in the active window, so the key press has to wait for
    // activation.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The key goes to the database list, not to the window, which shows that the shortcut also
    // works while a child widget is being used.
    QTest::keyClick(form->lvThumbDBs, Qt::Key_F1);
    EXPECT_EQ(help.count(), 1);

    // The request lies below the minimum in both directions, so the window must refuse it. The
    // limits are checked on the outer size, including the frame that the window system adds.
    form->resize(300, 200);
    EXPECT_GE(form->frameGeometry().width(), 600);
    EXPECT_GE(form->frameGeometry().height(), 470);
}

TEST_F(FormCreate, InfoTextIsWholeAtTheMinimumSize) {
    auto form = makeForm();
    form->show();
    // Qt raises the second size to the window's minimum, so the trace below prints the width
    // really reached, not the 100 asked for.
    for (const QSize size : {QSize(805, 431), QSize(100, 100)}) { // the design, and as small as it goes
        form->resize(size);
        // Lets the layout settle; without it the label and list could still have the geometry of
        // the previous size.
        QApplication::processEvents();
        SCOPED_TRACE(form->width());
        QLabel* info = form->NGHTMLLabel1;
        // The text wraps, so a narrower label needs more height. heightForWidth gives the height
        // needed at the current width, which a fixed expected number could not follow.
        EXPECT_GE(info->height(), info->heightForWidth(info->width())) << "no line is cut off";
        EXPECT_GE(info->height(), 120) << "never below the design's height";
        EXPECT_GE(form->lvThumbDBs->y(), info->geometry().bottom()) << "the list starts below the text";
    }
}

TEST_F(FormCreate, StepsRunInOrderUpToTheDatabaseList) {
    // No cache folder: the list's folder picker is the last step, and by then every
    // earlier step must have run.
    QString titleAtPicker;
    // These start values are the opposite of what is expected, so the checks below cannot pass by
    // accident if the hook never finds the window.
    int pageAtPicker = -1;
    bool refreshEnabledAtPicker = true;
    TFormMain* seen = nullptr;
    // The hook runs while makeForm is still creating the window, before the test has a pointer to
    // it. It therefore looks for the form among the top-level widgets and copies its state at that
    // moment.
    SetDialogHook([&](const TDialogRequest& r) -> std::optional<QString> {
        dialogs.push_back(r);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormMain*>(w); f && f->objectName() == QStringLiteral("FormMain"))
                seen = f;
        if (seen) {
            titleAtPicker = seen->windowTitle();
            pageAtPicker = seen->PageControl1->currentIndex();
            refreshEnabledAtPicker = seen->btnRefresh->isEnabled();
        }
        // No value stands for a cancelled picker, so creation has to finish without a folder.
        return std::nullopt;
    });
    auto form = makeForm();
    // Stops the test here if no dialog was recorded, since dialogs[0] is read next.
    ASSERT_EQ(dialogs.size(), 1u) << "the folder picker is shown once";
    EXPECT_EQ(dialogs[0].Kind, TDialogRequest::TKind::PickFolder);
    EXPECT_EQ(dialogs[0].Title, QStringLiteral("Verzeichnis mit Miniturbildern"));
    // The window seen by the hook must be the one returned, or the values copied above would
    // belong to another form.
    ASSERT_EQ(seen, form.get());
    EXPECT_EQ(titleAtPicker, QStringLiteral("Velmora Orvanta"));
    EXPECT_EQ(pageAtPicker, 0);
    EXPECT_FALSE(refreshEnabledAtPicker);
    EXPECT_EQ(form->lvThumbDBs->ItemCount(), 0) << "cancelled picker: empty list, no message";
    EXPECT_TRUE(messages.empty());
    // Still set after creation: it is cleared only once the window has been shown and its start-up
    // message handled, as OnlyTheFirstShowPostsTheStartUpMessage checks.
    EXPECT_TRUE(form->FbAnwendungStartet);
    EXPECT_FALSE(form->FCancel);
    EXPECT_TRUE(form->FElevationCommand.isEmpty());
}

// Both places lie below a regular file, where no folder can be made. Unlike removed write
// permissions, this also stops root, so the test gives the same result under any account.
TEST_F(FormCreate, UnwritableUserDataFolderStopsCreationWithTheGermanErrorAndTheWindowStillOpens) {
    // Neither the configuration folder nor the executable's folder can hold "VLCorvex8".
    writeText(root + QStringLiteral("blocker"), "file");
    TEnvVar badConfig("XDG_CONFIG_HOME", root + QStringLiteral("blocker"));
    exeName = root + QStringLiteral("blocker/orvanta");
    auto form = makeForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].Text.startsWith(
        QStringLiteral("Beenden Sie bitte die Anwendung. Sie benötigen Schreibrechte im Verzeichnis: ")))
        << messages[0].Text.toStdString();
    EXPECT_TRUE(dialogs.empty()) << "the database list is not filled";
    // A completed start shows "Velmora Orvanta" by the time the list is filled, so the shorter
    // title shows that creation stopped before that step.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_EQ(form->lvThumbDBs->ItemCount(), 0);
    form->show();
    EXPECT_TRUE(form->isVisible());
}

// Counts the events of one type that reach the object it is installed on. Filters see a posted
// event only when the event loop delivers it, which lets the test tell posting from sending.
class TEventCounter : public QObject {
public:
    QEvent::Type Type;
    int Count = 0;
    explicit TEventCounter(QEvent::Type t) : Type(t) {}
    bool eventFilter(QObject*, QEvent* e) override {
        Count += e->type() == Type;
        // False passes the event on, so the form still handles its start-up message; true would
        // swallow it.
        return false;
    }
};

TEST_F(FormCreate, OnlyTheFirstShowPostsTheStartUpMessage) {
    auto form = makeForm();
    TEventCounter counter(StartupMessageEvent);
    form->installEventFilter(&counter);
    form->show();
    EXPECT_EQ(counter.Count, 0) << "posted, not sent";
    QApplication::processEvents();
    // The second show must post nothing, so the count stays at 1 after another round of events.
    form->hide();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(counter.Count, 1);
    EXPECT_FALSE(form->FbAnwendungStartet);
}

// ---- settings --------------------------------------------------------------------------

struct TSettingsCase {
    // The setting values are raw INI text rather than numbers, so that words and empty values can
    // be cases too.
    const char* columns;
    int expectColumns;
    const char* noAutoload;
    bool expectChecked;
};

// GoogleTest finds this by its name and uses it to describe a failing case; otherwise it would
// print the struct's raw bytes.
void PrintTo(const TSettingsCase& c, std::ostream* os) {
    *os << "Columns=" << c.columns << " NoAutoload=" << c.noAutoload;
}

class SettingsTable : public FormTest, public ::testing::WithParamInterface<TSettingsCase> {};

TEST_P(SettingsTable, ValuesAreClampedOrDefaulted) {
    const TSettingsCase c = GetParam();
    writeText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini"),
              QByteArray("[Orvanta]\r\nColumns=") + c.columns + "\r\nNoAutoload=" + c.noAutoload + "\r\n");
    auto form = makeForm();
    EXPECT_EQ(form->tbColumns->value(), c.expectColumns);
    // The loaded value must reach the image list as well as the slider.
    EXPECT_EQ(form->AdvSmoothImageListBox1->Columns(), c.expectColumns);
    EXPECT_EQ(form->cbNoAutoload->isChecked(), c.expectChecked);
}

// Columns outside 3 to 10 move to the nearer limit (20 gives 10, 1 gives 3), while "abc" and an
// empty value give the default 5. For NoAutoload, -1 ticks the box like 1; "x" and an empty value
// leave it clear.
INSTANTIATE_TEST_SUITE_P(Clamping, SettingsTable,
                         ::testing::Values(TSettingsCase{"20", 10, "1", true}, TSettingsCase{"1", 3, "0", false},
                                           TSettingsCase{"abc", 5, "x", false}, TSettingsCase{"7", 7, "-1", true},
                                           TSettingsCase{"", 5, "", false}));

TEST_F(FormCreate, InstalledUseWithoutSettingsFileReadsAndWritesNothing) {
    auto form = makeForm();
    EXPECT_FALSE(form->FbIsMobile);
    EXPECT_EQ(form->FUserDataPath, configDir + QStringLiteral("/VLCorvex8/"));
    EXPECT_TRUE(QFileInfo(configDir + QStringLiteral("/VLCorvex8")).isDir()) << "the shared folder is created";
    // Changes a setting first, so that the missing file shows that closing does not create one,
    // not that there was nothing to save.
    form->edtPathToStore->setText(QStringLiteral("/x"));
    form->close();
    EXPECT_FALSE(QFileInfo::exists(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini")))
        << "the settings file is never created";
    // A settings file here would also switch the next start to portable use.
    EXPECT_FALSE(QFileInfo::exists(exeFolder + QStringLiteral("Orvanta.ini")));
}

TEST_F(FormCreate, InstalledSettingsRoundTripAnyUnicodePath) {
    const QString ini = configDir + QStringLiteral("/VLCorvex8/Orvanta.ini");
    // Section and key are in lower case, unlike in the other tests, so reading them shows that
    // case is ignored. The comment and the foreign section are there to survive the save.
    writeText(ini, "; kept\r\n[orvanta]\r\nstandardpath=/alt\r\n[Other]\r\nKey=Wert\r\n");
    // Mixes umlauts, Japanese and an emoji, which takes two UTF-16 units in a QString, so a save
    // through a narrower encoding would lose characters.
    const QString path = QStringLiteral("/media/Beweis/日本語/Ärger 😀/");
    {
        // The block destroys the first window before the second is made, so the values checked
        // below can only come from the file.
        auto form = makeForm();
        EXPECT_EQ(form->edtPathToStore->text(), QStringLiteral("/alt"));
        form->edtPathToStore->setText(path);
        form->cbNoAutoload->setChecked(true);
        // Neither 8 nor the ticked box is a default, so finding them again proves that they were
        // saved.
        form->tbColumns->setValue(8);
        form->close();
    }
    const QString text = QString::fromUtf8(readText(ini));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; kept\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[Other]\r\nKey=Wert\r\n"))) << "other lines are kept";
    EXPECT_TRUE(text.contains(QStringLiteral("NoAutoload=1\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Columns=8\r\n")));
    {
        auto form = makeForm();
        EXPECT_EQ(form->edtPathToStore->text(), path);
        EXPECT_TRUE(form->cbNoAutoload->isChecked());
        EXPECT_EQ(form->tbColumns->value(), 8);
        EXPECT_EQ(form->AdvSmoothImageListBox1->Columns(), 8);
    }
}

// A store folder named with a line break (folders may be) would write a section of its
// own into the settings: refused with the German error box, the other settings kept.
TEST_F(FormCreate, AStorePathWithALineBreakIsRefusedWithTheGermanError) {
    const QString ini = configDir + QStringLiteral("/VLCorvex8/Orvanta.ini");
    writeText(ini, "[Orvanta]\r\nStandardpath=/alt\r\n");
    {
        auto form = makeForm();
        // Written as it stands, this text would open a second [Orvanta] section and switch
        // NoAutoload on.
        form->edtPathToStore->setText(QStringLiteral("/evidence\n[Orvanta]\nNoAutoload=1\n"));
        form->tbColumns->setValue(6);
        form->close();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].Text, QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: ") + ini +
                                    QStringLiteral(" (der Speicherpfad enthält einen Zeilenumbruch)."));
    // Compares the whole file: the old path stays, the two missing keys are added behind it, and
    // NoAutoload is 0 from the box, not the 1 inside the refused path.
    EXPECT_EQ(readText(ini), QByteArray("[Orvanta]\r\nStandardpath=/alt\r\nNoAutoload=0\r\nColumns=6\r\n"));
}

// The key is present but has no value, which must end in the same empty field as a missing key.
TEST_F(FormCreate, EmptyStandardpathEmptiesTheField) {
    writeText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini"), "[Orvanta]\nStandardpath=\n");
    auto form = makeForm();
    EXPECT_TRUE(form->edtPathToStore->text().isEmpty());
}

TEST_F(FormCreate, PortableUseReadsAndWritesBesideTheExecutable) {
    // The file beside the executable is what selects portable use; it has to exist before the
    // window is created.
    writeText(exeFolder + QStringLiteral("Orvanta.ini"), "[Orvanta]\nColumns=4\n");
    {
        auto form = makeForm();
        EXPECT_TRUE(form->FbIsMobile);
        EXPECT_EQ(form->FUserDataPath, exeFolder);
        EXPECT_EQ(form->tbColumns->value(), 4);
        EXPECT_FALSE(form->miUpdateCheck->isEnabled()) << "no update check in portable use";
        form->tbColumns->setValue(9);
        form->close();
    }
    EXPECT_FALSE(QFileInfo::exists(configDir + QStringLiteral("/VLCorvex8"))) << "nothing made under app data";
    // This file was written with bare line feeds, and the saved line must end the same way: with
    // CRLF the text searched for would not occur. The installed tests check the same for CRLF
    // files.
    EXPECT_TRUE(readText(exeFolder + QStringLiteral("Orvanta.ini")).contains("Columns=9\n"));
}

TEST_F(FormCreate, ClosingReleasesTheDatabaseAndTheInstance) {
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 2);
    auto form = makeForm();
    form->OpenThumbDB(explorerDir + QStringLiteral("thumbcache_32.db"));
    // Without an open database at this point, the check after closing would pass without testing
    // anything.
    ASSERT_TRUE(form->CurrentThumbsDB);
    // close() leaves the form object alive, so what follows tests the closing itself and not the
    // destructor.
    form->close();
    EXPECT_FALSE(form->CurrentThumbsDB);
    EXPECT_FALSE(form->InstanceMutex.IsHeld());
}

} // namespace
} // namespace orv::test
