#include "Dialogs.h"
#include "UiTexts.h"

#include "SystemErrorText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <system_error>
#include <utility>
#include <vector>

namespace orv {

namespace {

// The static lives inside the function so that it exists at first use, even if that is during
// static initialisation elsewhere. The returned reference lets the setter assign to the same
// object; the other three hooks work alike.
TDialogHook& dialogHook() {
    static TDialogHook hook;
    return hook;
}

TMessageHook& messageHook() {
    static TMessageHook hook;
    return hook;
}

TQuestionHook& questionHook() {
    static TQuestionHook hook;
    return hook;
}

TOpenFileHook& openFileHook() {
    static TOpenFileHook hook;
    return hook;
}

} // namespace

TFileDialogStateKeeper::TFileDialogStateKeeper() {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    FFile = settings.fileName();
    FExisted = QFileInfo::exists(FFile);
    settings.beginGroup(Group);
    for (const QString& key : settings.allKeys())
        FSaved.emplace_back(key, settings.value(key));
}

TFileDialogStateKeeper::~TFileDialogStateKeeper() {
    bool empty = false;
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        settings.remove(Group);
        settings.beginGroup(Group);
        for (const auto& [key, value] : FSaved)
            settings.setValue(key, value);
        settings.endGroup();
        settings.sync();
        empty = settings.allKeys().isEmpty();
    }
    if (!FExisted && empty)
        QFile::remove(FFile);
}

namespace {

std::optional<QString> runDialog(QWidget* owner, const TDialogRequest& req) {
    if (dialogHook())
        return dialogHook()(req);
    const TFileDialogStateKeeper keeper; // outlives the dialog, which writes as it goes
    QFileDialog dlg(owner, req.Title, req.InitialDir);
    dlg.setFilter(dlg.filter() | QDir::Hidden);
#ifndef _WIN32
    // Qt's own dialog matches name filters in any case ("*.db" also finds "*.DB").
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
#endif
    if (req.Kind == TDialogRequest::TKind::PickFolder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters(req.Filter.split(QStringLiteral(";;")));
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

} // namespace

void SetDialogHook(TDialogHook hook) { dialogHook() = std::move(hook); }

std::optional<TCaseDetails> AskCaseDetails(QWidget* owner, const TCaseDetails& start) {
    TDialogRequest req;
    req.Kind = TDialogRequest::TKind::CaseDetails;
    req.Title = Tx(texts::SaveReportTitle);
    req.Values = {start.CaseText, start.Examiner};
    if (dialogHook()) {
        const auto answer = dialogHook()(req);
        if (!answer)
            return std::nullopt;
        const QStringList parts = answer->split(u'\n');
        return TCaseDetails{parts.value(0), parts.value(1)};
    }
    QDialog dialog(owner);
    dialog.setWindowTitle(req.Title);
    auto* form = new QFormLayout(&dialog);
    auto* caseText = new QLineEdit(start.CaseText);
    caseText->setObjectName(QStringLiteral("edtCase"));
    auto* examiner = new QLineEdit(start.Examiner);
    examiner->setObjectName(QStringLiteral("edtExaminer"));
    for (QLineEdit* e : {caseText, examiner})
        e->setMinimumWidth(320);
    form->addRow(Tx(texts::CaseLabel), caseText);
    form->addRow(Tx(texts::ExaminerLabel), examiner);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Tx(texts::Abort));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return TCaseDetails{caseText->text(), examiner->text()};
}
void SetMessageHook(TMessageHook hook) { messageHook() = std::move(hook); }
void SetQuestionHook(TQuestionHook hook) { questionHook() = std::move(hook); }
void SetOpenFileHook(TOpenFileHook hook) { openFileHook() = std::move(hook); }

bool AskQuestion(QWidget* owner, const QString& caption, const QString& text) {
    if (questionHook())
        return questionHook()({QMessageBox::Question, caption, text});
    if (messageHook()) {
        messageHook()({QMessageBox::Question, caption, text});
        return false;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.button(QMessageBox::Yes)->setText(Tx(texts::Yes));
    box.button(QMessageBox::No)->setText(Tx(texts::No));
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec() == QMessageBox::Yes;
}

void OpenLocalFile(const QString& file) {
    if (openFileHook()) {
        openFileHook()(file);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    if (messageHook()) {
        messageHook()({icon, caption, text});
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

bool AskWarningBox(QWidget* owner, const QString& caption, const QString& text) {
    if (questionHook())
        return questionHook()({QMessageBox::Warning, caption, text});
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.button(QMessageBox::Yes)->setText(Tx(texts::Yes));
    box.button(QMessageBox::No)->setText(Tx(texts::No));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec() == QMessageBox::Yes;
}

bool ShowUiMessage(QWidget* owner, const TUiMessage& message) {
    const QString caption = QString::fromStdString(message.Caption);
    const QString text = QString::fromStdString(message.Text);
    // A warning that defaults to no needs AskWarningBox, because AskQuestion preselects Yes. The
    // question before saving beside the evidence is such a message.
    if (message.Buttons == TMessageButtons::YesNo)
        return message.Icon == TMessageIcon::Warning && !message.DefaultYes ? AskWarningBox(owner, caption, text)
                                                                            : AskQuestion(owner, caption, text);
    // Indexed by the value of TMessageIcon, so the entries must keep the order of its enumerators.
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Warning,
                                                  QMessageBox::Critical, QMessageBox::Question};
    ShowMessageBox(owner, icons[static_cast<int>(message.Icon)], caption, text);
    return false;
}

void ShowException(QWidget* owner, const QString& text) {
    QString msg = text;
    // Adds a closing full stop only where one is missing; an empty text stays empty.
    if (!msg.isEmpty() && !msg.endsWith(u'.'))
        msg += u'.';
    ShowMessageBox(owner, QMessageBox::Critical, QApplication::applicationDisplayName(), msg);
}

QString ExceptionText(const std::exception& e) {
    // Tested first because a system_error carries a code that can be put into German, while what()
    // is the fallback for all other exceptions.
    if (const auto* se = dynamic_cast<const std::system_error*>(&e))
        return QString::fromStdU16String(GermanErrorMessage(*se));
    return QString::fromUtf8(e.what());
}

void ShowException(QWidget* owner, const std::exception& e) { ShowException(owner, ExceptionText(e)); }

// The input alternates text and mask, parted by '|'. "Database (*.db)|*.db|All|*.*" becomes
// "Database (*.db);;All (*.*)": the first text already names its mask, the second gets it added.
QString VclFilterToQt(const QString& vclFilter) {
    const QStringList parts = vclFilter.split(u'|');
    QStringList out;
    static const QRegularExpression trailingMask(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    // Steps through pairs; the bound i + 1 drops a last text that has no mask and gives an empty
    // result for an empty filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        QString mask = parts[i + 1].trimmed();
        // Qt expects blanks between the patterns of one entry, so "*.db;*.edb" becomes "*.db
        // *.edb".
        mask.replace(u';', u' ');
        const auto m = trailingMask.match(text);
        // Qt takes the patterns from the text's last parentheses; when those already
        // name the mask (in any case) the text is shown as it stands.
        if (m.hasMatch() && m.captured(1).trimmed().compare(mask, Qt::CaseInsensitive) == 0)
            out << text;
        else
            out << text + QStringLiteral(" (") + mask + u')';
    }
    return out.join(QStringLiteral(";;"));
}

// On a cancel FileName keeps its earlier value, so the return value has to be checked before it is
// used.
bool TOpenDialog::Execute(QWidget* owner) {
    TDialogRequest req;
    req.Kind = TDialogRequest::TKind::OpenFile;
    req.Title = Title;
    req.Filter = VclFilterToQt(Filter);
    req.InitialDir = InitialDir;
    const auto chosen = runDialog(owner, req);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

// Title and InitialDir are passed on but no filter, since runDialog shows only folders for this
// kind. FileName then holds the chosen folder.
bool TFileOpenDialog::Execute(QWidget* owner) {
    TDialogRequest req;
    req.Kind = TDialogRequest::TKind::PickFolder;
    req.Title = Title;
    req.InitialDir = InitialDir;
    const auto chosen = runDialog(owner, req);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

} // namespace orv
