// A disk image in the window ("Abbild öffnen..."): each user's caches listed with the user,
// a row opened as a file is, read in place, its volume's search index used as a folder's
// is, and the image unchanged afterwards. The image is a FAT volume made with mkfs.fat and
// mtools: nothing is mounted.
#include "ImageCatalog.h"

#include "FormTestEnv.h"
#include "FormatWriter.h"
#include "WindowsDbFixture.h"

#include <QTest>

#include <cstdlib>

namespace orv::test {
namespace {

// The parentheses make the command a subshell, so the redirection silences a whole chain such as
// "a && b" and not just its last part. Only exit status zero counts as success, which for a chain
// means that each part worked.
bool sh(const std::string& cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

// This hash stands both in alice's cache and in the search index, while kBob is in a cache only.
// The match counts expected further down, 1 of 2 and 0 of 1, rest on that.
constexpr std::uint64_t kAlice = 0x1111222233334444ull;
constexpr std::uint64_t kBob = 0x5555666677778888ull;

class ImageWindow : public FormTest {
protected:
    std::unique_ptr<TFormMain> form;
    QString disk = root + QStringLiteral("fall.dd");

    void SetUp() override {
        FormTest::SetUp();
        if (!image::ImagesSupported())
            GTEST_SKIP() << "build without image libraries";
        // A skip here leaves SetUp before the disk and the window exist. TearDown runs all the
        // same and then resets an empty pointer, which does nothing.
        if (!sh("command -v mkfs.fat && command -v mcopy && command -v mmd"))
            GTEST_SKIP() << "mkfs.fat or mtools missing (scripts/setup installs them)";
        buildDisk();
        form = makeForm();
        SetQuestionHook([](const TMessageRequest&) { return false; });
    }
    void TearDown() override {
        // The window goes first, while the question hook and the folders of the base fixture still
        // exist for whatever it does on closing.
        form.reset();
        SetQuestionHook({});
        FormTest::TearDown();
    }

    // Puts bytes at a path inside the volume: they are written to one scratch file on the host,
    // the parent folders are made, then the scratch file is copied in under its new name. The
    // scratch file is reused by each call.
    void place(const std::string& volumePath, const Bytes& bytes) {
        const std::string src = Q(dir.path()).toStdString() + "/src";
        WriteFile(src, bytes);
        std::string parent;
        // The search starts at 1 to pass the leading slash, so "/Users/Bob/x" yields "/Users" and
        // then "/Users/Bob". The result of mmd is ignored because a folder may exist from an
        // earlier call, as "/Users" does when Bob's cache is placed; a real failure shows in the
        // copy below.
        for (std::size_t s = volumePath.find('/', 1); s != std::string::npos; s = volumePath.find('/', s + 1))
            sh("MTOOLS_SKIP_CHECK=1 mmd -i " + disk.toStdString() + " ::" + volumePath.substr(0, s));
        ASSERT_TRUE(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + disk.toStdString() + " " + src + " ::" + volumePath));
    }
    void buildDisk() {
        // The file system starts at byte 0 of the 16 MiB file, with no partition table before it.
        // The address expected later names this volume p0.
        ASSERT_TRUE(sh("truncate -s 16M " + disk.toStdString() + " && mkfs.fat -F 16 " + disk.toStdString()));
        const std::string explorer = "/AppData/Local/Microsoft/Windows/Explorer/";
        TFullCache alice;
        alice.records.push_back({kAlice, u"a1", MakePng(6, 6, 1)});
        // This hash has no item in the index, so one of alice's two pictures stays without a path.
        alice.records.push_back({0x0123, u"a2", MakePng(6, 6, 2)});
        place("/Users/alice" + explorer + "thumbcache_256.db", BuildFullCache(alice));
        TFullCache bob;
        bob.records.push_back({kBob, u"b1", MakePng(6, 6, 3)});
        // The file name is in capitals on purpose: the row must still appear and get the
        // description of the 32 pixel cache.
        place("/Users/Bob" + explorer + "THUMBCACHE_32.DB", BuildFullCache(bob));
        const QString index = root + QStringLiteral("Windows.db");
        {
            // The block ends the database fixture's life before the finished file is read back and
            // placed in the volume.
            TWindowsDbFixture db(ToPath(index));
            db.StandardProperties();
            db.Item(7, kAlice, "C:\\Users\\alice\\Bilder\\urlaub.jpg");
        }
        place("/ProgramData/Microsoft/Search/Data/Applications/Windows/Windows.db", ReadFile(ToPath(index)));
    }
};

TEST_F(ImageWindow, EachUsersCachesAreListedAndOpenInPlaceWithTheVolumesIndex) {
    // The bytes are taken before the window touches the image, for the comparison at the end.
    const Bytes before = ReadFile(ToPath(disk));
    dialogAnswers.push_back(disk);
    form->miOpenImage->trigger();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().Title, QStringLiteral("Abbild öffnen"));
    EXPECT_TRUE(dialogs.back().Filter.contains(QStringLiteral("*.E01"))) << dialogs.back().Filter.toStdString();
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();

    // The list: a row per cache with its user, in user order.
    ASSERT_EQ(form->lvThumbDBs->ItemCount(), 2);
    EXPECT_EQ(form->lvThumbDBs->horizontalHeaderItem(4)->text(), QStringLiteral("Benutzer"));
    EXPECT_EQ(form->lvThumbDBs->Cell(0, 1), QStringLiteral("thumbcache_256.db"));
    EXPECT_EQ(form->lvThumbDBs->Cell(0, 2), QStringLiteral("Bildgröße 256 Pixel"));
    // Plain byte order would put "Bob" before "alice", since 'B' is 0x42 and 'a' is 0x61; the
    // expected order is the other way round.
    EXPECT_EQ(form->lvThumbDBs->Cell(0, 4), QStringLiteral("alice"));
    EXPECT_EQ(form->lvThumbDBs->Cell(1, 4), QStringLiteral("Bob"));
    EXPECT_EQ(form->lvThumbDBs->Cell(1, 2), QStringLiteral("Bildgröße 32 Pixel")) << "names matched without case";
    EXPECT_EQ(form->lblLoad->text(), QStringLiteral("1 Datenträger, 2 Datenbanken in Benutzerprofilen"));

    // A row opens like a file: its address in the status bar, its pictures, its index.
    form->openThumbDBRow(0);
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_EQ(form->CurrentThumbsDB->NumThumbs(), 2);
    // The address joins the image's path, "#p0:" for the volume and the path inside that volume.
    const QString address =
        disk + QStringLiteral("#p0:/Users/alice/AppData/Local/Microsoft/Windows/Explorer/thumbcache_256.db");
    EXPECT_EQ(form->StatusBar1->PanelText(0), QStringLiteral("DB: ") + address);
    EXPECT_EQ(form->lblSearchIndex->text(), QStringLiteral("Suchindex: Windows.db \u2013 1 von 2 Bildern zugeordnet"));
    EXPECT_EQ(form->TilePath(0), QStringLiteral("C:\\Users\\alice\\Bilder\\urlaub.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordsReady(); }, 10000));
    EXPECT_EQ(form->tvRecords->model()->rowCount(), 3) << "two pictures and the free record";

    // Another user's cache on the same volume keeps the volume's index.
    form->openThumbDBRow(1);
    ASSERT_TRUE(form->CurrentThumbsDB);
    EXPECT_EQ(form->CurrentThumbsDB->NumThumbs(), 1);
    EXPECT_EQ(form->lblSearchIndex->text(), QStringLiteral("Suchindex: Windows.db \u2013 0 von 1 Bild zugeordnet"));

    // Saved from the image: the stored bytes, the report's rows carry image and user.
    const QString out = root + QStringLiteral("out");
    QDir().mkpath(out);
    form->openThumbDBRow(0);
    form->miEntryNames->setChecked(true);
    dialogAnswers.push_back(out);
    form->btnSaveAllClick(form->btnSaveAll2);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/manifest.csv")));
    // Three files: alice's two pictures and manifest.csv.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 3);
    const QString pages = root + QStringLiteral("pages");
    QDir().mkpath(pages);
    dialogAnswers.push_back(pages);
    dialogAnswers.push_back(QStringLiteral("\n"));
    form->miSaveReport->trigger();
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    const QByteArray page = readText(pages + QStringLiteral("/report.html"));
    EXPECT_TRUE(page.contains("\"alice\"")) << "the user column";
    EXPECT_TRUE(page.contains("urlaub.jpg"));

    // The window is destroyed before the comparison, so a write made while closing would be found
    // too.
    form.reset();
    EXPECT_EQ(ReadFile(ToPath(disk)), before) << "the image is evidence: never changed";
    // The pattern also matches names that merely begin with "fall.dd", such as a side file with a
    // suffix. A count of one leaves just the image.
    EXPECT_EQ(QDir(root).entryList({QStringLiteral("fall.dd*")}, QDir::Files).size(), 1) << "nothing beside it";
}

TEST_F(ImageWindow, AFileThatIsNoImageIsRefusedInGerman) {
    const QString bad = root + QStringLiteral("kaputt.dd");
    // The file exists and can be read, so the refusal must come from its content.
    writeText(bad, QByteArray(4096, 'x'));
    dialogAnswers.push_back(bad);
    form->miOpenImage->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Abbild öffnen"));
    // Only the beginning of the text and the path are checked; the reason between them is left
    // open.
    EXPECT_TRUE(messages[0].Text.startsWith(QStringLiteral("Das Abbild kann nicht gelesen werden:")))
        << messages[0].Text.toStdString();
    EXPECT_TRUE(messages[0].Text.contains(bad));
}

} // namespace
} // namespace orv::test
