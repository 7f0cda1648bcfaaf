// The records page and the details pane in the window: every record of the open cache in
// a table that sorts and filters, and the selected picture's fields beside the pages.
// First: the format headers name a field "slots", which Qt's headers make a keyword.
#include "RecordsView.h"

#include "FormTestEnv.h"
#include "FormatWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTest>

namespace orv::test {
namespace {

class RecordsPage : public FormTest {
protected:
    std::unique_ptr<TFormMain> form;
    QString cache = root + QStringLiteral("case/thumbcache_96.db");

    void SetUp() override {
        FormTest::SetUp();
        form = makeForm();
    }
    void TearDown() override {
        form.reset();
        FormTest::TearDown();
    }
    // Three pictures, then one whose stored data checksum does not match its data.
    void writeDamaged() {
        TFullCache full;
        full.freeSpan = 0;
        for (int i = 0; i < 4; ++i)
            full.records.emplace_back(0x1000 + i, u"bild" + std::u16string(1, char16_t(u'0' + i)),
                                      MakePng(4, 4, static_cast<std::uint8_t>(i)));
        full.records[3].badDataChecksum = true;
        QDir().mkpath(root + QStringLiteral("case"));
        WriteFile(ToPath(cache), BuildFullCache(full));
    }
    void openAndWait() {
        form->OpenThumbDB(cache);
        ASSERT_TRUE(form->CurrentThumbsDB);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordsReady(); }, 10000));
    }
    QString cell(int row, int column) const { return form->tvRecords->model()->index(row, column).data().toString(); }
    int column(const QString& heading) const {
        for (int c = 0; c < form->tvRecords->model()->columnCount(); ++c)
            if (form->tvRecords->model()->headerData(c, Qt::Horizontal).toString() == heading)
                return c;
        ADD_FAILURE() << heading.toStdString();
        return 0;
    }
    QString detail(const std::string& label) const {
        for (const TDetailField& f : form->DetailFields())
            if (f.label == label)
                return QString::fromStdString(f.value);
        return {};
    }
};

TEST_F(RecordsPage, EveryRecordIsListedAndTheFilterAndSortWork) {
    writeDamaged();
    openAndWait();
    QAbstractItemModel* m = form->tvRecords->model();
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(form->lblRecords->text(), QStringLiteral("4 Datensätze"));
    EXPECT_EQ(
        m->headerData(column(QStringLiteral("Datenprüfsumme stimmt")), Qt::Horizontal, Qt::ToolTipRole).toString(),
        QStringLiteral("data_crc_ok"))
        << "the report's column name stays at hand";
    const int ok = column(QStringLiteral("Datenprüfsumme stimmt"));
    EXPECT_EQ(cell(3, ok), QStringLiteral("falsch"));
    EXPECT_EQ(cell(3, column(QStringLiteral("Kennung"))), QStringLiteral("bild3"));

    form->edtRecordFilter->setText(QStringLiteral("FALSCH"));
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(cell(0, column(QStringLiteral("Kennung"))), QStringLiteral("bild3"));
    EXPECT_EQ(form->lblRecords->text(), QStringLiteral("1 von 4 Datensätzen"));
    form->edtRecordFilter->clear();

    form->tvRecords->sortByColumn(column(QStringLiteral("Datensatz")), Qt::DescendingOrder);
    EXPECT_EQ(cell(0, column(QStringLiteral("Kennung"))), QStringLiteral("bild3"));
    EXPECT_EQ(cell(3, column(QStringLiteral("Kennung"))), QStringLiteral("bild0"));
}

// A record chosen on the page selects its picture in the browser, and the pane shows its
// fields; a picture chosen in the browser does the same.
TEST_F(RecordsPage, SelectingARecordOrAPictureShowsItsFields) {
    writeDamaged();
    form->show();
    openAndWait();
    const int narrow = form->width();
    form->miDetails->setChecked(true);
    EXPECT_TRUE(form->dwDetails->isVisible());
    EXPECT_EQ(form->width(), narrow + form->dwDetails->minimumWidth()) << "the pages keep their room";
    form->PageControl1->setCurrentWidget(form->tsRecords);

    form->tvRecords->selectRow(2);
    EXPECT_EQ(form->AdvSmoothImageListBox1->SelectedItem(), 2);
    EXPECT_EQ(form->DetailsEntry(), 2);
    EXPECT_EQ(detail("Kennung"), QStringLiteral("bild2"));
    EXPECT_EQ(detail("Datenprüfsumme").right(6), QStringLiteral("stimmt"));
    EXPECT_EQ(detail("SHA-256").size(), 64);

    form->AdvSmoothImageListBox1->setCurrentIndex(form->AdvSmoothImageListBox1->Model()->index(3));
    EXPECT_EQ(form->DetailsEntry(), 3);
    EXPECT_TRUE(detail("Datenprüfsumme").contains(QStringLiteral("falsch (berechnet ")))
        << detail("Datenprüfsumme").toStdString();
    EXPECT_EQ(detail("Hinweise"), QStringLiteral("Datenprüfsumme falsch"));

    // Ctrl+C: the selected value, or every field with its label.
    QApplication::clipboard()->clear();
    form->tvDetails->setFocus();
    form->tvDetails->clearSelection();
    QTest::keyClick(form->tvDetails, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Kennung: bild3\n")));
    int row = 0;
    while (row < form->tvDetails->rowCount() && form->tvDetails->item(row, 0)->text() != QStringLiteral("Hash"))
        ++row;
    form->tvDetails->selectRow(row);
    QTest::keyClick(form->tvDetails, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), detail("Hash"));

    // The pane goes with the menu's tick, and the window makes room for it.
    const int wide = form->width();
    form->miDetails->trigger();
    EXPECT_FALSE(form->dwDetails->isVisible());
    EXPECT_EQ(form->width(), wide - form->dwDetails->minimumWidth());
    form->miDetails->trigger();
    EXPECT_TRUE(form->dwDetails->isVisible());
    EXPECT_EQ(form->width(), wide);
}

// Another cache opened while the first one's records are still read: the page shows the
// new one's only.
TEST_F(RecordsPage, OpeningAnotherCacheReplacesTheRecords) {
    writeDamaged();
    const QString other = root + QStringLiteral("other/thumbcache_32.db");
    writeCache(other, 2);
    form->OpenThumbDB(cache);
    form->OpenThumbDB(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordsReady(); }, 10000));
    EXPECT_EQ(form->tvRecords->model()->rowCount(), 2);
    EXPECT_EQ(form->lblRecords->text(), QStringLiteral("2 Datensätze"));
}

TEST_F(RecordsPage, ThePanesStateIsKeptInTheSettings) {
    form.reset();
    const QString ini = configDir + QStringLiteral("/VLCorvex8/Orvanta.ini");
    writeText(ini, "[Orvanta]\r\n");
    {
        auto first = makeForm();
        EXPECT_FALSE(first->miDetails->isChecked());
        first->miDetails->setChecked(true);
        first->close();
    }
    EXPECT_TRUE(readText(ini).contains("Details=1\r\n")) << readText(ini).toStdString();
    auto second = makeForm();
    EXPECT_TRUE(second->miDetails->isChecked());
}

} // namespace
} // namespace orv::test
