// The image browser fill, the paged tile view and saving, driven through the window.
#include "FormTestEnv.h"

#include "Evidence.h"
#include "FileIO.h"
#include "FileSizeLimit.h"
#include "ThumbGraphics.h"
#include "uMainLoops.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <sys/stat.h>

namespace orv::test {
namespace {

// Drives one window over caches that the tests write themselves. open() builds a cache and opens
// it; a test then pages, fills the browser or saves through the button and menu handlers, and
// compares tags, status texts and saved files with what it put into layout. Tags are indices in
// the database, so gaps left by pictures that do not decode stay visible in them. at() lets a test
// step in while one of the loops is running, which is how cancelling, failing reads and nested
// requests are produced.
class ThumbViews : public FormTest {
protected:
    std::unique_ptr<TFormMain> form;
    // Kept after the cache is written: the saved files are compared byte for byte with the data of
    // these records.
    TCacheLayout layout;
    QString cache;

    void SetUp() override {
        FormTest::SetUp();
        form = makeForm();
        dialogs.clear(); // the start asked for the cache folder; not what these tests watch
    }
    void TearDown() override {
        // Takes back a deny hook that a test may have left behind when an ASSERT ended it early,
        // before the window is destroyed and the base cleans up.
        SetOpenDenyHookForTesting(nullptr);
        form.reset();
        FormTest::TearDown();
    }
    // n entries; the indices in bad hold data that does not decode.
    void open(int n, std::vector<int> bad = {}, bool autoload = true) {
        layout = {};
        for (int i = 0; i < n; ++i) {
            const bool broken = std::find(bad.begin(), bad.end(), i) != bad.end();
            // The names repeat after 26 entries, so entry 26 is "tA" again; tests tell pictures
            // apart by tag or by data, not by name.
            layout.records.emplace_back(u"t" + std::u16string(1, char16_t(u'A' + i % 26)),
                                        broken ? Bytes{0xFF, 0xD8, 0x00, 0x01} : MakePng(6, 4, std::uint8_t(i)));
        }
        cache = root + QStringLiteral("case/thumbcache_256.db");
        QDir().mkpath(root + QStringLiteral("case"));
        WriteFile(ToPath(cache), BuildCache(layout));
        // The box means "no automatic loading", hence the negation. It has to be set before the
        // open; with autoload false the browser stays empty until btnRefreshClick().
        form->cbNoAutoload->setChecked(!autoload);
        form->OpenThumbDB(cache);
    }
    // The status line of the tile page. Saving writes its result there too, so after a save it
    // holds that text instead of a range.
    QString range() const { return form->StatusBar2->SimpleText(); }
    std::vector<int> tileTags() const {
        std::vector<int> t;
        // Lists the database index of each tile in display order; with a broken entry 1 the first
        // page gives 0, 2, 3.
        for (int i = 0; i < form->AdvSmoothTileList1->TileCount(); ++i)
            t.push_back(form->AdvSmoothTileList1->Tile(i).Tag);
        return t;
    }
    std::vector<int> browserTags() const {
        std::vector<int> t;
        const auto* m = form->AdvSmoothImageListBox1->Model();
        for (int i = 0; i < m->rowCount(); ++i)
            t.push_back(m->Item(i).Tag);
        return t;
    }
    // Calls f when the loading bar reaches value v (set just before that image is read).
    QMetaObject::Connection at(QProgressBar* bar, int v, std::function<void()> f) {
        // The callback runs synchronously inside the loop that moves the bar. The connection lasts
        // as long as the bar, so a test that runs a second loop over the same value has to
        // disconnect it first. Since valueChanged is sent only on a change, a value the loop skips
        // never calls f.
        return QObject::connect(bar, &QProgressBar::valueChanged, [v, f](int value) {
            if (value == v)
                f();
        });
    }
    QStringList savedFiles(const QString& folder) const {
        // Files only and sorted by name, so the result does not depend on the order in which the
        // folder lists them.
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        return names;
    }
};

// ---- tile view ---------------------------------------------------------------------------

TEST_F(ThumbViews, TenImagesPageForwardAndBack) {
    open(10);
    struct Step {
        std::function<void(TFormMain&)> act;
        QString range;
        std::vector<int> tiles;
        bool back, forward;
    };
    // Ten entries make pages of 4, 4 and 2. Each step acts on the state the previous one left, so
    // the order matters; the first one does nothing and checks the page the open itself has
    // loaded.
    const std::vector<Step> steps = {
        {[](TFormMain&) {}, "Bilder 1 bis 4 von 10", {0, 1, 2, 3}, false, true},
        {[](TFormMain& f) { f.btnForwardClick(); }, "Bilder 5 bis 8 von 10", {4, 5, 6, 7}, true, true},
        {[](TFormMain& f) { f.btnForwardClick(); }, "Bilder 9 bis 10 von 10", {8, 9}, true, false},
        {[](TFormMain& f) { f.btnBackClick(); }, "Bilder 5 bis 8 von 10", {4, 5, 6, 7}, true, true},
        {[](TFormMain& f) { f.btnBackClick(); }, "Bilder 1 bis 4 von 10", {0, 1, 2, 3}, false, true},
    };
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(s);
        steps[s].act(*form);
        EXPECT_EQ(range(), steps[s].range);
        EXPECT_EQ(tileTags(), steps[s].tiles);
        EXPECT_EQ(form->btnBack->isEnabled(), steps[s].back);
        EXPECT_EQ(form->btnForward->isEnabled(), steps[s].forward);
        EXPECT_TRUE(form->btnSaveAll->isEnabled());
        EXPECT_TRUE(form->btnSaveAll2->isEnabled());
        // One picture is held for each tile and named after the database index. The count must
        // match before the loop reads the items by position.
        ASSERT_EQ(form->GDIPPictureContainer1.Count(), int(steps[s].tiles.size()));
        for (std::size_t t = 0; t < steps[s].tiles.size(); ++t)
            EXPECT_EQ(form->GDIPPictureContainer1.Item(int(t)).Name, QString::number(steps[s].tiles[t]));
    }
    EXPECT_FALSE(form->pbLoad->isVisible());
}

TEST_F(ThumbViews, UndecodableIndicesStillCountAsConsumed) {
    struct Case {
        int n;
        std::vector<int> bad;
        std::vector<int> tiles;
        bool back;
        QString range;
    };
    // A page uses up four indices whether or not they decode, so a page can have fewer than four
    // tiles. For the single entry the sum is 1 - 1 - 1 = -1, and there is no way back.
    const std::vector<Case> cases = {
        {20, {1, 2}, {0, 3}, true, "Bilder 1 bis 4 von 20"},  // 4 - 2 - 1 > 0
        {20, {2}, {0, 1, 3}, false, "Bilder 1 bis 4 von 20"}, // 4 - 3 - 1 = 0
        {1, {}, {0}, false, "Bilder 1 bis 1 von 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        open(c.n, c.bad);
        EXPECT_EQ(tileTags(), c.tiles);
        // Holds the next index to read and not the number of tiles: with entries 1 and 2 broken
        // there are two tiles, but the index is 4.
        EXPECT_EQ(form->FCurrentTileIndex, std::min(c.n, 4));
        EXPECT_EQ(form->btnBack->isEnabled(), c.back);
        EXPECT_EQ(range(), c.range);
    }
    open(20, {1, 2});
    form->btnBackClick(); // 4 - 2 - 4 < 0: starts again at 0
    EXPECT_EQ(tileTags(), (std::vector<int>{0, 3}));
    EXPECT_EQ(range(), "Bilder 1 bis 4 von 20");
}

TEST_F(ThumbViews, BackOnTheFirstPageAndStartsBeyondTheEnd) {
    open(6);
    // Set by hand to stand for a cancel request left over from before; even a back step that loads
    // nothing has to clear it.
    form->FCancel = true;
    form->ShowTilePage(false); // at 0: only the cancel request changes
    EXPECT_FALSE(form->FCancel);
    EXPECT_EQ(range(), "Bilder 1 bis 4 von 6");

    // A start beyond the entries of the open database: tiles stay, buttons follow the count.
    form->CurrentThumbsDB = TVLThumbsDB::CreateBuffered(ToPath(root + QStringLiteral("missing.db")));
    form->FCurrentTileIndex = 40;
    form->ShowTilePage(true);
    // The text is start plus one up to the index reached. Nothing was read from 40 on, which gives
    // 41 to 40.
    EXPECT_EQ(range(), "Bilder 41 bis 40 von 0");
    EXPECT_EQ(tileTags(), (std::vector<int>{0, 1, 2, 3}));
    for (QWidget* b : {static_cast<QWidget*>(form->btnBack), static_cast<QWidget*>(form->btnForward),
                       static_cast<QWidget*>(form->btnSaveAll), static_cast<QWidget*>(form->btnSaveAll2)})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(ThumbViews, CancelDuringAPageKeepsWhatWasLoaded) {
    open(100, {}, false);
    // Value 2 is set before image 2 is read, so a cancel there leaves images 0 and 1.
    at(form->pbLoad, 2, [this] { form->btnCancelClick(); });
    // The open has already loaded the first page and moved the index to 4. Going back to 0 loads
    // that page again, this time with the cancel connected.
    form->FCurrentTileIndex = 0;
    form->ShowTilePage(true);
    EXPECT_EQ(tileTags(), (std::vector<int>{0, 1}));
    EXPECT_EQ(range(), "Bilder 1 bis 2 von 100");
    // Points at the first image not loaded, so that a forward step goes on there and skips
    // nothing.
    EXPECT_EQ(form->FCurrentTileIndex, 2);
    EXPECT_TRUE(form->btnForward->isEnabled());
}

TEST_F(ThumbViews, ContextMenusPickTheDatabaseIndex) {
    open(9, {1});
    form->PageControl1->setCurrentIndex(2);
    // The window needs a real size and a processed layout before TileRect() gives usable
    // positions.
    form->resize(900, 700);
    form->show();
    QApplication::processEvents();
    // A value that is no index, so that an unchanged tag can be told from one that was set to 0.
    form->PopupMenu1->Tag = -7;
    bool handled = false;
    form->AdvSmoothTileList1ContextPopup(form->AdvSmoothTileList1->TileRect(1).center(), handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(form->PopupMenu1->Tag, 2) << "tile 1 shows index 2: index 1 did not decode";
    handled = false;
    // No tile lies at this corner. Handled set to true means that no menu opens, and the tag keeps
    // the last picture.
    form->AdvSmoothTileList1ContextPopup(QPoint(1, 1), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(form->PopupMenu1->Tag, 2);
}

// ---- image browser -----------------------------------------------------------------------

// While an item is zoomed, a right click on its picture acts on that item, not on the
// hidden grid cell under the pointer, and "Bild speichern..." saves what is shown.
TEST_F(ThumbViews, TheMenuOfAZoomedPictureActsOnTheZoomedItem) {
    open(12);
    form->PageControl1->setCurrentWidget(form->tsBildbrowser);
    form->resize(900, 700);
    form->show();
    QApplication::processEvents();
    TImageBrowser* browser = form->AdvSmoothImageListBox1;
    // The zoomed picture is drawn in the middle; a grid cell hides under it.
    const QPoint middle = browser->viewport()->rect().center();
    // The cell that the grid alone would report for this point. It must not be 0, because item 0
    // is zoomed next and the two answers could then not be told apart.
    const int hidden = browser->FindItemOnXY(middle);
    ASSERT_GT(hidden, 0);

    browser->ZoomItem(0);
    QApplication::processEvents();
    // The zoomed picture is a label of its own above the viewport, so the click has to be
    // delivered to it in its own coordinates.
    auto* zoom = browser->viewport()->findChild<QLabel*>(QStringLiteral("BrowserZoom"));
    ASSERT_TRUE(zoom && zoom->isVisible());
    form->PopupMenu1->Tag = -7;
    // The right click as the user makes it: on the zoomed picture, above the hidden cell.
    const QPoint onZoom = zoom->mapFrom(browser->viewport(), middle);
    QContextMenuEvent click(QContextMenuEvent::Mouse, onZoom, zoom->mapToGlobal(onZoom));
    QApplication::sendEvent(zoom, &click);
    EXPECT_EQ(form->PopupMenu1->Tag, 0);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();

    const QString out = root + QStringLiteral("zoomed");
    QDir().mkpath(out);
    form->edtPathToStore->setText(out);
    // Saves the entry in the menu's tag, so the file shows which picture the menu really meant.
    form->miSaveImageClick();
    const QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ReadFile(ToPath(out + u'/' + files[0])), layout.records[0].data) << "the picture that was shown";

    // Beside the picture (the zoom's margin) there is no image: no menu.
    bool handled = false;
    form->AdvSmoothImageListBox1ContextPopup(QPoint(1, browser->viewport()->height() / 2), handled);
    EXPECT_TRUE(handled);
    browser->CloseZoom();
    handled = false;
    // Same point as the right click above: with the zoom closed it means the grid cell, which
    // proves that the zoom made the difference.
    form->AdvSmoothImageListBox1ContextPopup(middle, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(form->PopupMenu1->Tag, hidden) << "closed again: the grid counts";
}

// The Menu key on the browser's footer navigator opens the menu for the selected picture,
// not for whatever lies under the navigator or the mouse.
TEST_F(ThumbViews, AMenuOpenedByKeyboardActsOnTheSelectedPicture) {
    open(40);
    form->PageControl1->setCurrentWidget(form->tsBildbrowser);
    form->resize(900, 700);
    form->show();
    QApplication::processEvents();
    TImageBrowser* browser = form->AdvSmoothImageListBox1;
    ASSERT_TRUE(browser->Navigator()->isVisible()) << "more entries than fit: the navigator shows";
    // Row 1 is selected while the focus goes to a navigator button, so focus and selection point
    // to different things.
    browser->setCurrentIndex(browser->Model()->index(1));
    auto* button = browser->Navigator()->findChildren<QToolButton*>().first();
    button->setFocus();
    const QString out = root + QStringLiteral("keyboard");
    QDir().mkpath(out);
    form->edtPathToStore->setText(out);

    // As the window system delivers the Menu key: at the focused widget's cursor spot.
    const QPoint spot = button->rect().center();
    // The position lies inside the button and names no picture. Only the reason Keyboard tells the
    // browser to use the selection instead.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, spot, button->mapToGlobal(spot));
    QApplication::sendEvent(button, &key);
    ASSERT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
    EXPECT_EQ(form->PopupMenu1->Tag, 1);
    form->miSaveImageClick();
    QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ReadFile(ToPath(out + u'/' + files[0])), layout.records[1].data) << "the selected picture";

    // Nothing selected: the Menu key opens no menu, the mouse still does.
    browser->selectionModel()->clearSelection();
    form->PopupMenu1->Tag = -7;
    // The same event again, now without a selection: the tag stays at -7, so nothing was chosen in
    // its place.
    QApplication::sendEvent(button, &key);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    EXPECT_EQ(form->PopupMenu1->Tag, -7);
    // A mouse click names its picture by position and needs no selection; item 3 is used because
    // it differs from the row selected before.
    const QPoint onItem = browser->visualRect(browser->Model()->index(3)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, onItem, browser->viewport()->mapToGlobal(onItem));
    QApplication::sendEvent(browser->viewport(), &click);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
    EXPECT_EQ(form->PopupMenu1->Tag, 3);
}

// The tiles from the keyboard: the arrows move between them, Enter maximises, and the
// Menu key saves the tile the keyboard is on, wherever the mouse is.
TEST_F(ThumbViews, TheTilesAreReachedAndSavedFromTheKeyboard) {
    // Eight entries fill the first page with four tiles, two in a row at this window size. Right
    // goes from 0 to 1 and Down from 1 to 3.
    open(8);
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    form->resize(900, 700);
    form->show();
    QApplication::processEvents();
    TTileList* tiles = form->AdvSmoothTileList1;
    tiles->setFocus();
    ASSERT_EQ(tiles->CurrentTile(), 0);
    QTest::keyClick(tiles, Qt::Key_Right);
    QTest::keyClick(tiles, Qt::Key_Down);
    EXPECT_EQ(tiles->CurrentTile(), 3);
    QTest::keyClick(tiles, Qt::Key_Down);
    EXPECT_EQ(tiles->CurrentTile(), 3) << "no tile below";
    QTest::keyClick(tiles, Qt::Key_Left);
    EXPECT_EQ(tiles->CurrentTile(), 2);
    QTest::keyClick(tiles, Qt::Key_Return);
    EXPECT_EQ(tiles->MaximizedTile(), 2);
    QTest::keyClick(tiles, Qt::Key_Escape);
    EXPECT_EQ(tiles->MaximizedTile(), -1);

    const QString out = root + QStringLiteral("keyboard");
    QDir().mkpath(out);
    form->edtPathToStore->setText(out);
    const QPoint gap = tiles->rect().center(); // between the tiles: no tile under it
    QContextMenuEvent key(QContextMenuEvent::Keyboard, gap, tiles->mapToGlobal(gap));
    QApplication::sendEvent(tiles, &key);
    ASSERT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
    // The keyboard is on tile 2, where it was before maximising and Escape. The tile's own tag is
    // compared, since the menu works with database indices.
    EXPECT_EQ(form->PopupMenu1->Tag, tiles->Tile(2).Tag);
    form->miSaveImageClick();
    const QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ReadFile(ToPath(out + u'/' + files[0])),
              layout.records[static_cast<std::size_t>(tiles->Tile(2).Tag)].data);
}

// A write that fails shows the German reason with the file, not the system's English.
TEST_F(ThumbViews, AFailedSaveIsReportedInGerman) {
    open(2);
    const QString out = root + QStringLiteral("full");
    QDir().mkpath(out);
    form->edtPathToStore->setText(out);
    form->PopupMenu1->Tag = 0;
    {
        // The limit applies only inside the block; it must be gone before the test goes on with
        // its own work.
        TFileSizeLimit full(8);
        form->miSaveImageClick();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    // The folder is escaped because a path may contain characters with a meaning in a pattern.
    // After it come the random name of twelve letters or digits and the reason.
    const QRegularExpression german(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(out) + QStringLiteral("/[A-Za-z0-9]{12}\\.png: Datei zu groß\\.")));
    EXPECT_TRUE(german.match(messages[0].Text).hasMatch()) << messages[0].Text.toStdString();
    // Nothing may be left of the file whose writing broke off.
    EXPECT_TRUE(savedFiles(out).isEmpty());
}

// Another user who may write into the target folder could delete or swap the saved
// evidence: the examiner is asked first (once per folder), and the files are private.
TEST_F(ThumbViews, SavingIntoAFolderOthersCanWriteAsksFirst) {
    std::vector<TMessageRequest> questions;
    // Captured by reference, so the test can change the answer later without a new hook.
    bool yes = false;
    SetQuestionHook([&](const TMessageRequest& m) {
        questions.push_back(m);
        return yes;
    });
    // The hook refers to the two locals above. Declared after them, this guard is destroyed first
    // and removes the hook before they go, also when an ASSERT leaves the test early.
    struct TUnhook {
        ~TUnhook() { SetQuestionHook({}); }
    } unhook;
    open(3);
    const QString shared = root + QStringLiteral("shared");
    const QString own = root + QStringLiteral("own");
    QDir().mkpath(shared);
    QDir().mkpath(own);
    // The modes are set explicitly, since those of new folders depend on the umask. 0777 lets
    // everybody write and has no sticky bit; 0755 lets only the owner write.
    ASSERT_EQ(::chmod(shared.toUtf8().constData(), 0777), 0);
    ASSERT_EQ(::chmod(own.toUtf8().constData(), 0755), 0);

    form->edtPathToStore->setText(shared);
    form->PopupMenu1->Tag = 0;
    form->miSaveImageClick();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(questions[0].Text, QStringLiteral("Andere Benutzer dürfen im Ordner\n") + shared +
                                     QStringLiteral("\nschreiben, und er gehört nicht Ihnen oder hat kein Sticky-Bit. "
                                                    "Sie könnten die gespeicherten Bilder löschen oder austauschen."
                                                    "\n\nTrotzdem in diesem Ordner speichern?"));
    // Saving all into the folder just refused asks again: a "Nein" is not remembered, so the count
    // goes to two.
    dialogAnswers.push_back(shared);
    form->btnSaveAllClick(form->btnSaveAll);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(savedFiles(shared).isEmpty()) << "\"Nein\" saves nothing";
    EXPECT_TRUE(messages.empty());

    yes = true;
    // The third question is answered with yes and holds for the folder. The save of all that
    // follows asks nothing, and one file plus three make the four expected.
    form->miSaveImageClick();
    dialogAnswers.push_back(shared);
    form->btnSaveAllClick(form->btnSaveAll);
    EXPECT_EQ(questions.size(), 3u) << "asked once for the folder";
    EXPECT_EQ(savedFiles(shared).size(), 4);

    dialogAnswers.push_back(own);
    form->btnSaveAllClick(form->btnSaveAll);
    EXPECT_EQ(questions.size(), 3u) << "the user's own folder needs no question";
    EXPECT_EQ(savedFiles(own).size(), 3);
    for (const QString& folder : {shared, own})
        for (const QString& f : savedFiles(folder))
            EXPECT_EQ(QFile::permissions(folder + u'/' + f),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
                << f.toStdString();
}

TEST_F(ThumbViews, SaveTargetPickersStartAwayFromTheEvidenceAndItsFolderAsksFirst) {
    std::vector<TMessageRequest> questions;
    SetQuestionHook([&](const TMessageRequest& m) {
        questions.push_back(m);
        return false;
    });
    struct TUnhook {
        ~TUnhook() { SetQuestionHook({}); }
    } unhook;
    open(2);
    // The folder into which open() put the cache.
    const QString caseFolder = root + QStringLiteral("case");
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);

    // With no answer queued the picker counts as cancelled, but the request is still recorded and
    // shows where it would have started.
    form->btnSaveAllClick(form->btnSaveAll2); // picker cancelled
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].InitialDir.startsWith(caseFolder)) << dialogs[0].InitialDir.toStdString();

    // The start folder is only a suggestion; the examiner can still go to the evidence folder, and
    // then the question has to come.
    dialogAnswers.push_back(caseFolder);
    form->btnSaveAllClick(form->btnSaveAll2);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].Text.contains(QStringLiteral("liegt die geöffnete Datenbank oder ihr Suchindex")));
    EXPECT_EQ(savedFiles(caseFolder), QStringList{QStringLiteral("thumbcache_256.db")}) << "\"Nein\" saves nothing";

    dialogAnswers.push_back(out);
    form->btnSaveAllClick(form->btnSaveAll2);
    EXPECT_EQ(savedFiles(out).size(), 2);
    EXPECT_EQ(range(), QStringLiteral("2 Bilder gespeichert in ") + QDir::toNativeSeparators(out));
    dialogs.clear();
    // Both pickers, for the pictures and for the report, now start in the folder last saved to.
    // The paths are cleaned first, so a trailing separator makes no difference.
    form->btnSaveAllClick(form->btnSaveAll2);
    form->miSaveReportClick();
    ASSERT_EQ(dialogs.size(), 2u);
    for (const TDialogRequest& d : dialogs)
        EXPECT_EQ(QDir::cleanPath(d.InitialDir), QDir::cleanPath(out)) << d.Title.toStdString();
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(ThumbViews, FillCancelAndRefill) {
    open(30, {}, false);
    EXPECT_EQ(form->AdvSmoothImageListBox1->Model()->rowCount(), 0) << "no automatic fill";
    EXPECT_EQ(form->PageControl1->currentWidget(), form->tsBildbrowser);

    // The bar reaches 10 before image 10 is read, so images 0 to 9 are in the browser when the
    // fill stops.
    auto c = at(form->pbLoad, 10, [this] { form->btnCancelClick(); });
    form->btnRefreshClick();
    // Without this the second fill would be cancelled at 10 as well.
    QObject::disconnect(c);
    std::vector<int> first(10);
    std::iota(first.begin(), first.end(), 0);
    EXPECT_EQ(browserTags(), first);
    EXPECT_EQ(form->FCurrentImageListIndex, 10);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: 10 von ca. 30 angezeigt"))
        << "the count says how many are shown";

    int maxShown = 0;
    QString lastLabel;
    c = QObject::connect(form->pbLoad, &QProgressBar::valueChanged, [&](int v) {
        maxShown = std::max(maxShown, v);
        lastLabel = form->lblLoad->text();
    });
    // The fill after a cancelled one starts over. If it only went on from index 10, the list would
    // either lack the first pictures or hold them from the earlier run.
    form->btnRefreshClick();
    QObject::disconnect(c);
    // A new fill shows all again from the first picture, not the rest without entry 0.
    std::vector<int> rest(30);
    std::iota(rest.begin(), rest.end(), 0);
    EXPECT_EQ(browserTags(), rest);
    EXPECT_EQ(maxShown, 30);
    EXPECT_EQ(form->pbLoad->maximum(), 30);
    EXPECT_EQ(form->FCurrentImageListIndex, 30);
    EXPECT_EQ(form->StatusBar1->PanelText(1), QStringLiteral("Bilder: ca. 30"));

    // All 30 entries have been read, so a further click neither empties the list nor adds the
    // pictures a second time.
    form->btnRefreshClick(); // after a complete fill nothing changes
    EXPECT_EQ(browserTags(), rest);
    EXPECT_FALSE(form->pbLoad->isVisible());
    EXPECT_FALSE(form->btnCancel2->isVisible());
}

TEST_F(ThumbViews, UnreadableEntryLeavesAGapThatTagsBridge) {
    // Entry 4's data lies past the end of the file.
    layout = {};
    for (int i = 0; i < 6; ++i)
        layout.records.emplace_back(u"x", MakePng(3, 3, std::uint8_t(i)));
    // Claims 1,073,741,824 bytes of data, far more than the file holds, so reading this entry has
    // to fail.
    layout.records[4].dataLength = 1u << 30;
    // The record's own size is set from the data really stored, not from the false length above,
    // so the reader still finds entry 5 behind it.
    layout.records[4].recordSize = 56 + 2 + std::uint32_t(layout.records[4].data.size());
    cache = root + QStringLiteral("gap.db");
    WriteFile(ToPath(cache), BuildCache(layout));
    form->OpenThumbDB(cache);
    EXPECT_EQ(browserTags(), (std::vector<int>{0, 1, 2, 3, 5}));
    // The gap counts as read: five items in the browser, but the index stands at 6, the end of the
    // entries.
    EXPECT_EQ(form->FCurrentImageListIndex, 6);
}

TEST_F(ThumbViews, AFailingReadStopsTheFillAndIsReported) {
    open(8, {}, false);
    const QString db = cache;
    // From image 3 on, opening the cache is refused, so the fill breaks off in the middle. The
    // path is captured by value because the hook stays in place after this callback has returned.
    const auto lock = at(form->pbLoad, 3, [db] {
        SetOpenDenyHookForTesting([db](const std::filesystem::path& p) { return p == ToPath(db); });
    });
    form->btnRefreshClick();
    QObject::disconnect(lock);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(form->FCurrentImageListIndex, 0) << "the next fill starts where this one did";
    EXPECT_FALSE(form->pbLoad->isVisible());
    // The model must have left its update state although the loop ended with an error; otherwise
    // the view would go on waiting for the end of the update.
    EXPECT_EQ(form->AdvSmoothImageListBox1->Model()->InUpdate(), false);
    SetOpenDenyHookForTesting(nullptr);
    form->btnRefreshClick();
    // Eight and not eleven: the three pictures read before the error are not kept beside those of
    // the new fill.
    EXPECT_EQ(browserTags().size(), 8u);
}

TEST_F(ThumbViews, ColumnsFollowTheTrackBar) {
    open(3);
    // Goes up and then down again, so both directions are covered.
    for (const int v : {3, 10, 5}) {
        form->tbColumns->setValue(v);
        EXPECT_EQ(form->AdvSmoothImageListBox1->Columns(), v);
    }
    EXPECT_EQ(browserTags().size(), 3u) << "not reloaded";
}

// ---- nesting: one long loop at a time ----------------------------------------------------

TEST_F(ThumbViews, RequestsDuringAFillAreIgnoredAndAnOpenWaitsForIt) {
    open(12, {}, false);
    // The forward step then shows images 5 to 8. On a middle page both paging requests below would
    // have something to do, so an unchanged page really means that they were ignored.
    form->FCurrentTileIndex = 4; // second page shown after a forward step
    form->btnForwardClick();
    const QString rangeBefore = range();
    const std::vector<int> tilesBefore = tileTags();

    TCacheLayout other;
    other.records = {{u"o1", MakePng(2, 2)}, {u"o2", MakePng(2, 2, 9)}};
    const QString otherPath = root + QStringLiteral("other/thumbcache_32.db");
    QDir().mkpath(root + QStringLiteral("other"));
    WriteFile(ToPath(otherPath), BuildCache(other));

    bool nestedDone = false;
    // Everything in this callback is called from inside the running fill, as if the user had
    // clicked meanwhile. Paging, a second fill and saving have to return at once.
    at(form->pbLoad, 3, [&] {
        form->btnForwardClick();
        form->btnBackClick();
        form->FillImageBrowser();
        form->btnSaveAllClick(form->btnSaveAll);
        form->OpenThumbDB(otherPath); // stops the fill, opens afterwards
        nestedDone = true;
    });
    form->btnRefreshClick();
    // If the callback had not run, the expectations after it would prove nothing.
    ASSERT_TRUE(nestedDone);
    EXPECT_TRUE(dialogs.empty()) << "save all did not start";
    EXPECT_EQ(range(), rangeBefore);
    EXPECT_EQ(tileTags(), tilesBefore);
    // No cancel was clicked. It is the request to open another database that ends the fill after
    // three pictures.
    EXPECT_EQ(browserTags(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(form->FCurrentImageListIndex, 3);

    // The open is carried out from the event loop, after the fill has returned, so the old
    // database is not replaced while the loop still uses it.
    QApplication::processEvents(); // the deferred open runs now
    EXPECT_EQ(ToQString(form->CurrentThumbsDB->ThumbFile()), otherPath);
    EXPECT_EQ(tileTags(), (std::vector<int>{0, 1}));
    EXPECT_EQ(range(), "Bilder 1 bis 2 von 2");
    EXPECT_EQ(form->FCurrentTileIndex, 2);
    EXPECT_EQ(form->FCurrentImageListIndex, 0) << "autoload is off: the browser waits for Einlesen";
    EXPECT_TRUE(browserTags().empty()) << "items of the previous database are gone";
}

TEST_F(ThumbViews, ControlsThatCannotActAreDisabledWhileALoopRuns) {
    open(12, {}, false);
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);
    // Same order as the lists named after in the table below.
    const std::vector<TButton*> blocked = {form->btnRefresh, form->btnBack, form->btnForward, form->btnSaveAll,
                                           form->btnSaveAll2};
    const std::vector<QWidget*> free = {form->Button1, form->tbColumns, form->cbNoAutoload, form->edtPathToStore};
    auto states = [](const auto& controls) {
        std::vector<bool> s;
        for (QWidget* c : controls)
            s.push_back(c->isEnabled());
        return s;
    };
    struct Loop {
        const char* name;
        QProgressBar* bar;
        int value; // a bar position the loop passes
        std::function<void()> run;
        std::vector<bool> after; // btnRefresh, btnBack, btnForward, btnSaveAll, btnSaveAll2
    };
    // The loops run one after the other on the same window, so each expected state builds on the
    // one before. The back button stays off until the last loop has moved to images 5 to 8.
    const std::vector<Loop> loops = {
        {"fill", form->pbLoad, 1, [this] { form->btnRefreshClick(); }, {true, false, true, true, true}},
        {"save all",
         form->ProgressBar1,
         ProgressPercent(1, 12),
         [&] {
             dialogAnswers.push_back(out);
             form->btnSaveAllClick(form->btnSaveAll2);
         },
         {true, false, true, true, true}},
        // the page sets the paging buttons afresh once it is loaded
        {"tile page", form->pbLoad, 1, [this] { form->btnForwardClick(); }, {true, true, true, true, true}},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        std::vector<bool> during, freeDuring;
        auto c = at(loop.bar, loop.value, [&] {
            during = states(blocked);
            freeDuring = states(free);
        });
        loop.run();
        QObject::disconnect(c);
        // Both lists are empty if the callback never ran, and the comparison then fails; a loop
        // that misses the bar value cannot pass unnoticed.
        EXPECT_EQ(during, std::vector<bool>(blocked.size(), false));
        EXPECT_EQ(freeDuring, std::vector<bool>(free.size(), true)) << "these can act during a loop";
        EXPECT_EQ(states(blocked), loop.after);
    }
    // Disabled, their pictures stay as they are: not greyed.
    for (TButton* b : {form->btnSaveAll2, form->btnRefresh}) {
        const QIcon icon = b->icon();
        // By default Qt derives a greyed picture for the disabled state. Equal images mean that
        // the button's icon brings its own.
        EXPECT_EQ(icon.pixmap(32, QIcon::Disabled).toImage(), icon.pixmap(32, QIcon::Normal).toImage())
            << b->objectName().toStdString();
    }
}

// ---- saving ----------------------------------------------------------------------------

// With "Alle Bilder nach Datensatz benennen" each decodable record is saved under its entry
// name, with a manifest; the random names stay the default.
TEST_F(ThumbViews, SaveAllWithEntryNamesWritesEachRecordsNameAndAManifest) {
    // Entry 2 does not decode, so three pictures and the manifest make four files.
    open(4, {2});
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);
    EXPECT_FALSE(form->miEntryNames->isChecked());
    form->miEntryNames->setChecked(true);
    dialogAnswers.push_back(out);
    form->PageControl1->setCurrentIndex(1);
    form->btnSaveAllClick(form->btnSaveAll2);
    EXPECT_EQ(form->PageControl1->currentIndex(), 1) << "back on its page";
    EXPECT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    QStringList files = savedFiles(out);
    files.sort();
    ASSERT_EQ(files.size(), 4) << files.join(u' ').toStdString();
    // The list is sorted and "m" comes before "t", so the manifest is first and the pictures
    // follow from position 1.
    EXPECT_EQ(files[0], QStringLiteral("manifest.csv"));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(files[i].startsWith(QStringLiteral("thumbcache_256_"))) << files[i].toStdString();
    // The number in the name is the index in the database. It is not closed up after a skipped
    // entry, so the names run 0, 1, 3.
    EXPECT_FALSE(files.join(u' ').contains(QStringLiteral("thumbcache_256_2_"))) << "the broken one is skipped";
    EXPECT_EQ(ReadFile(ToPath(out + u'/' + files[1])), layout.records[0].data);
    const QByteArray manifest = readText(out + QStringLiteral("/manifest.csv"));
    EXPECT_EQ(manifest.count("\r\n"), 4) << "a header and a row per saved file";
    EXPECT_EQ(range(), QStringLiteral("3 Bilder nach Datensatz gespeichert in %1, Manifest manifest.csv "
                                      "(1 ohne darstellbares Bild übersprungen)")
                           .arg(out));
}

TEST_F(ThumbViews, SaveAllWritesTheStoredBytesAndReturnsToItsPage) {
    open(4);
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);
    // Was there before the run and must survive it unchanged, since saving only adds files.
    writeText(out + QStringLiteral("/existing.png"), "keep");
    dialogAnswers.push_back(out);
    std::vector<int> bar;
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { bar.push_back(v); });
    int page = -1;
    // Looks at the current page while image 1 is being saved, because it has already changed back
    // when the run returns.
    at(form->ProgressBar1, 25, [&] { page = form->PageControl1->currentIndex(); });
    form->PageControl1->setCurrentIndex(1);
    form->btnSaveAllClick(form->btnSaveAll2);

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Kind, TDialogRequest::TKind::PickFolder);
    EXPECT_EQ(dialogs[0].Title, QStringLiteral("Ziel für Bilder"));
    EXPECT_EQ(page, 2) << "Bilddaten while saving";
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    // The position is the share of the images before the current one: 0, 1, 2 and 3 of 4. The bar
    // is hidden at the end without ever reaching 100.
    EXPECT_EQ(bar, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_TRUE(form->lblProgress->text().isEmpty());
    EXPECT_EQ(form->FComeBackTo, 1);
    EXPECT_TRUE(messages.empty());

    const QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 5);
    EXPECT_EQ(readText(out + QStringLiteral("/existing.png")), "keep");
    // The names are random and tell nothing about the entry, so each saved file only has to equal
    // one of the stored pictures.
    std::vector<Bytes> stored;
    for (const auto& r : layout.records)
        stored.push_back(r.data);
    const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]{12}\\.png$"));
    for (const QString& f : files) {
        if (f == QStringLiteral("existing.png"))
            continue;
        EXPECT_TRUE(name.match(f).hasMatch()) << f.toStdString();
        const Bytes b = ReadFile(ToPath(out + u'/' + f));
        EXPECT_NE(std::find(stored.begin(), stored.end(), b), stored.end()) << "saved bytes equal the stored data";
    }
}

TEST_F(ThumbViews, SaveAllCancelledPickerOrFailingWrite) {
    open(6, {2});
    form->PageControl1->setCurrentIndex(0);
    form->btnSaveAllClick(form->btnSaveAll); // picker cancelled
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(form->ProgressBar1->isVisible());

    // The folder disappears after the first image: the run stops, the error is reported,
    // what was written stays, and the window is restored.
    const QString out = root + QStringLiteral("gone");
    const QString moved = root + QStringLiteral("moved");
    QDir().mkpath(out);
    dialogAnswers.push_back(out);
    // Moved and not deleted, so the files written up to then can still be counted in the new
    // place.
    at(form->ProgressBar1, ProgressPercent(1, 6), [&] { QDir().rename(out, moved); });
    form->btnSaveAllClick(form->btnSaveAll);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(messages[0].Text.isEmpty());
    // After the error the data page stays in front; only the cancelled picker above left the
    // window on page 0.
    EXPECT_EQ(form->PageControl1->currentIndex(), 2);
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_FALSE(form->btnCancel->isVisible());
    EXPECT_EQ(savedFiles(moved).size(), 2) << "images 0 and 1 were written before the failure";
}

TEST_F(ThumbViews, SaveAllCancelledStopsAfterTheImageInHand) {
    // The workers check images ahead of the writer; none of those is written after "Abbruch".
    open(40);
    const QString out = root + QStringLiteral("cancelled");
    QDir().mkpath(out);
    dialogAnswers.push_back(out);
    QString label;
    // Image 4 is already in hand when the cancel comes, and it is still written, which makes five
    // files. The tile page and the browser fill stop before the image at which they are cancelled.
    at(form->ProgressBar1, ProgressPercent(4, 40), [&] {
        label = form->lblProgress->text();
        form->btnCancelClick();
    });
    form->btnSaveAllClick(form->btnSaveAll2);
    EXPECT_EQ(label, QStringLiteral("Bild 4 von 40"));
    EXPECT_EQ(savedFiles(out).size(), 5) << "images 0 to 4";
    EXPECT_FALSE(form->btnCancel->isVisible());
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
}

TEST_F(ThumbViews, SaveOneIntoTheStandardFolder) {
    open(3, {1});
    const QString out = root + QStringLiteral("single");
    QDir().mkpath(out);

    // Empty field: the picker asks, the field keeps the choice with a delimiter.
    form->edtPathToStore->clear();
    dialogAnswers.push_back(out);
    // The tag stands for the menu having been opened on entry 2; miSaveImageClick() reads nothing
    // else to find the picture.
    form->PopupMenu1->Tag = 2;
    form->miSaveImageClick();
    EXPECT_EQ(form->edtPathToStore->text(), out + u'/');
    QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ReadFile(ToPath(out + u'/' + files[0])), layout.records[2].data);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Miniaturansicht"));
    EXPECT_EQ(messages[0].Text, QStringLiteral("Das Bild wurde als %1 gesichert").arg(out + u'/' + files[0]));

    // Typed by hand without a delimiter: the file still goes inside the folder.
    form->edtPathToStore->setText(out);
    // Entry 0 this time. The folder holds two files afterwards only if the missing separator was
    // added, as the name would otherwise be appended to that of the folder.
    form->PopupMenu1->Tag = 0;
    form->miSaveImageClick();
    EXPECT_EQ(savedFiles(out).size(), 2);

    // An entry that does not decode: the error text, no file.
    form->PopupMenu1->Tag = 1;
    form->miSaveImageClick();
    EXPECT_EQ(messages.back().Text, QStringLiteral("Das Bild konnte nicht gesichert werden"));
    EXPECT_EQ(messages.back().Icon, QMessageBox::Critical);
    EXPECT_EQ(savedFiles(out).size(), 2);

    // Stale index, or the picker cancelled with no folder: nothing at all.
    const std::size_t shown = messages.size();
    // The entries are 0 to 2, so 3 lies just behind the last one, as after a change to a smaller
    // database.
    form->PopupMenu1->Tag = 3;
    form->miSaveImageClick();
    form->edtPathToStore->clear();
    form->PopupMenu1->Tag = 0;
    // The field is empty and no answer is queued, so the picker is cancelled: neither a message
    // nor a file may follow.
    form->miSaveImageClick();
    EXPECT_EQ(messages.size(), shown);
    EXPECT_EQ(savedFiles(out).size(), 2);
}

TEST_F(ThumbViews, SaveAllAndSaveOneTakeExactlyTheEntriesThatDecode) {
    // Entry 1 is a PNG sound in every structure whose rows name no filter: it does not
    // decode, so neither saving path writes it, as the views do not show it.
    open(4);
    // Changes two records of the layout that open() has written, then writes and opens the same
    // path again. Entries 0 and 3 remain good.
    layout.records[1].data = MakeUnfilterablePng(6, 4);
    layout.records[2].data = Bytes{0xFF, 0xD8, 0x00, 0x01};
    WriteFile(ToPath(cache), BuildCache(layout));
    form->OpenThumbDB(cache);
    for (int i = 0; i < 4; ++i) {
        std::u16string name;
        // A null pointer means that the entry cannot be shown. Establishes first what the views
        // would show, which both ways of saving are then measured against.
        EXPECT_EQ(GetThumbGraphic(*form->CurrentThumbsDB, i, name) != nullptr, i == 0 || i == 3) << i;
    }

    const QString out = root + QStringLiteral("agree");
    QDir().mkpath(out);
    dialogAnswers.push_back(out);
    std::vector<QString> labels;
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        // Position 0 is left out, so the labels begin with image 1. Entries that are skipped are
        // counted too, hence three labels although only two files are written.
        if (v > 0)
            labels.push_back(form->lblProgress->text());
    });
    form->btnSaveAllClick(form->btnSaveAll);
    EXPECT_EQ(labels, (std::vector<QString>{"Bild 1 von 4", "Bild 2 von 4", "Bild 3 von 4"}));
    QStringList files = savedFiles(out);
    ASSERT_EQ(files.size(), 2);
    std::vector<Bytes> saved;
    for (const QString& f : files)
        saved.push_back(ReadFile(ToPath(out + u'/' + f)));
    EXPECT_NE(std::find(saved.begin(), saved.end(), layout.records[0].data), saved.end());
    EXPECT_NE(std::find(saved.begin(), saved.end(), layout.records[3].data), saved.end());

    form->edtPathToStore->setText(out);
    form->PopupMenu1->Tag = 1;
    form->miSaveImageClick();
    EXPECT_EQ(messages.back().Text, QStringLiteral("Das Bild konnte nicht gesichert werden"));
    EXPECT_EQ(savedFiles(out).size(), 2);
}

TEST_F(ThumbViews, BrowsingPagingAndSavingLeaveTheCacheUnchanged) {
    open(9, {3});
    // Content and time of change are both taken after the open, so they cover everything done with
    // the open cache from here on.
    const Bytes before = ReadFile(ToPath(cache));
    const auto mtime = std::filesystem::last_write_time(ToPath(cache));
    form->btnForwardClick();
    form->btnBackClick();
    // After a complete fill a refresh does nothing. The index is set back so that the click really
    // reads the cache again.
    form->FCurrentImageListIndex = 0;
    form->btnRefreshClick();
    const QString out = root + QStringLiteral("ev");
    QDir().mkpath(out);
    dialogAnswers.push_back(out);
    form->btnSaveAllClick(form->btnSaveAll);
    form->edtPathToStore->setText(out);
    form->PopupMenu1->Tag = 4;
    form->miSaveImageClick();
    EXPECT_EQ(ReadFile(ToPath(cache)), before);
    EXPECT_EQ(std::filesystem::last_write_time(ToPath(cache)), mtime);
    // Nine entries, one of them broken, give eight files, and the single save of entry 4 adds the
    // ninth.
    EXPECT_EQ(savedFiles(out).size(), 9);
}

TEST_F(ThumbViews, ALockedCacheIsBrowsedPagedAndSavedFromAWipedCopy) {
    TCacheLayout locked;
    for (int i = 0; i < 7; ++i)
        locked.records.emplace_back(u"l", MakePng(5, 5, std::uint8_t(i)));
    cache = root + QStringLiteral("case/thumbcache_96.db");
    QDir().mkpath(root + QStringLiteral("case"));
    WriteFile(ToPath(cache), BuildCache(locked));
    // Taken before the lock and before the open, to be compared with the file once everything has
    // been released.
    const auto before = TEvidenceFingerprint::Of(ToPath(cache));
    const std::filesystem::path tmpDir = ToPath(root + QStringLiteral("tmp"));
    {
        // Lives for this block only, so the lock is gone again when the test reads the cache at
        // the end.
        TLockedCache lock(ToPath(cache), tmpDir, ToPath(root + QStringLiteral("witness")));
        form->OpenThumbDB(cache);
        // Without this check the test could pass by reading the cache directly, and nothing would
        // be shown about the copy.
        ASSERT_TRUE(form->CurrentThumbsDB->IsTemp());
        EXPECT_EQ(browserTags().size(), 7u);
        form->btnForwardClick();
        const QString out = root + QStringLiteral("lockedout");
        QDir().mkpath(out);
        dialogAnswers.push_back(out);
        form->btnSaveAllClick(form->btnSaveAll);
        EXPECT_EQ(savedFiles(out).size(), 7);
        form->close(); // releases the database and its copy
        // The window has to be destroyed before the witness is asked, as the copy is wiped when
        // the database is released. TearDown resets the pointer once more, which does nothing on
        // an empty one.
        form.reset();
        // Looks for a wiped copy of the full length of the cache: emptying or deleting the copy
        // without overwriting it would not be enough.
        EXPECT_TRUE(lock.SomeCopyWasWiped(before.bytes.size(), WipePattern));
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmpDir)) << "no copy left behind";
    EXPECT_EQ(TEvidenceFingerprint::Of(ToPath(cache)), before);
}

} // namespace
} // namespace orv::test
