// Which Windows Search index serves the open database, and what the window says when one
// cannot be used; no index is read here (the readers have their own suite).
#include "SearchPaths.h"

#include "CacheWriter.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Both folders live in one TSearchIndexState, so the order of the calls is the test: a folder
// without an index, then a run broken off, then a run that failed. Each step builds on what the
// state remembered from the one before.
TEST(SearchIndexState, AFolderIsToldOnceAndTriedAgainOnlyAfterAbbruch) {
    TScratchDir dir;
    fs::create_directories(dir / "with");
    fs::create_directories(dir / "without");
    // Sixteen zero bytes are enough: the task is offered because the file is there, and the test
    // plays the reader by filling in the task's fields itself.
    WriteFile(dir / "with" / "Windows.db", Bytes(16, 0));
    TSearchIndexState state;

    EXPECT_FALSE(state.TaskForDatabase(dir / "without" / "a.db", "a")) << "no index there";
    EXPECT_FALSE(state.TaskForDatabase(dir / "without" / "b.db", "b"));

    // The task names the file to read and leaves its index null. It has to come back through
    // DatabaseTaskEnded, whose second argument is false when the run was broken off.
    auto task = state.TaskForDatabase(dir / "with" / "a.db", "a");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->indexFile, dir / "with" / "Windows.db");
    EXPECT_FALSE(state.DatabaseTaskEnded(*task, false)) << "Abbruch says nothing";
    task = state.TaskForDatabase(dir / "with" / "b.db", "b");
    ASSERT_TRUE(task) << "not read: the next database of the folder tries again";

    // A failed read is a task that ended with true, has no index and gives its reason in why. The
    // message puts that reason on a line of its own, between the fixed sentence and the path.
    task->why = "kaputt";
    const auto told = state.DatabaseTaskEnded(*task, true);
    // An ASSERT, because *told on the next line would read an empty optional.
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, (TUiMessage{TMessageIcon::Warning, "Suchindex",
                                 "Der Suchindex im Ordner der Datenbank kann nicht verwendet werden:\nkaputt\n" +
                                     (dir / "with" / "Windows.db").string()}));
    // c.db lies in the folder whose failure was just told, so no task comes back although
    // Windows.db is still there. A failed read must not leave the file named as the index in use
    // either.
    EXPECT_FALSE(state.TaskForDatabase(dir / "with" / "c.db", "c")) << "told once, not at every database";
    EXPECT_TRUE(state.IndexFile().empty());
}

// One state and one message variable go through a failed, a broken-off and a successful pick, so
// anything left over from an earlier call would show in the next.
TEST(SearchIndexState, APickedIndexIsUsedOnlyWhenItCouldBeRead) {
    TScratchDir dir;
    TSearchIndexState state;
    std::optional<TUiMessage> message;
    // TaskForPicked is static, so picking changes no state until PickedTaskEnded gets the task
    // back. Neither path exists on disk, and nothing here opens them.
    auto bad = TSearchIndexState::TaskForPicked(dir / "Windows.edb", dir / "a.db", "a");
    bad->why = "kaputt";
    EXPECT_FALSE(state.PickedTaskEnded(*bad, true, message));
    ASSERT_TRUE(message);
    // A picked file that fails is reported as Critical, where the index found in the folder gave a
    // Warning.
    EXPECT_EQ(message->Icon, TMessageIcon::Critical);
    // The message still holds the failure from the call above, so the check below passes only if a
    // broken-off run clears it.
    EXPECT_FALSE(state.PickedTaskEnded(*bad, false, message));
    EXPECT_FALSE(message) << "Abbruch says nothing";

    auto good = TSearchIndexState::TaskForPicked(dir / "Windows.edb", dir / "a.db", "a");
    // An empty map is still a non-null index, so the read counts as a success. With no entryPaths
    // in the task, the index is taken into use and the message says that it knows none of the
    // pictures.
    good->index = std::make_shared<search::TThumbnailIdMap>();
    EXPECT_TRUE(state.PickedTaskEnded(*good, true, message));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Text, "Der Suchindex kennt keines der Bilder dieser Datenbank.");
    EXPECT_EQ(state.IndexFile(), dir / "Windows.edb");
    // b.db shares the folder of a.db, for which the index was picked. Its task carries the very
    // map already loaded, and the empty indexFile marks that there is no file to read.
    auto same = state.TaskForDatabase(dir / "b.db", "b");
    ASSERT_TRUE(same) << "the picked index serves its folder";
    EXPECT_EQ(same->index, state.Index());
    EXPECT_TRUE(same->indexFile.empty()) << "nothing to read again";
}

// A picked index serves its folder only: a database of another folder drops it, and the
// window is told so once, whether that folder has an index of its own or not.
TEST(SearchIndexState, APickedIndexDroppedForAnotherFolderIsToldOnce) {
    TScratchDir dir;
    fs::create_directories(dir / "case");
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "with");
    WriteFile(dir / "with" / "Windows.db", Bytes(16, 0));
    // The index lies in a folder of its own, apart from the databases. What ties it to "case" is
    // the database that was open when it was picked, not where the index file is.
    const fs::path picked = dir / "index" / "Windows.edb";
    const std::string told = "Der gewählte Suchindex gehört zu einer Datenbank in einem anderen Ordner und wird "
                             "nicht mehr verwendet:\n" +
                             picked.string();
    // The same notice is expected from a folder without an index and from one that has its own, so
    // both run through identical steps.
    for (const fs::path& next : {dir / "other" / "b.db", dir / "with" / "b.db"}) {
        SCOPED_TRACE(next.string());
        // A fresh state for each round, because the round before has already dropped its pick and
        // used up its notice.
        TSearchIndexState state;
        std::optional<TUiMessage> message;
        auto task = TSearchIndexState::TaskForPicked(picked, dir / "case" / "a.db", "a");
        task->index = std::make_shared<search::TThumbnailIdMap>();
        ASSERT_TRUE(state.PickedTaskEnded(*task, true, message));
        state.TaskForDatabase(dir / "case" / "c.db", "c");
        EXPECT_FALSE(state.TakeDroppedNotice()) << "its own folder keeps it";

        // The returned task is ignored. Even for "with", which has an index file, IndexFile is
        // empty at this point: a found index comes into use when its task ends, not when it is
        // offered.
        state.TaskForDatabase(next, "b");
        EXPECT_TRUE(state.IndexFile().empty());
        EXPECT_EQ(state.TakeDroppedNotice(), (TUiMessage{TMessageIcon::Information, "Suchindex", told}));
        EXPECT_FALSE(state.TakeDroppedNotice()) << "taken once";
        state.TaskForDatabase(dir / "case" / "a.db", "a");
        EXPECT_FALSE(state.TakeDroppedNotice()) << "nothing picked any more";
    }
}

// The status bar names the index in use, its state where the reader tells it, and how
// many of the open database's pictures got a path; nothing once none is in use.
TEST(SearchIndexState, TheStatusNamesTheIndexItsStateAndWhatItResolved) {
    TScratchDir dir;
    fs::create_directories(dir / "case");
    fs::create_directories(dir / "other");
    WriteFile(dir / "case" / "Windows.edb", Bytes(16, 0));
    TSearchIndexState state;
    // A count of pictures alone gives no text as long as no index is in use.
    EXPECT_EQ(state.StatusText(1905), "");

    auto task = state.TaskForDatabase(dir / "case" / "a.db", "a");
    ASSERT_TRUE(task);
    task->index = std::make_shared<search::TThumbnailIdMap>();
    // Of these values, the text and the last 1 come back in the brackets of the status line, the 1
    // as "1 Seite übersprungen".
    task->health = {true, 2, "unsauber beendet", false, 1};
    // The keys must differ, since emplace leaves an existing key alone. All 412 entries share one
    // path, so the status counts entries and not distinct paths.
    for (std::int32_t e = 0; e < 412; ++e)
        task->entryPaths.emplace(e, "C:\\x.jpg");
    EXPECT_FALSE(state.DatabaseTaskEnded(*task, true));
    EXPECT_EQ(
        state.StatusText(1905),
        "Suchindex: Windows.edb (unsauber beendet, 1 Seite übersprungen) \u2013 412 von 1.905 Bildern zugeordnet");

    // The next database of the folder keeps the index and its state; its own count shows.
    task = state.TaskForDatabase(dir / "case" / "b.db", "b");
    ASSERT_TRUE(task);
    // Asking for the next database already sets the count back to 0, while name and state stay. A
    // total of 1 also switches "Bildern" to "Bild".
    EXPECT_EQ(state.StatusText(1),
              "Suchindex: Windows.edb (unsauber beendet, 1 Seite übersprungen) \u2013 0 von 1 Bild zugeordnet")
        << "nothing resolved until its task ends";
    task->entryPaths.emplace(0, "C:\\y.jpg");
    state.DatabaseTaskEnded(*task, true);
    EXPECT_EQ(state.StatusText(1),
              "Suchindex: Windows.edb (unsauber beendet, 1 Seite übersprungen) \u2013 1 von 1 Bild zugeordnet");

    // A picked Windows.db tells no state.
    std::optional<TUiMessage> message;
    // The health of this task is left as it was created, so the brackets disappear with the index
    // they described. The pick replaces the Windows.edb found in the folder.
    auto picked = TSearchIndexState::TaskForPicked(dir / "idx" / "Windows.db", dir / "case" / "b.db", "b");
    picked->index = std::make_shared<search::TThumbnailIdMap>();
    picked->entryPaths.emplace(0, "C:\\y.jpg");
    ASSERT_TRUE(state.PickedTaskEnded(*picked, true, message));
    EXPECT_EQ(state.StatusText(1234567), "Suchindex: Windows.db \u2013 1 von 1.234.567 Bildern zugeordnet");

    EXPECT_FALSE(state.TaskForDatabase(dir / "other" / "c.db", "c"));
    EXPECT_EQ(state.StatusText(5), "") << "a folder without an index";
}

} // namespace
} // namespace orv::test
