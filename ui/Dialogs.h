// The window's dialogs and message boxes. Each goes through a hook when one is set, so
// tests can answer them without a screen.
#pragma once

#include "UiMessage.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace orv {

struct TDialogRequest {
    // CaseDetails: case and examiner for a report; answered as "case\nexaminer".
    enum class TKind { OpenFile, PickFolder, CaseDetails };
    TKind Kind = TKind::OpenFile;
    QString Title;
    QString Filter; // Qt form ("Text (*.db);;Text (*)"), OpenFile only
    QString InitialDir;
    QStringList Values; // CaseDetails: the values it starts with
};

struct TMessageRequest {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Caption;
    QString Text;
};

// Qt's own file dialog writes its history, last folder and layout to QtProject.conf,
// shared by every Qt program of the user: the folders of a case would stay there. What
// its group held before a dialog is put back once the keeper goes (it must outlive the
// dialog, which writes as it goes and when it is destroyed).
class TFileDialogStateKeeper {
public:
    TFileDialogStateKeeper();
    ~TFileDialogStateKeeper();
    TFileDialogStateKeeper(const TFileDialogStateKeeper&) = delete;
    TFileDialogStateKeeper& operator=(const TFileDialogStateKeeper&) = delete;

private:
    static constexpr QLatin1StringView Group{"FileDialog"};
    QString FFile;
    bool FExisted = false;
    std::vector<std::pair<QString, QVariant>> FSaved;
};

// Answers a dialog instead of showing it: the chosen path, or none for "cancelled".
using TDialogHook = std::function<std::optional<QString>(const TDialogRequest&)>;
using TMessageHook = std::function<void(const TMessageRequest&)>;
// Answers a question with "Ja" (true) or "Nein".
using TQuestionHook = std::function<bool(const TMessageRequest&)>;
// Opens a local file with the program the desktop gives it (a page: the browser).
using TOpenFileHook = std::function<void(const QString&)>;
void SetDialogHook(TDialogHook hook);
void SetMessageHook(TMessageHook hook);
void SetQuestionHook(TQuestionHook hook);
void SetOpenFileHook(TOpenFileHook hook);

// A message box owned by owner, kept above other windows, with one OK button.
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text);
// A warning box with "Ja" and "Nein", "Nein" the default; true on "Ja".
bool AskWarningBox(QWidget* owner, const QString& caption, const QString& text);
// A question box with "Ja" and "Nein"; true for "Ja". Without a question hook, a set
// message hook sees it and the answer is "Nein", so tests never meet a real box.
bool AskQuestion(QWidget* owner, const QString& caption, const QString& text);
// A message the layer made, shown as it says; true when a question is answered "Ja".
bool ShowUiMessage(QWidget* owner, const TUiMessage& message);
// Opens a local file in the desktop's program for it.
void OpenLocalFile(const QString& file);
// The application's standard error report: the error's text in an error box.
void ShowException(QWidget* owner, const QString& text);
// The same for an error object; a system error's reason is given in German.
void ShowException(QWidget* owner, const std::exception& e);
// The text the error report shows for e.
QString ExceptionText(const std::exception& e);

// Case and examiner for a report, the fields filled with the values given; none when
// cancelled.
struct TCaseDetails {
    QString CaseText;
    QString Examiner;
};
std::optional<TCaseDetails> AskCaseDetails(QWidget* owner, const TCaseDetails& start);

// VCL filter text ("Text|mask|Text|mask") in Qt's form. Masks match any case.
QString VclFilterToQt(const QString& vclFilter);

// File-open dialog (`Open`).
class TOpenDialog {
public:
    QString Title;
    QString Filter; // VCL form
    QString InitialDir;
    QString DefaultExt;
    QString FileName;
    bool Execute(QWidget* owner);
};

// Folder picker (`FileOpenDialog1`).
class TFileOpenDialog {
public:
    QString Title;
    QString InitialDir; // empty: the dialog's own choice
    QString FileName;
    bool Execute(QWidget* owner);
};

} // namespace orv
