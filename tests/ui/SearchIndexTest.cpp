// The Windows Search index in the window: found beside the open database or picked with
// "Suchindex wählen...", the original path under each tile that resolves, and the report.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "ReportPaths.h"

#include "FormTestEnv.h"
#include "FormatWriter.h"
#include "WindowsDbFixture.h"

#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <map>

namespace orv::test {
namespace {

// The macro has to expand to a plain string literal, because it is joined with the folder name at
// compile time. The tests read databases and Windows.edb from this folder and build every other
// file under root.
const QString kWin10 = QStringLiteral(ORV_TESTDATA_DIR "/search-win10");
// Path that the index in kWin10 gives for the first tile of thumbcache_48.db; the elision test
// also compares the full text with it.
const QString kTargets = QStringLiteral("C:\\Users\\AndrewRathbun\\Desktop\\Targets");
// One hash per record of writeHashedCache, in record order. The hash 0x0123456789abcdef used for
// foreign index items must stay out of this list, or the tests for unresolved items would find a
// match.
constexpr std::uint64_t kHashes[] = {0x1111222233334444, 0x5555666677778888, 0x99990000aaaabbbb};

// Gives each test a new window and the helpers to build small caches and indexes for it. A test
// opens a database, optionally hands over an index with pick(), and then reads the outcome from
// SearchIndexFile(), the tile texts, the status label and the recorded messages and dialogs. An
// index belongs to the folder of the open database, so most tests move between folders to see when
// it is kept and when it goes.
class SearchIndexWindow : public FormTest {
protected:
    std::unique_ptr<TFormMain> form;
    // Two folders without an index of their own. The initialisers run when the fixture is
    // constructed, before SetUp, so root must already be set by then.
    QString caseA = root + QStringLiteral("caseA");
    QString caseB = root + QStringLiteral("caseB");
    // Lies in a folder that holds no database, so no open finds it by itself and it can only come
    // in through the dialog.
    QString picked = root + QStringLiteral("index/Windows.db");
    QString zwei = QStringLiteral("C:\\Users\\Ermittlung\\Bilder\\zwei.png");

    void SetUp() override {
        FormTest::SetUp();
        // Answers every question with no. It is installed before the window is built, so it also
        // covers whatever is asked during the start.
        SetQuestionHook([](const TMessageRequest&) { return false; });
        form = makeForm();
        // Forgets the dialogs of the start, so that a test can count from zero: after one pick()
        // there is exactly one entry.
        dialogs.clear();
    }
    void TearDown() override {
        // The window goes first, while the question hook and the base fixture's state still exist
        // for anything its destruction sets off.
        form.reset();
        SetQuestionHook({});
        FormTest::TearDown();
    }

    // A version 32 cache of three thumbnails with the hashes above.
    static void writeHashedCache(const QString& file) {
        TFullCache cache;
        // Record i gets kHashes[i], the name r0, r1 or r2 and its own picture, so the tile with
        // tag 1 belongs to kHashes[1].
        for (int i = 0; i < 3; ++i)
            cache.records.emplace_back(kHashes[i], u"r" + std::u16string(1, char16_t(u'0' + i)),
                                       MakePng(4, 4, static_cast<std::uint8_t>(i)));
        // The case folders do not exist at first; the folder has to be there before the file is
        // written.
        QDir().mkpath(QFileInfo(file).absolutePath());
        WriteFile(ToPath(file), BuildFullCache(cache));
    }
    // Knows the second thumbnail of that cache, and an item of no thumbnail there.
    void writeIndex() {
        QDir().mkpath(QFileInfo(picked).absolutePath());
        // The fixture object ends with this method, so it has let go of the file before a test
        // gives it to the window.
        TWindowsDbFixture db(ToPath(picked));
        db.StandardProperties();
        // Resolves tag 1 only. Together with the foreign item below, a cache of three pictures
        // gives "1 von 3": the count is of pictures resolved, not of items in the index.
        db.Item(10, kHashes[1], zwei.toStdString());
        db.Item(11, 0x0123456789abcdef, "C:\\anderswo.png");
    }
    // Tag -> text of the tiles shown.
    std::map<int, QString> tileTexts() const {
        // Keyed by tag, which is the index in the database, so an expectation names the picture
        // itself and not its place on the page. A tile without a path still appears, with an empty
        // text.
        std::map<int, QString> t;
        for (int i = 0; i < form->AdvSmoothTileList1->TileCount(); ++i) {
            const TTile& tile = form->AdvSmoothTileList1->Tile(i);
            // The path has to read the same on the small and on the maximised tile, which is
            // checked here for every test that asks for the texts.
            EXPECT_EQ(tile.Content.Text, tile.ContentMaximized.Text);
            t[tile.Tag] = tile.Content.Text;
        }
        return t;
    }
    void pick(const QString& file) {
        // The answer must be queued before the trigger, since the dialog takes it while the action
        // runs. A disabled QAction ignores trigger(), so a database must be open, or the answer
        // would be left over for a later dialog.
        dialogAnswers.push_back(file);
        form->miSearchIndex->trigger();
    }
};

TEST_F(SearchIndexWindow, IndexBesideTheDatabaseServesTheDatabasesOfItsFolder) {
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_48.db"));
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    EXPECT_EQ(form->SearchIndexFile(), kWin10 + QStringLiteral("/Windows.edb"));
    // Two of the first page resolve, the others do not.
    EXPECT_EQ(tileTexts(),
              (std::map<int, QString>{
                  {0, kTargets}, {1, QStringLiteral("C:\\Users\\AndrewRathbun\\Desktop\\Modules")}, {2, {}}, {3, {}}}));
    // The tile page's header names the index, its state and how many of the pictures it resolved.
    const QString status = form->lblSearchIndex->text();
    // Only the two ends of the label are compared; the number of resolved pictures between them
    // stays open, while the total must match the database.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Suchindex: Windows.edb (sauber beendet) \u2013 ")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" von %1 Bildern zugeordnet").arg(form->CurrentThumbsDB->NumThumbs())))
        << status.toStdString();

    // Too narrow for the whole path: the middle goes, the tooltip has it whole.
    form->AdvSmoothTileList1->resize(200, 200);
    // At 200 pixels the start "C:" and the end of "Targets" remain around the ellipsis character
    // U+2026. After the resize below the whole path is back, so the shortening follows the current
    // size.
    const QString shown = form->AdvSmoothTileList1->ShownText(0);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("C:"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ets"))) << shown.toStdString();
    form->AdvSmoothTileList1->resize(1600, 1200);
    EXPECT_EQ(form->AdvSmoothTileList1->ShownText(0), kTargets);
    EXPECT_EQ(form->AdvSmoothTileList1->ShownText(2), QString());

    // Another database of the folder keeps the index (none of its thumbnails resolves);
    // one of another folder has none.
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_96.db"));
    // The file is the same as before although no tile has a path now: the folder decides whether
    // an index stays, not its hits.
    EXPECT_EQ(form->SearchIndexFile(), kWin10 + QStringLiteral("/Windows.edb"));
    EXPECT_EQ(tileTexts(), (std::map<int, QString>{{0, {}}, {1, {}}, {2, {}}, {3, {}}}));
    writeHashedCache(caseB + QStringLiteral("/thumbcache_96.db"));
    form->OpenThumbDB(caseB + QStringLiteral("/thumbcache_96.db"));
    EXPECT_EQ(form->SearchIndexFile(), QString());
    for (const auto& [tag, text] : tileTexts())
        EXPECT_EQ(text, QString()) << tag;
    // The index dropped here had been found, not picked, so its loss is silent.
    // PickedIndexServesItsFolderUntilAnotherFolderIsOpened covers the case with a message.
    EXPECT_TRUE(messages.empty()) << "an index found beside a database goes without a word";
    EXPECT_EQ(form->lblSearchIndex->text(), QString());
    EXPECT_TRUE(form->lblSearchIndex->isHidden());
    EXPECT_TRUE(form->pbLoad->isHidden());
}

// A cache of records without picture data: the records page has them all, with the paths
// its folder's index gives them.
TEST_F(SearchIndexWindow, TheRecordsPageShowsACacheWithoutPicturesAndItsPaths) {
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_256.db"));
    ASSERT_TRUE(form->CurrentThumbsDB);
    // The records are not necessarily there when the open returns. The wait keeps processing
    // events for up to ten seconds, and the model is only read afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordsReady(); }, 10000));
    QAbstractItemModel* m = form->tvRecords->model();
    EXPECT_EQ(m->rowCount(), 31);
    // Looks the column up by its title, so the test survives a new column order. If the title is
    // missing, -1 stops the test below before it is used as a column.
    int path = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Originalpfad"))
            path = c;
    ASSERT_GE(path, 0);
    // Typed in lower case while the paths begin with "C:\Users\", so the six hits also show that
    // the filter ignores case and searches the path column.
    form->edtRecordFilter->setText(QStringLiteral("c:\\users"));
    ASSERT_EQ(m->rowCount(), 6);
    for (int r = 0; r < m->rowCount(); ++r)
        EXPECT_TRUE(m->index(r, path).data().toString().startsWith(QStringLiteral("C:\\Users\\"))) << r;
    EXPECT_EQ(form->lblRecords->text(), QStringLiteral("6 von 31 Datensätzen"));
}

TEST_F(SearchIndexWindow, AbbruchWhileTheIndexIsReadOpensWithoutItAndTheNextDatabaseTriesAgain) {
    // A zero timer fires at the next event processing, which has to happen inside OpenThumbDB
    // while the index is being read. Only then is the cancel button showing and the click in time.
    QTimer::singleShot(0, form.get(), [this] {
        EXPECT_FALSE(form->btnCancel2->isHidden());
        form->btnCancelClick();
    });
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_48.db"));
    EXPECT_EQ(form->SearchIndexFile(), QString());
    // The cancel ends the reading of the index alone: the database is open and its first four
    // tiles are there, without paths.
    EXPECT_EQ(tileTexts(), (std::map<int, QString>{{0, {}}, {1, {}}, {2, {}}, {3, {}}}));
    EXPECT_TRUE(form->pbLoad->isHidden());
    EXPECT_TRUE(messages.empty());

    // Same folder as before, so the cancel must not be remembered for it. An index that cannot be
    // used is treated differently, see the end of the next but one test.
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_96.db"));
    EXPECT_EQ(form->SearchIndexFile(), kWin10 + QStringLiteral("/Windows.edb"));
}

TEST_F(SearchIndexWindow, PickedIndexServesItsFolderUntilAnotherFolderIsOpened) {
    writeIndex();
    writeHashedCache(caseA + QStringLiteral("/thumbcache_96.db"));
    writeHashedCache(caseA + QStringLiteral("/thumbcache_32.db"));
    writeHashedCache(caseB + QStringLiteral("/thumbcache_96.db"));
    ASSERT_TRUE(form->miSearchIndex);
    EXPECT_FALSE(form->miSearchIndex->isEnabled()) << "no database yet";
    // Calls the handler directly, past the disabled menu item: it has to return by itself, without
    // a dialog, when no database is open.
    form->miSearchIndexClick();
    EXPECT_TRUE(dialogs.empty());

    form->OpenThumbDB(caseA + QStringLiteral("/thumbcache_96.db"));
    EXPECT_TRUE(form->miSearchIndex->isEnabled());
    EXPECT_EQ(form->SearchIndexFile(), QString());
    EXPECT_EQ(tileTexts(), (std::map<int, QString>{{0, {}}, {1, {}}, {2, {}}}));

    pick(picked);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Kind, TDialogRequest::TKind::OpenFile);
    EXPECT_EQ(dialogs[0].Title, QStringLiteral("Suchindex wählen"));
    // The picker starts in the folder of the open database.
    EXPECT_EQ(dialogs[0].InitialDir, caseA);
    EXPECT_TRUE(dialogs[0].Filter.contains(QStringLiteral("Windows.db Windows.edb")));
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    EXPECT_EQ(form->SearchIndexFile(), picked);
    EXPECT_EQ(tileTexts(), (std::map<int, QString>{{0, {}}, {1, zwei}, {2, {}}}));
    EXPECT_EQ(form->lblSearchIndex->text(), QStringLiteral("Suchindex: Windows.db \u2013 1 von 3 Bildern zugeordnet"));
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
    EXPECT_TRUE(form->ProgressBar1->isHidden());
    EXPECT_TRUE(form->miSearchIndex->isEnabled());

    // Holds the same three hashes, so the picked index resolves tag 1 here too, without being
    // picked again.
    form->OpenThumbDB(caseA + QStringLiteral("/thumbcache_32.db"));
    EXPECT_EQ(form->SearchIndexFile(), picked);
    EXPECT_EQ(tileTexts().at(1), zwei);

    EXPECT_TRUE(messages.empty());
    // This cache also has the hash that the picked index knows. An empty text for tag 1 therefore
    // proves that the index was dropped, not merely that it had no match.
    form->OpenThumbDB(caseB + QStringLiteral("/thumbcache_96.db"));
    EXPECT_EQ(form->SearchIndexFile(), QString());
    EXPECT_EQ(tileTexts().at(1), QString());
    EXPECT_EQ(form->lblSearchIndex->text(), QString());
    EXPECT_TRUE(form->lblSearchIndex->isHidden());
    // The examiner picked that index: dropping it is said.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Information);
    EXPECT_TRUE(messages[0].Text.startsWith(QStringLiteral("Der gewählte Suchindex gehört zu einer Datenbank in einem "
                                                           "anderen Ordner")))
        << messages[0].Text.toStdString();
    // Empties the list so that the next pick is again judged by a single message.
    messages.clear();

    // An index that knows none of the thumbnails says so.
    {
        QDir().mkpath(root + QStringLiteral("other"));
        TWindowsDbFixture db(ToPath(root + QStringLiteral("other/Windows.db")));
        db.StandardProperties();
        db.Item(1, 0x0123456789abcdef, "C:\\anderswo.png");
    }
    pick(root + QStringLiteral("other/Windows.db"));
    // The index loads but resolves nothing, which is worth an information and not the critical
    // message of an index that cannot be read.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].Text, QStringLiteral("Der Suchindex kennt keines der Bilder dieser Datenbank."));
}

TEST_F(SearchIndexWindow, UnusableIndexGivesTheReadersReasonAndTheIndexInUseStays) {
    QDir().mkpath(root + QStringLiteral("bad"));
    writeIndex();
    writeHashedCache(caseA + QStringLiteral("/thumbcache_96.db"));
    // Starts from a real database, so the file begins like a usable one and fails only further in.
    // The reader's reason is expected to name the catalog.
    Bytes edb = ReadFile(ToPath(kWin10 + QStringLiteral("/Windows.edb")));
    edb.resize(3 * 32768); // header and two pages: the catalog (page 4) is missing
    WriteFile(ToPath(root + QStringLiteral("bad/Windows.edb")), edb);
    Bytes noise(4096);
    // A fixed pattern instead of random bytes, the same in every run: 7, 138, 13 and so on, modulo
    // 256.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    WriteFile(ToPath(root + QStringLiteral("bad/Windows.db")), noise);

    form->OpenThumbDB(caseA + QStringLiteral("/thumbcache_96.db"));
    // A good index is put in use first, so that each failing pick below has something it could
    // wrongly replace.
    pick(picked);
    ASSERT_EQ(form->SearchIndexFile(), picked);
    // Three ways to fail: a database cut short, a file of noise and a file that does not exist.
    for (const QString& name :
         {QStringLiteral("bad/Windows.edb"), QStringLiteral("bad/Windows.db"), QStringLiteral("missing/Windows.db")}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = root + name;
        std::string why;
        // Asks the reader directly for its reason. The window's text is compared with that, so the
        // test does not fix the wording of the reader.
        EXPECT_FALSE(search::LoadSearchIndex(ToPath(file), why));
        messages.clear();
        pick(file);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Suchindex wählen"));
        EXPECT_EQ(messages[0].Text, QStringLiteral("Der Suchindex kann nicht verwendet werden:\n") +
                                        QString::fromStdString(why) + u'\n' + file);
        // A failed pick leaves both the index in use and the paths on the tiles as they were.
        EXPECT_EQ(form->SearchIndexFile(), picked);
        EXPECT_EQ(tileTexts().at(1), zwei);
    }

    // Found beside a database: said once for the folder, not at every database of it.
    writeHashedCache(root + QStringLiteral("bad/thumbcache_96.db"));
    writeHashedCache(root + QStringLiteral("bad/thumbcache_32.db"));
    // Leaves the shortened Windows.edb as the only index in the folder, so it is clear which one
    // the open tries.
    QFile::remove(root + QStringLiteral("bad/Windows.db"));
    messages.clear();
    form->OpenThumbDB(root + QStringLiteral("bad/thumbcache_96.db"));
    ASSERT_EQ(messages.size(), 2u) << "the picked index is dropped, and the folder's own cannot be used";
    EXPECT_TRUE(messages[0].Text.startsWith(QStringLiteral("Der gewählte Suchindex")))
        << messages[0].Text.toStdString();
    EXPECT_EQ(messages[1].Caption, QStringLiteral("Suchindex"));
    EXPECT_TRUE(messages[1].Text.contains(QStringLiteral("Katalog"))) << messages[1].Text.toStdString();
    EXPECT_EQ(form->SearchIndexFile(), QString());
    // Second database of the same folder: the count stays at two, so the failure is not reported
    // again.
    form->OpenThumbDB(root + QStringLiteral("bad/thumbcache_32.db"));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(tileTexts().at(1), QString());
}

TEST_F(SearchIndexWindow, ReportCarriesThePathsOfTheIndexInUse) {
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);
    const auto report = [&] {
        // Two answers in the order they are used up: first the target folder, then the text for
        // case and examiner.
        dialogAnswers.push_back(out);
        dialogAnswers.push_back(QStringLiteral("\n")); // no case, no examiner
        form->miSaveReport->trigger();
        EXPECT_TRUE(messages.empty());
        // All reports go to the same folder. QDir::Time sorts the newest first, so entry 0 is
        // meant to be the report just written; with no report the name would be empty.
        QDir pages(out, QStringLiteral("report*.html"), QDir::Time);
        return readText(out + u'/' + pages.entryList().value(0));
    };
    form->OpenThumbDB(kWin10 + QStringLiteral("/thumbcache_48.db"));
    const QByteArray page = report();
    // The page holds the path as a quoted string with doubled backslashes, which the raw literal
    // shows as they stand.
    EXPECT_TRUE(page.contains(R"("C:\\Users\\AndrewRathbun\\Desktop\\Targets")"));
    // The page names the index the paths came from, its state and what it resolved.
    EXPECT_TRUE(page.contains((kWin10 + QStringLiteral("/Windows.edb")).toUtf8()));
    EXPECT_TRUE(page.contains("<td>Windows.edb</td><td>sauber beendet</td><td>im Ordner gefunden</td>"))
        << page.toStdString();
    // The expected SHA-256 is computed from the index file itself, so it needs no update when the
    // test data changes.
    EXPECT_TRUE(page.contains(
        QByteArray::fromStdString(search::IndexFileSha256(ToPath(kWin10 + QStringLiteral("/Windows.edb"))))));

    writeIndex();
    writeHashedCache(caseA + QStringLiteral("/thumbcache_96.db"));
    form->OpenThumbDB(caseA + QStringLiteral("/thumbcache_96.db"));
    // The same cache is reported before and after the pick, so the path in the second report can
    // only come from the picked index.
    EXPECT_FALSE(report().contains("zwei.png")) << "no index yet";
    pick(picked);
    EXPECT_TRUE(report().contains(R"("C:\\Users\\Ermittlung\\Bilder\\zwei.png")"));
}

} // namespace
} // namespace orv::test
