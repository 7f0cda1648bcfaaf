// The polkit action of the update step, as the build configures it for installation.
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

TEST(PolkitPolicy, OnlyTheInstalledProgramsUpdateStepAsksForTheAdministrator) {
    QFile f(QStringLiteral(ORVANTA_POLKIT_POLICY));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ORVANTA_POLKIT_POLICY;
    QXmlStreamReader xml(&f);
    QHash<QString, QString> found; // element or annotation key -> text
    int actions = 0;
    while (xml.readNext() != QXmlStreamReader::EndDocument && !xml.hasError()) {
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("action")) {
            ++actions;
            found.insert(QStringLiteral("id"), xml.attributes().value(QLatin1String("id")).toString());
        } else if (name == QLatin1String("annotate")) {
            const QString key = xml.attributes().value(QLatin1String("key")).toString();
            found.insert(key, xml.readElementText());
        } else if (name == QLatin1String("message")) {
            const QString lang = xml.attributes().value(QLatin1String("xml:lang")).toString();
            found.insert(QStringLiteral("message ") + lang, xml.readElementText());
        } else if (name.startsWith(QLatin1String("allow_"))) {
            found.insert(name, xml.readElementText());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(found.value("id"), "de.velmora.orvanta.update");
    // pkexec matches this action only for the installed program started for the update.
    EXPECT_EQ(found.value("org.freedesktop.policykit.exec.path"), QStringLiteral(ORVANTA_PROGRAM_FOLDER "/orvanta"));
    EXPECT_EQ(found.value("org.freedesktop.policykit.exec.argv1"), "-elev=upd");
    EXPECT_EQ(found.value("org.freedesktop.policykit.exec.allow_gui"), "true");
    // Always the administrator's password, never without one, never from elsewhere.
    EXPECT_EQ(found.value("allow_active"), "auth_admin");
    EXPECT_EQ(found.value("allow_inactive"), "no");
    EXPECT_EQ(found.value("allow_any"), "no");
    EXPECT_TRUE(found.value("message de").contains(QStringLiteral(ORVANTA_PROGRAM_FOLDER)));
    EXPECT_TRUE(found.value("message de").contains(QStringLiteral("Update")));
}

} // namespace
