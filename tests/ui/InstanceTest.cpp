// Single instance: a second start asks the first window to come forward and ends.
#include "FormTestEnv.h"

#include <QApplication>
#include <QElapsedTimer>

namespace orv::test {
namespace {

using SingleInstance = FormTest;

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(SingleInstance, SecondStartBringsTheFirstForwardAndEnds) {
    writeText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini"), "[Orvanta]\nColumns=4\n");
    auto first = makeForm();
    ASSERT_FALSE(first->IsSecondInstance());
    EXPECT_TRUE(first->InstanceMutex.IsHeld());
    first->show();
    const std::size_t dialogsBefore = dialogs.size();

    auto second = makeForm();
    EXPECT_TRUE(second->IsSecondInstance());
    EXPECT_FALSE(second->InstanceMutex.IsHeld());
    EXPECT_EQ(dialogs.size(), dialogsBefore) << "the second start asks for nothing";
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Orvanta"));
    EXPECT_TRUE(waitFor([&] { return first->RaiseRequests() == 1; }));

    // The second one reads and writes no settings.
    second->close();
    EXPECT_EQ(readText(configDir + QStringLiteral("/VLCorvex8/Orvanta.ini")), QByteArray("[Orvanta]\nColumns=4\n"));

    first->close();
    auto third = makeForm();
    EXPECT_FALSE(third->IsSecondInstance()) << "closing the first releases the mutex";
}

TEST_F(SingleInstance, OtherNamesDoNotCollide) {
    auto first = makeForm();
    instance += QStringLiteral("-other");
    auto other = makeForm();
    EXPECT_FALSE(other->IsSecondInstance());
}

} // namespace
} // namespace orv::test
