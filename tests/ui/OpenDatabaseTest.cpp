// The database list of the first page, opening a database, the status bar and the
// cancel buttons.
#include "FormTestEnv.h"

#include "FileIO.h"
#include "TestEnv.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace orv::test {
namespace {

using DatabaseList = FormTest;
using OpenDatabase = FormTest;

// Collects the first four cells of a row: the table index, the file name, the description and the
// size. Comparing them as one list shows the whole row when a test fails.
QStringList row(const TFormMain& f, int r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c)
        cells << f.lvThumbDBs->Cell(r, c);
    return cells;
}

// Expected sizes go through the program's own formatter, so they follow the user's number format.
// One test spells out a size by hand to check the formatter's result as well.
QString sizeText(std::int64_t size) { return ToQString(FormatByteSize(size, true)); }

// Seven entries are made and three may appear. The first cell holds the file's position in the
// table of known names and not its row, so the three rows carry 1, 3 and 9.
TEST_F(DatabaseList, ListsKnownNonEmptyFilesWithTheirTableIndex) {
    writeText(explorerDir + QStringLiteral("thumbcache_16.db"), ""); // 0 bytes: left out
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 2);
    // 1024000 bytes divided by 1048576 is 0.9766, which the list must show as 0.98 MB with the
    // user's decimal separator. The content is no cache at all: listing goes by name and size.
    writeText(explorerDir + QStringLiteral("thumbcache_96.db"), QByteArray(1024000, 'x'));
    writeCache(explorerDir + QStringLiteral("thumbcache_2560.db"), 1);
    writeCache(explorerDir + QStringLiteral("thumbcache_idx.db"), 1); // not one of the ten
    // The name begins like a known cache but ends in ".bak", so it checks that whole names are
    // compared and not just their beginnings.
    writeCache(explorerDir + QStringLiteral("THUMBCACHE_48.DB.bak"), 1);
    QDir().mkpath(explorerDir + QStringLiteral("thumbcache_256.db")); // a folder, not a file

    auto form = makeForm();
    EXPECT_TRUE(dialogs.empty()) << "the cache folder exists: no picker";
    EXPECT_EQ(form->FThumbCacheDirectory, explorerDir);
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 3);
    // The sizes are read from disk because writeCache decides how long its files are.
    const qint64 size32 = QFileInfo(explorerDir + QStringLiteral("thumbcache_32.db")).size();
    const qint64 size2560 = QFileInfo(explorerDir + QStringLiteral("thumbcache_2560.db")).size();
    // The descriptions of the pixel sizes end in a blank here, and the comparison is exact. The
    // list of a disk image shows the same descriptions without it.
    EXPECT_EQ(row(*form, 0),
              (QStringList{"1", "thumbcache_32.db", QStringLiteral("Bildgröße 32 Pixel "), sizeText(size32)}));
    EXPECT_EQ(row(*form, 1),
              (QStringList{"3", "thumbcache_96.db", QStringLiteral("Bildgröße 96 Pixel "),
                           QStringLiteral("0") + ToQString(UserDecimalSeparator()) + QStringLiteral("98 MB")}));
    EXPECT_EQ(row(*form, 2),
              (QStringList{"9", "thumbcache_2560.db", QStringLiteral("Bildgröße 2560 Pixel "), sizeText(size2560)}));
}

TEST_F(DatabaseList, AllTenFilesGiveTenRowsInTableOrder) {
    // One byte per file is enough, since only empty files are left out and the content is not
    // looked at for the list.
    for (const QString name : ThumbDBFileNames)
        writeText(explorerDir + name, "x");
    auto form = makeForm();
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 10);
    // Row and table index agree here only because no file is missing; with gaps the index runs
    // ahead of the row.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(form->lvThumbDBs->Cell(i, 0), QString::number(i));
        EXPECT_EQ(form->lvThumbDBs->Cell(i, 1), ThumbDBFileNames[i]);
    }
}

TEST_F(DatabaseList, TheOtherCachesOfWindows8AndLaterFollowTheTen) {
    // The files are made out of table order, so the expected rows cannot come from the order of
    // creation.
    writeCache(explorerDir + QStringLiteral("thumbcache_wide_alternate.db"), 1);
    writeCache(explorerDir + QStringLiteral("thumbcache_256.db"), 1);
    writeCache(explorerDir + QStringLiteral("thumbcache_sr.db"), 1);
    auto form = makeForm();
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 3);
    EXPECT_EQ(form->lvThumbDBs->Cell(0, 1), QStringLiteral("thumbcache_256.db"));
    // The further caches continue the numbering after 0 to 9, hence 10 and 13 here. The size is
    // cut off by mid(0, 3), as this test is about order and description.
    EXPECT_EQ(row(*form, 1).mid(0, 3),
              (QStringList{"10", "thumbcache_sr.db", QStringLiteral("Bilder für hohe Auflösung")}));
    EXPECT_EQ(row(*form, 2).mid(0, 3), (QStringList{"13", "thumbcache_wide_alternate.db",
                                                    QStringLiteral("Bilder im Breitformat (zweite Form)")}));
}

// The keyboard: Tab and Shift+Tab leave the list, Ctrl+Tab and Ctrl+PgDn change pages, and
// Enter opens the selected cache as a double click does.
TEST_F(DatabaseList, TheKeyboardLeavesTheListAndEnterOpensTheSelectedCache) {
    // The two caches differ in their number of pictures, 2 and 3, so the count at the end tells
    // which one Enter opened.
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 2);
    writeCache(explorerDir + QStringLiteral("thumbcache_96.db"), 3);
    auto form = makeForm();
    form->show();
    // Keyboard focus exists only in an active window; without this and the wait, the focus checks
    // below could fail for reasons outside the list.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(form->PageControl1->currentIndex(), 0);
    // pageChanges chooses what is checked after the key: either the page control moved to page 1,
    // or the list lost the focus. The plain Tab cases do not look at the page.
    struct TCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool pageChanges;
    };
    for (const TCase& c :
         {TCase{Qt::Key_Tab, Qt::NoModifier, false}, TCase{Qt::Key_Backtab, Qt::ShiftModifier, false},
          TCase{Qt::Key_Tab, Qt::ControlModifier, true}, TCase{Qt::Key_PageDown, Qt::ControlModifier, true}}) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // Each case starts from the first page with the focus in the list, because the case before
        // it has moved one or the other.
        form->PageControl1->setCurrentIndex(0);
        form->lvThumbDBs->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(form->lvThumbDBs->hasFocus());
        QTest::keyClick(form->lvThumbDBs, c.key, c.modifiers);
        QApplication::processEvents();
        if (c.pageChanges)
            EXPECT_EQ(form->PageControl1->currentIndex(), 1);
        else
            EXPECT_FALSE(form->lvThumbDBs->hasFocus()) << "the focus left the list";
    }

    // The last case left the second page showing, so the list's page and its focus are restored
    // before the arrow keys are sent.
    form->PageControl1->setCurrentIndex(0);
    form->lvThumbDBs->setFocus();
    QTest::keyClick(form->lvThumbDBs, Qt::Key_Down);
    QTest::keyClick(form->lvThumbDBs, Qt::Key_Down);
    // Two presses of Down must end on row 1, the second row, which is thumbcache_96.db. Enter is
    // only meaningful once that selection stands.
    ASSERT_EQ(form->lvThumbDBs->FirstSelectedRow(), 1);
    QTest::keyClick(form->lvThumbDBs, Qt::Key_Return);
    ASSERT_TRUE(form->CurrentThumbsDB) << "Enter opens";
    EXPECT_EQ(form->FCurrentThumbDBFile, explorerDir + QStringLiteral("thumbcache_96.db"));
    EXPECT_EQ(form->CurrentThumbsDB->NumThumbs(), 3);
}

TEST_F(DatabaseList, CommandLineFolderReplacesTheExplorerFolder) {
    // A cache in the Explorer folder as well: if the option merely added a folder, two rows would
    // appear instead of one.
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 1);
    const QString evidence = root + QStringLiteral("Beweis Laufwerk/");
    writeCache(evidence + QStringLiteral("thumbcache_256.db"), 1);
    // The quotes enclose the whole option, since the folder's name contains a blank and would
    // otherwise be split into two arguments.
    SetCommandLineForTesting(u"orvanta \"-cachedir=" + evidence.toStdU16String() + u"\"");
    auto form = makeForm();
    EXPECT_EQ(form->FThumbCacheDirectory, evidence);
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 1);
    EXPECT_EQ(form->lvThumbDBs->Cell(0, 1), QStringLiteral("thumbcache_256.db"));
}

TEST_F(DatabaseList, MissingFolderAsksOnceAndThePickedFolderIsUsedForOpening) {
    const QString picked = root + QStringLiteral("kopie");
    writeCache(picked + QStringLiteral("/thumbcache_96.db"), 3);
    // The answer is queued before the window is made, because the question for the folder comes
    // while makeForm runs. The Explorer folder was not created in this test.
    dialogAnswers.push_back(picked);
    auto form = makeForm();
    ASSERT_EQ(dialogs.size(), 1u);
    // The answer had no slash at its end; the stored folder has one, so file names can be appended
    // to it directly.
    EXPECT_EQ(form->FThumbCacheDirectory, picked + u'/');
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 1);

    form->show();
    QApplication::processEvents();
    // visualItemRect gives coordinates of the viewport, so the clicks go to the viewport and not
    // to the table itself. The window is shown first so that the rows have been laid out.
    const QRect r = form->lvThumbDBs->visualItemRect(form->lvThumbDBs->item(0, 1));
    QTest::mouseClick(form->lvThumbDBs->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form->lvThumbDBs->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + picked + QStringLiteral("/thumbcache_96.db"));
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 3"));
    // Opening a cache that has pictures also turns to the page with the picture browser.
    EXPECT_EQ(form->PageControl1->currentWidget(), form->tsBildbrowser);
    EXPECT_TRUE(form->btnRefresh->isEnabled());
}

TEST_F(DatabaseList, RestingMouseSelectsTheRowUnderIt) {
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 1);
    writeCache(explorerDir + QStringLiteral("thumbcache_96.db"), 1);
    auto form = makeForm();
    form->show();
    QApplication::processEvents();
    // Row 0 is selected at the start, so the hover over row 1 has to move the selection and not
    // just create one.
    form->lvThumbDBs->selectRow(0);
    const QRect r = form->lvThumbDBs->visualItemRect(form->lvThumbDBs->item(1, 2));
    QWidget* vp = form->lvThumbDBs->viewport();
    // A move without any button held is a hover. The event is built by hand and sent straight to
    // the viewport, so the test does not depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(r.center()), QPointF(vp->mapToGlobal(r.center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(form->lvThumbDBs->HotItem(), 1);
    // The hot row is known at once, but the selection may follow after a delay. The loop polls up
    // to 100 times with waits of 10 ms, about one second, and ends as soon as row 1 is selected.
    for (int i = 0; i < 100 && form->lvThumbDBs->FirstSelectedRow() != 1; ++i)
        QTest::qWait(10);
    // Exactly one selected row means that row 0 was given up, not that row 1 was added to it.
    EXPECT_EQ(form->lvThumbDBs->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(form->lvThumbDBs->FirstSelectedRow(), 1);
}

TEST_F(DatabaseList, DoubleClickBesideTheRowsDoesNothingEvenWithARowSelected) {
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 1);
    auto form = makeForm();
    form->show();
    QApplication::processEvents();
    // With row 0 selected, a handler that used the selection instead of the place clicked would
    // open the cache, and the test would notice.
    form->lvThumbDBs->selectRow(0);
    const QRect r = form->lvThumbDBs->visualItemRect(form->lvThumbDBs->item(0, 1));
    // The point lies 40 pixels under the only row, in the empty part of the list. The assertion
    // after it makes sure that this is still inside the viewport; a click outside would prove
    // nothing.
    const QPoint below(r.center().x(), r.bottom() + 40);
    ASSERT_LT(below.y(), form->lvThumbDBs->viewport()->height());
    QTest::mouseDClick(form->lvThumbDBs->viewport(), Qt::LeftButton, {}, below);
    EXPECT_FALSE(form->CurrentThumbsDB);
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("Keine Datenbank geladen"));
}

// ---- opening -----------------------------------------------------------------------

TEST_F(OpenDatabase, PickedForeignFileShowsTheErrorBoxAndKeepsTheOpenDatabase) {
    const QString good = root + QStringLiteral("good.db");
    writeCache(good, 2);
    const QString jpeg = root + QStringLiteral("photo.db");
    // FF D8 FF E0 is how a JPEG file begins. The name ends in ".db" and so passes the dialog's
    // mask, which leaves the content as the ground for refusal.
    writeText(jpeg, QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, '\0'));
    auto form = makeForm();
    form->OpenThumbDB(good);
    ASSERT_TRUE(form->CurrentThumbsDB);
    // The address of the open database is kept to show afterwards that the very same object is
    // still in use, and not a second one opened from the same file.
    const TVLThumbsDB* before = form->CurrentThumbsDB.get();

    dialogAnswers.push_back(jpeg);
    form->Button1Click();
    ASSERT_EQ(dialogs.back().Kind, TDialogRequest::TKind::OpenFile);
    EXPECT_EQ(dialogs.back().Filter, QStringLiteral("Miniaturbilder DB (*.db);;Alle Dateien (*.*)"))
        << "the masks already stand in the texts; Qt's dialog matches them in any case";
    EXPECT_EQ(dialogs.back().InitialDir, form->FThumbCacheDirectory);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Minituransichten-DB ungültig"));
    EXPECT_EQ(messages[0].Text, QStringLiteral("Entweder handelt es sich um keine gültige Datenbank mit "
                                               "Miniaturansichten oder das Format wird nicht unterstützt."));
    EXPECT_EQ(form->CurrentThumbsDB.get(), before);
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + good);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 2"));
}

// A listed cache that cannot be read is not called invalid: the box says it cannot be
// read, why, and which file; the open database stays.
TEST_F(OpenDatabase, AnUnreadableListedCacheIsNamedUnreadableNotInvalid) {
    writeCache(explorerDir + QStringLiteral("thumbcache_32.db"), 2);
    const QString unreadable = explorerDir + QStringLiteral("thumbcache_256.db");
    writeCache(unreadable, 3);
    // The hook is asked with a path and answers whether it counts as unreadable. It holds its own
    // copy of the path and matches just this one, so the other cache opens normally.
    SetUnreadableHookForTesting([p = ToPath(unreadable)](const std::filesystem::path& q) { return q == p; });
    auto form = makeForm();
    form->show();
    QApplication::processEvents();
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 2) << "listed: its size can be read";
    // A readable cache is opened first; without it there would be nothing whose survival could be
    // checked after the failure.
    form->OpenThumbDB(explorerDir + QStringLiteral("thumbcache_32.db"));
    form->lvThumbDBs->selectRow(1);
    // Row 1 is thumbcache_256.db, which follows thumbcache_32.db in the table. The double click
    // handler is called directly with a point in the middle of the cell, so no mouse events are
    // needed.
    form->lvThumbDBsDblClickAt(form->lvThumbDBs->visualItemRect(form->lvThumbDBs->item(1, 1)).center());
    // The hook is taken away before the assertions, because a failed ASSERT leaves the test at
    // once and would carry the hook into later tests.
    SetUnreadableHookForTesting(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Miniaturansichten-DB nicht lesbar"));
    EXPECT_EQ(messages[0].Text,
              QStringLiteral("Die Datei kann nicht gelesen werden: Zugriff verweigert\n") + unreadable);
    EXPECT_EQ(form->StatusBar1->PanelText(0),
              QStringLiteral("DB: ") + explorerDir + QStringLiteral("thumbcache_32.db"));
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 2"));
}

TEST_F(OpenDatabase, MissingFileOrCancelledPickerChangesNothing) {
    auto form = makeForm();
    // A missing file passed to OpenThumbDB is ignored without a box. The same kind of file named
    // on the command line is reported, as a later test expects.
    form->OpenThumbDB(root + QStringLiteral("gone.db"));
    // No answer is queued, which the test environment treats as a dialog closed without a choice.
    form->Button1Click(); // cancelled
    EXPECT_FALSE(form->CurrentThumbsDB);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("Keine Datenbank geladen"));
}

// A cache opened from the file manager where there is no Explorer folder (Linux): the
// window lists the cache's own folder instead of asking for one, and opens the cache.
TEST_F(OpenDatabase, NamedFileStandsInForTheMissingExplorerFolder) {
    // The folder's name has a blank and a letter outside ASCII, so quoting and character
    // conversion of the command line are tested along the way.
    const QString evidence = root + QStringLiteral("Fall Ω/");
    writeCache(evidence + QStringLiteral("thumbcache_96.db"), 2);
    writeCache(evidence + QStringLiteral("thumbcache_32.db"), 1);
    // The test depends on this folder being absent; if it existed, the window would list it and
    // the named file's folder would not be used.
    ASSERT_FALSE(QFileInfo::exists(explorerDir));
    SetCommandLineForTesting(u"orvanta \"" + (evidence + QStringLiteral("thumbcache_96.db")).toStdU16String() + u'"');
    auto form = makeForm();
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.empty()) << "no folder question";
    // Both caches of the folder are listed, although the command line names only one of them.
    EXPECT_EQ(form->lvThumbDBs->ItemCount(), 2);
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_EQ(form->StatusBar1->PanelText(0),
              QStringLiteral("DB: ") + QDir::toNativeSeparators(evidence + QStringLiteral("thumbcache_96.db")));

    // An Explorer folder that exists keeps its place.
    form.reset();
    // The command line still names the cache in the other folder. One row with thumbcache_256.db
    // shows that the list now comes from the Explorer folder alone.
    writeCache(explorerDir + QStringLiteral("thumbcache_256.db"), 1);
    auto second = makeForm();
    EXPECT_EQ(second->lvThumbDBs->ItemCount(), 1);
    EXPECT_EQ(second->lvThumbDBs->Cell(0, 1), QStringLiteral("thumbcache_256.db"));
}

// `orvanta FILE` (a cache opened from the file manager): the file opens once the window
// is shown, with the same boxes as the picker; options around it are not taken for it.
TEST_F(OpenDatabase, FileNamedOnTheCommandLineOpensAsIfPicked) {
    const QString good = root + QStringLiteral("mit Leerzeichen/thumbcache_256.db");
    writeCache(good, 2);
    const QString foreign = root + QStringLiteral("photo.db");
    writeText(foreign, QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, '\0'));
    const QString locked = root + QStringLiteral("locked.db");
    writeCache(locked, 1);
    const QString folder = root + QStringLiteral("ordner");
    QDir().mkpath(folder);
    const QString oldCwd = QDir::currentPath();
    // One case names its file by a relative path, which is resolved against the current folder.
    // That folder belongs to the whole process, so the old one is restored at the end.
    QDir::setCurrent(root);

    // Each case gives a command line and what must follow: a database opened without a box, a
    // single error box, or neither. Neither is expected for a file after "-elev=nothing" and for
    // "-cachedir=" alone, whose folder must not be mistaken for a file to open.
    const struct {
        QString args;
        QString opened;  // status text of panel 0, empty: nothing opened
        QString caption; // the one box shown, empty: none
        QString text;
    } cases[] = {
        {QStringLiteral("\"") + good + u'"', QStringLiteral("DB: ") + good, {}, {}},
        {QStringLiteral("-cachedir=") + root + QStringLiteral(" \"mit Leerzeichen/thumbcache_256.db\""),
         QStringLiteral("DB: ") + good,
         {},
         {}},
        {QStringLiteral("-elev=nothing ") + good, {}, {}, {}},
        {foreign,
         {},
         QStringLiteral("Minituransichten-DB ungültig"),
         QStringLiteral("Entweder handelt es sich um keine gültige Datenbank mit Miniaturansichten oder das "
                        "Format wird nicht unterstützt.")},
        {root + QStringLiteral("gone.db"),
         {},
         QStringLiteral("Miniaturansichten-DB nicht lesbar"),
         QStringLiteral("Die Datei kann nicht gelesen werden: Datei oder Verzeichnis nicht gefunden\n") + root +
             QStringLiteral("gone.db")},
        {folder,
         {},
         QStringLiteral("Miniaturansichten-DB nicht lesbar"),
         QStringLiteral("Die Datei kann nicht gelesen werden: Ist ein Verzeichnis\n") + folder},
        {locked,
         {},
         QStringLiteral("Miniaturansichten-DB nicht lesbar"),
         QStringLiteral("Die Datei kann nicht gelesen werden: Zugriff verweigert\n") + locked},
        {QStringLiteral("-cachedir=") + root, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.toStdString());
        // The list of messages is shared by the cases; a box left from the one before would spoil
        // the count of the next.
        messages.clear();
        SetCommandLineForTesting(u"orvanta " + c.args.toStdU16String());
        // The hook is set before the window exists and kept until the events have run, since the
        // file is opened only after the window is shown. It affects just the case with locked.db.
        SetUnreadableHookForTesting([p = ToPath(locked)](const std::filesystem::path& q) { return q == p; });
        auto form = makeForm();
        form->show();
        // Running the event loop gives the window the chance to open the named file; checking
        // right after show() could be too early.
        QApplication::processEvents();
        SetUnreadableHookForTesting(nullptr);
        if (c.opened.isEmpty()) {
            EXPECT_FALSE(form->CurrentThumbsDB);
        } else {
            ASSERT_TRUE(form->CurrentThumbsDB);
            EXPECT_EQ(form->StatusBar1->PanelText(0), c.opened);
            EXPECT_EQ(form->PageControl1->currentWidget(), form->tsBildbrowser);
        }
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].Text.toStdString());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
            EXPECT_EQ(messages[0].Caption, c.caption);
            EXPECT_EQ(messages[0].Text, c.text);
        }
    }
    QDir::setCurrent(oldCwd);
}

TEST_F(OpenDatabase, LockedFileOpensThroughACopyThatGoesWithTheNextOpen) {
    const QString locked = root + QStringLiteral("thumbcache_256.db");
    const QString other = root + QStringLiteral("other.db");
    writeCache(locked, 3);
    writeCache(other, 1);
    const QString tempDir = root + QStringLiteral("tmp");
    // Temporary files go to a folder inside the test's own root while this object lives.
    TScopedTempDir temp(ToPath(tempDir));
    // This hook refuses the direct open of the one path. Unlike the unreadable hook of the tests
    // above, it leaves the program a way to the data, so the result is a temporary copy and not an
    // error box.
    SetOpenDenyHookForTesting([&](const Path& p) { return ToQString(p) == locked; });
    auto form = makeForm();
    form->OpenThumbDB(locked);
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_TRUE(form->CurrentThumbsDB->IsTemp());
    // The copy's name is fetched while its database is open, because the object that knows it is
    // released by the next open.
    const QString copy = ToQString(form->CurrentThumbsDB->TempFileName());
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + locked) << "the path opened, not the copy";
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 3"));

    form->OpenThumbDB(other);
    // The hook refers to the local variable "locked" and must be gone before the test returns.
    SetOpenDenyHookForTesting({});
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the copy is wiped when the database is released";
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 1"));
}

TEST_F(OpenDatabase, DatabaseWithoutEntriesClearsTheViewsAndDisablesTheirButtons) {
    const QString good = root + QStringLiteral("good.db");
    const QString empty = root + QStringLiteral("empty.db");
    writeCache(good, 5);
    writeCache(empty, 0);
    auto form = makeForm();
    form->OpenThumbDB(good);
    // What the views of the first database would hold.
    form->AdvSmoothImageListBox1->Model()->AddItem(QByteArray("x"), 4);
    // The picture store, the tiles and the browser list are filled by hand, so the test does not
    // depend on how far the first database had been loaded. Each must be empty after the next
    // open.
    form->GDIPPictureContainer1.Add(QStringLiteral("0"), QImage(2, 2, QImage::Format_RGB32));
    form->AdvSmoothTileList1->AddTile(TTile{0, {QStringLiteral("0")}, {QStringLiteral("0")}});
    for (QWidget* b : {form->btnBack, form->btnForward, form->btnSaveAll, form->btnSaveAll2})
        b->setEnabled(true);
    // A value other than 0, so that the reset to 0 can be seen.
    form->FCurrentTileIndex = 4;

    form->OpenThumbDB(empty);
    ASSERT_TRUE(form->CurrentThumbsDB);
    // A cache without entries is a successful open: the object exists and its list of pictures is
    // empty. That is what separates this case from a refused file, where the earlier database
    // would stay.
    EXPECT_TRUE(form->CurrentThumbsDB->ThumbnailImages.empty());
    // It is open, and says that it holds no records.
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + empty);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("keine Einträge"));
    EXPECT_EQ(form->AdvSmoothImageListBox1->Model()->ItemCount(), 0);
    EXPECT_EQ(form->AdvSmoothTileList1->TileCount(), 0);
    EXPECT_EQ(form->GDIPPictureContainer1.Count(), 0);
    EXPECT_EQ(form->FCurrentTileIndex, 0);
    // btnRefresh is checked too, though it was not enabled by hand above: opening a cache with
    // pictures enables it, and the empty one must turn it off again.
    for (QWidget* b : {form->btnBack, form->btnForward, form->btnSaveAll, form->btnSaveAll2, form->btnRefresh})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(messages.empty());
}

TEST_F(OpenDatabase, CachesWithoutPicturesOpenAndSayWhatTheyHold) {
    // This cache comes from the test data of the source tree. It holds 31 entries and no picture,
    // so opening must count entries where it would otherwise count pictures.
    const QString records = QStringLiteral(ORV_TESTDATA_DIR "/search-win10/thumbcache_256.db");
    const QString empty = root + QStringLiteral("empty21.db");
    TCacheLayout header;
    header.version = 21;
    header.value20 = 0; // as Windows writes a cache it has not filled yet
    // The second file consists of a header alone: BuildCache gets a layout to which no entries
    // were added.
    WriteFile(ToPath(empty), BuildCache(header));
    auto form = makeForm();
    form->OpenThumbDB(records);
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + records);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("31 Einträge ohne Bilddaten"));
    EXPECT_TRUE(form->miSaveReport->isEnabled());
    EXPECT_EQ(form->PageControl1->currentWidget(), form->tsRecords) << "its records are what it holds";
    // The records are filled in apart from the opening, so the test runs the event loop until they
    // are ready, for 10 seconds at most, before it counts rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordsReady(); }, 10000));
    EXPECT_EQ(form->tvRecords->model()->rowCount(), 31);

    form->OpenThumbDB(empty);
    EXPECT_TRUE(messages.empty()) << "not refused";
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + empty);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("keine Einträge"));
    // The report stays available even for an empty cache, while the buttons that work on pictures
    // are disabled.
    EXPECT_TRUE(form->miSaveReport->isEnabled());
    for (QWidget* b : {form->btnBack, form->btnForward, form->btnSaveAll, form->btnSaveAll2, form->btnRefresh})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(OpenDatabase, WithoutAutoloadTheBrowserDropsTheItemsOfThePreviousDatabase) {
    const QString a = root + QStringLiteral("a.db"), b = root + QStringLiteral("b.db");
    writeCache(a, 2);
    writeCache(b, 2);
    auto form = makeForm();
    // The box is ticked before the first open, so neither of the two databases fills the browser
    // by itself.
    form->cbNoAutoload->setChecked(true);
    form->OpenThumbDB(a);
    // One item added by hand stands for a picture read from the first database. The count of 0
    // after the second open shows both that it was dropped and that none of the two new pictures
    // was loaded.
    form->AdvSmoothImageListBox1->Model()->AddItem(QByteArray("x"), 1);
    form->OpenThumbDB(b);
    EXPECT_EQ(form->AdvSmoothImageListBox1->Model()->ItemCount(), 0);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->tsBildbrowser);
    EXPECT_TRUE(form->btnRefresh->isEnabled()) << "Einlesen fills it on request";
}

TEST_F(OpenDatabase, OpenOrCloseDuringALongLoopStopsTheLoopAndWaitsForIt) {
    const QString a = root + QStringLiteral("a.db"), b = root + QStringLiteral("b.db");
    writeCache(a, 2);
    writeCache(b, 3);
    auto form = makeForm();
    form->OpenThumbDB(a);
    // Kept only to compare addresses: as long as the loop runs, the current database must be this
    // same object.
    const TVLThumbsDB* first = form->CurrentThumbsDB.get();
    {
        // The object stands for a running loop, and the block sets how long it lasts. While it
        // exists, an open or a close is put off; once it is destroyed at the end of the block, the
        // event loop carries out the request that was waiting.
        const TLongJob loop = form->StartLongJob({});
        form->OpenThumbDB(b);
        EXPECT_TRUE(form->FCancel) << "the loop is asked to stop";
        EXPECT_EQ(form->CurrentThumbsDB.get(), first) << "the loop's database stays valid";
        // Running events while the loop is still alive must not let the waiting open through.
        // Otherwise a loop that processes events would lose its database in the middle of its
        // work.
        QApplication::processEvents();
        EXPECT_EQ(form->CurrentThumbsDB.get(), first);
    }
    QApplication::processEvents();
    // Three pictures are those of b.db, so the open that was put off has now taken place without a
    // second call.
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 3"));

    form->show();
    {
        const TLongJob loop = form->StartLongJob({});
        // Closing follows the same rule as opening: the request only sets FCancel, and the window
        // and its database stay until the loop has ended.
        form->close();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->FCancel);
        EXPECT_TRUE(form->CurrentThumbsDB);
    }
    // With the loop gone, the waiting close is carried out: the window disappears and the database
    // is released.
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->CurrentThumbsDB);
}

TEST_F(OpenDatabase, CancelButtonsSetTheCancelRequest) {
    auto form = makeForm();
    for (TButton* b : {form->btnCancel, form->btnCancel2}) {
        // Cleared for each button, so the second one has to set the flag itself and cannot pass on
        // the first one's click.
        form->FCancel = false;
        b->show();
        b->click();
        EXPECT_TRUE(form->FCancel) << b->objectName().toStdString();
        EXPECT_EQ(b->text(), QStringLiteral("Abbruch"));
    }
}

// ---- status bar ----------------------------------------------------------------------

TEST_F(OpenDatabase, FitStatusPanelFitsAllButTheLastPanel) {
    auto form = makeForm();
    TStatusBar* bar = form->StatusBar1;
    const int gap = bar->Borders().Gap;
    bar->SetPanelText(0, QStringLiteral("DB: /sehr/langer/Pfad/zur/Datenbank/thumbcache_1024.db"));
    TFormMain::FitStatusPanel(bar, 0);
    // The fitted width is the text's width plus the gap on both sides plus 10 pixels. With a gap
    // of 2, a text of 300 pixels would give 300 + 4 + 10 = 314.
    EXPECT_EQ(bar->Panels[0].Width, TFormMain::GetTextWidth(bar->font(), bar->PanelText(0)) + 2 * gap + 10);

    // Calls that must change nothing: 1 is the last panel, 2 and -1 are no panels, and panel 0 is
    // left alone while the bar is in its simple mode.
    struct {
        int index;
        bool simple;
    } unchanged[] = {{1, false}, {2, false}, {-1, false}, {0, true}};
    for (const auto& c : unchanged) {
        const auto before = bar->Panels;
        bar->SimplePanel = c.simple;
        bar->SetPanelText(0, QStringLiteral("x"));
        // 1000 is far more than the text "x" needs, so a fitting that should not have happened
        // would be plain to see.
        bar->Panels[0].Width = 1000;
        TFormMain::FitStatusPanel(bar, c.index);
        EXPECT_EQ(bar->Panels[0].Width, 1000) << c.index;
        EXPECT_EQ(bar->Panels[1].Width, 200) << c.index;
        // Simple mode is switched off again so that the next case starts from the normal bar.
        bar->SimplePanel = false;
    }
}

TEST_F(OpenDatabase, ResizingRefitsPanelZeroAndTheTextStaysVisible) {
    const QString good = root + QStringLiteral("thumbcache_1024.db");
    writeCache(good, 1);
    auto form = makeForm();
    form->resize(805, 470);
    form->show();
    QApplication::processEvents();
    const int startWidth = form->StatusBar1->Panels[0].Width;
    EXPECT_LT(startWidth, 1000) << "fitted when first laid out";
    form->OpenThumbDB(good);
    // The width is spoiled by hand, so only a new fitting on resize can bring the right value
    // back. The new size differs from the old one because an unchanged size would cause no resize
    // event.
    form->StatusBar1->Panels[0].Width = 1000;
    form->resize(900, 500);
    QApplication::processEvents();
    const QString text = form->StatusBar1->PanelText(0);
    EXPECT_EQ(form->StatusBar1->Panels[0].Width,
              TFormMain::GetTextWidth(form->StatusBar1->font(), text) + 2 * form->StatusBar1->Borders().Gap + 10);
    EXPECT_EQ(form->StatusBar1->Panels[1].Width, 200);
    const QRect p0 = form->StatusBar1->PanelRect(0), p1 = form->StatusBar1->PanelRect(1);
    // QRect::right() is the last pixel inside the rectangle, so the panels must not share a pixel,
    // and the bar's last pixel is its width minus 1.
    EXPECT_LT(p0.right(), p1.left());
    EXPECT_EQ(p1.right(), form->StatusBar1->width() - 1) << "the last panel reaches the edge";
}

// A path too long for the bar: panel 0 gives way so that the count stays whole, the path
// is cut in its middle and the panel's tooltip shows all of it. A path that fits keeps
// the width rule of the fitting.
TEST_F(OpenDatabase, ALongPathGivesWaySoTheCountStaysWhole) {
    const QString deep = root + QStringLiteral("Asservat 2026-0815/Benutzer/Verwalter/AppData/Local/Microsoft/"
                                               "Windows/Explorer/Kopie vom Datenträger des Verdächtigen/");
    const QString longPath = deep + QStringLiteral("thumbcache_256.db");
    // Twelve pictures give the count two digits; the text "Bilder: ca. 12" must be shown in full
    // beside the long path.
    writeCache(longPath, 12);
    const QString shortPath = root + QStringLiteral("t.db");
    writeCache(shortPath, 3);
    auto form = makeForm();
    form->resize(700, 470);
    form->show();
    QApplication::processEvents();
    TStatusBar* bar = form->StatusBar1;
    const int gap = bar->Borders().Gap;

    form->OpenThumbDB(longPath);
    QApplication::processEvents();
    // The path's length depends on the font and on the test's root folder, so the test first makes
    // sure that the text really is wider than the bar.
    ASSERT_GT(TFormMain::GetTextWidth(bar->font(), bar->PanelText(0)), bar->width()) << "the case needs a long path";
    EXPECT_EQ(bar->PanelText(0), QStringLiteral("DB: ") + longPath) << "the text itself stays whole";
    const QRect count = bar->PanelRect(1);
    // Two lower bounds hold for the count's panel: the room its text needs and its usual width of
    // 200. Panel 0 has to give up whatever is required for the larger of them.
    EXPECT_GE(count.width(), bar->PanelTextRoom(QStringLiteral("Bilder: ca. 12")));
    EXPECT_GE(count.width(), 200);
    EXPECT_EQ(count.right(), bar->width() - 1);
    EXPECT_EQ(bar->DisplayedText(1), QStringLiteral("Bilder: ca. 12"));
    // DisplayedText is the text after shortening, while PanelText keeps the full one. The start
    // and the file name must both survive, with the ellipsis U+2026 between them.
    const QString shown = bar->DisplayedText(0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("DB: "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("thumbcache_256.db"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(TFormMain::GetTextWidth(bar->font(), shown), bar->PanelRect(0).width());
    // The tooltip holds the bare path, without the "DB: " in front of it.
    EXPECT_EQ(bar->PanelToolTip(0), longPath);

    // Wide enough again: the whole text, the fitted width, no tooltip.
    form->resize(1800, 470);
    QApplication::processEvents();
    EXPECT_EQ(bar->Panels[0].Width, TFormMain::GetTextWidth(bar->font(), bar->PanelText(0)) + 2 * gap + 10);
    EXPECT_EQ(bar->DisplayedText(0), bar->PanelText(0));
    EXPECT_TRUE(bar->PanelToolTip(0).isEmpty());

    // Back to the width at which the long path was cut. The short path gets its fitted width and
    // no tooltip there, so the shortening depends on the text and not on a narrow window alone.
    form->resize(700, 470);
    form->OpenThumbDB(shortPath);
    QApplication::processEvents();
    EXPECT_EQ(bar->Panels[0].Width, TFormMain::GetTextWidth(bar->font(), bar->PanelText(0)) + 2 * gap + 10);
    EXPECT_EQ(bar->DisplayedText(0), QStringLiteral("DB: ") + shortPath);
    EXPECT_TRUE(bar->PanelToolTip(0).isEmpty());
}

} // namespace
} // namespace orv::test
