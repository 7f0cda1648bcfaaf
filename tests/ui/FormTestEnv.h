// A private world for one window under test: its own configuration, data, runtime and
// temporary folders, executable folder, instance name and command line, with the
// dialogs and message boxes answered by the test.
#pragma once

#include "CacheWriter.h"
#include "Dialogs.h"
#include "UiPaths.h"
#include "uMain.h"

#include "VLBaseUtils.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// Sets an environment variable for the lifetime of the object and then restores it, telling a
// variable that was unset from one that was empty.
class TEnvVar {
public:
    TEnvVar(const char* name, const QString& value) : FName(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid after it.
        if (const char* old = std::getenv(name))
            FOld = old;
        ::setenv(name, value.toUtf8().constData(), 1);
    }
    ~TEnvVar() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    // A copy would restore the variable a second time, and possibly too early.
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object; string literals do.
    const char* FName;
    std::optional<std::string> FOld;
};

inline QString Q(const std::filesystem::path& p) { return ToQString(p); }

// The order of the members matters: the paths build on one another, the variables take the
// finished paths, and all of them are set before SetUp runs. Destruction goes backwards, so the
// variables are restored before the scratch folder object goes.
class FormTest : public ::testing::Test {
protected:
    TScratchDir dir;
    QString root = Q(dir.path()) + u'/';
    QString configDir = root + QStringLiteral("config");
    QString dataDir = root + QStringLiteral("data");
    QString exeFolder = root + QStringLiteral("bin/");
    QString exeName = exeFolder + QStringLiteral("orvanta");
    QString explorerDir = dataDir + QStringLiteral("/Microsoft/Windows/Explorer/");
    TEnvVar config{"XDG_CONFIG_HOME", configDir};
    TEnvVar data{"XDG_DATA_HOME", dataDir};
    TEnvVar runtime{"XDG_RUNTIME_DIR", root + QStringLiteral("run")};
    TEnvVar tmp{"TMPDIR", root + QStringLiteral("tmp")};
    // A new name for each test, so that tests running side by side do not take each other for a
    // running instance.
    QString instance = QStringLiteral("OrvTest-") + QUuid::createUuid().toString(QUuid::Id128);

    std::vector<TDialogRequest> dialogs;
    std::deque<std::optional<QString>> dialogAnswers; // none left: "cancelled"
    std::vector<TMessageRequest> messages;

    void SetUp() override {
        for (const QString& d :
             {configDir, dataDir, exeFolder, root + QStringLiteral("run"), root + QStringLiteral("tmp")})
            QDir().mkpath(d);
        // The runtime folder must belong to its user alone; Qt checks these permissions when it
        // uses XDG_RUNTIME_DIR.
        QFile::setPermissions(root + QStringLiteral("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetCommandLineForTesting(u"orvanta");
        SetDialogHook([this](const TDialogRequest& r) -> std::optional<QString> {
            // Recorded before it is answered, so cancelled dialogs are listed too. Answers are
            // used up in order, and an empty one in the queue cancels just that dialog.
            dialogs.push_back(r);
            if (dialogAnswers.empty())
                return std::nullopt;
            auto a = dialogAnswers.front();
            dialogAnswers.pop_front();
            return a;
        });
        SetMessageHook([this](const TMessageRequest& m) { messages.push_back(m); });
    }

    void TearDown() override {
        // Both hooks hold a pointer to this fixture and must be gone before it is destroyed.
        SetDialogHook({});
        SetMessageHook({});
        SetCommandLineForTesting(std::nullopt);
    }

    // Reads exeName and instance at the call, so a test may change them first.
    std::unique_ptr<TFormMain> makeForm() { return std::make_unique<TFormMain>(TFormMainOptions{exeName, instance}); }

    static void writeText(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed assertion leaves only this helper; the test itself goes on with the failure
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an empty one both give an empty array, so tests of existence use
    // QFileInfo.
    static QByteArray readText(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A cache with n small PNG thumbnails.
    static void writeCache(const QString& path, int n) {
        TCacheLayout layout;
        // The names run "thumba", "thumbb" and so on, and i also varies the picture, so the
        // entries differ in both.
        for (int i = 0; i < n; ++i)
            layout.records.push_back(
                {u"thumb" + std::u16string(1, char16_t(u'a' + i)), MakePng(4, 4, static_cast<std::uint8_t>(i))});
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFile(ToPath(path), BuildCache(layout));
    }
};

} // namespace orv::test
